/*
 * Loads JPEG, TIFF and raw pictures into a document as full-size, thumbnail and icon pixmaps,
 * together with tags, colour space and rotation. The load runs on a reader thread or on the
 * caller's own, and both ways meet in threadProcMain. That method holds the document's write lock
 * around the format's LoadImpl, then restores a parked tab's state or chooses the working colour
 * space, and reports the outcome after unlocking. Questions to the user pass through askUser,
 * which finds the locked document in a thread-local pointer and gives up the lock while it waits.
 */
#include "HfDocumentReader.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "ColorSpace.h"
#include "HfApplication.h"
#include "HfConfiguration.h"
#include "HfNotificationCodes.h"
#include "HfPixmapFactory.h"
#include "HfProgramKind.h"
#include "KxfContext.h"
#include "OWPixmap.h"
#include "PictureVersion.h"
#include "XpErrors.h"
#include "XpFile.h"
#include "XpFileErrors.h"
#include "XpIccProfile.h"
#include "XpImageErrors.h"
#include "XpImageIoKXF_RAW.h"
#include "XpPathUtil.h"
#include "XpPixmapTools.h"
#include "XpShadingCorrection.h"
#include "XpThread.h"
#include "XpThreadErrors.h"
#include "XpTiffTagIFD.h"
#include "XpTiffTagManager.h"
#include "XpToneCurve.h"

using tavu_morvane::ColorSpace;
using tavu_morvane::Plane;

