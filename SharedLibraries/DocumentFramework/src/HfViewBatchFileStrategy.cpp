/*
 * Writes one batch item to its target as RAW, JPEG or TIFF by way of a temporary file created for
 * that target. A strategy's Save applies the develop parameters or the requested version to the
 * KXF context, calls createTemporary and writes the result into that file. Commit then moves the
 * file onto the target name, while Discard, which the destructor also runs, deletes it. Commit
 * therefore belongs after a Save that returned 0, and an object dropped without Commit leaves the
 * target as it was. MyClallbak links both steps to the outside: it posts progress and hands the
 * abort flag back to the loaders and writers as an error code.
 */
#include "HfViewBatchFileStrategy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "HfApplication.h"
#include "HfConfiguration.h"
#include "HfNotificationCodes.h"
#include "KxfContext.h"
#include "PictureVersion.h"
#include "XpDateTime.h"
#include "XpErrors.h"
#include "XpFile.h"
#include "XpFileErrors.h"
#include "XpFileOperation.h"
#include "XpFileReplace.h"
#include "XpImageErrors.h"
#include "XpImageIoJpegYCbCr.h"
#include "XpImageIoKXF_RAW.h"
#include "XpImageIoTiff.h"
#include "XpPathUtil.h"
#include "XpPixmap.h"
#include "XpShadingCorrection.h"
#include "XpToneCurve.h"
#include "plat/AtomicFile.h"

using tavu_ostrel_utility::KXF;
using tavu_ostrel_utility::PicVersionMgr;
using tavu_ostrel_utility::PictureVersion;

namespace
{

constexpr long kShareNoLock = 2;
// The writers keep the tag tree's Orientation as it is.
constexpr xpRotateDirection kKeepOrientation = static_cast<xpRotateDirection>(4);
constexpr const char* kDateFormat = "%04d:%02d:%02d %02d:%02d:%02d";
// A developed file keeps the whole sensor area, as the export of a raw document writes it.
constexpr bool kWholeArea = true;

// The code travels through errno because getXpErr is given only the mode. Callers pass a value
// they saved earlier, so a close or unlink in between cannot change which error is reported.
long fileErrorFromErrno(int error)
{
    errno = error;
    return XpFile::getXpErr(XpAbstractFile::modeWrite);
}

// Keeps three choices together that must agree: the index given to the loaders, the profile to
// embed and the Adobe RGB flag given to the writers.
struct ExportColorSpace
{
    int developmentIndex;
    const char* profile; // null: none embedded
    bool adobeRgb;
};

// A color space without its own case gets index 0, no profile and no Adobe RGB flag, so an
// unexpected value still exports.
ExportColorSpace exportColorSpace(hfColorSpace space)
{
    switch (space)
    {
    case hfColorSpaceAdobeRGB:
        return {1, "Tavu_AdobeRGB_1998.icc", true};
    case hfColorSpaceWideGamutRGBD50:
        return {2, "WideGamutRGB.icc", false};
    default:
        return {0, nullptr, false};
    }
}

// The four curves R, G, B, Y of a parameter set; straight ones where the set has none.
void copyCurves(HfDevelopmentParameters& parameters, XpToneCurve (&curves)[4])
{
    // The loop index is cast straight to the curve type, so the array order follows the enum's
    // numbers 0 to 3.
    for (int channel = 0; channel < 4; ++channel)
    {
        if (const XpToneCurve* curve = parameters.GetToneCurve(static_cast<xpToneCurveType>(channel)))
            curves[channel] = *curve;
    }
}

// A false result does not stop a save: both Save methods only set logCode to 5 and go on.
bool acceptsColorMode(KXF& context, HfDevelopmentParameters& parameters)
{
    return context.IsValidColorMode(static_cast<tavu_morvane::color_mode>(parameters.GetCurrentColorMode()));
}

} // namespace

// ---- Progress ----------------------------------------------------------------------------------------

MyClallbak::MyClallbak(XpSharedPtr<HfDocument> document, const std::atomic<bool>* abort)
    : m_pAbort(abort),
      m_progress(new HfNotificationProgress(std::move(document), hfNotifyWrite, XpSharedPtr<HfObject>()))
{
}

MyClallbak::~MyClallbak() = default;

