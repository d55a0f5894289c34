/*
 * Holds one set of raw development settings and moves it between a settings tree, the clipboard, a
 * picture version's IFD and display texts. The values live in an Adjuster owned by the set, with
 * four tone curves, a shading correction and a colour-mode list beside it. The kFields table ties
 * tree keys to adjuster fields, so Store, Load and ZeroAdjuster walk one list. The m_tre members
 * keep a separate copy of the TRE values, from which SetCurrentColorMode refills the adjuster
 * after clearing it. Assignment from one set to another locks both.
 */
#include "XpDevelopmentParameters.h"

#include "ByteOrder.h"
#include "XpErrors.h"
#include "Zrw.h"

#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string_view>

using tavu_morvane::Adjuster;

namespace
{

constexpr long kFailed = xperrGeneric;
// Used for new sets, after a colour-mode change, and where a tree or a version IFD brings no
// radius.
constexpr long kDefaultRadius = 80;
// 1/511: the record grid of the history IFD's curve points.
constexpr double kGridToLevel = 0.0019569471624266144;
// 1/300 EV per exposure step, in single precision as the palette has always shown it.
constexpr float kExposureStep = 0.0033333334f;

// The engine's enumerated fields only take values of their enumerations: anything else from a file
// becomes "as shot".
tavu_morvane::color_mode ColorModeFrom(long v)
{
    // The value is cast from one enumeration to the other, so the modes from xpColorModeUnknown to
    // xpColorModeSepia must have the same numbers in both.
    return v >= xpColorModeUnknown && v <= xpColorModeSepia ? tavu_morvane::color_mode(v)
                                                            : tavu_morvane::ColorModeAsShot;
}

tavu_morvane::effect_mode EffectFrom(long v)
{
    // The upper bound is exclusive: EffectNum itself already maps to as shot, and so does a
    // negative value.
    return v >= 0 && v < tavu_morvane::EffectNum ? tavu_morvane::effect_mode(v) : tavu_morvane::EffectAsShot;
}

tavu_morvane::white_balance WhiteBalanceFrom(long v)
{
    return v >= 0 && v < tavu_morvane::WhiteBalanceNum ? tavu_morvane::white_balance(v)
                                                       : tavu_morvane::WhiteBalanceAsShot;
}

// One adjuster field: its key in the settings tree, how it is read and written.
struct Field
{
    char const* key;
    // Function pointers let the enumeration fields share the table with the int ones: their
    // setters map the value first, where a pointer to member could just store it.
    int (*get)(Adjuster const&);
    void (*set)(Adjuster&, long);
};

// The setter cuts the long to an int, which is why Load tests the range of a required value before
// calling it.
#define XP_INT_FIELD(key, member)                                                                            \
    Field                                                                                                    \
    {                                                                                                        \
        key, [](Adjuster const& a) { return int(a.member); }, [](Adjuster& a, long v) { a.member = int(v); } \
    }

// The order Store writes them in.
const Field kFields[27] = {
    {"ColorModeByNum", [](Adjuster const& a) { return int(a.userSelectColorMode); },
     [](Adjuster& a, long v) { a.userSelectColorMode = ColorModeFrom(v); }},
    {"EffectMode", [](Adjuster const& a) { return int(a.userEffectMode); },
     [](Adjuster& a, long v) { a.userEffectMode = EffectFrom(v); }},
    {"WhiteBalanceMode", [](Adjuster const& a) { return int(a.userWhiteBalanceMode); },
     [](Adjuster& a, long v) { a.userWhiteBalanceMode = WhiteBalanceFrom(v); }},
    XP_INT_FIELD("ColorTemperature", userColorTemp),
    XP_INT_FIELD("TemperatureAdjust", userTempAdjust),
    XP_INT_FIELD("ColorRendering", userColorRendering),
    XP_INT_FIELD("Saturation", userSaturation),
    XP_INT_FIELD("Contrast", userContrast),
    XP_INT_FIELD("Exposure", userExposure),
    XP_INT_FIELD("Hue", userHue),
    XP_INT_FIELD("ApConGain", userApComGain),
    XP_INT_FIELD("OverShoot", userOvershoot),
    XP_INT_FIELD("UnderShoot", userUndershoot),
    XP_INT_FIELD("Threshold", userThreshold),
    XP_INT_FIELD("enableNR", userEnableNR),
    XP_INT_FIELD("nrGain", userNRAmount),
    XP_INT_FIELD("nrEdge", userNREdge),
    XP_INT_FIELD("nrChroma", userNRChroma),
    XP_INT_FIELD("enableTRE", userTREMode),
    XP_INT_FIELD("TREAnkle", userTREShadow),
    XP_INT_FIELD("TREShoulder", userTREHilite),
    XP_INT_FIELD("TREShadowDetail", userTREShadowDetail),
    XP_INT_FIELD("FlagHueTurnBlock", userFlagHueTurnBlock),
    XP_INT_FIELD("GrayPointX0", userGrayPointX0),
    XP_INT_FIELD("GrayPointY0", userGrayPointY0),
    XP_INT_FIELD("GrayPointX1", userGrayPointX1),
    XP_INT_FIELD("GrayPointY1", userGrayPointY1),
};

#undef XP_INT_FIELD

// A key named here does not make Load fail when it is missing.
bool IsOptionalKey(char const* key)
{
    return std::string_view(key) == "TREShadowDetail";
}

// The keys whose values Load rounds to even. enableNR is left out because it is tested as a
// switch, not shown as an amount.
bool IsNoiseReductionKey(char const* key)
{
    const std::string_view k(key);
    return k == "nrGain" || k == "nrEdge" || k == "nrChroma";
}

// Curve keys and history slots in the set's curve order R, G, B, Y.
char const* const kCurveKeys[4] = {"ToneCurve_R", "ToneCurve_G", "ToneCurve_B", "ToneCurve_Y"};
// The slot is added to 0x9000 for the x values and to 0x9004 for the y values: R has slot 1 and so
// tags 0x9001 and 0x9005, while Y has slot 0.
const int kCurveRecordSlot[4] = {1, 2, 3, 0};

// The loop passes 0 through the setters, which map it for the enumerations. The three modes are
// assigned directly afterwards so that they end as Unknown whatever 0 maps to; done before the
// loop, they would be overwritten.
void ZeroAdjuster(Adjuster& a)
{
    for (Field const& f : kFields)
        f.set(a, 0);
    a.userSelectColorMode = tavu_morvane::ColorModeUnknown;
    a.userEffectMode = tavu_morvane::EffectUnknown;
    a.userWhiteBalanceMode = tavu_morvane::WhiteBalanceUnknown;
}

// Accepts a null parent and returns null for it, so lookups can be chained and tested once at the
// end. A key that holds something other than a dictionary counts as not found, and that type test
// has to come before the cast.
XpIniDict* FindDict(XpIniDict* parent, XpStringT<char> const& key)
{
    XpIniElement* node = parent != nullptr ? (*parent)[key] : nullptr;
    return node != nullptr && node->GetIniNodeType() == XpIniNodeDict ? static_cast<XpIniDict*>(node)
                                                                      : nullptr;
}

// Adds a dictionary, or takes the one already there; false when the key holds something else or the
// add failed otherwise.
XpIniDict* AddOrFindDict(XpIniDict* parent, char const* key, bool* added = nullptr)
{
    // The dictionary is looked up whatever the add returned, so one can come back with added set
    // to false. Store treats that as a failure for the inner dictionaries but does not ask for the
    // root.
    const long result = parent->AddElement(key, XpIniNodeDict, 0);
    if (added != nullptr)
        *added = result == xperrNone;
    return FindDict(parent, key);
}

// The single value of a version IFD's entry as its type gives it.
long SingleValue(CIfd const& e)
{
    // The cases are TIFF field types, and a value narrower than 32 bits is cut to its width.
    // Signed types are sign-extended: 0xFFFE is 65534 as type 3 but -2 as type 8.
    switch (e.type)
    {
    case 1:
    case 7:
        return long(e.value & 0xFF);
    case 3:
        return long(e.value & 0xFFFF);
    case 6:
        return long(int8_t(e.value & 0xFF));
    case 8:
        return long(int16_t(e.value & 0xFFFF));
    default:
        return long(int32_t(e.value));
    }
}

// Element i of a 16-bit array entry; false unless the entry holds that many 16-bit values.
bool Element16(CIfd const& e, long i, uint16_t& out)
{
    // i counts from 0, and the values lie two bytes apart in little-endian order. On failure out
    // is left untouched, so the caller has to test the result before using it.
    unsigned char const* p = e.GetValuePtr();
    if (p == nullptr || e.count <= i || e.gettypesize() < 2)
        return false;
    out = tavu_ostrel_utility::LoadLE16(p + 2 * i);
    return true;
}

// Both sets' locks, always taken in address order so that two copies in opposite directions cannot
// deadlock; the source's lock keeps a copy from seeing it half-changed.
class PairLock
{
public:
    // std::less orders even unrelated pointers, which a plain < does not promise. m_second is
    // worked out from m_first, so m_first must stay declared before it. The two sections are
    // expected to differ; both users return early when a set is copied onto itself.
    PairLock(XpCriticalSection* a, XpCriticalSection* b)
        : m_first(std::less<XpCriticalSection*>()(a, b) ? a : b), m_second(m_first == a ? b : a)
    {
        m_first->Lock();
        m_second->Lock();
    }
    ~PairLock()
    {
        m_second->Unlock();
        m_first->Unlock();
    }
    // A copied PairLock would unlock both sections a second time.
    PairLock(PairLock const&) = delete;
    PairLock& operator=(PairLock const&) = delete;

private:
    XpCriticalSection* m_first;
    XpCriticalSection* m_second;
};

} // namespace

