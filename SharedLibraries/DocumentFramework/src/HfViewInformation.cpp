/*
 * Builds the label and value rows that describe a picture and keeps them for display. In the
 * converter, Update follows the active document: loading and new pixmaps rebuild the rows, closing
 * empties them. Both GetDataSet overloads obtain a tag manager, from the property cache for a path
 * or from the document itself, and pass it to facadeRows for the text. The stored rows are shared
 * under m_lock, and SetDataSet calls UpdateUI after releasing it. appendTagData turns a single tag
 * directory into rows through the string table.
 */
#include "HfViewInformation.h"

#include <atomic>

#include "HfApplication.h"
#include "HfDocument.h"
#include "HfDocumentManager.h"
#include "HfNotificationCodes.h"
#include "HfProgramKind.h"
#include "HfStringsManager.h"
#include "XpFileType.h"
#include "XpFormatChecker.h"
#include "XpImageIo.h"
#include "XpStringsManager.h"
#include "XpTiffTag.h"
#include "XpTiffTagIFD.h"
#include "XpTiffTagManager.h"

namespace
{

// One cache pointer serves all instances and is atomic so that it can be set and read on different
// threads. Nothing here deletes it, so whoever sets it must keep the object alive while it is in
// use.
std::atomic<IHfImagePropertyCache*> s_propertyCache{nullptr};

const char kWideGamutProfileName[] = "Wide Gamut RGB";

// The facade's rows with the application's tables, in the application's order.
std::vector<HfViewInformation::TagDataPair> facadeRows(const XpStringT<char>& path,
                                                       XpSharedPtr<XpTiffTagManager> tags)
{
    std::vector<HfViewInformation::TagDataPair> rows;
    XpStringsManagerList strings;
    // The copies keep the tables alive while the facade reads them.
    std::vector<XpSharedPtr<HfStringsManager>> tables;
    // The facade needs a lens table by reference, so an empty one stands ready for the case
    // without an application.
    XpStringsManager noLensTable;
    XpStringsManager* lensTable = &noLensTable;
    if (HfApplication* application = HfGetApplication())
    {
        tables = application->GetStringsManagers();
        lensTable = application->GetLensTableManager();
    }
    for (const XpSharedPtr<HfStringsManager>& table : tables)
    {
        strings.Entry(table.get());
    }
    const bool wideGamut = XpTiffTagStringsFacade::CheckColorSpaceWideGamutRGB(path, kWideGamutProfileName);
    XpTiffTagStringsFacade facade(path, tags, strings, *lensTable, wideGamut);
    facade.GetTagData(rows);
    return rows;
}

} // namespace

HfViewInformation::HfViewInformation() = default;

HfViewInformation::~HfViewInformation() = default;

void HfViewInformation::Update(XpSharedPtr<HfNotification> notification)
{
    if (HfGetProgramKind() != HfProgramKind::Converter || !notification)
    {
        return;
    }
    const XpSharedPtr<HfDocument> about = notification->GetDocument();
    switch (notification->GetId())
    {
    case hfNotifyDocumentLoaded:
    {
        HfDocumentManager* documents = HfGetDocumentManager();
        // A tab saved in the background loads a temporary document that is never the active one.
        if (about && documents != nullptr && documents->GetActiveDocument().get() == about.get())
        {
            // The document must be set first, because rebuild reads it back through GetDocument.
            SetDocument(about);
            rebuild();
        }
        break;
    }
    case hfNotifyShowNewPixmaps:
        // New pixmaps of a document that is not on show must not replace the rows.
        if (about && about.get() == GetDocument().get())
        {
            rebuild();
        }
        break;
    case hfNotifyDocumentClosed:
        if (about && about.get() == GetDocument().get())
        {
            SetDocument(XpSharedPtr<HfDocument>());
            SetDataSet({});
        }
        break;
    default:
        break;
    }
}

void HfViewInformation::rebuild()
{
    // Empty for a document still loading, so no stale rows stay on show.
    SetDataSet(GetDataSet(GetDocument()));
}

void HfViewInformation::SetImagePropertyCache(IHfImagePropertyCache* cache)
{
    s_propertyCache.store(cache);
}

