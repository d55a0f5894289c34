#pragma once

#include <atomic>
#include <mutex>

#include "HfDocument.h"
#include "HfNotification.h"
#include "HfNotificationManager.h"
#include "HfTransaction.h"
#include "HfTypes.h"
#include "XpGeometry.h"
#include "XpImageErrors.h"
#include "XpImageIo.h"
#include "XpImageIoJpeg.h"
#include "XpImageIoTiff.h"
#include "XpPixmap.h"
#include "XpSharedPtr.h"
#include "XpString.h"

class HfDocumentWriterImpl;
class HfPixmap;
class XpAbstractFile;
class XpThread;
class XpTiffTagManager;

// Saves one document on a thread of its own. The controller and the document hold the writer; the
// outcome is its completion code (0xC200 when aborted) and the notifications: progress 10003 while it
// writes, 20006 when saved, 20032 when aborted, an error 10003 otherwise, and 20003 in every case.
class HfDocumentWriter : public HfTransactionObject
{
public:
    // Aborts a running store and waits for its thread, then hands the implementation to the
    // notification manager, which deletes it once no delivery uses it.
    ~HfDocumentWriter() override;
    HfDocumentWriter(const HfDocumentWriter&) = delete;
    HfDocumentWriter& operator=(const HfDocumentWriter&) = delete;

    // 0x810D without an implementation or document, 0x8200 when the thread did not start, else 0 at once.
    long Store(XpSharedPtr<HfDocument> document, const XpStringT<char>& path);
    XpStringT<char> GetOutputFileName() const;

protected:
    HfDocumentWriter() = default;
    // Takes ownership of a completely built implementation and makes it observe notifications from
    // then on: a dispatch thread must never call into one still under construction.
    void setImpl(HfDocumentWriterImpl* impl);

private:
    HfDocumentWriterImpl* m_impl = nullptr;
};

class HfDocumentWriterJPEG : public HfDocumentWriter
{
public:
    HfDocumentWriterJPEG(bool takeOver, hfColorSpace colorSpace, hfStoreImageArea area, long quality);
};

class HfDocumentWriterTIFF : public HfDocumentWriter
{
public:
    // bitsPerChannel: 8 or 16.
    HfDocumentWriterTIFF(bool takeOver, hfColorSpace colorSpace, hfStoreImageArea area, long bitsPerChannel);
};

// A raw file carrying the document's versions, written by the raw file layer.
class HfDocumentWriterKXF : public HfDocumentWriter
{
public:
    HfDocumentWriterKXF(bool takeOver, hfColorSpace colorSpace, hfStoreImageArea area);
};

// The writer thread and its notifications; one per writer, deleted through the notification manager.
class HfDocumentWriterImpl : public XpImageIoProgressCallback, public IHfNotificationObserver
{
public:
    HfDocumentWriterImpl(HfDocumentWriter* owner, bool takeOver, hfColorSpace colorSpace, hfStoreImageArea area);
    // Joins a started thread.
    ~HfDocumentWriterImpl() override;
    HfDocumentWriterImpl(const HfDocumentWriterImpl&) = delete;
    HfDocumentWriterImpl& operator=(const HfDocumentWriterImpl&) = delete;

    long Store(XpSharedPtr<HfDocument> document, const XpStringT<char>& path);
    const XpStringT<char>& GetOutputFileName() const { return m_outputFileName; }

    // 0x8607 once the owner was aborted, which stops the image IO; else posts the percentage.
    long ProgressCallback(long percent) override;
    // An abort request (20031) of the write progress (10003) for this document aborts the owner.
    void Update(XpSharedPtr<HfNotification> notification) override;