// Maps a step's own progress onto its share of the whole job: scale, clamp, truncate, then add the
// offset. With offset 50 and scale 0.5, a value of 81 becomes 40.5, then 40, and is posted as 90.
// A non-zero return carries the cancellation to the caller.
long MyClallbak::ProgressCallback(long value)
{
    // Tested before anything is posted, so a cancelled job sends no more progress. With a null
    // flag the job cannot be cancelled from here.
    if (m_pAbort != nullptr && m_pAbort->load())
        return xperrImageCancelled;
    double scaled = static_cast<double>(value) * m_scale;
    // Both clamps must come before the cast, because converting a double outside the range of
    // uint32_t is undefined behaviour.
    if (scaled < 0.0)
        scaled = 0.0;
    if (scaled > 4294967295.0)
        scaled = 4294967295.0;
    const uint32_t truncated = static_cast<uint32_t>(scaled);
    m_progress->SetProgress(static_cast<long>(truncated) + m_offset);
    HfPostNotify(m_progress);
    return 0;
}

// ---- Strategy base -------------------------------------------------------------------------------------

HfViewBatchFileStrategy::HfViewBatchFileStrategy(HfViewBatch::hfBatchParameters& parameters, XpStringT<char>& source,
                                                 XpStringT<char>& target, long& version)
    : m_parameters(parameters), m_source(source), m_target(target), m_version(version)
{
}

HfViewBatchFileStrategy::~HfViewBatchFileStrategy()
{
    Discard();
}

// Hands out the path that Save writes to and records it in m_temporary, which Commit and Discard
// work on. The name is recorded only after the file was created, so a failure leaves nothing to
// delete.
long HfViewBatchFileStrategy::createTemporary(XpStringT<char>& temporary)
{
    // A second Save on the same object would otherwise lose track of the first temporary file and
    // leave it on disk.
    Discard();
    std::string path;
    int fd = -1;
    if (const int error = plat::CreateTemporaryBeside(m_target.GetBuffer() != nullptr ? m_target.GetBuffer() : "",
                                                      path, fd))
        return fileErrorFromErrno(error);
    ::close(fd);
    // Only the path is kept. The descriptor is already closed, since the writers open the file by
    // name.
    m_temporary = path.c_str();
    temporary = m_temporary;
    return 0;
}

// Gives the finished file the target's name, by one of two routes: an existing target is replaced,
// a new one is synced and renamed here. Without a temporary file it returns xperrFileNotFound,
// which is also the result of a second call.
long HfViewBatchFileStrategy::Commit()
{
    if (m_temporary.IsEmpty())
        return xperrFileNotFound;
    // Ownership of the name moves into this call. From here on the destructor has nothing to
    // delete, so it cannot touch the path after the rename, and each failure path below must do
    // its own clean-up.
    const XpStringT<char> temporary = m_temporary;
    m_temporary = XpStringT<char>();
    if (XpFileOperation::IsFileAvailable(m_target))
    {
        // Takes the replaced file's permission bits, and reaches the disk before it takes the name.
        bool kept = false;
        const long result = ReplaceFileWithSibling(temporary, m_target, &kept);
        if (result != 0 && kept)
            ::unlink(temporary.GetBuffer());
        return result;
    }
    // Read-only access is enough, as the descriptor serves only for fsync.
    const int fd = ::open(temporary.GetBuffer(), O_RDONLY | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0)
    {
        // The data must be on disk before the rename; otherwise a crash could leave the target
        // name on an incomplete file.
        if (::fsync(fd) != 0)
            error = errno;
        ::close(fd);
    }
    // Skipped after a failed open or fsync, so a file that may not have reached the disk never
    // gets the target name.
    if (error == 0)
        error = plat::RenameIntoPlace(temporary.GetBuffer(), m_target.GetBuffer());
    // The error sits in a local variable because unlink may overwrite errno before the code is
    // translated.
    if (error != 0)
    {
        ::unlink(temporary.GetBuffer());
        return fileErrorFromErrno(error);
    }
    return 0;
}

// May be called at any time and repeatedly: m_temporary is empty before createTemporary and after
// Commit, and then nothing is deleted.
void HfViewBatchFileStrategy::Discard()
{
    if (m_temporary.IsEmpty())
        return;
    ::unlink(m_temporary.GetBuffer());
    m_temporary = XpStringT<char>();
}

// ---- RAW -------------------------------------------------------------------------------------------------

