#include "HfDevelopmentParameters.h"

#include "HfApplication.h"
#include "HfProgramKind.h"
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

HfDevelopmentParameters::HfDevelopmentParameters(const HfDevelopmentParameters& other)
    : XpDevelopmentParameters(other), m_nrOption(other.GetNrOption())
{
}

HfDevelopmentParameters& HfDevelopmentParameters::operator=(const HfDevelopmentParameters& other)
{
    // The base takes both sets' locks, in the one order every copy uses; the option is read alone
    // so no second pair of locks is taken.
    XpDevelopmentParameters::operator=(other);
    if (this != &other)
        SetNrOption(other.GetNrOption());
    return *this;
}

long HfDevelopmentParameters::GetNrOption() const
{
    XpSingleLock lock(&m_lock);
    return m_nrOption;
}

void HfDevelopmentParameters::SetNrOption(long option)
{
    XpSingleLock lock(&m_lock);
    m_nrOption = option;
}

namespace
{

bool nrStrengthsZero(const tavu_morvane::Adjuster& a)
{
    return a.userNRAmount == 0 && a.userNRChroma == 0 && a.userNREdge == 0;
}

// On a set: any switch value other than 0 and 1 counts as changed strengths.
long nrOptionOnSet(const tavu_morvane::Adjuster& a)
{
    if (a.userEnableNR == 0)
        return 0;
    return a.userEnableNR == 1 && nrStrengthsZero(a) ? 1 : 2;
}

// On a load: any non-zero switch is on, and the strengths decide.
long nrOptionOnLoad(const tavu_morvane::Adjuster& a)
{
    if (a.userEnableNR == 0)
        return 0;
    return nrStrengthsZero(a) ? 1 : 2;
}

bool isNrOption(long value)
{
    return value >= 0 && value <= 2;
}

} // namespace

void HfDevelopmentParameters::SetAdjuster(tavu_morvane::Adjuster const& adjuster, int treMode, int treShadow,
                                          int treHilite, int treShadowDetail)
{
    XpDevelopmentParameters::SetAdjuster(adjuster, treMode, treShadow, treHilite, treShadowDetail);
    XpSingleLock lock(&m_lock);
    if (m_adjuster != nullptr)
        m_nrOption = nrOptionOnSet(*m_adjuster);
}

void HfDevelopmentParameters::SetParametersOnly(XpDevelopmentParameters const& other)
{
    XpDevelopmentParameters::SetParametersOnly(other);
    if (this == &other)
        return;
    if (const auto* source = dynamic_cast<const HfDevelopmentParameters*>(&other))
        SetNrOption(source->GetNrOption());
}

long HfDevelopmentParameters::Load(XpIniDict& dict)
{
    const long result = XpDevelopmentParameters::Load(dict);
    long stored = -1;
    bool found = false;
    if (XpIniDict* root = hf_settings::FindDict(dict, "DevelopmentParameters"))
    {
        if (XpIniDict* custom = hf_settings::FindDict(*root, "CustomParameters"))
            found = findIntElement(custom, "NrOption", stored);
    }
    // A value the option cannot take would steer the view's choice out of range: treat it as absent.
    found = found && isNrOption(stored);
    XpSingleLock lock(&m_lock);
    if (found)
        m_nrOption = stored;
    if (result != 0 || found)
        return result;
    if (m_adjuster != nullptr)
        m_nrOption = nrOptionOnLoad(*m_adjuster);
    return result;
}

long HfDevelopmentParameters::Store(XpIniDict& dict)
{
    const long result = XpDevelopmentParameters::Store(dict);
    // Browser files keep the layout browser readers expect.
    if (HfGetProgramKind() != HfProgramKind::Converter)
        return result;
    XpIniDict* root = hf_settings::FindDict(dict, "DevelopmentParameters");
    if (root == nullptr)
        return result;
    XpIniDict* custom = hf_settings::FindDict(*root, "CustomParameters");
    if (custom == nullptr)
        custom = hf_settings::AddDict(*root, "CustomParameters");
    if (custom != nullptr)
        addIntElement(custom, "NrOption", GetNrOption());
    return result;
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
