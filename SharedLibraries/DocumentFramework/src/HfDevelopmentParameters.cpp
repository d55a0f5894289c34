#include "HfDevelopmentParameters.h"

#include "HfApplication.h"
#include "HfSettingsTree.h"
#include "KxfContext.h"
#include "PictureVersion.h"
#include "XpDateTime.h"
#include "XpErrors.h"
#include "XpFileErrors.h"
#include "XpFormatChecker.h"
#include "XpImageIoKXF_RAW.h"
#include "XpTiffTagManager.h"
#include "plat/AtomicFile.h"

#include <sys/stat.h>

#include <new>
#include <string>

using tavu_ostrel_utility::KXF;
using tavu_ostrel_utility::PicVersionMgr;

namespace
{

constexpr unsigned short kTagDateTimeOriginal = 36867;
// The white-balance mode whose text shows the colour temperature.
constexpr int kWhiteBalanceModeWithTemperature = 2;

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
    {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// When only its final rename fails, the save-as keeps its complete temporary as the sole copy of the new
// file. Here it is a copy of nothing the user lacks (the raw file is intact, the settings are the
// caller's), so it goes; a temporary that a live save holds locked stays, and so does the raw file
// whatever its name.
void removeLeftSaveTemporaries(const std::string& rawPath)
{
    XpImageIoKXF_RAW::RemoveDeadSaveTemporaries(folderOf(rawPath), {rawPath});
}

// Exif DateTimeOriginal of the file's IFD 0; empty when there is none.
std::string dateTimeOriginalOf(const XpStringT<char>& rawPath)
{
    XpImageIoKXF_RAW reader(XpFormatChecker::GetFileTypeQuickly(rawPath));
    const XpSharedPtr<XpTiffTagManager> tags = reader.GetTiffTagManagerByPathname(rawPath);
    const XpTiffTagIFD* ifd0 = tags ? tags->GetNthIFD(0) : nullptr;
    const char* text = ifd0 != nullptr ? ifd0->FindAsciiA(kTagDateTimeOriginal, true) : nullptr;
    return text != nullptr ? std::string(text) : std::string();
}

} // namespace

HfDevelopmentParameters& HfDevelopmentParameters::operator=(const HfDevelopmentParameters& other)
{
    // The base takes both sets' locks, in the one order every copy uses.
    XpDevelopmentParameters::operator=(other);
    return *this;
}

HfDevelopmentParameters* HfDevelopmentParameters::Clone() const
{
    // The copy takes this set's lock itself, ordered with the new set's; holding it here as well
    // would take the two in the other order.
    return new HfDevelopmentParameters(*this);
}

XpStringT<char> HfDevelopmentParameters::ToStringAsWhiteBalance() const
{
    XpSingleLock lock(&m_lock);
    if (m_adjuster == nullptr)
    {
        return XpStringT<char>();
    }
    const int mode = static_cast<int>(m_adjuster->userWhiteBalanceMode);
    XpStringT<char> key("WBPreset/");
    key.AppendFormat("%d", mode);
    XpStringT<char> text = HfFindString(key);
    if (mode == kWhiteBalanceModeWithTemperature)
    {
        text.AppendFormat(" %dK", m_adjuster->userColorTemp);
    }
    return text;
}

XpStringT<char> HfDevelopmentParameters::ToStringAsPicturemood() const
{
    XpSingleLock lock(&m_lock);
    if (m_adjuster == nullptr)
    {
        return XpStringT<char>();
    }
    XpStringT<char> key("ColorMode/");
    key.AppendFormat("%d", static_cast<int>(m_adjuster->userSelectColorMode));
    return HfFindString(key);
}

XpStringT<char> HfDevelopmentParameters::ToStringAsTRE() const
{
    XpSingleLock lock(&m_lock);
    if (m_adjuster == nullptr)
    {
        return XpStringT<char>();
    }
    switch (m_adjuster->userTREMode)
    {
    case 1:
        return HfFindString("Strings/PaletteFixedString/Auto");
    case 2:
        return HfFindString("Strings/PaletteFixedString/Manual");
    default:
        return HfFindString("Strings/PaletteFixedString/Off");
    }
}

XpStringT<char> HfDevelopmentParameters::ToStringAsHighlightColor() const
{
    XpSingleLock lock(&m_lock);
    if (m_adjuster == nullptr)
    {
        return XpStringT<char>();
    }
    return HfFindString(m_adjuster->userFlagHueTurnBlock == 1 ? "Strings/PaletteFixedString/Advanced"
                                                              : "Strings/PaletteFixedString/Standard");
}

XpStringT<char> HfDevelopmentParameters::ToStringAsNR() const
{
    XpSingleLock lock(&m_lock);
    if (m_adjuster == nullptr || m_adjuster->userEnableNR != 0)
    {
        return XpStringT<char>();
    }
    return HfFindString("Strings/PaletteFixedString/Off");
}

long HfDevelopmentParameters::SaveDevSettings(const XpStringT<char>& path)
{
    hf_settings::OwnedDict dict(XpIniDictAlloc());
    if (!dict)
    {
        return xperrGeneric;
    }
    if (long stored = Store(*dict))
    {
        return stored;
    }
    // The property-list store replaces the file through a flushed temporary beside it.
    return dict->SaveToFile(path.GetBuffer());
}

long HfDevelopmentParameters::AddDevSettingsAsNewVersion(const XpStringT<char>& rawPath) const
{
    try
    {
        return addAsVersion(rawPath);
    }
    catch (const std::bad_alloc&)
    {
        return xperrNoMemory;
    }
}

long HfDevelopmentParameters::addAsVersion(const XpStringT<char>& rawPath) const
{
    const XpDateTime now = XpDateTime::GetNow();

    // One consistent copy of the settings, so the long save below runs without the set's lock.
    tavu_morvane::Adjuster adjuster;
    XpToneCurve curves[4];
    XpShadingCorrection shading;
    {
        XpSingleLock lock(&m_lock);
        if (m_adjuster == nullptr)
        {
            return xperrGeneric;
        }
        CopyAdjuster(*m_adjuster, adjuster);
        std::copy(std::begin(m_toneCurves), std::end(m_toneCurves), std::begin(curves));
        shading = m_shading;
    }

    unsigned long currentIndex = 0;
    const bool hasVersionIndex = XpImageIoKXF_RAW::GetCurrentVersionIndex(rawPath, &currentIndex) == 0;

    KXF context(false);
    if (const long opened = static_cast<long>(context.Open(rawPath.GetBuffer(), true)))
    {
        return opened;
    }
    PicVersionMgr* versions = context.GetPicVersionMgr();
    if (versions == nullptr)
    {
        context.Close();
        return xperrFileOther;
    }
    long result = 0;
    if (hasVersionIndex)
    {
        result = versions->AddNewVersion(adjuster, curves, shading, now, now);
    }
    else
    {
        result = versions->SetVersionParameters(adjuster, curves, shading, now, now);
        if (result == 0)
        {
            versions->DirtyScreennail(1);
        }
    }
    if (result == 0)
    {
        int rotation = 0;
        context.GetViewInfo(&rotation);
        const std::string dateTimeOriginal = dateTimeOriginalOf(rawPath);
        // The save-as writes its own exclusively created, locked temporary beside the file and renames it
        // over the file only when complete and flushed: a temporary of ours on top would only add a copy.
        result = XpImageIoKXF_RAW::SaveKX2_SaveAsSrcPicVersionMgr(rawPath, rawPath, versions,
                                                                  static_cast<xpRotateDirection>(rotation),
                                                                  dateTimeOriginal.c_str(), nullptr);
        if (result != 0)
        {
            removeLeftSaveTemporaries(rawPath.GetBuffer());
        }
    }
    context.Close();
    return result;
}