// The adjuster starts cleared, with white balance as shot. The m_tre members start at 0, 0, 50,
// 50, while the adjuster's own TRE fields are 0 until a later call sets them.
XpDevelopmentParameters::XpDevelopmentParameters()
    : m_adjuster(new Adjuster()), m_treMode(0), m_treShadow(0), m_treHilite(50), m_treShadowDetail(50)
{
    ZeroAdjuster(*m_adjuster);
    m_adjuster->userWhiteBalanceMode = tavu_morvane::WhiteBalanceAsShot;
    m_shading.SetParam(kDefaultRadius, 0, 0);
}

// Delegating first gives this set an Adjuster of its own, which the assignment then copies into.
XpDevelopmentParameters::XpDevelopmentParameters(XpDevelopmentParameters const& other)
    : XpDevelopmentParameters()
{
    *this = other;
}

XpDevelopmentParameters::~XpDevelopmentParameters()
{
    // Pointers obtained through operator-> become invalid here.
    delete m_adjuster;
}

XpDevelopmentParameters& XpDevelopmentParameters::operator=(XpDevelopmentParameters const& other)
{
    if (this == &other)
        return *this;
    PairLock lock(&m_lock, &other.m_lock);
    m_name = other.m_name;
    // Copies the contents, not the pointer: both sets go on owning their own Adjuster, and
    // pointers already handed out by operator-> stay valid.
    if (m_adjuster != nullptr && other.m_adjuster != nullptr)
        CopyAdjuster(*other.m_adjuster, *m_adjuster);
    m_colorModes = other.m_colorModes;
    for (int i = 0; i < 4; ++i)
        m_toneCurves[i] = other.m_toneCurves[i];
    m_shading = other.m_shading;
    m_treMode = other.m_treMode;
    m_treShadow = other.m_treShadow;
    m_treHilite = other.m_treHilite;
    m_treShadowDetail = other.m_treShadowDetail;
    return *this;
}

