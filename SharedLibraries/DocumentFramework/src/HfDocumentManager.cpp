#include "HfDocumentManager.h"

#include <algorithm>

#include "HfApplication.h"
#include "HfNotificationCodes.h"
#include "HfProgramKind.h"
#include "XpErrors.h"
#include "XpFileErrors.h"
#include "XpImageIoKXF_RAW.h"
#include "XpPathUtil.h"
#include "XpThreadErrors.h"

namespace
{

// A missing file and a thread that did not start are shown and returned as the generic failure.
long shownConversionCode(long code)
{
    return code == xperrFileNotFound || code == xperrThreadFailure ? xperrGeneric : code;
}

} // namespace

HfDocumentManager::HfDocumentManager() = default;

HfDocumentManager::~HfDocumentManager() = default;

hfDocumentType HfDocumentManager::GetDocumentTypeByPath(const XpStringT<char>& path)
{
    const XpStringT<char> extension = XpPathUtil::GetFileExt(path);
    const auto is = [&extension](const char* candidate) { return extension.CompareNoCase(candidate) == 0; };
    // The converter does not open ".KXF" files.
    if ((is(".KXF") && HfGetProgramKind() == HfProgramKind::Browser) || is(".KX2") || is(".ZRW"))
        return hfDocumentTypeRaw;
    if (is(".JPG") || is(".JPE") || is(".JPEG"))
        return hfDocumentTypeJPEG;
    if (is(".TIF") || is(".TIFF"))
        return hfDocumentTypeTIFF;
    return hfDocumentTypeUnknown;
}

XpStringT<char> HfDocumentManager::CreatePathByType(const XpStringT<char>& path, hfDocumentType type)
{
    XpStringT<char> folder;
    XpStringT<char> name;
    XpPathUtil::SplitPath(path, &folder, &name, nullptr);
    XpStringT<char> result = folder + name;
    switch (type)
    {
    case hfDocumentTypeRaw:
        result += ".ZRW";
        break;
    case hfDocumentTypeJPEG:
        result += ".JPG";
        break;
    case hfDocumentTypeTIFF:
        result += ".TIF";
        break;
    default:
        break;
    }
    return result;
}

XpSharedPtr<HfDocumentReader> HfDocumentManager::CreateDocumentReader(hfDocumentType /*type*/)
{
    // The JPEG, TIFF and raw readers are made here by type once they exist; until then no type has one.
    return XpSharedPtr<HfDocumentReader>();
}

XpSharedPtr<HfDocument> HfDocumentManager::CreateDocumentByType(hfDocumentType type, bool front)
{
    if (type != hfDocumentTypeRaw && type != hfDocumentTypeJPEG && type != hfDocumentTypeTIFF)
        return XpSharedPtr<HfDocument>();
    XpSharedPtr<HfDocument> document(new HfDocument(type));
    document->SetDocumentReader(CreateDocumentReader(type));
    if (front)
        m_documents.push_front(document);
    else
        m_documents.push_back(document);
    return document;
}

XpSharedPtr<HfDocument> HfDocumentManager::CreateDocumentByPath(const XpStringT<char>& path, bool front,
                                                                CreateCallback /*callback*/, long& error, bool wait)
{
    error = 0;
    XpSharedPtr<HfDocument> document = CreateDocumentByType(GetDocumentTypeByPath(path), front);
    if (!document)
        return document;
    document->SetNamePathOrgpath(path);
    if (!XpImageIoKXF_RAW::IsZRW_v1(path))
        return document;

    // A first-generation file is read through a temporary KX2 file that a converter thread makes; the
    // callback then announces the conversion. Until that converter exists its start is refused.
    const long code = shownConversionCode(xperrThreadFailure);
    XpSharedPtr<HfNotificationError> prompt(
        new HfNotificationError(document, hfNotifyRead, XpSharedPtr<HfObject>()));
    prompt->SetMessage(HfFindStringWithErrorCode(code, document->GetName().GetBuffer()));
    HfPostNotify(prompt);
    if (wait)
        prompt->Wait(XP_INFINITE);
    RemoveDocument(document);
    error = code;
    return XpSharedPtr<HfDocument>();
}

void HfDocumentManager::RaiseDocument(const XpSharedPtr<HfDocument>& document)
{
    if (!m_documents.empty() && m_documents.front() == document)
        return;
    const auto found = std::find(m_documents.begin(), m_documents.end(), document);
    if (found != m_documents.end())
        m_documents.splice(m_documents.begin(), m_documents, found);
}

bool HfDocumentManager::RemoveDocument(const XpSharedPtr<HfDocument>& document)
{
    const auto found = std::find(m_documents.begin(), m_documents.end(), document);
    if (found == m_documents.end())
        return false;
    (*found)->SetDocumentReader(XpSharedPtr<HfDocumentReader>());
    (*found)->SetDocumentWriter(XpSharedPtr<HfDocumentWriter>());
    m_documents.erase(found);
    return true;
}

XpSharedPtr<HfDocument> HfDocumentManager::GetActiveDocument() const
{
    return m_documents.empty() ? XpSharedPtr<HfDocument>() : m_documents.front();
}

XpSharedPtr<HfDocument> HfDocumentManager::GetDocumentByOrgPath(const XpStringT<char>& path) const
{
    for (const XpSharedPtr<HfDocument>& document : m_documents)
    {
        if (document->GetOrgPath().CompareNoCase(path.GetBuffer()) == 0)
            return document;
    }
    return XpSharedPtr<HfDocument>();
}

XpSharedPtr<HfDocument> HfDocumentManager::GetDocument(long index) const
{
    if (index < 0 || index >= GetNumberOfDocuments())
        return XpSharedPtr<HfDocument>();
    return *std::next(m_documents.begin(), index);
}

void HfDocumentManager::Update(XpSharedPtr<HfNotification> /*notification*/) {}

HfDocumentManager* HfGetDocumentManager()
{
    HfApplication* application = HfGetApplication();
    return application != nullptr ? application->GetDocumentManager() : nullptr;
}
