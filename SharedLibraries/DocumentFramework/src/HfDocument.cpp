#include "HfDocument.h"

#include <utility>

#include "HfProgramKind.h"
#include "KxfContext.h"
#include "XpImageIoKXF_RAW.h"
#include "XpPathUtil.h"

HfDocument::HfDocument(hfDocumentType type) : m_type(type), m_valid(false)
{
    m_versionManager.SetDocument(this);
}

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

void HfDocument::SetNamePathOrgpath(const XpStringT<char>& path)
{
    m_path = path;
    m_orgPath = path;
    m_name = XpPathUtil::GetFileFullNameForDisplay(path);
    m_dataSrcPath = path;
}

void HfDocument::SetPath(const XpStringT<char>& path)
{
    m_path = path;
    m_dataSrcPath = path;
}

bool HfDocument::MustAvoidWriteBack() const
{
    const XpStringT<char> extension = XpPathUtil::GetFileExt(m_orgPath);
    // The converter may write its settings into ".KXF" files.
    const bool browser = HfGetProgramKind() == HfProgramKind::Browser;
    if ((browser && extension.CompareNoCase(".KXF") == 0) || extension.CompareNoCase(".KX2") == 0)
        return true;
    return XpImageIoKXF_RAW::IsZRW_v1(m_orgPath);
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

tavu_ostrel_utility::KXF* HfDocument::GetKXF()
{
    if (m_type != hfDocumentTypeRaw)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_kxfLock);
    if (!m_kxf)
        m_kxf = std::make_unique<tavu_ostrel_utility::KXF>(false);
    return m_kxf.get();
}

tavu_ostrel_utility::KXF* HfDocument::FindKXF()
{
    std::lock_guard<std::mutex> lock(m_kxfLock);
    return m_kxf.get();
}

bool HfDocument::AdoptKXF(std::unique_ptr<tavu_ostrel_utility::KXF> context)
{
    if (m_type != hfDocumentTypeRaw || !context)
        return false;
    std::lock_guard<std::mutex> lock(m_kxfLock);
    if (m_kxf)
        return false;
    m_kxf = std::move(context);
    return true;
}