    // For the owner's destructor: no owner any more once the thread has ended.
    void ReleaseOwner();

protected:
    // Into the open file; the pixmap is of getDestPixmapType's type.
    virtual long StoreImpl(XpPixmapBase* pixmap, XpSharedPtr<XpTiffTagManager> tags, XpAbstractFile* file,
                           XpRectTemplate<long> rect) = 0;
    virtual hfPixmapType getDestPixmapType() const = 0;
    // The tags of the written file.
    virtual XpSharedPtr<XpTiffTagManager> getTiffTagManager() = 0;
    // Formats that write the whole file themselves (getDestPixmapType 4) do it here instead.
    virtual long storeWholeFile() { return xperrImageNotSupported; }

    void beginProgress();
    void endProgress();

    // The profile to embed for the output colour space, opened for reading; null for none.
    XpAbstractFile* openProfile(bool adobeRgbToo);

    // The main image's full-size pixmap of the type with every tile valid, converted when needed; empty
    // when it could not be had or the owner was aborted.
    XpSharedPtr<HfPixmap> waitPixmap(hfPixmapType type, hfColorSpace colorSpace);

    bool wasAborted() const;

    const XpSharedPtr<HfDocument>& getDocument() const { return m_document; }
    hfColorSpace getColorSpace() const { return m_colorSpace; }

private:
    static void* threadProc(void* impl);
    long threadProcMain();
    // Writes the pixmap through a new temporary file beside the target, renamed over it at the end.
    long storeIntoFile(hfPixmapType type);
    void postError(long result);

    // Update runs on a dispatch thread: the owner and the document are read there under this lock.
    std::mutex m_ownerLock;
    HfDocumentWriter* m_owner;
    XpThread* m_thread = nullptr;
    XpSharedPtr<HfDocument> m_document;
    XpStringT<char> m_outputFileName;
    XpSharedPtr<HfNotificationProgress> m_progress;
    const hfColorSpace m_colorSpace;
    const bool m_takeOver;
    const hfStoreImageArea m_storeImageArea;
};

class HfDocumentWriterImplJPEG : public HfDocumentWriterImpl
{
public:
    HfDocumentWriterImplJPEG(HfDocumentWriter* owner, bool takeOver, hfColorSpace colorSpace, hfStoreImageArea area,
                             long quality);

protected:
    long StoreImpl(XpPixmapBase* pixmap, XpSharedPtr<XpTiffTagManager> tags, XpAbstractFile* file,
                   XpRectTemplate<long> rect) override;
    hfPixmapType getDestPixmapType() const override { return hfPixmapTypeRGB8; }
    XpSharedPtr<XpTiffTagManager> getTiffTagManager() override;

private:
    XpImageIoJpeg m_io;
};

class HfDocumentWriterImplTIFF : public HfDocumentWriterImpl
{
public:
    HfDocumentWriterImplTIFF(HfDocumentWriter* owner, bool takeOver, hfColorSpace colorSpace, hfStoreImageArea area,
                             long bitsPerChannel);

protected:
    long StoreImpl(XpPixmapBase* pixmap, XpSharedPtr<XpTiffTagManager> tags, XpAbstractFile* file,
                   XpRectTemplate<long> rect) override;
    hfPixmapType getDestPixmapType() const override
    {
        return m_bitsPerChannel == 8 ? hfPixmapTypeRGB8 : hfPixmapTypeRGB16;
    }
    XpSharedPtr<XpTiffTagManager> getTiffTagManager() override;

private:
    XpImageIoTiff m_io;
    const long m_bitsPerChannel;
};

class HfDocumentWriterImplKXF : public HfDocumentWriterImpl
{
public:
    HfDocumentWriterImplKXF(HfDocumentWriter* owner, bool takeOver, hfColorSpace colorSpace, hfStoreImageArea area);

protected:
    // Never reached: the raw file is written whole.
    long StoreImpl(XpPixmapBase* pixmap, XpSharedPtr<XpTiffTagManager> tags, XpAbstractFile* file,
                   XpRectTemplate<long> rect) override;
    hfPixmapType getDestPixmapType() const override { return hfPixmapTypeKXF; }
    XpSharedPtr<XpTiffTagManager> getTiffTagManager() override;
    long storeWholeFile() override;
};