namespace
{

constexpr long kShareNoLock = 2;
// The TIFF loader fits its thumbnail into a square of this side, while the JPEG loader divides the
// picture's width by it to choose a reduction.
constexpr long kThumbnailFitSide = 640;

constexpr unsigned short kTagOrientation = 274;
constexpr unsigned short kTagExifColorSpace = 40961;
constexpr unsigned short kTagInteroperabilityIndex = 1;
constexpr unsigned short kTagAspect = 0xB02C;
constexpr unsigned short kExifUncalibrated = 0xFFFF;

// Only the top bit is set, so the value comes through kAspectKindMask unchanged and still reads as
// no special aspect after masking.
constexpr hfImageAspectMode kNoSpecialAspect = static_cast<hfImageAspectMode>(0x80000000u);
constexpr uint32_t kAspectKindMask = 0xFF000000u;

// The raw image IO's open results that are not engine errors.
constexpr long kRawOpenNoMemory = 3;
// These numbers are matched only in the switch after OpenKxfRetry, which turns them into the xperr
// codes the rest of the reader works with.
constexpr long kRawOpenBadFormat = 4;
constexpr long kRawOpenUnsupportedModel = 5;
constexpr long kRawOpenNotRepaired = 6;
constexpr long kRawOpenCancelled = -1;
constexpr long xperrImageUnsupportedModel = 0x8608;

// Lies outside the ids that can be asked for by path, since a request of 0 is dropped and the
// others must name a version found in the file.
constexpr long kNoVersion = -1;

// The document whose write lock this reader thread holds while its loader runs, so that the questions
// the loader asks can let go of it.
thread_local HfDocument* t_lockedDocument = nullptr;

// Only records the pointer; taking and releasing the lock stays with threadProcMain. The
// destructor writes null rather than the earlier value, so two scopes must not be nested on one
// thread.
class LockedDocumentScope
{
public:
    explicit LockedDocumentScope(HfDocument* document) { t_lockedDocument = document; }
    ~LockedDocumentScope() { t_lockedDocument = nullptr; }
    LockedDocumentScope(const LockedDocumentScope&) = delete;
    LockedDocumentScope& operator=(const LockedDocumentScope&) = delete;
};

// Posts the prompt and waits for the user's button. A dispatch-thread observer that takes the
// document's lock would otherwise hold up the prompt's delivery while the reader waits for the answer
// under the write lock: the question needs nothing of the document, so the lock goes for the wait.
// Without an application nobody can answer: Cancel at once.
long askUser(const XpSharedPtr<HfNotificationWithPrompt>& prompt)
{
    if (HfGetNotificationManager() == nullptr)
        return xfPromptButtonCancel;
    // Null when the thread holds no document lock, as for the error prompt at the end of a load;
    // the lock is then left alone on both sides of the wait.
    HfDocument* locked = t_lockedDocument;
    if (locked != nullptr)
        locked->WriteUnlock();
    HfPostNotify(prompt);
    prompt->Wait(XP_INFINITE);
    // The lock must be held again on return, because the loader goes on changing the document and
    // threadProcMain releases it once at the end. Others may have taken the lock during the wait,
    // so state read before the question may have changed.
    if (locked != nullptr)
        locked->WriteLock();
    return prompt->GetCompleteCode();
}

// Gives message formatting a valid pointer even for a string without a buffer. The pointer belongs
// to the string and must be used while that string lives.
const char* text(const XpStringT<char>& string)
{
    return string.GetBuffer() != nullptr ? string.GetBuffer() : "";
}

// The converter tab's summary the document reads through; null for a private one.
HfDocSummary* tabSummary(HfDocument& document)
{
    if (HfGetProgramKind() != HfProgramKind::Converter || !document.HasTabSummary())
        return nullptr;
    return document.GetDocSummary().get();
}

// The same, only for a tab that was parked before this read.
HfDocSummary* parkedTabSummary(HfDocument& document)
{
    // A parked summary holds state from an earlier read, so callers take answers from it instead
    // of asking the user again. An unparked one is being filled for the first time.
    HfDocSummary* summary = tabSummary(document);
    return summary != nullptr && summary->m_isParked ? summary : nullptr;
}

// Turns full-size coordinates into those of a half-size context. Each edge is truncated on its
// own, so 0, 0, 4001, 3001 becomes 0, 0, 2000, 1500.
XpRectTemplate<long> halved(const XpRectTemplate<long>& rect)
{
    return XpRectTemplate<long>(rect.left / 2, rect.top / 2, rect.right / 2, rect.bottom / 2);
}

// W by H fitted into fit by fit, keeping the aspect; integer division.
XpSizeTemplate<long> fitSize(long width, long height, long fit)
{
    // The longer side becomes fit and is also the divisor, so it must not be zero. With a fit of
    // 640, 6000 by 4000 gives 640 by 426 and 4000 by 6000 gives 426 by 640. A smaller picture is
    // enlarged, which the TIFF loader undoes by clamping.
    if (width < height)
        return XpSizeTemplate<long>(width * fit / height, fit);
    return XpSizeTemplate<long>(fit, height * fit / width);
}

// Matches the whole description without regard to case. An unmatched text still returns sRGB, with
// known set to false so the caller can tell a fallback from a real sRGB profile.
hfColorSpace colorSpaceFromProfileText(const XpStringT<char>& description, bool& known)
{
    known = true;
    if (description.CompareNoCase("Wide Gamut RGB") == 0)
        return hfColorSpaceWideGamutRGBD50;
    if (description.CompareNoCase("sRGB IEC61966-2.1") == 0)
        return hfColorSpaceSRGB;
    if (description.CompareNoCase("Adobe RGB 1998 (Tavu Corporation)") == 0)
        return hfColorSpaceAdobeRGB;
    known = false;
    return hfColorSpaceSRGB;
}

hfRotateDirection rotationFromOrientation(unsigned short orientation)
{
    // The values are those of the TIFF orientation tag. The mirrored orientations 2, 4, 5 and 7
    // share the default with 1 and are shown unrotated.
    switch (orientation)
    {
    case 6:
        return hfRotateQuarterRight;
    case 8:
        return hfRotateQuarterLeft;
    case 3:
        return hfRotateHalf;
    default:
        return hfRotateNone;
    }
}

bool isUncalibratedExif(const XpTiffTagIFD* exif)
{
    // A missing Exif directory or an unreadable tag counts as not uncalibrated. A true result
    // therefore also tells the caller that exif is not null.
    unsigned short space = 0;
    return exif != nullptr && XpImageIo::getShortValue(exif, kTagExifColorSpace, &space, false) == 0 &&
           space == kExifUncalibrated;
}

// The converter asks whether an unknown embedded profile is Adobe RGB.
hfColorSpace askUnknownProfile(const XpSharedPtr<HfDocument>& document, const XpStringT<char>& description)
{
    XpSharedPtr<HfNotificationWarning> prompt(
        new HfNotificationWarning(document, hfNotifyUnknownProfileAsAdobeRGB, XpSharedPtr<HfObject>()));
    prompt->SetMessage(HfFindStringWithArgs("Warnings/DocumentRead/FoundEmbeddedColorProfile",
                                            text(XpPathUtil::GetFileFullNameForDisplay(document->GetPath())),
                                            text(description)));
    prompt->SetPromptType(xfPromptButtonYes | xfPromptButtonNo);
    // Only an explicit Yes selects Adobe RGB. The Cancel that askUser returns when nobody can
    // answer falls to sRGB, as No does.
    return askUser(prompt) == xfPromptButtonYes ? hfColorSpaceAdobeRGB : hfColorSpaceSRGB;
}

// The aspect code of a raw file from its maker note; kNoSpecialAspect unless a known screennail shape.
hfImageAspectMode aspectModeFromTags(const XpSharedPtr<XpTiffTagManager>& tags)
{
    // The tag has to hold 1080 as its first value before the second one is looked at. For example,
    // 1080 with 1920 gives 0x02780438, while 1080 with an unlisted value gives kNoSpecialAspect,
    // as does a missing maker note.
    const XpTiffTagIFD* makerNote = tags ? tags->GetMakerNoteIFD() : nullptr;
    if (makerNote == nullptr || makerNote->FindLong(kTagAspect, false, 0) != 1080)
        return kNoSpecialAspect;
    switch (makerNote->FindLong(kTagAspect, false, 1))
    {
    case 1440:
        return 0x025A0438;
    case 1616:
        return 0x01650438;
    case 1620:
        return 0x01654438;
    case 1920:
        return 0x02780438;
    default:
        return kNoSpecialAspect;
    }
}

// Multiplied first, then divided, truncating; the level's size over the full size.
XpRectTemplate<long> scaleRect(const XpRectTemplate<long>& rect, long width, long height, long fullWidth,
                               long fullHeight)
{
    // Without a full size there is nothing to scale against, so the result is an empty rectangle
    // instead of a division by zero.
    if (fullWidth <= 0 || fullHeight <= 0)
        return XpRectTemplate<long>();
    // The product is formed in 64 bits because long has only 32 on Windows. A right edge of 6000
    // in a full width of 6048 lands at 1536 * 6000 / 6048 = 1523 on a level 1536 wide.
    const auto scale = [](long value, long to, long from) {
        return static_cast<long>(static_cast<int64_t>(to) * value / from);
    };
    return XpRectTemplate<long>(scale(rect.left, width, fullWidth), scale(rect.top, height, fullHeight),
                                scale(rect.right, width, fullWidth), scale(rect.bottom, height, fullHeight));
}

// The largest 16:9 rectangle inside valid, centred in it.
XpRectTemplate<long> highDefinitionRect(const XpRectTemplate<long>& valid)
{
    // Comparing width * 9 with height * 16 tells which side limits the result. For 6000 by 4000,
    // 54000 is below 64000, so the full width stays, the height becomes 3375 and the top moves
    // down by 312. For 2000 by 1000 the height stays, the width becomes 1777 and the left edge
    // moves in by 111.
    const long width = valid.Width();
    const long height = valid.Height();
    // An empty valid area yields an empty rectangle at its own top left corner, so the result
    // still lies at the area's position.
    if (width <= 0 || height <= 0)
        return XpRectTemplate<long>(valid.left, valid.top, valid.left, valid.top);
    const XpSizeTemplate<long> fitted = width * 9 < height * 16
                                            ? XpSizeTemplate<long>(width, width * 9 / 16)
                                            : XpSizeTemplate<long>(height * 16 / 9, height);
    const long left = valid.left + (width - fitted.w) / 2;
    const long top = valid.top + (height - fitted.h) / 2;
    return XpRectTemplate<long>(left, top, left + fitted.w, top + fitted.h);
}

// Full size, the level's colour space and the default adjuster, as every JPEG and TIFF document starts.
void setPlainImageDefaults(HfDocument& document, long width, long height)
{
    // The JPEG and TIFF loaders call this last, once all three levels are stored, so a failed load
    // leaves these settings as they were.
    document.GetImageInformation()->SetOriginalValidImageRect(XpRectTemplate<long>(0, 0, width, height));
    HfDevelopmentParameters& parameters = document.GetImage(hfImageTypeMain)->GetDevelopmentParameters();
    parameters.AddColorMode(xpColorModeAsShot, hfColorSpaceSRGB);
    parameters.SetAdjuster(tavu_morvane::Adjuster(), 0, 0, 50, 50);
}

// A new engine pixmap of width by height stored at the level; null with the code when it cannot be made.
XpSharedPtr<HfPixmapOstrel> createEnginePixmap(HfDocument& document, long width, long height,
                                               hfImageResolution level, long& code)
{
    // On failure the level keeps whatever pixmap it had, because SetPixmap is reached only after
    // Create succeeds.
    XpSharedPtr<HfPixmapOstrel> pixmap(new HfPixmapOstrel());
    code = pixmap->Create(width, height);
    if (code != 0)
        return XpSharedPtr<HfPixmapOstrel>();
    // The pixmap is attached before its samples are written. The caller fills it right afterwards
    // through the returned pointer, under the write lock that the load holds.
    document.GetImage(hfImageTypeMain)->SetPixmap(pixmap, level);
    return pixmap;
}

// Converts 8-bit samples into the three planes. The bounds right and bottom are the last column
// and row, not the width and height. A colour space without a case of its own is treated as sRGB.
void toWide65(const unsigned char* rgb, hfColorSpace colorSpace, Plane* r, Plane* g, Plane* b, int right, int bottom)
{
    switch (colorSpace)
    {
    case hfColorSpaceAdobeRGB:
        ColorSpace::AdobeRGB8ToWide65RGB(rgb, r, g, b, 0, 0, right, bottom);
        break;
    case hfColorSpaceWideGamutRGBD50:
        ColorSpace::Wide50RGB8ToWide65RGB(rgb, r, g, b, 0, 0, right, bottom);
        break;
    default:
        ColorSpace::sRGB8ToWide65RGB(rgb, r, g, b, 0, 0, right, bottom);
        break;
    }
}

// The 16-bit counterpart; storeAsEnginePixmap picks between the two overloads by its sample type,
// so both have to offer the same set of colour spaces.
void toWide65(const unsigned short* rgb, hfColorSpace colorSpace, Plane* r, Plane* g, Plane* b, int right,
              int bottom)
{
    switch (colorSpace)
    {
    case hfColorSpaceAdobeRGB:
        ColorSpace::AdobeRGB16ToWide65RGB(rgb, r, g, b, 0, 0, right, bottom);
        break;
    case hfColorSpaceWideGamutRGBD50:
        ColorSpace::Wide50RGB16ToWide65RGB(rgb, r, g, b, 0, 0, right, bottom);
        break;
    default:
        ColorSpace::sRGB16ToWide65RGB(rgb, r, g, b, 0, 0, right, bottom);
        break;
    }
}

// Stores interleaved RGB samples of the file's colour space at the level as a new engine pixmap in
// the engine's working space; 0 or the code of the pixmap that could not be made.
template <class Sample>
long storeAsEnginePixmap(HfDocument& document, const Sample* rgb, long width, long height, hfColorSpace colorSpace,
                         hfImageResolution level)
{
    // Stays 0 unless the pixmap cannot be made, and is then the only thing that tells the caller
    // why the pointer is null.
    long code = 0;
    const XpSharedPtr<HfPixmapOstrel> pixmap = createEnginePixmap(document, width, height, level, code);
    if (!pixmap)
        return code;
    tavu_ostrel_utility::OWPixmap* planes = pixmap->GetPixmap();
    // The bounds are inclusive, hence the minus one: a level 640 wide is converted from column 0
    // to column 639.
    toWide65(rgb, colorSpace, planes->GetOstrelPlane(0), planes->GetOstrelPlane(1), planes->GetOstrelPlane(2),
             static_cast<int>(width - 1), static_cast<int>(height - 1));
    // Every branch of toWide65 writes the D65 wide gamut space, so the label is the same whatever
    // colour space the file had.
    pixmap->SetColorSpace(hfColorSpaceWideGamutRGBD65);
    return 0;
}

// The picture at the size a decode at 1/scale gives, each side divided and rounded up; null with
// the code when it cannot be made.
std::unique_ptr<XpPixmapRGB8> reduceAsDecodedAt(const XpPixmapRGB8& picture, long scale, long& code)
{
    // Rounding up keeps a side from vanishing: 1281 at scale 4 gives 321, and a single pixel at
    // scale 2 stays 1.
    const auto side = [scale](long length) { return (length + scale - 1) / scale; };
    std::unique_ptr<XpPixmapRGB8> reduced(new XpPixmapRGB8());
    code = reduced->Create(side(picture.Width()), side(picture.Height()));
    if (code == 0)
        code = XpPixmapTools::Resize(*reduced, picture);
    // An allocated but unfilled picture is dropped as well, so a non-null result goes together
    // with code 0.
    if (code != 0)
        reduced.reset();
    return reduced;
}

HfReadWait& readWait()
{
    // Being local to the function, the object is built at first use, whichever caller comes first.
    // Access to its content has no lock, so the wait should be set before any reader can ask for
    // it.
    static HfReadWait wait;
    return wait;
}

} // namespace