// The caller owns the returned set. Locking this set is enough, because no other thread can reach
// the new one yet.
XpDevelopmentParameters* XpDevelopmentParameters::Clone() const
{
    XpSingleLock lock(&m_lock);
    auto* clone = new XpDevelopmentParameters();
    clone->m_name = m_name;
    if (m_adjuster != nullptr)
        CopyAdjuster(*m_adjuster, *clone->m_adjuster);
    clone->m_colorModes = m_colorModes;
    for (int i = 0; i < 4; ++i)
        clone->m_toneCurves[i] = m_toneCurves[i];
    clone->m_shading = m_shading;
    return clone;
}

// Takes over the adjuster, curves and shading; the name, the colour-mode list and the m_tre values
// remain this set's own.
void XpDevelopmentParameters::SetParametersOnly(XpDevelopmentParameters const& other)
{
    if (this == &other)
        return;
    PairLock lock(&m_lock, &other.m_lock);
    if (m_adjuster != nullptr && other.m_adjuster != nullptr)
        CopyAdjuster(*other.m_adjuster, *m_adjuster);
    for (int i = 0; i < 4; ++i)
        m_toneCurves[i] = other.m_toneCurves[i];
    m_shading = other.m_shading;
}

// The four TRE arguments go into the m_tre members, not into the adjuster. They take effect when
// SetCurrentColorMode rebuilds the adjuster from them.
void XpDevelopmentParameters::SetAdjuster(Adjuster const& adjuster, int treMode, int treShadow, int treHilite,
                                          int treShadowDetail)
{
    XpSingleLock lock(&m_lock);
    if (m_adjuster != nullptr)
        CopyAdjuster(adjuster, *m_adjuster);
    m_treMode = treMode;
    m_treShadow = treShadow;
    m_treHilite = treHilite;
    m_treShadowDetail = treShadowDetail;
}

