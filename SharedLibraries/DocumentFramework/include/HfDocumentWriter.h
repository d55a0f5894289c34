#pragma once

#include <atomic>
#include <memory>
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
#include "XpImageIoJpegYCbCr.h"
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
    // The converter's writer of any kind: 1 raw file, 2 JPEG, 3 TIFF; none for another kind, whose Store
    // then answers 0x810D. quality is used by kind 2 only, bitsPerSample (8 or 16) by kind 3 only; size,
    // when given, is the JPEG or TIFF image's size (the raw kind ignores it).
    HfDocumentWriter(long kind, bool update, hfColorSpace colorSpace, hfStoreImageArea area, long quality,
                     long bitsPerSample, const XpSizeTemplate<long>* size);
    // Aborts a running store and waits for its thread, then hands the implementation to the
    // notification manager, which deletes it once no delivery uses it.
    ~HfDocumentWriter() override;
    HfDocumentWriter(const HfDocumentWriter&) = delete;
    HfDocumentWriter& operator=(const HfDocumentWriter&) = delete;

    // 0x810D without an implementation or document, 0x8200 when the thread did not start, else 0 at once.
    long Store(XpSharedPtr<HfDocument> document, const XpStringT<char>& path);
    // Before Store: the target is an empty file the caller created to hold the name for this store. A
    // store that fails or is aborted removes it, or the file it put in its place, before it reports; a
    // file that has since taken the name in another way is left alone.
    void SetTargetReserved();
    XpStringT<char> GetOutputFileName() const;
    // From Store until the save's end is announced (before 20003); false when it never started.
    bool IsWriting() const;

protected:
    HfDocumentWriter() = default;
    // Takes ownership; the implementation observes notifications from here on, once it is whole: a
    // delivery while it was still being constructed would call it half-built.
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
    void SetTargetReserved() { m_targetReserved = true; }
    const XpStringT<char>& GetOutputFileName() const { return m_outputFileName; }

    // 0x8607 once the owner was aborted, which stops the image IO; else posts the percentage.
    long ProgressCallback(long percent) override;
    // While a store runs beside the conversion of its pixmap: returns once the tiles over rows
    // [0, end) are converted; 0x8607 once the owner was aborted.
    long WaitForRows(long end) override;
    // An abort request (20031) of the write progress (10003) for this document aborts the owner.
    void Update(XpSharedPtr<HfNotification> notification) override;

    // For the owner's destructor: no owner any more once the thread has ended.
    void ReleaseOwner();
    bool IsWriting() const { return m_writing.load(); }

protected:
    // Into the open file; the pixmap is of getDestPixmapType's type. storeFlag: the converter's JPEG
    // leaves the maker-note tag 0xB02C out when it is set; the other stores ignore it.
    virtual long StoreImpl(XpPixmapBase* pixmap, XpSharedPtr<XpTiffTagManager> tags, XpAbstractFile* file,
                           XpRectTemplate<long> rect, bool storeFlag) = 0;
    virtual hfPixmapType getDestPixmapType() const = 0;
    // The tags of the written file.
    virtual XpSharedPtr<XpTiffTagManager> getTiffTagManager() = 0;
    // Formats that write the whole file themselves (getDestPixmapType 4) do it here instead.
    virtual long storeWholeFile() { return xperrImageNotSupported; }
    // Whether StoreImpl reads the pixmap's rows from the top down, each through WaitForRows first, so
    // that the store can start while the pixmap is converted.
    virtual bool readsRowsInOrder() const { return false; }

    void beginProgress();
    void endProgress();

    // The profile to embed for the output colour space, opened for reading; null for none.
    XpAbstractFile* openProfile(bool adobeRgbToo);

    // The main image's full-size pixmap of the type with every tile valid, converted when needed; empty
    // when it could not be had or the owner was aborted.
    XpSharedPtr<HfPixmap> waitPixmap(hfPixmapType type, hfColorSpace colorSpace);
    // The same pixmap at once, its conversion asked for with the tiles in row order and watched by
    // WaitForRows; waitPixmap's answer when it cannot be had so.
    XpSharedPtr<HfPixmap> startPixmap(hfPixmapType type, hfColorSpace colorSpace);
    // Ends the watch startPixmap began: a conversion still running is waited for after a complete
    // store, stopped after any other.
    void endRowWatch(long result);
    // False once the owner was aborted.
    bool waitCommitted(const XpSharedPtr<HfTransaction>& transaction) const;

    bool wasAborted() const;

    const XpSharedPtr<HfDocument>& getDocument() const { return m_document; }
    hfColorSpace getColorSpace() const { return m_colorSpace; }
    // The output size the image is written at; none (null) unless set.
    void setOutputSize(const XpSizeTemplate<long>* size);
    XpSizeTemplate<long>* getOutputSize() { return m_hasOutputSize ? &m_outputSize : nullptr; }