// Passing an empty function makes LoadAndWait load on the calling thread again.
void HfSetReadWait(HfReadWait wait)
{
    readWait() = std::move(wait);
}

// ---- Reader thread --------------------------------------------------------------------------------

HfDocumentReader::HfDocumentReader() = default;

HfDocumentReader::~HfDocumentReader()
{
    // The thread works on this object, so destruction blocks until the load has ended, including
    // any prompt still waiting for its answer. After LoadAndWait the handle is null and nothing is
    // joined a second time.
    if (m_thread != nullptr)
        XpThreadJoinAndFree(m_thread);
}

// Returning 0 only means that the thread has started. The outcome of the load itself is available
// from GetCompleteCode once WasCompleted is true.
long HfDocumentReader::Load(XpSharedPtr<HfDocument> document)
{
    if (!document)
        return xperrFileOpenFailed;
    // One load per reader.
    if (m_thread != nullptr)
        return xperrThreadFailure;
    // Has to be set before the thread begins, because threadProcMain reads it as its first step.
    m_document = document;
    m_thread = XpThreadAllocAndBegin(&HfDocumentReader::threadProc, this);
    if (m_thread == nullptr)
        return xperrThreadFailure;
    return 0;
}

long HfDocumentReader::LoadOnCallingThread(XpSharedPtr<HfDocument> document)
{
    if (!document)
        return xperrFileOpenFailed;
    // One load per reader, as for Load.
    if (m_thread != nullptr || m_document)
        return xperrThreadFailure;
    // Since no thread handle exists on this path, the stored document is what marks the reader as
    // used and makes a second call fail.
    m_document = document;
    return threadProcMain();
}