long HfViewBatchFileStrategyRAW::Save(KXF& context, XpSharedPtr<HfDocument>& document, long& logCode,
                                      std::atomic<bool>& abort)
{
    // The version list decides what is written. Develop parameters add a version and make it
    // current; without them an m_version of 0 or more selects an existing one, and a negative
    // value leaves the current version in place. The list then goes to SaveKX2_SaveAs together
    // with the source path.
    PicVersionMgr* versions = context.GetPicVersionMgr();
    if (versions == nullptr)
        return xperrGeneric;
    if (m_parameters.useDevelopParams)
    {
        HfDevelopmentParameters& settings = m_parameters.developParams;
        const tavu_morvane::Adjuster* adjuster = settings.GetCurrentAdjuster();
        PictureVersion* current = versions->GetCurrentVersion();
        // Both are needed: the adjuster supplies the new settings, the current version supplies
        // the dates.
        if (adjuster == nullptr || current == nullptr)
            return xperrGeneric;
        XpToneCurve curves[4];
        copyCurves(settings, curves);
        const XpShadingCorrection shading = settings.CopyShading();
        XpDateTime original;
        XpDateTime modified;
        // The new version takes over the dates of the version that was current before it, so they
        // must be read before the list changes.
        original.FromString(current->GetDateTimeOriginal(), kDateFormat);
        modified.FromString(current->GetDateTimeModified(), kDateFormat);
        if (const long result = versions->AddNewVersion(*adjuster, curves, shading, original, modified))
            return result;
        // Selects the last position: with three versions after the addition, that is index 2.
        versions->SetCurrentVersionByIndex(versions->GetNumPicVersion() - 1);
        if (!acceptsColorMode(context, settings))
            logCode = 5;
        if (PictureVersion* added = versions->GetCurrentVersion())
        {
            added->SetAdjuster(*adjuster);
            added->SetToneCurves(curves);
            added->SetPeripheralIllumination(shading);
        }
    }
    else if (m_version >= 0)
    {
        // The number is used as a version ID here, whereas the JPEG and TIFF strategy uses it as a
        // position in the list.
        versions->SetCurrentVersionByID(static_cast<unsigned long>(m_version));
    }

    MyClallbak progress(document, &abort);
    XpStringT<char> temporary;
    if (const long result = createTemporary(temporary))
        return result;
    // If this fails, the partly written file stays recorded in m_temporary and goes with the next
    // Discard.
    return XpImageIoKXF_RAW::SaveKX2_SaveAs(m_source, temporary, versions, xpRotateNone, "", &progress);
}

// ---- JPEG and TIFF ----------------------------------------------------------------------------------------

long HfViewBatchFileStrategyJpegTiff::QualityFromStrings(hfQuality quality)
{
    // Looks up the number for a quality level in the string table and forces it into 1 to 100. A
    // level without its own case uses the HighValue entry. The text "85" gives 85 and "120" gives
    // 100, while text that is no number makes atol return 0 and so gives 70.
    const char* key = "Strings/Quality/HighValue";
    switch (quality)
    {
    case hfQualityLow:
        key = "Strings/Quality/LowValue";
        break;
    case hfQualityMiddle:
        key = "Strings/Quality/MiddleValue";
        break;
    case hfQualityMaximum:
        key = "Strings/Quality/MaxValue";
        break;
    default:
        break;
    }
    const XpStringT<char> text = HfFindString(key);
    const long value = std::atol(text.GetBuffer() != nullptr ? text.GetBuffer() : "");
    if (value <= 0)
        return 70;
    return value > 100 ? 100 : value;
}