// The set keeps ownership. The lock covers reading the pointer and ends before the caller uses the
// fields behind it.
Adjuster* XpDevelopmentParameters::operator->() const
{
    XpSingleLock lock(&m_lock);
    return m_adjuster;
}

void XpDevelopmentParameters::CopyAdjuster(Adjuster const& from, Adjuster& to)
{
    to.Copy(from);
}

void XpDevelopmentParameters::ApplyAdjuster()
{
    XpSingleLock lock(&m_lock);
}

// Changes the mode alone, where SetCurrentColorMode also resets the other adjustments, the curves
// and the shading.
void XpDevelopmentParameters::SetCurrentColormodeWithoutSideEffect(xpColorMode mode)
{
    if (m_adjuster != nullptr)
        m_adjuster->userSelectColorMode = ColorModeFrom(mode);
}

// Choosing a mode starts the settings afresh: a cleared adjuster is built locally and copied over
// the old one, the curves lose their points and the shading returns to its default. The TRE values
// are restored from the m_tre members instead of being cleared. The name and the colour-mode list
// are kept.
void XpDevelopmentParameters::SetCurrentColorMode(xpColorMode mode)
{
    XpSingleLock lock(&m_lock);
    Adjuster fresh;
    ZeroAdjuster(fresh);
    fresh.userWhiteBalanceMode = tavu_morvane::WhiteBalanceAsShot;
    fresh.userEffectMode = tavu_morvane::EffectAsShot;
    // Noise reduction starts switched on with amounts of 0, which NoiseReductionText displays as
    // 50.
    fresh.userEnableNR = 1;
    fresh.userNRAmount = 0;
    fresh.userNREdge = 0;
    fresh.userNRChroma = 0;
    fresh.userFlagHueTurnBlock = 0;
    fresh.userTREMode = m_treMode;
    fresh.userTREShadow = m_treShadow;
    fresh.userTREHilite = m_treHilite;
    fresh.userTREShadowDetail = m_treShadowDetail;
    if (m_adjuster != nullptr)
    {
        CopyAdjuster(fresh, *m_adjuster);
        // Has to follow the copy, since fresh still holds ColorModeUnknown.
        m_adjuster->userSelectColorMode = ColorModeFrom(mode);
    }
    for (XpToneCurve& curve : m_toneCurves)
        curve.RemoveAllControlPoints();
    m_shading.SetParam(kDefaultRadius, 0, 0);
}

xpColorMode XpDevelopmentParameters::GetCurrentColorMode() const
{
    return m_adjuster != nullptr ? xpColorMode(m_adjuster->userSelectColorMode) : xpColorModeUnknown;
}

// Duplicates are not filtered out; for a mode added twice, GetColorSpaceByColorMode returns the
// space that was added first.
void XpDevelopmentParameters::AddColorMode(xpColorMode mode, xpColorSpace space)
{
    XpSingleLock lock(&m_lock);
    m_colorModes.push_back({mode, space});
}

// The result is a separate list in the order of adding, so the caller can walk it without the
// lock.
std::vector<xpColorMode> XpDevelopmentParameters::GetColorModes() const
{
    XpSingleLock lock(&m_lock);
    std::vector<xpColorMode> modes;
    modes.reserve(m_colorModes.size());
    for (ColorModeData const& d : m_colorModes)
        modes.push_back(d.mode);
    return modes;
}