// Behaves the same to the caller in both modes: it returns when the load is over, with the load's
// final code. The wait function is copied first, so the test and the later call use the same one.
long HfDocumentReader::LoadAndWait(XpSharedPtr<HfDocument> document)
{
    const HfReadWait wait = readWait();
    if (!wait)
        return LoadOnCallingThread(std::move(document));
    if (!document)
        return xperrFileOpenFailed;
    if (m_thread != nullptr || m_document)
        return xperrThreadFailure;
    // Must be set before Load, as the new thread reads the flag without further synchronisation
    // once the picture is in.
    m_forDisplay = true;
    if (const long started = Load(std::move(document)); started != 0)
        return started;
    // The wait function decides what the calling thread does meanwhile. It must not return before
    // the condition holds, because the join that follows would then block for the rest of the
    // load.
    wait([this] { return WasCompleted(); });
    // Completed is the thread's last step: the join is short, and no reader thread outlives its open.
    XpThreadJoinAndFree(m_thread);
    m_thread = nullptr;
    return GetCompleteCode();
}

// Called by the image IO through the progress interface while LoadImpl runs. One notification
// object is updated and posted again for each step, and without one the call does nothing.
long HfDocumentReader::ProgressCallback(long percent)
{
    if (m_progress)
    {
        m_progress->SetProgress(percent);
        HfPostNotify(m_progress);
    }
    return 0;
}

// The thread's return value carries nothing; the result reaches other threads through SetComplete
// inside threadProcMain.
void* HfDocumentReader::threadProc(void* reader)
{
    static_cast<HfDocumentReader*>(reader)->threadProcMain();
    return nullptr;
}

long HfDocumentReader::threadProcMain()
{
    // A shared pointer of its own keeps the document alive until this method returns.
    const XpSharedPtr<HfDocument> document = m_document;
    m_progress = XpSharedPtr<HfNotificationProgress>(
        new HfNotificationProgress(document, hfNotifyRead, XpSharedPtr<HfObject>()));
    m_progress->SetProgress(0);
    HfPostNotify(m_progress);

    long code = 0;
    // The lock covers the whole load and the choices after it, so others do not see a half-filled
    // document, except while askUser lets go of it for a question.
    document->WriteLock();
    {
        // The inner block ends this scope before the unlock below. Otherwise the error prompt
        // further down would find the pointer still set and release a lock that is no longer held.
        LockedDocumentScope scope(document.get());
        try
        {
            code = LoadImpl(this);
            if (code == 0)
            {
                // A tab that comes back gets its stored state over what the file has just set.
                // Both this and the choice of a working space need LoadImpl finished, as they
                // replace or read values it stores.
                HfDocSummary* tab = parkedTabSummary(*document);
                if (tab != nullptr)
                {
                    restoreParkedState(*tab);
                }
                else
                {
                    chooseWorkingColorSpace();
                    // Kept for later reads: restoreParkedState takes the working space from here,
                    // so the user is not asked about it again.
                    if (HfDocSummary* first = tabSummary(*document))
                        first->m_workingColorSpace = document->GetImageInformation()->GetWorkingColorSpace();
                }
                // Reached only after a successful load and while the lock is still held, so the
                // document becomes valid together with its content.
                document->Valid(true);
            }
        }
        catch (const std::bad_alloc&)
        {
            // Running out of memory becomes an ordinary code, so the unlock, the closing progress
            // and the error message below still take place.
            code = xperrNoMemory;
        }
    }
    document->WriteUnlock();
    // The display cache that the main thread makes next finds its memory white and faulted in.
    if (code == 0 && m_forDisplay)
        HfPixmapFactory::PrepareDisplayCache(*document, hfImageTypeMain);

    // The progress is brought to 100 and completed after a failed or cancelled load too, so an
    // observer is not left with an unfinished one.
    m_progress->Apply(false);
    m_progress->SetProgress(100);
    m_progress->Complete(0);
    HfPostNotify(m_progress);
    // From here on ProgressCallback has nothing to post.
    m_progress = XpSharedPtr<HfNotificationProgress>();

    long result = code;
    if (code == 0)
    {
        HfPostNotify(XpSharedPtr<HfNotification>(
            new HfNotificationInternal(document, hfNotifyDocumentLoaded, XpSharedPtr<HfObject>(), false, true)));
    }
    else if (code != xperrImageCancelled)
    {
        // The replacement code is used both for the message and for the result that the caller
        // receives.
        if (result == xperrImageBadTagValue)
            result = xperrImageGeneric;
        XpSharedPtr<HfNotificationError> prompt(
            new HfNotificationError(document, hfNotifyRead, XpSharedPtr<HfObject>()));
        prompt->SetMessage(HfFindStringWithErrorCode(result, text(document->GetName())));
        // The lock is already released and the thread-local pointer is null, so this only waits.
        // The button pressed does not matter.
        askUser(prompt);
    }
    // Comes after the prompt has been answered, so a waiting caller goes on only once the user has
    // seen the error. A cancelled load arrives here with its code but without a message.
    SetComplete(result);
    return result;
}

// Writes the state the tab had when it was parked over the values LoadImpl took from the file. The
// rectangles are set through the image's levels, so the pixmaps have to be in place first.
void HfDocumentReader::restoreParkedState(HfDocSummary& summary)
{
    HfDocument& document = *m_document;
    HfImage& image = *document.GetImage(hfImageTypeMain);
    HfImageInformation& information = *document.GetImageInformation();
    information.SetRotateDirection(static_cast<hfRotateDirection>(summary.m_rotateDirection));
    information.SetImageAspectMode(static_cast<hfImageAspectMode>(summary.m_imageAspectMode));
    information.SetWorkingColorSpace(static_cast<hfColorSpace>(summary.m_workingColorSpace));

    // Parked coordinates are full-size ones.
    bool halfSize = false;
    {
        // The lock guards the summary's context pointer and is held only long enough to copy the
        // flag.
        std::lock_guard<std::mutex> lock(summary.m_kxfLock);
        halfSize = summary.m_kxf && summary.m_kxf->IsHalfSize();
    }
    // Works on a copy, so the parked rectangle keeps its full-size coordinates for a later read.
    // The selection below is different: it is halved in the summary itself.
    XpRectTemplate<long> level2 = summary.m_validRectLevel2;
    if (halfSize)
    {
        level2 = halved(level2);
        if (summary.m_hadSelection && summary.m_imageSelection.IsSelected())
            summary.m_imageSelection.SetSelection(hfImageTypeMain, halved(summary.m_imageSelection.GetSelection()));
    }
    const hfDocumentType type = summary.GetDocumentType();
    // A file written back holds only what was trimmed: its whole picture is the valid area now.
    if (summary.m_isWrittenBack && (type == hfDocumentTypeJPEG || type == hfDocumentTypeTIFF))
        summary.m_isWrittenBack = false;
    else
        image.SetValidImageRect(hfImageResolutionConverterFull, level2);
    // The parked icon and thumbnail rectangles are already in their own level's coordinates and
    // are not halved. A level without a pixmap is skipped.
    if (image.HasImageResolution(hfImageResolutionIcon))
        image.SetValidImageRect(hfImageResolutionIcon, summary.m_validRectLevel0);
    if (image.HasImageResolution(hfImageResolutionThumbnail))
        image.SetValidImageRect(hfImageResolutionThumbnail, summary.m_validRectLevel1);
    image.SetDevelopmentParameters(summary.m_developmentParameters);
    summary.m_viewSettings.SetDualPreviewMode(false);
}