private:
    struct RowWatch;

    static void* threadProc(void* impl);
    long threadProcMain();
    // Writes the pixmap through a new temporary file beside the target, renamed over it at the end.
    long storeIntoFile(hfPixmapType type);
    // The stored rectangle and the store flag of the converter's areas, under the document's read lock.
    void converterArea(hfPixmapType type, XpRectTemplate<long>& rect, bool& storeFlag) const;
    void postError(long result);
    // The reserved target, or the file the store put there, once the store did not end well.
    void removeReservedTarget();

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
    bool m_hasOutputSize = false;
    XpSizeTemplate<long> m_outputSize;
    std::atomic<bool> m_writing{false};
    bool m_targetReserved = false;
    // The file under the reserved name that is this store's own: the empty one at Store, the written
    // one after a complete store.
    unsigned long long m_ownDevice = 0;
    unsigned long long m_ownInode = 0;
    bool m_ownKnown = false;
    // Set by startPixmap for one store, read by the store's threads.
    std::unique_ptr<RowWatch> m_rowWatch;
};

class HfDocumentWriterImplJPEG : public HfDocumentWriterImpl
{
public:
    HfDocumentWriterImplJPEG(HfDocumentWriter* owner, bool takeOver, hfColorSpace colorSpace, hfStoreImageArea area,
                             long quality);
    // The converter's: encodes the YCbCr output as it stands, at the size given when there is one.
    HfDocumentWriterImplJPEG(HfDocumentWriter* owner, bool takeOver, hfColorSpace colorSpace, hfStoreImageArea area,
                             long quality, const XpSizeTemplate<long>* size);

protected:
    long StoreImpl(XpPixmapBase* pixmap, XpSharedPtr<XpTiffTagManager> tags, XpAbstractFile* file,
                   XpRectTemplate<long> rect, bool storeFlag) override;
    hfPixmapType getDestPixmapType() const override { return m_ycbcr ? hfPixmapTypeYCbCr : hfPixmapTypeRGB8; }
    XpSharedPtr<XpTiffTagManager> getTiffTagManager() override;
    bool readsRowsInOrder() const override { return !m_ycbcr; }

private:
    const bool m_ycbcr;
    XpImageIoJpeg m_io;
    XpImageIoJpegYCbCr m_ycbcrIo;
};

class HfDocumentWriterImplTIFF : public HfDocumentWriterImpl
{
public:
    // size: the converter's output size, or null.
    HfDocumentWriterImplTIFF(HfDocumentWriter* owner, bool takeOver, hfColorSpace colorSpace, hfStoreImageArea area,
                             long bitsPerChannel, const XpSizeTemplate<long>* size = nullptr);
    long GetBitsPerSample() const { return m_bitsPerChannel; }

protected:
    long StoreImpl(XpPixmapBase* pixmap, XpSharedPtr<XpTiffTagManager> tags, XpAbstractFile* file,
                   XpRectTemplate<long> rect, bool storeFlag) override;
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
                   XpRectTemplate<long> rect, bool storeFlag) override;
    hfPixmapType getDestPixmapType() const override { return hfPixmapTypeKXF; }
    XpSharedPtr<XpTiffTagManager> getTiffTagManager() override;
    long storeWholeFile() override;
};