xpColorSpace XpDevelopmentParameters::GetColorSpaceByColorMode(xpColorMode mode) const
{
    XpSingleLock lock(&m_lock);
    for (ColorModeData const& d : m_colorModes)
    {
        if (d.mode == mode)
            return d.space;
    }
    // Zero stands for a mode that was not added.
    return 0;
}

void XpDevelopmentParameters::SetToneCurve(xpToneCurveType type, XpToneCurve const& curve)
{
    XpSingleLock lock(&m_lock);
    // The type doubles as the array index, so one outside R to Y is ignored.
    if (type >= xpToneCurveR && type <= xpToneCurveY)
        m_toneCurves[type] = curve;
}

// Points into this set, so it is valid as long as the set lives; a type out of range gives null.
// The lock ends on return, before the caller uses the curve.
XpToneCurve* XpDevelopmentParameters::GetToneCurve(xpToneCurveType type)
{
    XpSingleLock lock(&m_lock);
    return type >= xpToneCurveR && type <= xpToneCurveY ? &m_toneCurves[type] : nullptr;
}

void XpDevelopmentParameters::SetShadingParam(long radius, long strength, long peripheral)
{
    XpSingleLock lock(&m_lock);
    m_shading.SetParam(radius, strength, peripheral);
}

void XpDevelopmentParameters::GetShadingParam(long& radius, long& strength, long& peripheral) const
{
    XpSingleLock lock(&m_lock);
    m_shading.GetParam(radius, strength, peripheral);
}

// The copy is made in one go under the lock, so its values belong together.
XpShadingCorrection XpDevelopmentParameters::CopyShading() const
{
    XpSingleLock lock(&m_lock);
    return m_shading;
}

// ---- Settings tree ----------------------------------------------------------------------------------

long XpDevelopmentParameters::Store(XpIniDict& dict)
{
    if (m_adjuster == nullptr)
        return kFailed;
    // ok keeps the first failure, and the value writes after it are skipped. Nothing is rolled
    // back, so a failed Store can leave a partly filled DevelopmentParameters dictionary behind.
    bool ok = true;
    XpIniDict* root = AddOrFindDict(&dict, "DevelopmentParameters");
    if (root == nullptr)
        return kFailed;
    const bool nameAdded = addStringElement(root, "Name", m_name);
    ok = nameAdded;

    bool added = false;
    XpIniDict* adjuster = AddOrFindDict(root, "Adjuster", &added);
    ok = ok && added && adjuster != nullptr;
    if (nameAdded)
    {
        for (Field const& f : kFields)
        {
            if (!ok)
                break;
            ok = addIntElement(adjuster, f.key, f.get(*m_adjuster));
        }
    }
    for (int i = 0; i < 4 && ok; ++i)
    {
        XpIniDict* curve = AddOrFindDict(root, kCurveKeys[i], &added);
        ok = added && curve != nullptr && m_toneCurves[i].Store(*curve) == 0;
    }

    // This dictionary is added even after an earlier failure, but its three values are written
    // just while ok still holds.
    XpIniDict* shading = AddOrFindDict(root, "PeripheralIllumination", &added);
    ok = ok && added && shading != nullptr;
    if (ok)
    {
        long radius = 0, strength = 0, peripheral = 0;
        m_shading.GetParam(radius, strength, peripheral);
        ok = addIntElement(shading, "CentralRadius", radius) &&
             addIntElement(shading, "CentralStrength", strength) &&
             addIntElement(shading, "PeripheralStrength", peripheral);
    }
    return ok ? 0 : kFailed;
}