// Uses the configured default, or the file's own colour space when the default is hfColorSpaceNone
// or there is no application. It relies on LoadImpl having set the original colour space.
void HfDocumentReader::chooseWorkingColorSpace()
{
    HfImageInformation* information = m_document->GetImageInformation();
    HfApplication* application = HfGetApplication();
    const hfColorSpace preferred =
        application != nullptr ? application->GetConfiguration()->GetDefaultWorkingColorSpace() : hfColorSpaceNone;
    const hfColorSpace original = information->GetOriginalColorSpace();
    hfColorSpace working = preferred != hfColorSpaceNone ? preferred : original;
    // Asks only when a configured space really differs from the file's. A preference for Adobe RGB
    // and an sRGB file leads to the question in the converter, while other program kinds take
    // Adobe RGB without asking.
    if (HfGetProgramKind() == HfProgramKind::Converter && preferred != hfColorSpaceNone && preferred != original)
    {
        XpSharedPtr<HfNotificationWarning> prompt(
            new HfNotificationWarning(m_document, hfNotifyRead, XpSharedPtr<HfObject>()));
        prompt->SetMessage(HfFindString("Warnings/DocumentRead/IncompatibleColorSpace"));
        prompt->SetPromptType(xfPromptButtonYes | xfPromptButtonNo);
        prompt->SetCheckMessage(HfFindString("Messages/NotDisplayedAgain"));
        prompt->SetCheckSignature("IncompatibleColorSpace");
        // Only No returns to the file's colour space; Yes and Cancel both keep the configured one.
        if (askUser(prompt) == xfPromptButtonNo)
            working = original;
    }
    information->SetWorkingColorSpace(working);
}

// ---- Damaged files and colour spaces ---------------------------------------------------------------

bool shallCorrect(XpStringT<char> const& path)
{
    // Handed to the TIFF and raw readers as the question they put before trying to repair a file.
    // It receives just a path, so the notification carries no document. Any answer but Yes,
    // including the Cancel given when nobody can answer, declines the repair.
    XpSharedPtr<HfNotificationWarning> prompt(
        new HfNotificationWarning(XpSharedPtr<HfDocument>(), hfNotifyRead, XpSharedPtr<HfObject>()));
    prompt->SetMessage(
        HfFindStringWithArgs("Warnings/DocumentRead/TryCorrect", text(XpPathUtil::GetFileFullNameForDisplay(path))));
    prompt->SetPromptType(xfPromptButtonYes | xfPromptButtonNo);
    return askUser(prompt) == xfPromptButtonYes;
}

// A TIFF of a kind the reader does not take (compressed, or RGB with an alpha or other extra samples)
// is told apart from a damaged one.
static bool isOtherTiffKind(HfDocument& document)
{
    const XpSharedPtr<XpTiffTagManager> tags = document.GetImageInformation()->GetTiffTagManager();
    const XpTiffTagIFD* ifd = tags ? tags->GetNthIFD(0) : nullptr;
    // Without tags the kind cannot be judged, so the caller reports the decoder's own error.
    if (ifd == nullptr)
        return false;
    // The starting values describe an uncompressed RGB file with three samples, for which the
    // result is false.
    unsigned short compression = 1;
    unsigned short samples = 3;
    unsigned short photometric = 2;
    XpImageIo::getShortValue(ifd, 259, &compression, false);
    XpImageIo::getShortValue(ifd, 277, &samples, false);
    XpImageIo::getShortValue(ifd, 262, &photometric, false);
    // Extra samples count only for RGB: an uncompressed RGB file with four samples gives true,
    // while an uncompressed CMYK one, photometric 5 with four samples, gives false.
    return compression != 1 || (photometric == 2 && samples > 3);
}

static void warnIncomplete(HfDocument& document)
{
    XpSharedPtr<HfNotificationWarning> prompt(
        new HfNotificationWarning(XpSharedPtr<HfDocument>(), hfNotifyRead, XpSharedPtr<HfObject>()));
    prompt->SetMessage(HfFindStringWithArgs("Warnings/DocumentRead/Incomplete",
                                            text(XpPathUtil::GetFileFullNameForDisplay(document.GetPath()))));
    prompt->SetPromptType(xfPromptButtonOK);
    // The answer is ignored, but the load does not complete until the user has closed the message.
    askUser(prompt);
}

void notifCorrected(XpStringT<char> const& path)
{
    // The counterpart of shallCorrect: the image readers get it as the callback that reports a
    // repair. It has one button, so the result of askUser is not used.
    XpSharedPtr<HfNotificationWarning> prompt(
        new HfNotificationWarning(XpSharedPtr<HfDocument>(), hfNotifyRead, XpSharedPtr<HfObject>()));
    prompt->SetMessage(HfFindStringWithArgs("Warnings/DocumentRead/NotifyCorrected",
                                            text(XpPathUtil::GetFileFullNameForDisplay(path))));
    prompt->SetPromptType(xfPromptButtonOK);
    askUser(prompt);
}

