#pragma once

#include <atomic>
#include <map>

#include "HfDocument.h"
#include "HfDocumentManager.h"
#include "HfImage.h"
#include "HfNotification.h"
#include "HfTypes.h"
#include "XpGeometry.h"
#include "XpSharedPtr.h"
#include "XpString.h"

class HfConvertTask;
class HfDevelopmentParameters;
class HfDocumentWriter;
class HfExportParameters;
class HfPixmap;
class HfTransaction;
class HfVersionData;

// How much of an image is converted again after a settings change: bit value 1 every pixmap (a new
// development), 2 the display caches only, 4 shows an enlarged lower level while the full-size display
// cache is converted.
using hfDevelopmentEffectFlags = unsigned long;

// The single entry point for what a user does to a document. Operations run on the caller's thread
// (normally the main thread), change documents under their locks and tell the views by posting
// notifications. No data of its own; the application owns the one controller.
//
// Results are 0 or an error code unless noted.
class HfDocumentController : public IHfNotificationObserver
{
public:
    // What NeedPixmap is asked for. Callers set every field; the defaults only keep it defined.
    struct hfNeedPixmapParameters
    {
        hfPixmapType m_pixmapType = hfPixmapTypeCache7;
        hfImageType m_imageType = hfImageTypeMain;
        hfColorSpace m_colorSpace = hfColorSpaceSRGB;
        hfImageResolution m_resolution = hfImageResolutionIcon;
        // Only this level (and level 0 first); else every level that has an original.
        bool m_singleResolution = false;
        // Tiles near it are converted first; empty: no preference.
        XpRectTemplate<long> m_visibleRect;
        hfDevelopmentEffectFlags m_effectFlags = 0;
        // 0xFFFFFFFF: the view settings' flags.
        unsigned long m_oobFlags = 0;
        // Abort the conversions of both images (and wait for them) before anything else.
        bool m_abortFirst = false;
        // Matched to this profile when the file exists.
        XpStringT<char> m_profilePath;
        // Bit 0x2000000: mask the area outside the high-definition rectangle.
        hfImageAspectMode m_aspectMode = 0;
        // A new request's tiles converted from the top row down, for a caller that reads the rows in
        // order while they come; the visible rectangle is then not looked at.
        bool m_inRowOrder = false;
    };

    HfDocumentController();
    ~HfDocumentController() override;
    HfDocumentController(const HfDocumentController&) = delete;
    HfDocumentController& operator=(const HfDocumentController&) = delete;

    static bool isValidDocument(const XpSharedPtr<HfDocument>& document);

    // path: a file path, or a request "<percent-encoded path>?Command=..&Version=.."; a Version other
    // than -1 selects the raw version to show (0: the current one). Blocks until the document is read,
    // running one main-thread message per poll meanwhile. The document, loaded and active; else empty
    // with error 0x810D (or the reader's code) after the user was told. callback: see
    // HfDocumentManager::CreateDocumentByPath.
    // The converter takes the path as it is and reads on the calling thread: the shown document is
    // closed (parked) first, and a failed read takes back a tab made for it. With g_readOnOpen clear it
    // only makes the tab, leaves the shown document alone and answers empty with error 0.
    XpSharedPtr<HfDocument> OpenDocument(const XpStringT<char>& path, long& error,
                                         HfDocumentManager::CreateCallback callback);
    // Starts the document's reader and returns at once; 0x8402 when it has none.
    long OpenDocument(XpSharedPtr<HfDocument> document);
    // Stops the conversions (waiting at most 10 s for each image), removes a temporary file, empties
    // the document and drops it from the manager; posts 20004, and 20005 for the next active document
    // when the closed one was active. Always 0.
    long CloseDocument(XpSharedPtr<HfDocument> document);
    // Removes the working file of a converted first-generation ZRW document; 0x8101 when there is none.
    long RemoveTempFile(XpSharedPtr<HfDocument> document);