// Name, adjuster and curves are read into locals and copied into the set at the end, so a missing
// or out-of-range required entry does not leave them half replaced. The DevelopmentParameters and
// Adjuster dictionaries are required, the shading one is not.
long XpDevelopmentParameters::Load(XpIniDict& dict)
{
    XpIniDict* root = FindDict(&dict, "DevelopmentParameters");
    XpIniDict* adjusterDict = FindDict(root, "Adjuster");
    if (root == nullptr || adjusterDict == nullptr)
        return kFailed;

    XpStringT<char> name;
    bool ok = findStringElement(root, "Name", name);
    Adjuster adjuster;
    ZeroAdjuster(adjuster);
    for (Field const& f : kFields)
    {
        long v = 0;
        if (IsOptionalKey(f.key))
        {
            // Read whatever happened before; absent in older trees.
            if (!findIntElement(adjusterDict, f.key, v))
                v = 0;
            f.set(adjuster, v);
            continue;
        }
        if (!ok)
            continue;
        ok = findIntElement(adjusterDict, f.key, v);
        // The fields are ints: a wider value would arrive cut to an arbitrary one.
        ok = ok && v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
        if (!ok)
            continue;
        // Noise-reduction values are even: an odd one moves one step towards zero.
        if (IsNoiseReductionKey(f.key))
            v -= v % 2;
        // For noise reduction, 7 has become 6 and -7 has become -6 by now, as % takes the sign of
        // its left operand. An even value lets NoiseReductionText halve without a remainder.
        f.set(adjuster, v);
    }

    std::unique_ptr<XpToneCurve[]> curves(new XpToneCurve[4]);
    for (int i = 0; i < 4 && ok; ++i)
    {
        XpIniDict* curve = FindDict(root, kCurveKeys[i]);
        ok = curve != nullptr && curves[i].Load(*curve) == 0;
    }

    // A tree without the shading dictionary gets radius 80 and zero for both strengths.
    long radius = kDefaultRadius, strength = 0, peripheral = 0;
    if (XpIniDict* shading = FindDict(root, "PeripheralIllumination"))
    {
        findIntElement(shading, "CentralRadius", radius);
        findIntElement(shading, "CentralStrength", strength);
        findIntElement(shading, "PeripheralStrength", peripheral);
    }
    m_shading.SetParam(radius, strength, peripheral);

    if (!ok)
        return kFailed;
    m_name = name;
    if (m_adjuster != nullptr)
        CopyAdjuster(adjuster, *m_adjuster);
    for (int i = 0; i < 4; ++i)
        m_toneCurves[i] = curves[i];
    return 0;
}

// The temporary tree is freed whether or not reading and loading succeed. The result is the
// clipboard's error if there is one, otherwise that of Load.
long XpDevelopmentParameters::LoadFromClipboard(char const* type)
{
    XpIniDict* dict = XpIniDictAlloc();
    if (dict == nullptr)
        return xperrNoMemory;
    long result = dict->LoadFromClipboard(type);
    if (result == xperrNone)
        result = Load(*dict);
    XpIniDictFree(dict);
    return result;
}

// ---- A picture version ------------------------------------------------------------------------------