std::vector<HfViewInformation::TagDataPair> HfViewInformation::GetDataSet(const XpStringT<char>& path)
{
    // The JPEG test comes first, and the quick type check is used only when it fails. A type
    // without an image reader gives no rows, and the cache is not asked.
    const XpFileType type =
        XpFormatChecker::IsJpegFileType(path) ? xpFileTypeJpeg : XpFormatChecker::GetFileTypeQuickly(path);
    if (!XpImageIoUtil::GetImageIoByType(type))
    {
        return {};
    }
    IHfImagePropertyCache* cache = s_propertyCache.load();
    XpSharedPtr<XpTiffTagManager> tags;
    // Without a cache, or when it has no tags to give, the result is empty; the file is not read
    // here as a substitute.
    if (cache == nullptr || !cache->GetTiffTagManager(path, tags))
    {
        return {};
    }
    return facadeRows(path, tags);
}

std::vector<HfViewInformation::TagDataPair> HfViewInformation::GetDataSet(XpSharedPtr<HfDocument> document)
{
    // The empty result for a missing or invalid document is what lets rebuild clear old rows.
    if (!document || !document->IsValid())
    {
        return {};
    }
    XpSharedPtr<XpTiffTagManager> tags;
    XpStringT<char> path;
    // Tags and path are fetched together under the read lock so that they belong to the same
    // state. The slower work of building text runs after the unlock and does not hold up writers.
    document->ReadLock();
    tags = document->GetImageInformation()->GetTiffTagManager();
    path = document->GetOrgPath();
    document->ReadUnlock();
    return facadeRows(path, tags);
}

// The lock ends before UpdateUI, so a listener that calls GetTagData in response does not meet a
// lock still held here.
void HfViewInformation::SetDataSet(const std::vector<TagDataPair>& rows)
{
    {
        XpSingleLock lock(&m_lock);
        m_tagData = rows;
    }
    UpdateUI();
}

// Returns a copy made while the lock is held, so the caller can walk the rows while another thread
// replaces them.
std::vector<HfViewInformation::TagDataPair> HfViewInformation::GetTagData() const
{
    XpSingleLock lock(&m_lock);
    return m_tagData;
}

void HfViewInformation::clearTagData()
{
    XpSingleLock lock(&m_lock);
    m_tagData.clear();
}

// Adds one row for each tag whose key exists in the string table and skips the others. The key is
// the prefix plus the tag number: prefix "Tiff" and tag 271 give "Tiff/271". Rows already in the
// list stay.
void HfViewInformation::appendTagData(std::vector<TagDataPair>& rows, XpTiffTagIFD* ifd,
                                      const XpStringT<char>& prefix)
{
    if (ifd == nullptr)
    {
        return;
    }
    for (unsigned long i = 0; i < ifd->GetTagDataCount(); ++i)
    {
        const XpTiffTagDataBase* data = ifd->GetTagData(i);
        if (data == nullptr)
        {
            continue;
        }
        XpStringT<char> key = prefix;
        key.AppendFormat("/%u", static_cast<unsigned>(data->GetTag()));
        if (!HfIsStringExist(key))
        {
            continue;
        }
        const XpStringT<char> label = HfFindString(key);
        XpStringT<char> value = data->ToString(0);
        // An "/Other" entry marks a tag whose value has texts of its own in the table, so the
        // value is looked up under the tag's key instead of being listed as numbers.
        if (HfIsStringExist(key + "/Other"))
        {
            value = HfFindString(key, value);
        }
        else
        {
            const unsigned short type = data->GetType() & xpTiffFieldTypeMask;
            // For ASCII and undefined data the TIFF count is a number of characters or bytes, so
            // going through it would split the text. Other types are joined: three values of 8
            // become "8, 8, 8".
            if (type != xpTiffFieldAscii && type != xpTiffFieldUndefined)
            {
                // Starts at 1 because element 0 is already in the value; a count of 0 or 1 adds
                // nothing.
                for (unsigned long index = 1; index < data->GetCount(); ++index)
                {
                    const XpStringT<char> next = data->ToString(index);
                    value.AppendFormat(", %s", next.GetBuffer() != nullptr ? next.GetBuffer() : "");
                }
            }
        }
        rows.emplace_back(label, value);
    }
}