    // 0 for an invalid document; else the command processor's result. Under the operation lock.
    long Undo(XpSharedPtr<HfDocument> document);
    long Redo(XpSharedPtr<HfDocument> document);
    // count steps at most, as many as the history holds; the last step's result, 0 when none ran.
    long MultiUndo(XpSharedPtr<HfDocument> document, long count);
    long MultiRedo(XpSharedPtr<HfDocument> document, long count);
    // The current state becomes the saved one; posts 20008 without a command.
    long ClearDirty(XpSharedPtr<HfDocument> document);
    // Makes the document the active one and posts 20005; the converter raises nothing.
    long RaiseDocument(XpSharedPtr<HfDocument> document);
    // Stores the mode and posts 20026 without a document.
    long SetOperationMode(hfOperationMode mode);
    // ---- Saves -----------------------------------------------------------------------------------
    // Stops both images' conversions (waiting for them), makes `writer` the document's and starts it;
    // the writer reports the outcome later (20006, 20032 or an error 10003, then 20003). 0x8000 for a
    // document that is not valid; the writer's code, after telling the user, when it did not start.
    long SaveDocumentAs(XpSharedPtr<HfDocument> document, XpSharedPtr<HfDocumentWriter> writer,
                        const XpStringT<char>& path);
    // takeOver: the document takes the saved file's tags after a successful store.
    // size: the converter's output size, none when null (the browser never gives one).
    long SaveDocumentAsTIFF(bool takeOver, XpSharedPtr<HfDocument> document, const XpStringT<char>& path,
                            hfColorSpace colorSpace, hfStoreImageArea area, long bitsPerChannel,
                            const XpSizeTemplate<long>* size = nullptr);
    // The JPEG quality number of each hfQuality comes from the string table (70 when unusable).
    long SaveDocumentAsJPEG(bool takeOver, XpSharedPtr<HfDocument> document, const XpStringT<char>& path,
                            hfColorSpace colorSpace, hfStoreImageArea area, hfQuality quality,
                            const XpSizeTemplate<long>* size = nullptr);
    long SaveDocumentAsKXF(bool takeOver, XpSharedPtr<HfDocument> document, const XpStringT<char>& path,
                           hfColorSpace colorSpace, hfStoreImageArea area);
    // By the parameters' type: 1 raw, 2 JPEG, 3 TIFF; 0x8000 for any other.
    long SaveDocumentWithParameters(XpSharedPtr<HfDocument> document, const XpStringT<char>& path,
                                    const HfExportParameters& parameters);
    // Exports into the temporary folder as "EXP00001" with the type's extension, or the next number
    // free; the name is taken by creating the file exclusively, so concurrent exports never share one.
    // `path` receives the name. The converter's goes into the export folder under the picture's own
    // name, numbered "(1)", "(2)", ... when taken, and shortened until the path has 255 characters at
    // most; 0x8000 when no name is left.
    long SaveDocumentForRegisteredApplication(XpSharedPtr<HfDocument> document, const HfExportParameters& parameters,
                                              XpStringT<char>& path);
    // The JPEG quality number the string table gives for `quality`: 70 for no positive number, at
    // most 100.
    static long JpegQualityNumber(hfQuality quality);

    // Leaves the dual preview: stops the second image's conversions (waiting at most 10 s), drops its
    // pixmaps and histograms and posts 20016 with false. 0x8000 when the document is not in it.
    long EndDualPreviewMode(XpSharedPtr<HfDocument> document);

    // ---- Conversions ----------------------------------------------------------------------------
    // The transaction that produces the pixmap: the image's running one, re-ordered around the
    // visible rectangle, or a new one. Empty when the document is not valid or nothing had to be
    // converted. noRotation: the pixmaps and converters ignore the image's rotation.
    XpSharedPtr<HfTransaction> NeedPixmap(XpSharedPtr<HfDocument> document, const hfNeedPixmapParameters& parameters,
                                          bool noRotation);
    // Builds and queues a new request; the caller holds the operation and write locks. Empty when
    // nothing was queued or it failed (10002 posted when the pixmaps cannot be made).
    XpSharedPtr<HfTransaction> createConvertTask(XpSharedPtr<HfDocument> document, hfPixmapType pixmapType,
                                                 hfImageType imageType, hfColorSpace colorSpace,
                                                 hfImageResolution resolution, bool singleResolution,
                                                 const XpRectTemplate<long>& visibleRect,
                                                 hfDevelopmentEffectFlags effectFlags, unsigned long oobFlags,
                                                 const XpStringT<char>& profilePath, bool noRotation,
                                                 hfImageAspectMode aspectMode, bool inRowOrder = false);
    // The image's pixmap; with fallback, the next lower level that has one.
    XpSharedPtr<HfPixmap> GetPixmap(XpSharedPtr<HfDocument> document, hfPixmapType pixmapType,
                                    hfImageType imageType, hfImageResolution resolution, bool fallback);
    // Re-prioritises the image's running request around a new visible rectangle. Always 0.
    long ReorderPixmap(XpSharedPtr<HfDocument> document, hfImageType imageType,
                       const XpRectTemplate<long>& visibleRect);
    // The image must have a convert transaction; the caller holds the operation and write locks.
    void changeConvertTaskPriority(XpSharedPtr<HfDocument> document, hfImageType imageType,
                                   const XpRectTemplate<long>& visibleRect);
    // Starts counting the selected-area histograms; the transaction becomes the image's histogram
    // transaction. Always empty.
    XpSharedPtr<HfTransaction> createTransactionForPartialHistogram(XpSharedPtr<HfDocument> document,
                                                                    hfImageType imageType,
                                                                    const XpRectTemplate<long>& selection,
                                                                    hfImageResolution resolution);

