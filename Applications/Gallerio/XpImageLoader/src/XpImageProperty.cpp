/*
 * Serves the properties of one image file, its preview pixmaps and, on demand, its tags and
 * development parameters. Initialize picks a helper by file type and has to come first; without a
 * helper the getters answer zero or empty values. Loading and rotating pixmaps exclude each other
 * through m_pixmapUpdateLock, while m_lock guards the cached tag manager and parameters. Both
 * caches are filled by reading the file outside m_lock and storing the result under it.
 */
#include "XpImageProperty.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "XpDevelopmentParameters.h"
#include "XpFile.h"
#include "XpFormatChecker.h"
#include "XpImageIo.h"
#include "XpPathUtil.h"
#include "XpPixmapTools.h"
#include "Zrw.h"

namespace
{

// Counted as a raw type, and the one type whose development parameters get a version suffix in
// their name.
constexpr XpFileType kZrwWithVersions = static_cast<XpFileType>(0x10030402);

// Steps through the unmirrored EXIF orientations: clockwise 1, 6, 3, 8 and back to 1,
// counterclockwise in reverse. Mirrored values and 0 stay as they are.
long rotatedOrientation(long orientation, bool clockwise)
{
    switch (orientation)
    {
    case 1:
        return clockwise ? 6 : 8;
    case 3:
        return clockwise ? 8 : 6;
    case 6:
        return clockwise ? 3 : 1;
    case 8:
        return clockwise ? 1 : 3;
    default:
        return orientation;
    }
}

// A copy turned a quarter; empty when the pixmap is empty or cannot be turned.
XpSharedPtr<XpPixmapBase> turnedPixmap(const XpSharedPtr<XpPixmapBase>& pixmap, bool clockwise)
{
    const auto* source = dynamic_cast<const XpPixmapCache*>(pixmap.get());
    if (source == nullptr)
    {
        return XpSharedPtr<XpPixmapBase>();
    }
    typedef XpPixmapTools Tools;
    XpPixmapCache* turned =
        clockwise ? Tools::RotatePixmap<Tools::RotateRight90<XpPixmapCache>, Tools::CopyXpint32u>(source)
                  : Tools::RotatePixmap<Tools::RotateLeft90<XpPixmapCache>, Tools::CopyXpint32u>(source);
    return turned != nullptr ? XpSharedPtr<XpPixmapBase>(turned) : XpSharedPtr<XpPixmapBase>();
}

bool isRawType(XpFileType type)
{
    return type == xpFileTypeKxf || type == xpFileTypeKx2 || type == xpFileTypeZrw ||
           type == kZrwWithVersions;
}

// Whether path can be opened as an untrusted file; the readers that open a path themselves are
// only called after this answered true.
bool isReadableFile(const XpStringT<char>& path)
{
    XpFile file;
    return file.Open(path, XpAbstractFile::modeRead | XpAbstractFile::modeUntrusted, 2) == 0;
}

// The caller's format with its number directive ("%ld" or "%d") replaced by value; no other
// directive is interpreted, so a stray one cannot read arguments that were never passed.
XpStringT<char> fillNumber(const XpStringT<char>& format, long value)
{
    // Just one directive is replaced, with "%ld" tried first: "v%ld" and 3 give "v3", and a format
    // without a directive comes back unchanged.
    std::string text(format.GetBuffer());
    const std::string number = std::to_string(value);
    for (const char* directive : {"%ld", "%d"})
    {
        const size_t at = text.find(directive);
        if (at != std::string::npos)
        {
            text.replace(at, std::strlen(directive), number);
            break;
        }
    }
    return XpStringT<char>(text.c_str());
}

} // namespace

XpImageProperty::XpImageProperty() = default;

XpImageProperty::~XpImageProperty() = default;

bool XpImageProperty::Initialize(const XpStringT<char>& path)
{
    // Dropped before the type is known, so an unsupported file does not leave the helper of an
    // earlier one behind.
    m_helper.reset();
    const XpFileType type =
        XpFormatChecker::IsJpegFileType(path) ? xpFileTypeJpeg : XpFormatChecker::GetFileTypeQuickly(path);
    if (type == xpFileTypeJpeg)
    {
        m_helper = std::make_unique<XpImagePropertyHelperJpeg>();
    }
    else if (type == xpFileTypeTiff)
    {
        m_helper = std::make_unique<XpImagePropertyHelperTiff>();
    }
    else if (isRawType(type))
    {
        m_helper = std::make_unique<XpImagePropertyHelperRAW>();
    }
    else
    {
        return false;
    }
    return m_helper->Initialize(path);
}

bool XpImageProperty::InitializePixmap(const XpStringT<char>& path)
{
    // Held for the whole load: Rotate copies the set, turns it and writes it back, which would
    // overwrite pixmaps loaded in between.
    std::lock_guard<std::mutex> guard(m_pixmapUpdateLock);
    return m_helper && m_helper->InitializePixmap(path);
}

void XpImageProperty::ReleaseHelper()
{
    m_helper.reset();
}

XpFileType XpImageProperty::GetFileType() const
{
    return m_helper ? m_helper->GetFileType() : static_cast<XpFileType>(0);
}

// Answers how many versions the helper counted, not a version number; GetDevelopmentParameters
// uses it as the bound for its index.
long XpImageProperty::GetZRWv2Version() const
{
    return m_helper ? m_helper->GetVersionCount() : 0;
}

unsigned long XpImageProperty::GetRate() const
{
    return m_helper ? m_helper->GetRate() : 0;
}

long XpImageProperty::GetOrientation() const
{
    return m_helper ? m_helper->GetOrientation() : 0;
}