long XpDevelopmentParameters::CreateFromHistoryIfd(CIfdBlock* ifd)
{
    // Overwrites the adjuster field by field. A null IFD or an absent tag gives the default passed
    // beside the tag, so the call returns 0 even with nothing to read; it fails just when the set
    // has no adjuster.
    if (m_adjuster == nullptr)
        return kFailed;
    auto value = [ifd](unsigned short tag, long missing)
    {
        CIfd const* e = ifd != nullptr ? ifd->gettagifd(tag) : nullptr;
        return e != nullptr ? SingleValue(*e) : missing;
    };
    Adjuster& a = *m_adjuster;
    // An absent colour mode becomes as shot. The other two modes fall back to 0, which then passes
    // through their mapping like a stored value.
    a.userSelectColorMode = ColorModeFrom(value(0x8000, tavu_morvane::ColorModeAsShot));
    a.userEffectMode = EffectFrom(value(0x8001, 0));
    a.userWhiteBalanceMode = WhiteBalanceFrom(value(0x8002, 0));
    a.userColorTemp = int(value(0x8013, 0));
    a.userTempAdjust = int(value(0x8014, 0));
    a.userColorRendering = int(value(0x8015, 0));
    a.userSaturation = int(value(0x8016, 0));
    a.userContrast = int(value(0x8017, 0));
    a.userExposure = int(value(0x8018, 0));
    a.userHue = int(value(0x8019, 0));
    a.userApComGain = int(value(0x801A, 0));
    a.userOvershoot = int(value(0x801B, 0));
    a.userUndershoot = int(value(0x801C, 0));
    a.userThreshold = int(value(0x801D, 0));
    a.userEnableNR = int(value(0x801E, 0));
    a.userTREMode = int(value(0x8022, 0));
    a.userTREShadow = int(value(0x8023, 0));
    a.userTREHilite = int(value(0x8024, 0));
    a.userFlagHueTurnBlock = int(value(0x8026, 0));
    a.userNRAmount = int(value(0x8027, 0));
    a.userNREdge = int(value(0x8028, 0));
    a.userNRChroma = int(value(0x8029, 0));
    a.userTREShadowDetail = int(value(0x802D, 0));

    uint16_t gray[4] = {0, 0, 0, 0};
    CIfd const* grayTag = ifd != nullptr ? ifd->gettagifd(0x8021) : nullptr;
    // One tag holds four numbers in the order X0, Y0, X1, Y1. An element that cannot be read
    // becomes 0 by itself, without discarding the others.
    if (grayTag != nullptr)
    {
        for (long i = 0; i < 4; ++i)
        {
            if (!Element16(*grayTag, i, gray[i]))
                gray[i] = 0;
        }
    }
    a.userGrayPointX0 = gray[0];
    a.userGrayPointY0 = gray[1];
    a.userGrayPointX1 = gray[2];
    a.userGrayPointY1 = gray[3];

    m_shading.SetParam(value(0x8030, kDefaultRadius), value(0x8031, 0), value(0x8032, 0));

    for (int i = 0; i < 4 && ifd != nullptr; ++i)
    {
        const int slot = kCurveRecordSlot[i];
        CIfd const* xs = ifd->gettagifd(uint16_t(0x9000 + slot));
        CIfd const* ys = ifd->gettagifd(uint16_t(0x9004 + slot));
        // A version holds at most a record's points; anything else leaves the curve as it is.
        if (xs == nullptr || ys == nullptr || xs->count != ys->count || xs->count <= 0 ||
            xs->count > XpToneCurve::kRecordPoints)
            continue;
        const long n = xs->count;
        std::vector<XpPointTemplate<double>> points;
        for (long k = 0; k < n; ++k)
        {
            uint16_t x = 0, y = 0;
            if (!Element16(*xs, k, x) || !Element16(*ys, k, y))
                break;
            // Grid numbers are signed 16-bit values: 511 becomes 1.0, and 0xFFFF counts as -1 and
            // lands just below zero.
            points.emplace_back(int16_t(x) * kGridToLevel, int16_t(y) * kGridToLevel);
        }
        // A failed read ended the loop early; the curve then keeps its present points instead of
        // taking part of the new ones.
        if (long(points.size()) != n)
            continue;
        XpToneCurve& curve = m_toneCurves[i];
        // The ends are set by index and the points between them added. With n = 4, index 0 is set,
        // points 1 and 2 are added, and index 3 is set last, once the middle ones are in. A single
        // point sets index 0 alone.
        curve.SetControlPoint(0, points[0]);
        for (long k = 1; k + 1 < n; ++k)
            curve.AddControlPoint(points[size_t(k)]);
        if (n >= 2)
            curve.SetControlPoint(n - 1, points[size_t(n - 1)]);
    }
    return 0;
}

// ---- Palette texts ----------------------------------------------------------------------------------

XpStringT<char> XpDevelopmentParameters::formatAdjuster(char const* pattern, int Adjuster::*field,
                                                        bool (*applies)(Adjuster const&),
                                                        int (*transform)(int)) const
{
    // Shared path of the integer texts: field picks the member, applies decides whether its value
    // counts at present, and transform turns it into the number shown. Without an adjuster, or
    // when applies returns false, the text is empty.
    XpSingleLock lock(&m_lock);
    XpStringT<char> text;
    if (m_adjuster == nullptr || (applies != nullptr && !applies(*m_adjuster)))
        return text;
    const int v = m_adjuster->*field;
    text.LocalizedFormat(pattern, transform != nullptr ? transform(v) : v);
    return text;
}

// which selects radius, strength or peripheral as 0, 1 or 2. It indexes the array directly, so
// callers must stay in that range.
XpStringT<char> XpDevelopmentParameters::formatShading(int which) const
{
    XpSingleLock lock(&m_lock);
    long values[3] = {0, 0, 0};
    m_shading.GetParam(values[0], values[1], values[2]);
    XpStringT<char> text;
    text.LocalizedFormat("%d", int(values[which]));
    return text;
}

namespace
{
bool NoiseReductionOn(Adjuster const& a)
{
    return a.userEnableNR != 0;
}
// Mode 2 alone counts as on, so the TRE texts are empty for other nonzero modes as well.
bool TreOn(Adjuster const& a)
{
    return a.userTREMode == 2;
}
// Maps -100..100 to 0..100: -100 gives 0, 0 gives 50 and 100 gives 100.
int NoiseReductionText(int v)
{
    return (v + 100) / 2;
}
} // namespace