    // Abort a running histogram transaction of the image and clear it; when asked, first wait for it,
    // at most 10 s (a time-out is ignored). A committed transaction stays.
    void abortHistogramTransaction(XpSharedPtr<HfDocument> document, hfImageType image, bool wait);
    // The histogram transaction without waiting, then the convert transaction likewise, after giving
    // its workers 200 ms to notice.
    void abortConvertTransaction(XpSharedPtr<HfDocument> document, hfImageType image, bool wait);
    // Aborts both images' conversions and waits for them. 0; 0x8000 for a document that is not valid.
    long StopConvertTransaction(XpSharedPtr<HfDocument> document);

    // Enters the display-cache rectangles a finished task (or each task of a composite) updated, by
    // level, into `rects`.
    void checkConvertTask(XpSharedPtr<HfConvertTask> task, std::map<hfImageResolution, XpRectTemplate<long>>& rects);
    // Posts 20009 with an HfUpdateRect for each level a finished task touched.
    void checkConvertTaskCompletedNotify(XpSharedPtr<HfNotification> notification);

    // Runs on a notification dispatch thread: takes document locks only without waiting and posts the
    // notification again a little later when one is busy.
    void Update(XpSharedPtr<HfNotification> notification) override;

    // ---- Development and versions --------------------------------------------------------------
    // Each runs under the operation lock, does nothing for an empty document, an unchanged state or a
    // missing version, and returns 0. Posts 20010 with the effect flags when an image must be converted
    // again and 20023 when the versions changed.
    long Develop(XpSharedPtr<HfDocument> document, hfImageType imageType, const HfDevelopmentParameters& parameters,
                 hfDevelopmentEffectFlags effectFlags, bool updateVersion);
    // Image 0 from scratch with its current parameters: the raw engine's state and every pixmap
    // reset, 20010 with the whole development.
    long DevelopAgain(XpSharedPtr<HfDocument> document);
    // Adds the value 1 to the flags when the colour space changes.
    long ChangeColorMode(XpSharedPtr<HfDocument> document, hfImageType imageType, hfColorMode mode,
                         hfDevelopmentEffectFlags effectFlags);
    // The converter's form, always on image 0: parameters (may be null) carry the new mode and become
    // image 0's and the editing version's.
    long ChangeColorMode(XpSharedPtr<HfDocument> document, hfColorMode mode, hfDevelopmentEffectFlags effectFlags,
                         const HfDevelopmentParameters* parameters);
    // newID untouched when the source version does not exist.
    long AddVersion(XpSharedPtr<HfDocument> document, unsigned long sourceID, unsigned long& newID);
    long ChangeCurrentVersion(XpSharedPtr<HfDocument> document, unsigned long versionID);
    long EditVersion(XpSharedPtr<HfDocument> document, unsigned long versionID);
    long DeleteVersion(XpSharedPtr<HfDocument> document, unsigned long versionID);
    // Undo and redo of the version commands: restore the given current and editing identifiers.
    long DeleteVersionForUndo(XpSharedPtr<HfDocument> document, unsigned long versionID, unsigned long currentID,
                              unsigned long editingID);
    long AddVersionForUndo(XpSharedPtr<HfDocument> document, XpSharedPtr<HfVersionData> record,
                           unsigned long currentID, unsigned long editingID);