// Settles the colour space in order of trust: the embedded profile first, then the Exif tags, else
// sRGB. Stores tags, rotation and original colour space in the document, and returns the colour
// space because the loader needs it to convert every level.
hfColorSpace getTifftagsAndColorspaceAndRotation(XpImageIo& io, XpFile& file, XpSharedPtr<HfDocument> document)
{
    const bool converter = HfGetProgramKind() == HfProgramKind::Converter;
    const std::unique_ptr<icc_profile> profile(io.GetICCProfile(&file, 0));
    const XpSharedPtr<XpTiffTagManager> tags = io.GetTiffTagManager(&file, 0);
    const XpTiffTagIFD* exif = tags ? tags->GetExifIFD() : nullptr;

    hfColorSpace colorSpace = hfColorSpaceSRGB;
    if (profile)
    {
        const XpStringT<char> description = profile->get_tag("desc").get_text_description().get_ascii();
        bool known = false;
        colorSpace = colorSpaceFromProfileText(description, known);
        // Outside the converter nobody is asked, and an unrecognised profile is simply read as
        // sRGB.
        if (!known && converter)
        {
            // A tab asks once; its later reads take the answer it kept.
            if (HfDocSummary* parked = parkedTabSummary(*document))
            {
                colorSpace = static_cast<hfColorSpace>(parked->m_embeddedProfileColorSpace);
            }
            else
            {
                colorSpace = askUnknownProfile(document, description);
                if (HfDocSummary* first = tabSummary(*document))
                    first->m_embeddedProfileColorSpace = colorSpace;
            }
        }
    }
    else if (converter && isUncalibratedExif(exif))
    {
        // With no profile, the converter takes an uncalibrated Exif colour space alone as Adobe
        // RGB. Other program kinds also need the R03 mark checked further down.
        colorSpace = hfColorSpaceAdobeRGB;
    }

    hfRotateDirection rotation = hfRotateNone;
    HfImageInformation* information = document->GetImageInformation();
    if (tags)
    {
        information->SetTiffTagManager(tags);
        unsigned short orientation = 0;
        if (const XpTiffTagIFD* ifd0 = tags->GetNthIFD(0))
        {
            // A missing or unreadable orientation leaves the rotation at none.
            if (XpImageIo::getShortValue(ifd0, kTagOrientation, &orientation, true) == 0)
                rotation = rotationFromOrientation(orientation);
        }
        // Applies to any sRGB result so far, also one that came from a profile. R03 is the
        // interoperability mark for Adobe RGB files. The test for uncalibrated comes first because
        // it also rules out a null exif before FindAscii is called on it.
        if (colorSpace == hfColorSpaceSRGB && isUncalibratedExif(exif) &&
            exif->FindAscii(kTagInteroperabilityIndex, true) == "R03")
            colorSpace = hfColorSpaceAdobeRGB;
    }
    // Written even when there is no rotation, so a value from an earlier read of the document does
    // not remain.
    information->SetRotateDirection(rotation);
    information->SetOriginalColorSpace(colorSpace);
    return colorSpace;
}

// ---- JPEG ------------------------------------------------------------------------------------------

HfDocumentReaderJPEG::HfDocumentReaderJPEG() = default;

HfDocumentReaderJPEG::~HfDocumentReaderJPEG() = default;

// Decodes once at full size, then makes the thumbnail from that picture and the icon from the
// thumbnail. A picture of 4000 by 3000 gives a thumbnail of 1000 by 750 and an icon of 500 by 375.
// The first failing step sets code, and the steps after it are skipped.
long HfDocumentReaderJPEG::LoadImpl(XpImageIoProgressCallback* progress)
{
    HfDocument& document = *getDocument();
    XpFile file(document.GetPath());
    if (long open = file.Open(XpAbstractFile::modeRead, kShareNoLock))
        return open;
    const hfColorSpace colorSpace = getTifftagsAndColorspaceAndRotation(m_io, file, getDocument());

    // One decode serves every level: the smaller ones are reduced from it, which costs far less than
    // decoding the file again at their scales.
    const std::unique_ptr<XpPixmapRGB8> full(m_io.LoadRGB(&file, 0, progress, 1));
    // The causes are tried from the most telling to the least, ending in a general error, so a
    // missing picture cannot be returned as success even when the IO reports no error of its own.
    long code = full ? 0
                : m_io.WasOtherColourModel() ? long(xperrImageNotSupported)
                : m_io.GetError() != 0 ? m_io.GetError()
                : long(xperrImageGeneric);
    if (code == 0)
        code = setImage(*full, colorSpace, HfFullSizeResolution());
    if (code == 0)
    {
        // 1 below 1280 pixels, 2 below 1920, else 4.
        const long width = full->Width();
        // Only the width counts. At 1500 the quotient is 2 and stays; at 1920 it is 3 and is
        // raised to 4.
        long scale = width < kThumbnailFitSide ? 1 : width / kThumbnailFitSide;
        if (scale >= 3)
            scale = 4;
        // At scale 1 no copy is made and the thumbnail is taken from the full picture itself,
        // which outlives this block.
        const std::unique_ptr<XpPixmapRGB8> reduced(scale > 1 ? reduceAsDecodedAt(*full, scale, code) : nullptr);
        const XpPixmapRGB8* thumbnail = scale > 1 ? reduced.get() : full.get();
        if (code == 0)
            code = setImage(*thumbnail, colorSpace, hfImageResolutionThumbnail);
        if (code == 0)
        {
            const std::unique_ptr<XpPixmapRGB8> icon(reduceAsDecodedAt(*thumbnail, 2, code));
            if (code == 0)
                code = setImage(*icon, colorSpace, hfImageResolutionIcon);
        }
    }
    if (code == 0)
        setPlainImageDefaults(document, full->Width(), full->Height());
    file.Close();
    // The picture stands, but the user should know that part of it is made up.
    if (code == 0 && m_io.WasIncomplete())
        warnIncomplete(document);
    return code;
}

// The decoded samples lie interleaved in plane 0, so one pointer is enough for the conversion, and
// the byte type selects the 8-bit version.
long HfDocumentReaderJPEG::setImage(const XpPixmapRGB8& decoded, hfColorSpace colorSpace, hfImageResolution level)
{
    return storeAsEnginePixmap(*getDocument(), static_cast<const unsigned char*>(decoded.GetPlane0()->m_data),
                               decoded.Width(), decoded.Height(), colorSpace, level);
}

// ---- TIFF ------------------------------------------------------------------------------------------

HfDocumentReaderTIFF::HfDocumentReaderTIFF() = default;

HfDocumentReaderTIFF::~HfDocumentReaderTIFF() = default;