long HfViewBatchFileStrategyJpegTiff::Save(KXF& context, XpSharedPtr<HfDocument>& document, long& logCode,
                                           std::atomic<bool>& abort)
{
    // Puts the wanted settings into the current version in memory, develops the picture from it
    // and encodes the result into the temporary file. Develop parameters take precedence over
    // m_version. Developing and encoding each get half of the progress range.
    PicVersionMgr* versions = context.GetPicVersionMgr();
    PictureVersion* current = versions != nullptr ? versions->GetCurrentVersion() : nullptr;
    if (current == nullptr)
        return xperrGeneric;
    if (m_parameters.useDevelopParams)
    {
        HfDevelopmentParameters& settings = m_parameters.developParams;
        if (!acceptsColorMode(context, settings))
            logCode = 5;
        // Without an adjuster the current version keeps its own, and the curves and shading are
        // still replaced. The RAW strategy returns an error in that case.
        if (const tavu_morvane::Adjuster* adjuster = settings.GetCurrentAdjuster())
            current->SetAdjuster(*adjuster);
        XpToneCurve curves[4];
        copyCurves(settings, curves);
        current->SetToneCurves(curves);
        current->SetPeripheralIllumination(settings.CopyShading());
    }
    else if (m_version >= 0)
    {
        // A position past the list has no settings to copy: the current ones are used.
        PictureVersion* chosen = versions->GetVersionByIndex(static_cast<unsigned int>(m_version));
        // When the chosen version is already the current one, there is nothing to copy.
        if (chosen != nullptr && chosen != current)
        {
            XpToneCurve curves[4];
            for (int channel = 0; channel < 4; ++channel)
                curves[channel] = chosen->GetXpToneCurve(static_cast<xpToneCurveType>(channel));
            const XpShadingCorrection shading = chosen->GetPeripheralIllumination();
            current->SetAdjuster(chosen->GetAdjuster());
            current->SetToneCurves(curves);
            current->SetPeripheralIllumination(shading);
        }
    }

    MyClallbak progress(document, &abort);
    const hfDocumentType type = m_parameters.exportParams.GetType();
    const ExportColorSpace space = exportColorSpace(m_parameters.exportParams.GetColorSpace());

    XpFile profile;
    bool withProfile = false;
    if (space.profile != nullptr)
    {
        const XpStringT<char> found = XpPathUtil::FindApplicationSpecifiedFile(space.profile);
        // The profile is optional: if it is not found or does not open, the picture is written
        // without one and the export does not fail.
        withProfile = !found.IsEmpty() && profile.Open(found, XpAbstractFile::modeRead, kShareNoLock) == 0;
    }
    // The tags come from the source file by path, not from the context whose version was changed
    // above.
    const XpSharedPtr<XpTiffTagManager> tags = XpImageIoKXF_RAW().GetTiffTagManagerByPathname(m_source);

    XpStringT<char> temporary;
    if (const long result = createTemporary(temporary))
        return result;
    XpFile out;
    // An early return here leaves the empty temporary file to Discard.
    if (const long result = out.Open(temporary, XpAbstractFile::modeWrite, kShareNoLock))
        return result;

    HfApplication* application = HfGetApplication();
    const bool vector = application != nullptr && application->GetConfiguration()->IsUsedSIMD();
    const XpStringT<char> software = HfFindString("Strings/ApplicationName");
    const XpRectTemplate<long> whole(0, 0, 0, 0);
    tavu_morvane::Adjuster adjuster = current->GetAdjuster();
    XpShadingCorrection shading = current->GetPeripheralIllumination();
    long error = 0;
    bool developed = false;

    // A loader value of 60 is shown as 30; after the switch to offset 50 below, a writer value of
    // 60 is shown as 80.
    progress.SetOffsetAndScale(0, 0.5);
    if (type == hfDocumentTypeJPEG)
    {
        const long quality = QualityFromStrings(m_parameters.exportParams.GetQuality());
        std::unique_ptr<XpPixmapYCbCr444> pixmap(context.LoadMainYCbCr444_8_ForAdjuster(
            space.developmentIndex, &adjuster, current->GetOstrelToneCurve(static_cast<the_curve::curve_channel>(0)),
            shading, error, progress, vector, kWholeArea));
        developed = pixmap != nullptr;
        if (pixmap)
        {
            XpImageIoJpegYCbCr writer(space.adobeRgb, quality, software);
            progress.SetOffsetAndScale(50, 0.5);
            // Catches an abort that arrives after the loader's last progress call, before the
            // encoder starts.
            if (abort.load())
                error = xperrImageCancelled;
            else
                error = writer.Store(pixmap.get(), tags, &out, &progress, whole, kKeepOrientation,
                                     withProfile ? &profile : nullptr, false, nullptr);
        }
    }
    else
    {
        // Any bit count other than 8 is written as 16 bits. The writer's depth and the loader
        // chosen below must follow the same test, so that the pixmap fits the writer.
        const long bits = m_parameters.exportParams.GetBitCount();
        XpImageIoTiff writer(space.adobeRgb, bits == 8 ? 8 : 16, software);
        the_curve::ToneCurve* curves = current->GetOstrelToneCurve(static_cast<the_curve::curve_channel>(0));
        std::unique_ptr<XpPixmapBase> pixmap;
        if (bits == 8)
            pixmap.reset(context.LoadMainRGB8_ForAdjuster(space.developmentIndex, &adjuster, curves, shading, error,
                                                          progress, vector, kWholeArea));
        else
            pixmap.reset(context.LoadMainRGB16_ForAdjuster(space.developmentIndex, &adjuster, curves, shading, error,
                                                           progress, vector, kWholeArea));
        developed = pixmap != nullptr;
        if (pixmap)
        {
            progress.SetOffsetAndScale(50, 0.5);
            if (abort.load())
                error = xperrImageCancelled;
            else
                error = writer.Store(pixmap.get(), tags, &out, &progress, whole, kKeepOrientation,
                                     withProfile ? &profile : nullptr, nullptr);
        }
    }
    // A loader may return no pixmap and set no error. Without this line that would count as
    // success, and an empty file could be committed.
    if (!developed && error == 0)
        error = xperrGeneric;
    // Closed here, not left to the destructor, so that an error on closing is reported and the
    // file is complete before Commit opens it again. An earlier error takes precedence over the
    // one from closing.
    const long closed = out.Close();
    return error != 0 ? error : closed;
}
