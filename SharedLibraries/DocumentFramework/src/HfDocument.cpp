#include "HfDocument.h"

#include "HfDocumentWriter.h"

#include <utility>

#include "HfProgramKind.h"
#include "KxfContext.h"
#include "XpImageIoKXF_RAW.h"
#include "XpPathUtil.h"

HfDocument::HfDocument(hfDocumentType type) : HfDocument(XpSharedPtr<HfDocSummary>(new HfDocSummary(type)))
{
    m_hasTabSummary = false;
}

HfDocument::HfDocument(XpSharedPtr<HfDocSummary> summary) : m_valid(false), m_summary(std::move(summary)) {}

// Members go in reverse order: the raw-file context (closing it) first, the read-write lock last.
HfDocument::~HfDocument() = default;

long HfDocument::ReadLock()
{
    return m_rwLock.RdLock(XP_INFINITE);
}

long HfDocument::TryReadLock()
{
    return m_rwLock.TryRdLock();
}

long HfDocument::ReadUnlock()
{
    return m_rwLock.Unlock();
}

long HfDocument::WriteLock()
{
    return m_rwLock.Lock(XP_INFINITE);
}

long HfDocument::WriteUnlock()
{
    return m_rwLock.Unlock();
}

namespace
{

bool isConverter()
{
    return HfGetProgramKind() == HfProgramKind::Converter;
}

} // namespace

void HfDocument::SetNamePathOrgpath(const XpStringT<char>& path)
{
    m_summary->m_path = path;
    m_summary->m_orgPath = path;
    m_summary->m_name = XpPathUtil::GetFileFullNameForDisplay(path);
    m_summary->m_dataSrcPath = path;
}

void HfDocument::SetPath(const XpStringT<char>& path)
{
    m_summary->m_path = path;
    if (!isConverter())
        m_summary->m_dataSrcPath = path;
}

const XpStringT<char>& HfDocument::GetDataSrcPath() const
{
    return isConverter() ? m_summary->m_path : m_summary->m_dataSrcPath;
}

bool HfDocument::MustAvoidWriteBack() const
{
    const XpStringT<char>& orgPath = m_summary->m_orgPath;
    const XpStringT<char> extension = XpPathUtil::GetFileExt(orgPath);
    // The converter may write its settings into ".KXF" files.
    const bool browser = !isConverter();
    if ((browser && extension.CompareNoCase(".KXF") == 0) || extension.CompareNoCase(".KX2") == 0)
        return true;
    if (XpImageIoKXF_RAW::IsZRW_v1(orgPath))
        return true;
    if (browser)
        return false;
    // A version-3 file cannot take the converter's settings back.
    std::lock_guard<std::mutex> lock(m_summary->m_kxfLock);
    return m_summary->m_kxf && m_summary->m_kxf->FormatVersion() == 3;
}

HfImage* HfDocument::GetImage(hfImageType type)
{
    if (type != hfImageTypeMain && type != hfImageTypeDualPreview)
        return nullptr;
    return &m_images[type];
}

void HfDocument::SetDocumentReader(XpSharedPtr<HfDocumentReader> reader)
{
    // The old one goes after the lock is released: its destructor may wait for a thread that asks.
    XpSharedPtr<HfDocumentReader> old;
    std::lock_guard<std::mutex> lock(m_readerWriterLock);
    old = m_documentReader;
    m_documentReader = reader;
}

XpSharedPtr<HfDocumentReader> HfDocument::GetDocumentReader() const
{
    std::lock_guard<std::mutex> lock(m_readerWriterLock);
    return m_documentReader;
}

void HfDocument::SetDocumentWriter(XpSharedPtr<HfDocumentWriter> writer)
{
    // The old one goes after the lock is released: its destructor may wait for a thread that asks.
    XpSharedPtr<HfDocumentWriter> old;
    std::lock_guard<std::mutex> lock(m_readerWriterLock);
    old = m_documentWriter;
    m_documentWriter = writer;
}

XpSharedPtr<HfDocumentWriter> HfDocument::GetDocumentWriter() const
{
    std::lock_guard<std::mutex> lock(m_readerWriterLock);
    return m_documentWriter;
}

bool HfDocument::IsWriting() const
{
    const XpSharedPtr<HfDocumentWriter> writer = GetDocumentWriter();
    return writer && writer->IsWriting();
}

tavu_ostrel_utility::KXF* HfDocument::GetKXF()
{
    if (GetDocumentType() != hfDocumentTypeRaw)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_summary->m_kxfLock);
    // A converter tab's context comes from its raw reader only.
    if (!m_summary->m_kxf && !(isConverter() && m_hasTabSummary))
        m_summary->m_kxf = std::make_unique<tavu_ostrel_utility::KXF>(false);
    return m_summary->m_kxf.get();
}

tavu_ostrel_utility::KXF* HfDocument::FindKXF()
{
    return m_summary->GetKXFOfDoc();
}

bool HfDocument::AdoptKXF(std::unique_ptr<tavu_ostrel_utility::KXF> context)
{
    if (GetDocumentType() != hfDocumentTypeRaw || !context)
        return false;
    std::lock_guard<std::mutex> lock(m_summary->m_kxfLock);
    if (m_summary->m_kxf)
        return false;
    m_summary->m_kxf = std::move(context);
    return true;
}