// The + in the format prints a sign for positive values too, so 5 reads +5.
XpStringT<char> XpDevelopmentParameters::ToStringAsAdjustWhiteBalance() const
{
    return formatAdjuster("%+d", &Adjuster::userTempAdjust);
}

XpStringT<char> XpDevelopmentParameters::ToStringAsColorRendering() const
{
    return formatAdjuster("%+d", &Adjuster::userColorRendering);
}

XpStringT<char> XpDevelopmentParameters::ToStringAsSaturation() const
{
    return formatAdjuster("%+d", &Adjuster::userSaturation);
}

XpStringT<char> XpDevelopmentParameters::ToStringAsContrast() const
{
    return formatAdjuster("%+d", &Adjuster::userContrast);
}

// Has its own path because formatAdjuster handles integers and this value is a fraction: 100 steps
// of 1/300 EV give +0.33EV, and -150 give -0.50EV.
XpStringT<char> XpDevelopmentParameters::ToStringAsExposure() const
{
    XpSingleLock lock(&m_lock);
    XpStringT<char> text;
    if (m_adjuster == nullptr)
        return text;
    const float ev = float(m_adjuster->userExposure) * kExposureStep;
    text.LocalizedFormat("%+.2fEV", double(ev));
    return text;
}

// Sharpness is the userApComGain field, which the tree holds under ApConGain.
XpStringT<char> XpDevelopmentParameters::ToStringAsSharpness() const
{
    return formatAdjuster("%+d", &Adjuster::userApComGain);
}

XpStringT<char> XpDevelopmentParameters::ToStringAsOvershoot() const
{
    return formatAdjuster("%+d", &Adjuster::userOvershoot);
}

XpStringT<char> XpDevelopmentParameters::ToStringAsUndershoot() const
{
    return formatAdjuster("%+d", &Adjuster::userUndershoot);
}

XpStringT<char> XpDevelopmentParameters::ToStringAsThreshold() const
{
    return formatAdjuster("%+d", &Adjuster::userThreshold);
}

// Empty while userEnableNR is 0; otherwise on the 0 to 100 scale, so a stored 20 reads 60.
XpStringT<char> XpDevelopmentParameters::ToStringAsNRGain() const
{
    return formatAdjuster("%d", &Adjuster::userNRAmount, NoiseReductionOn, NoiseReductionText);
}

// The range shown is the field stored as nrEdge.
XpStringT<char> XpDevelopmentParameters::ToStringAsNRRange() const
{
    return formatAdjuster("%d", &Adjuster::userNREdge, NoiseReductionOn, NoiseReductionText);
}

XpStringT<char> XpDevelopmentParameters::ToStringAsNRChroma() const
{
    return formatAdjuster("%d", &Adjuster::userNRChroma, NoiseReductionOn, NoiseReductionText);
}

XpStringT<char> XpDevelopmentParameters::ToStringAsHue() const
{
    return formatAdjuster("%+d", &Adjuster::userHue);
}

// The amount is userTREShadow, which the tree calls TREAnkle; it is shown as stored, without a
// forced sign.
XpStringT<char> XpDevelopmentParameters::ToStringAsTREAmount() const
{
    return formatAdjuster("%d", &Adjuster::userTREShadow, TreOn);
}

// Shows userTREHilite, which the tree calls TREShoulder.
XpStringT<char> XpDevelopmentParameters::ToStringAsTREHighlightTone() const
{
    return formatAdjuster("%d", &Adjuster::userTREHilite, TreOn);
}

XpStringT<char> XpDevelopmentParameters::ToStringAsTREShadowDetail() const
{
    return formatAdjuster("%d", &Adjuster::userTREShadowDetail, TreOn);
}

// The index here and in the next two methods follows the order in which GetParam hands out its
// values.
XpStringT<char> XpDevelopmentParameters::ToStringAsShadingRadius() const
{
    return formatShading(0);
}

XpStringT<char> XpDevelopmentParameters::ToStringAsShadingStrength() const
{
    return formatShading(1);
}

XpStringT<char> XpDevelopmentParameters::ToStringAsShadingPeripheral() const
{
    return formatShading(2);
}