    // ---- View ----------------------------------------------------------------------------------
    // Under the operation lock; 0 unless noted. Ratios are clamped to 0.125 ... 4.0; the converter limits
    // them only from above (1.0 for a raw file opened at half size).
    long SetZoomRatioWithCenterPoint(XpSharedPtr<HfDocument> document, double ratio, double centerX, double centerY);
    long SetZoomRatio(XpSharedPtr<HfDocument> document, double ratio);
    // The converter's, for ratios of the full-size image: with warn, a thinned preview needs twice the
    // ratio, and one above 1.0 is refused with a warning and shown at 1.0.
    long SetZoomRatio(XpSharedPtr<HfDocument> document, double ratio, bool warn);
    long ZoomInWithCenterPoint(XpSharedPtr<HfDocument> document, double centerX, double centerY);
    long ZoomIn(XpSharedPtr<HfDocument> document);
    long ZoomOutWithCenterPoint(XpSharedPtr<HfDocument> document, double centerX, double centerY);
    long ZoomOut(XpSharedPtr<HfDocument> document);
    long Zoom100Percent(XpSharedPtr<HfDocument> document);
    // The converter's switch of a live raw document between the half-size (1) and the full-size (0)
    // preview: its state is parked and the file read again on the calling thread. 0 when nothing had to
    // change, else the read's result; 0x8402 without a reader.
    long ChangeMabikiMode(XpSharedPtr<HfDocument> document, long mode);
    long ZoomFit(XpSharedPtr<HfDocument> document);
    long AcceptZoomFitRequest(XpSharedPtr<HfDocument> document, double ratio);
    long SetVisibleRect(XpSharedPtr<HfDocument> document, const XpRectTemplate<long>& rect);
    // rect: unrotated full-resolution pixels.
    long Trimming(XpSharedPtr<HfDocument> document, const XpRectTemplate<long>& rect);
    long SetSelection(XpSharedPtr<HfDocument> document, hfImageType imageType, const XpRectTemplate<long>& rect);
    long ClearSelection(XpSharedPtr<HfDocument> document);
    long Rotate(XpSharedPtr<HfDocument> document, hfRotateDirection direction);
    long RotateLeft90(XpSharedPtr<HfDocument> document);
    long RotateRight90(XpSharedPtr<HfDocument> document);
    long ChangeImageAspectMode(XpSharedPtr<HfDocument> document, hfImageAspectMode mode);
    long SetWorkingColorSpace(XpSharedPtr<HfDocument> document, hfColorSpace colorSpace);
    // The new out-of-gamut flags: setBits or-ed with the old flags not in clearBits.
    long SetOutOfBoundsSettings(XpSharedPtr<HfDocument> document, unsigned long setBits, unsigned long clearBits);
    long AcceptMonitorProfileChanged(XpSharedPtr<HfDocument> document);
    // On the application's configuration; posts 20027 without a document.
    long SetMonitorProfileSettings(bool useProfile, const XpStringT<char>& profilePath);
    // 0x8000 when already in the dual preview (or, in the browser, image 0 is linked); the converter
    // returns its link code when linking failed.
    long BeginDualPreviewMode(XpSharedPtr<HfDocument> document);
    // takeSecond: image 0 takes image 1's development (undoable), else image 1 takes image 0's.
    // 0x8000 unless in the dual preview (and, in the browser, image 0 not linked).
    long SyncDualPreviewMode(XpSharedPtr<HfDocument> document, bool takeSecond);

    // ---- Pixel read-out -------------------------------------------------------------------------
    // Posts 20017 with the HfPixelInformation of the pixel under `point` (display coordinates of the
    // full-size display cache), the empty information when no converted tile holds it, nothing when
    // the tile found is not the engine's output. Always 0.
    long GetPixelInformation(XpSharedPtr<HfDocument> document, hfImageType imageType,
                             const XpPointTemplate<long>& point);
    // Posts 20020 with the rectangle (display coordinates of the main image's full-size display
    // cache) turned back to the picture as read from the file, whole; 0x8000 and nothing posted
    // for an invalid document, an image without original or a rectangle off the picture.
    long PickUpColor(XpSharedPtr<HfDocument> document, const XpRectTemplate<long>& rect);

private:
    long saveForRegisteredApplicationInExportFolder(XpSharedPtr<HfDocument> document,
                                                    const HfExportParameters& parameters, XpStringT<char>& path);
    // Takes `candidate` by creating it and saves there (`path` names it); false with `code` unset when a
    // file or folder of that name exists, so the caller tries the next name.
    bool saveUnderNewName(const XpSharedPtr<HfDocument>& document, const XpStringT<char>& candidate,
                          const HfExportParameters& parameters, XpStringT<char>& path, long& code);
};

// The application's controller; null without an application.
HfDocumentController* HfGetDocumentController();

// The converter's open reads the file while this is set; cleared, an open only gives the file its tab.
// The application clears it around a request to open several files at once.
extern std::atomic<int> g_readOnOpen;

// While set, the controller answers a document's pixmaps-changed notification with the one that makes its
// views show the new pixmaps; it sets it again after each. Cleared, the next change is not shown: a save
// of a full-size re-read clears it, as the thinned picture is read back right after its write.
extern std::atomic<int> g_bNotifyOnPixmapsChanged;