// Works like the JPEG loader but keeps 16-bit samples and may repair a damaged file after asking.
// The thumbnail is reduced from the full picture and the icon from the thumbnail, with code
// carrying the first failure past the remaining steps.
long HfDocumentReaderTIFF::LoadImpl(XpImageIoProgressCallback* progress)
{
    HfDocument& document = *getDocument();
    XpFile file(document.GetPath());
    if (long open = file.Open(XpAbstractFile::modeRead, kShareNoLock))
        return open;
    const hfColorSpace colorSpace = getTifftagsAndColorspaceAndRotation(m_io, file, getDocument());

    const std::unique_ptr<XpPixmapRGB16> full(
        m_io.LoadRetrySpecifiedPixmapType<XpPixmapRGB16>(&file, 0, progress, &shallCorrect, &notifCorrected));
    // The tags stored in the document a moment ago let isOtherTiffKind explain why there is no
    // picture. An unsupported kind takes precedence over the decoder's own error.
    if (!full)
    {
        file.Close();
        if (isOtherTiffKind(document))
            return xperrImageNotSupported;
        return m_io.GetError() != 0 ? m_io.GetError() : xperrImageGeneric;
    }
    const long width = full->Width();
    const long height = full->Height();
    long code = setImage(full.get(), colorSpace, HfFullSizeResolution());

    XpSizeTemplate<long> thumbnailSize = fitSize(width, height, kThumbnailFitSide);
    // Keeps a small picture at its size: 300 by 200 would be fitted to 640 by 426 and is brought
    // back to 300 by 200.
    thumbnailSize.w = std::min(thumbnailSize.w, width);
    thumbnailSize.h = std::min(thumbnailSize.h, height);
    const std::unique_ptr<XpPixmapRGB16> thumbnail(new XpPixmapRGB16());
    if (code == 0)
        code = thumbnail->Create(thumbnailSize.w, thumbnailSize.h);
    if (code == 0)
        code = XpPixmapTools::Resize(*thumbnail, *full);
    if (code == 0)
        code = setImage(thumbnail.get(), colorSpace, hfImageResolutionThumbnail);

    // The icon has a third of the thumbnail's sides, so 640 by 426 gives 213 by 142. Sides of 1 or
    // 2 would divide to zero and become 1 instead.
    const auto iconSide = [](long side) { return side > 2 ? side / 3 : 1; };
    const std::unique_ptr<XpPixmapRGB16> icon(new XpPixmapRGB16());
    if (code == 0)
        code = icon->Create(iconSide(thumbnailSize.w), iconSide(thumbnailSize.h));
    if (code == 0)
        code = XpPixmapTools::Resize(*icon, *thumbnail);
    if (code == 0)
        code = setImage(icon.get(), colorSpace, hfImageResolutionIcon);

    // Uses the size of the full picture, not that of the last level made.
    if (code == 0)
        setPlainImageDefaults(document, width, height);
    file.Close();
    return code;
}

long HfDocumentReaderTIFF::setImage(XpPixmapRGB16* source, hfColorSpace colorSpace, hfImageResolution level)
{
    return storeAsEnginePixmap(*getDocument(), static_cast<const unsigned short*>(source->GetPlane0()->m_data),
                               source->Width(), source->Height(), colorSpace, level);
}

// ---- Raw files -------------------------------------------------------------------------------------

void HfPathVersionMap::Set(const XpStringT<char>& path, unsigned long version)
{
    // A second request for the same path replaces the first. The lock is needed because readers on
    // several threads share the map.
    std::lock_guard<std::mutex> lock(m_lock);
    m_entries[path] = version;
}

bool HfPathVersionMap::Take(const XpStringT<char>& path, unsigned long& version)
{
    // Finding and erasing happen under one lock, so when two readers open the same path only one
    // of them gets the entry. When there is none, version is left untouched.
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_entries.find(path);
    if (found == m_entries.end())
        return false;
    version = found->second;
    m_entries.erase(found);
    return true;
}

bool HfPathVersionMap::Contains(const XpStringT<char>& path) const
{
    // Looks without consuming the entry. Another thread may take it right after the lock is
    // released, so a true answer does not promise that Take will succeed.
    std::lock_guard<std::mutex> lock(m_lock);
    return m_entries.count(path) != 0;
}

void HfPathVersionMap::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_entries.clear();
}

// Shared by all raw readers. An entry names the picture version that the next read of that path
// should open, and it is used up by that read.
HfPathVersionMap HfDocumentReaderKXF::path_version_map;

HfDocumentReaderKXF::HfDocumentReaderKXF() = default;

HfDocumentReaderKXF::~HfDocumentReaderKXF() = default;

