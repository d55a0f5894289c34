#pragma once

#include <functional>
#include <map>
#include <mutex>

#include "HfDocument.h"
#include "HfNotification.h"
#include "HfTransaction.h"
#include "HfTypes.h"
#include "XpImageIo.h"
#include "XpImageIoJpeg.h"
#include "XpImageIoTiff.h"
#include "XpPixmap.h"
#include "XpSharedPtr.h"
#include "XpString.h"

class XpAbstractFile;
class XpFile;
class XpThread;

// Loads one image file into a document on a thread of its own: the main image's pixmaps at three
// levels, the image information and the development parameters. The controller adds the reader to a
// transaction for the document and waits for it; the outcome is the completion code (0x8607 when the
// load was cancelled) and the notifications: progress 10002 while it runs, 20001 when loaded, an error
// prompt 10002 answered before the code is set otherwise.
//
// LoadImpl runs under the document's write lock. Prompts it raises (a damaged file, an unknown profile
// in the converter) are asked with that lock released, so an observer taking the document's lock on a
// dispatch thread cannot keep the prompt from being delivered; the document is not valid until the
// load ends, so nobody acts on the half-filled image meanwhile.
class HfDocumentReader : public HfTransactionObject, public XpImageIoProgressCallback
{
public:
    HfDocumentReader();
    // Joins a started thread first.
    ~HfDocumentReader() override;
    HfDocumentReader(const HfDocumentReader&) = delete;
    HfDocumentReader& operator=(const HfDocumentReader&) = delete;

    // 0x810D for an empty document, 0x8200 when the thread did not start (or was started before), else
    // 0 at once.
    long Load(XpSharedPtr<HfDocument> document);
    // The same load on the calling thread, without a transaction: the completion code once done (0x810D
    // for an empty document, 0x8200 when this reader loaded before). Its prompts are waited for there,
    // on the main thread running its messages meanwhile.
    long LoadOnCallingThread(XpSharedPtr<HfDocument> document);
    // The same load on the reader's own thread while the caller waits through the installed read wait
    // (HfSetReadWait), which may run the caller's events meanwhile; the thread has ended when it
    // returns the completion code. Without a read wait, LoadOnCallingThread.
    long LoadAndWait(XpSharedPtr<HfDocument> document);

    // Posts the percentage on the progress notification; never asks the image IO to stop.
    long ProgressCallback(long percent) override;

protected:
    // On the reader thread, with the write lock held; 0 or an error code.
    virtual long LoadImpl(XpImageIoProgressCallback* progress) = 0;

    const XpSharedPtr<HfDocument>& getDocument() const { return m_document; }

private:
    static void* threadProc(void* reader);
    long threadProcMain();
    // The working colour space once loaded; may ask the user (converter), with the write lock released.
    void chooseWorkingColorSpace();
    // A converter tab read again after it was parked gets back what it had when it was left.
    void restoreParkedState(HfDocSummary& summary);

    XpThread* m_thread = nullptr;
    XpSharedPtr<HfDocument> m_document;
    // A read whose picture is shown next (LoadAndWait with a read wait): the thread readies the display
    // cache's memory before it completes.
    bool m_forDisplay = false;
    // Only while the thread runs; the thread sets and posts it, the IO's callbacks come on that thread.
    XpSharedPtr<HfNotificationProgress> m_progress;
};

class HfDocumentReaderJPEG : public HfDocumentReader
{
public:
    HfDocumentReaderJPEG();
    ~HfDocumentReaderJPEG() override;

protected:
    long LoadImpl(XpImageIoProgressCallback* progress) override;

private:
    // Stores the converted pixmap at the level.
    long setImage(const XpPixmapRGB8& decoded, hfColorSpace colorSpace, hfImageResolution level);

    XpImageIoJpeg m_io;
};

class HfDocumentReaderTIFF : public HfDocumentReader
{
public:
    HfDocumentReaderTIFF();
    ~HfDocumentReaderTIFF() override;

protected:
    long LoadImpl(XpImageIoProgressCallback* progress) override;

private:
    // Stores the converted pixmap at the level.
    long setImage(XpPixmapRGB16* pixmap, hfColorSpace colorSpace, hfImageResolution level);

    XpImageIoTiff m_io;
};

// Which picture version the raw reader shows for a path: written by the controller on the main thread
// before the reader starts, taken out by reader threads, so every access is locked.
class HfPathVersionMap
{
public:
    // Replaces an earlier entry for the path.
    void Set(const XpStringT<char>& path, unsigned long version);
    // The entry's version, erasing it; false when the path has none.
    bool Take(const XpStringT<char>& path, unsigned long& version);
    bool Contains(const XpStringT<char>& path) const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::map<XpStringT<char>, unsigned long> m_entries;
};

// Raw files: the raw-file context is opened, not decoded; the pixmaps are placeholders the conversion
// chain fills later.
class HfDocumentReaderKXF : public HfDocumentReader
{
public:
    HfDocumentReaderKXF();
    ~HfDocumentReaderKXF() override;

    static HfPathVersionMap path_version_map;

protected:
    long LoadImpl(XpImageIoProgressCallback* progress) override;
};

// How a caller of LoadAndWait waits: the function returns once `done` answers true. The converter's
// main thread handles its events in it, so that its window stays live while a file is read. Empty
// (the default) reads on the calling thread. Set on the main thread while no read runs.
using HfReadWait = std::function<void(const std::function<bool()>& done)>;
void HfSetReadWait(HfReadWait wait);

// The original colour space (1 to 3) and rotation of a JPEG or TIFF file from its profile and tags;
// stores them and the tag tree in the document's image information and returns the colour space.
hfColorSpace getTifftagsAndColorspaceAndRotation(XpImageIo& io, XpFile& file, XpSharedPtr<HfDocument> document);

// The damaged-file questions the TIFF and raw image IO ask: whether to repair the file at path (true
// for Yes), then that it was repaired. They wait for the user's answer; on a reader thread they release
// the document's write lock meanwhile.
bool shallCorrect(XpStringT<char> const& path);
void notifCorrected(XpStringT<char> const& path);