XpDateTime XpImageProperty::GetTime() const
{
    return m_helper ? m_helper->GetTime() : XpDateTime();
}

XpStringT<char> XpImageProperty::GetModelName() const
{
    return m_helper ? m_helper->GetModelName() : XpStringT<char>();
}

XpStringT<char> XpImageProperty::GetLenzNameMakerNote() const
{
    return m_helper ? m_helper->GetLenzName() : XpStringT<char>();
}

long XpImageProperty::GetLenzRawCode() const
{
    return m_helper ? m_helper->GetLenzCode() : 0;
}

// Codes from 256 up lose their last decimal digit: 255 stays 255, while 25500 becomes 2550.
// GetLenzRawCode gives the undivided value.
long XpImageProperty::GetLenzCode() const
{
    if (!m_helper)
    {
        return 0;
    }
    const long code = m_helper->GetLenzCode();
    return code == -1 || code < 256 ? code : code / 10;
}

XpSizeTemplate<long> XpImageProperty::GetMainDimention(bool rotated) const
{
    if (!m_helper)
    {
        return XpSizeTemplate<long>();
    }
    const XpSizeTemplate<long> size = m_helper->GetImageSize();
    const long orientation = m_helper->GetOrientation();
    // Orientations 6 and 8 are quarter turns, so the sides trade places: 6000 by 4000 is reported
    // as 4000 by 6000.
    if (rotated && (orientation == 6 || orientation == 8))
    {
        return XpSizeTemplate<long>(size.h, size.w);
    }
    return size;
}

XpSharedPtr<XpPixmapBase> XpImageProperty::GetPixmap(long index) const
{
    return m_helper ? m_helper->GetPixmap(index) : XpSharedPtr<XpPixmapBase>();
}

bool XpImageProperty::Rotate(bool clockwise)
{
    if (!m_helper)
    {
        return false;
    }
    // Turned outside the readers' lock; they see the old set, then the new one at once.
    std::lock_guard<std::mutex> update(m_pixmapUpdateLock);
    std::vector<XpSharedPtr<XpPixmapBase>> pixmaps = m_helper->GetPixmaps();
    for (XpSharedPtr<XpPixmapBase>& pixmap : pixmaps)
    {
        // A slot that is empty or holds something other than an XpPixmapCache is empty afterwards;
        // the number of slots stays the same.
        pixmap = turnedPixmap(pixmap, clockwise);
    }
    m_helper->SetPixmaps(std::move(pixmaps));
    m_helper->SetOrientation(rotatedOrientation(m_helper->GetOrientation(), clockwise));
    // Taken while m_pixmapUpdateLock is held; code needing both must keep this order or risk a
    // deadlock. With the cached tags gone, the next GetTiffTagManager call reads them anew.
    std::lock_guard<std::mutex> guard(m_lock);
    m_tagManager.reset();
    return true;
}

// The path is used only while nothing is cached. Two first callers may both read the file, and the
// result stored last is kept. An empty result counts as not cached, so the next call tries again.
XpSharedPtr<XpTiffTagManager> XpImageProperty::GetTiffTagManager(const XpStringT<char>& path)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_tagManager)
        {
            return m_tagManager;
        }
    }
    XpSharedPtr<XpImageIo> reader = XpImageIoUtil::GetImageIoByPathName(path.GetBuffer());
    if (!reader || !isReadableFile(path))
    {
        return XpSharedPtr<XpTiffTagManager>();
    }
    XpSharedPtr<XpTiffTagManager> tags = reader->GetTiffTagManagerByPathname(path);
    std::lock_guard<std::mutex> guard(m_lock);
    m_tagManager = tags;
    return tags;
}

XpSharedPtr<XpDevelopmentParameters>
XpImageProperty::GetDevelopmentParameters(const XpStringT<char>& path, long index,
                                          const XpStringT<char>& firstText, const XpStringT<char>& format)
{
    const long count = GetZRWv2Version();
    // Files without versions have no parameters to read.
    if (count <= 0)
    {
        return XpSharedPtr<XpDevelopmentParameters>();
    }
    // With 3 versions, index 7 becomes 2 and -1 becomes 0.
    index = std::max(0L, std::min(index, count - 1));
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_developmentParameters.empty())
        {
            m_developmentParameters.resize(static_cast<size_t>(count));
        }
        if (m_developmentParameters[static_cast<size_t>(index)])
        {
            return m_developmentParameters[static_cast<size_t>(index)];
        }
    }
    XpSharedPtr<XpDevelopmentParameters> parameters(new XpDevelopmentParameters);
    XpFile file;
    // If the file cannot be opened or yields no history IFD for the index, the object is still
    // named and cached, just without values from the file.
    if (file.Open(path, XpAbstractFile::modeRead | XpAbstractFile::modeUntrusted, 2) == 0)
    {
        std::unique_ptr<CIfdBlock> version(CZrw::GetHistoryIFDbyIndex(file, static_cast<int>(index)));
        if (version)
        {
            parameters->CreateFromHistoryIfd(version.get());
        }
    }
    XpStringT<char> name = XpPathUtil::GetFileFullName(path);
    if (GetFileType() == kZrwWithVersions)
    {
        name += " - ";
        // Index 0 takes firstText as it is; index 2 with the format "v%ld" adds "v2".
        if (index > 0)
        {
            name += fillNumber(format, index);
        }
        else
        {
            name += firstText;
        }
    }
    parameters->SetName(name);
    std::lock_guard<std::mutex> guard(m_lock);
    // A reader that made the same entry meanwhile keeps its own; the first one stays.
    XpSharedPtr<XpDevelopmentParameters>& slot = m_developmentParameters[static_cast<size_t>(index)];
    if (!slot)
    {
        slot = parameters;
    }
    return slot;
}