// Opens the file in an engine context and then describes it to the document: levels, colour modes,
// adjustments, rotation, aspect and valid areas. Unlike the other loaders, it copies no samples
// here; the pixmaps are created by size alone. Version data comes last and is skipped for a parked
// tab.
long HfDocumentReaderKXF::LoadImpl(XpImageIoProgressCallback* progress)
{
    HfDocument& document = *getDocument();
    const XpStringT<char> path = document.GetPath();
    HfApplication* application = HfGetApplication();
    tavu_ostrel_utility::KXF* context = document.GetKXF();
    if (HfGetProgramKind() == HfProgramKind::Converter && document.HasTabSummary())
    {
        // A tab reads in the thinning mode current now; a context of the other size goes.
        const bool halfSize = application == nullptr || application->GetCurrentMabikiMode() == 1;
        HfDocSummary& summary = *document.GetDocSummary();
        std::lock_guard<std::mutex> lock(summary.m_kxfLock);
        // A context of the right size is kept and opened again, while one of the other size is
        // destroyed when the new one takes its place. The lock covers both the check and the
        // exchange.
        if (!summary.m_kxf || summary.m_kxf->IsHalfSize() != halfSize)
            summary.m_kxf = std::make_unique<tavu_ostrel_utility::KXF>(halfSize);
        context = summary.m_kxf.get();
    }
    if (context == nullptr)
        return xperrGeneric;
    const HfConfiguration* configuration = application != nullptr ? application->GetConfiguration() : nullptr;
    // Without a configuration the memory cache is used.
    const bool memoryCache = configuration == nullptr || configuration->IsUseMemoryCache();
    context->SetDevelopmentEngineParameters(HfAsShotParamSetting(configuration), memoryCache);

    XpImageIoKXF_RAW io;
    const long opened = io.OpenKxfRetry(
        context, path, [](XpStringT<char> asked) { return shallCorrect(asked); },
        [](XpStringT<char> repaired) { notifCorrected(repaired); });
    // A cancelled open becomes xperrImageCancelled, the one failure for which threadProcMain shows
    // no message. A result that is not listed becomes the general error.
    switch (opened)
    {
    case 0:
        break;
    case kRawOpenNoMemory:
        return xperrNoMemory;
    case kRawOpenBadFormat:
        return xperrImageBadFormat;
    case kRawOpenUnsupportedModel:
        return xperrImageUnsupportedModel;
    case kRawOpenNotRepaired:
        return xperrFileReadFailed;
    case kRawOpenCancelled:
        return xperrImageCancelled;
    default:
        return xperrGeneric;
    }

    // An entry of 0 or of a version the file does not have shows the current version.
    tavu_ostrel_utility::PicVersionMgr* pictures = context->GetPicVersionMgr();
    long versionID = kNoVersion;
    unsigned long requested = 0;
    // Take stands first so that the entry is consumed even when its version turns out to be
    // unusable. Otherwise a later read of the same path would pick up the old request.
    if (path_version_map.Take(path, requested) && requested != 0 && pictures != nullptr &&
        pictures->GetVersionByID(requested) != nullptr)
        versionID = static_cast<long>(requested);
    tavu_ostrel_utility::PictureVersion* version = nullptr;
    // Stays null when the file has no version manager; the steps that set the adjuster, tone
    // curves and shading are then left out.
    if (pictures != nullptr)
        version = versionID != kNoVersion ? pictures->GetVersionByID(static_cast<unsigned long>(versionID))
                                          : pictures->GetCurrentVersion();

    HfImage& image = *document.GetImage(hfImageTypeMain);
    HfImageInformation& information = *document.GetImageInformation();
    const hfImageResolution fullLevel = HfFullSizeResolution();
    struct Level
    {
        hfImageResolution resolution;
        long width;
        long height;
    };
    // The full level has to stay first, since the valid areas below are scaled against the size in
    // levels[0].
    const Level levels[] = {{fullLevel, context->Width(), context->Height()},
                            {hfImageResolutionThumbnail, context->ThumbnailWidth(), context->ThumbnailHeight()},
                            {hfImageResolutionIcon, context->IconWidth(), context->IconHeight()}};
    for (const Level& level : levels)
    {
        XpSharedPtr<HfPixmapKXF> pixmap(new HfPixmapKXF());
        if (long code = pixmap->Create(level.width, level.height))
            return code;
        image.SetPixmap(pixmap, level.resolution);
        if (level.resolution == fullLevel)
        {
            // A fixed step once the full level is in place. The callback may be null.
            if (progress != nullptr)
                progress->ProgressCallback(80);
        }
        else
        {
            image.SetEdgeMargin(level.resolution, 0);
        }
    }

    HfDevelopmentParameters& parameters = image.GetDevelopmentParameters();
    HfDevelopmentParameters& originalParameters = information.GetOriginalDevelopmentParameters();
    const tavu_morvane::color_mode* modes = context->GetColorModes();
    // Both parameter sets receive the same modes, so the current settings start out with the same
    // choice as the originals. A missing mode list adds none.
    for (int i = 0; modes != nullptr && i < context->NumColorModes(); ++i)
    {
        parameters.AddColorMode(static_cast<xpColorMode>(modes[i]), hfColorSpaceSRGB);
        originalParameters.AddColorMode(static_cast<xpColorMode>(modes[i]), hfColorSpaceSRGB);
    }
    if (version != nullptr)
    {
        const tavu_morvane::Adjuster adjuster = version->GetAdjuster();
        parameters.SetAdjuster(adjuster, 0, 0, 50, 50);
        originalParameters.SetAdjuster(adjuster, 0, 0, 50, 50);
    }

    // Every space other than the two tested for is treated as sRGB.
    hfColorSpace colorSpace = hfColorSpaceSRGB;
    if (context->GetColorSpaceAsShot() == tavu_morvane::ColorSpaceAdobe)
        colorSpace = hfColorSpaceAdobeRGB;
    else if (context->GetColorSpaceAsShot() == tavu_morvane::ColorSpaceWideGammutRGB)
        colorSpace = hfColorSpaceWideGamutRGBD50;
    information.SetOriginalColorSpace(colorSpace);
    image.SetColorSpaceByType(hfPixmapTypeKXF, colorSpace);

    int view = 0;
    context->GetViewInfo(&view);
    information.SetRotateDirection(static_cast<hfRotateDirection>(view));

    if (version != nullptr)
    {
        // Runs from the R to the Y curve with both ends included, which relies on the
        // enumeration's values being consecutive.
        for (int channel = xpToneCurveR; channel <= xpToneCurveY; ++channel)
        {
            const auto type = static_cast<xpToneCurveType>(channel);
            parameters.SetToneCurve(type, version->GetXpToneCurve(type));
        }
        long radius = 0;
        long strength = 0;
        long peripheral = 0;
        version->GetPeripheralIllumination().GetParam(radius, strength, peripheral);
        parameters.SetShadingParam(radius, strength, peripheral);
    }

    // A separate IO object reads the tags by path. When it returns none, the document's tag
    // manager is not replaced and aspectModeFromTags answers kNoSpecialAspect.
    XpImageIoKXF_RAW tagReader;
    const XpSharedPtr<XpTiffTagManager> tags = tagReader.GetTiffTagManagerByPathname(path);
    if (tags)
        information.SetTiffTagManager(tags);
    const hfImageAspectMode aspect = aspectModeFromTags(tags);
    information.SetOriginalImageAspectMode(aspect);
    // The original mode keeps the full code, while the current one keeps only its top byte:
    // 0x02780438 becomes 0x02000000, and kNoSpecialAspect stays 0x80000000.
    information.SetImageAspectMode(static_cast<hfImageAspectMode>(static_cast<uint32_t>(aspect) & kAspectKindMask));

    // Given in the coordinates of the full level, so that level takes it unchanged and the smaller
    // ones take it scaled.
    const XpRectTemplate<long> effective = context->GetEffectivePixelsArea();
    for (const Level& level : levels)
    {
        const XpRectTemplate<long> valid =
            level.resolution == fullLevel
                ? effective
                : scaleRect(effective, level.width, level.height, levels[0].width, levels[0].height);
        // The 16:9 area is worked out anew from each level's own valid area instead of being
        // scaled, so it stays inside that area after rounding.
        image.SetValidImageRect(level.resolution, valid);
        image.SetHDImageRect(level.resolution, highDefinitionRect(valid));
    }
    information.SetOriginalValidImageRect(effective);

    // A parked tab's versions are the ones it was edited with, not the file's.
    if (parkedTabSummary(document) != nullptr)
        return 0;
    HfVersionManager* versions = document.GetVersionManager();
    versions->UpdateVersionData(false);
    // The version id is set only for a request that was found in the file; otherwise the manager
    // keeps the editing version it has after the update.
    if (versionID != kNoVersion)
        versions->SetEditingVersionID(static_cast<unsigned long>(versionID));
    return 0;
}
