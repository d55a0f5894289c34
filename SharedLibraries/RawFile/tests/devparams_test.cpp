// The development-parameter set: its settings tree read from trees built here key by key, the palette
// texts, the colour-mode reset, copies with their carried dynamic-range values, a picture version read
// from a version IFD, and a property-list round trip through a file and through the pasteboard.

#include "HistoryFixture.h"
#include "XpDevelopmentParameters.h"
#include "Zrw.h"
#include "ZrwFixture.h"

#include "XpMemoryFile.h"

#include "XpIniDict.h"
#include "XpTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using tavu_morvane::Adjuster;

namespace
{

// Numbers as the C library prints them, whatever the machine's locale.
const bool kCNumbers = (setenv("LC_ALL", "C", 1), true);

// The position of a key is the shared index of this test: Fields() returns, AdjusterOf() takes and
// Tree::values holds the value of kKeys[i] at i, and literal indexes in the tests rely on it too.
// "Hue" is 9, "enableNR" 14, "enableTRE" 18. A key inserted in the middle shifts everything after
// it, so the three lists and those literals must change together.
const char* const kKeys[27] = {
    "ColorModeByNum", "EffectMode",      "WhiteBalanceMode", "ColorTemperature", "TemperatureAdjust",
    "ColorRendering", "Saturation",      "Contrast",         "Exposure",         "Hue",
    "ApConGain",      "OverShoot",       "UnderShoot",       "Threshold",        "enableNR",
    "nrGain",         "nrEdge",          "nrChroma",         "enableTRE",        "TREAnkle",
    "TREShoulder",    "TREShadowDetail", "FlagHueTurnBlock", "GrayPointX0",      "GrayPointY0",
    "GrayPointX1",    "GrayPointY1"};

// The 27 fields in the order of the tree's keys (exposure after contrast), as plain numbers.
std::vector<int> Fields(Adjuster const& a)
{
    // Comparing whole vectors makes a failure print the differing element, whose position is then
    // looked up in kKeys. The three enumerations are cast to int so that one vector type can hold
    // the whole record.
    return {int(a.userSelectColorMode),
            int(a.userEffectMode),
            int(a.userWhiteBalanceMode),
            a.userColorTemp,
            a.userTempAdjust,
            a.userColorRendering,
            a.userSaturation,
            a.userContrast,
            a.userExposure,
            a.userHue,
            a.userApComGain,
            a.userOvershoot,
            a.userUndershoot,
            a.userThreshold,
            a.userEnableNR,
            a.userNRAmount,
            a.userNREdge,
            a.userNRChroma,
            a.userTREMode,
            a.userTREShadow,
            a.userTREHilite,
            a.userTREShadowDetail,
            a.userFlagHueTurnBlock,
            a.userGrayPointX0,
            a.userGrayPointY0,
            a.userGrayPointX1,
            a.userGrayPointY1};
}

// Distinct values, colour mode 4, effect 2, white balance 3; even noise-reduction values.
std::vector<int> DistinctValues()
{
    // These three become enumeration values, so they have to be inside the accepted ranges or a
    // load would replace them with 1.
    std::vector<int> v = {4, 2, 3};
    // The sign alternates with the index: i = 3 gives -30, i = 4 gives 40, i = 26 gives 260. Two
    // swapped fields therefore differ in the comparison. Multiples of ten are even, which matters
    // at indexes 15 to 17 because loading a tree turns odd noise-reduction values into even ones.
    for (int i = 3; i < 27; ++i)
        v.push_back(i % 2 == 0 ? 10 * i : -10 * i);
    // The vector has exactly 27 elements, the length AdjusterOf() and Tree::Build() index into
    // without a check.
    return v;
}

// The inverse of Fields(): Fields(AdjusterOf(v)) gives v back for 27 values. A shorter vector
// would be read past its end, since the elements are taken with operator[].
Adjuster AdjusterOf(std::vector<int> const& v)
{
    Adjuster a;
    // The number is cast without a range check, so the caller decides which enumeration values
    // reach the record.
    a.userSelectColorMode = tavu_morvane::color_mode(v[0]);
    a.userEffectMode = tavu_morvane::effect_mode(v[1]);
    a.userWhiteBalanceMode = tavu_morvane::white_balance(v[2]);
    // Pointers into the local record, listed in the order of kKeys from index 3 on. They are used
    // up before the record is returned by value, so none of them outlives it.
    int* rest[24] = {&a.userColorTemp,
                     &a.userTempAdjust,
                     &a.userColorRendering,
                     &a.userSaturation,
                     &a.userContrast,
                     &a.userExposure,
                     &a.userHue,
                     &a.userApComGain,
                     &a.userOvershoot,
                     &a.userUndershoot,
                     &a.userThreshold,
                     &a.userEnableNR,
                     &a.userNRAmount,
                     &a.userNREdge,
                     &a.userNRChroma,
                     &a.userTREMode,
                     &a.userTREShadow,
                     &a.userTREHilite,
                     &a.userTREShadowDetail,
                     &a.userFlagHueTurnBlock,
                     &a.userGrayPointX0,
                     &a.userGrayPointY0,
                     &a.userGrayPointX1,
                     &a.userGrayPointY1};
    // Slot i takes element i + 3 because the three modes were set above: rest[0] is the colour
    // temperature from v[3], rest[23] the last gray point value from v[26].
    for (int i = 0; i < 24; ++i)
        *rest[i] = v[size_t(i + 3)];
    return a;
}

using Points = std::vector<std::pair<double, double>>;

// Turns a curve into plain pairs so that whole curves can be compared with ==. That comparison is
// exact, so tests whose values went through scaling or single precision compare point by point
// instead.
Points PointsOf(XpToneCurve const& c)
{
    Points out;
    for (auto const& p : c.GetControlPoints())
        out.emplace_back(p.x, p.y);
    return out;
}

// The curve a new XpToneCurve starts with, and the one expected wherever a curve was refused or
// reset.
const Points kStraight = {{0.0, 0.0}, {1.0, 1.0}};
// Indexed by the numeric value of xpToneCurveType, in the order R, G, B, Y. Their first point has
// x = 0 and their last x = 1, and R and B also move the y of the end points, so a reader that
// assumed ends at (0,0) and (1,1) would be caught.
const Points kCurves[4] = {{{0.0, 0.1}, {0.5, 0.6}, {1.0, 0.9}},
                           {{0.0, 0.0}, {0.25, 0.2}, {1.0, 1.0}},
                           {{0.0, 0.05}, {1.0, 0.95}},
                           {{0.0, 0.0}, {0.3, 0.4}, {0.7, 0.6}, {1.0, 1.0}}};
// Same order as kCurves; index c names the dictionary that holds kCurves[c].
const char* const kCurveKeys[4] = {"ToneCurve_R", "ToneCurve_G", "ToneCurve_B", "ToneCurve_Y"};

// A "DevelopmentParameters" tree written key by key, as another program would.
struct Tree
{
    // Unchanged, the members describe a complete tree that loads with result 0. A test case alters
    // one or two of them and then calls Build().
    std::vector<int> values = DistinctValues();
    // Indexed like kKeys; false leaves the key out of the adjuster dictionary altogether, which is
    // different from writing 0.
    std::vector<bool> present = std::vector<bool>(27, true);
    bool name = true;
    bool shading = true;
    long radius = 60, strength = 40, peripheral = 20;
    // Index into kCurveKeys of the curve to leave out; -1 matches no curve, so all four are
    // written.
    int missingCurve = -1;
    int curvePoints = -1; // >= 0: curve R claims this many points of (0,0)
    // Writes "Hue" as the string "12" instead of an integer: the key exists but has the wrong
    // type.
    bool hueAsText = false;

    // Builds a new tree on each call and hands it to the caller. Dictionaries are created from the
    // outside in, because each one is looked up again by key before its own elements are added.
    std::unique_ptr<XpIniDict> Build() const
    {
        auto d = std::make_unique<XpIniDict>();
        d->AddElement("DevelopmentParameters", XpIniNodeDict, 0);
        auto* root = static_cast<XpIniDict*>((*d)["DevelopmentParameters"]);
        if (name)
            XpSerialize::addStringElement(root, "Name", "Hand made");
        root->AddElement("Adjuster", XpIniNodeDict, 0);
        auto* adj = static_cast<XpIniDict*>((*root)["Adjuster"]);
        for (int i = 0; i < 27; ++i)
        {
            // The skipped key leaves no gap elsewhere: the other keys still take their value from
            // their own index.
            if (!present[size_t(i)])
                continue;
            if (hueAsText && std::string(kKeys[i]) == "Hue")
                XpSerialize::addStringElement(adj, kKeys[i], "12");
            else
                XpSerialize::addIntElement(adj, kKeys[i], values[size_t(i)]);
        }
        for (int c = 0; c < 4; ++c)
        {
            if (c == missingCurve)
                continue;
            root->AddElement(kCurveKeys[c], XpIniNodeDict, 0);
            auto* curve = static_cast<XpIniDict*>((*root)[kCurveKeys[c]]);
            curve->AddElement("ToneCurve", XpIniNodeDict, 0);
            Points pts = kCurves[c];
            // With curvePoints = 257 the count element says 257 and 257 points really follow, so a
            // refusal comes from the number itself and not from points that could not be found.
            if (c == 0 && curvePoints >= 0)
                pts.assign(size_t(curvePoints), {0.0, 0.0});
            // The slash descends into the "ToneCurve" dictionary added just above, so the full
            // path from the root reads, for example, "ToneCurve_R/ToneCurve/ControlPointCount".
            XpSerialize::addIntElement(curve, "ToneCurve/ControlPointCount", long(pts.size()));
            for (size_t k = 0; k < pts.size(); ++k)
                XpSerialize::addPointElement(curve, ("ToneCurve/ControlPoint" + std::to_string(k)).c_str(),
                                             XpPointTemplate<double>(pts[k].first, pts[k].second));
        }
        if (shading)
        {
            root->AddElement("PeripheralIllumination", XpIniNodeDict, 0);
            auto* pi = static_cast<XpIniDict*>((*root)["PeripheralIllumination"]);
            XpSerialize::addIntElement(pi, "CentralRadius", radius);
            XpSerialize::addIntElement(pi, "CentralStrength", strength);
            XpSerialize::addIntElement(pi, "PeripheralStrength", peripheral);
        }
        return d;
    }
};

// Gives -1 for an unknown key. The callers convert the result to size_t and index a vector with
// it, where -1 would become a huge index, so a key passed by a test case must be spelled exactly
// as in kKeys.
int KeyIndex(std::string const& key)
{
    for (int i = 0; i < 27; ++i)
    {
        if (key == kKeys[i])
            return i;
    }
    return -1;
}

// Returns central radius, central strength and peripheral strength in that order, the order of
// Tree's three members and of SetShadingParam.
std::vector<long> ShadingOf(XpDevelopmentParameters const& p)
{
    long r = 0, s = 0, q = 0;
    p.GetShadingParam(r, s, q);
    return {r, s, q};
}

// A set that differs from every tree here: a name, modes, its own adjuster and a curve.
XpDevelopmentParameters Preset()
{
    // Tests load or copy over this set to tell "left alone" from "set to the default": its shading
    // is 10, 20, 30 where the default is 80, 0, 0, and its adjuster holds 1 in all 27 fields.
    XpDevelopmentParameters p;
    p.SetName("Before");
    std::vector<int> v(27, 1);
    // The four numbers after the adjuster are the carried dynamic-range values: mode, shadow,
    // highlight and shadow detail. They do not show in the adjuster until the colour mode changes;
    // see Carried().
    p.SetAdjuster(AdjusterOf(v), 0, 0, 50, 50);
    XpToneCurve c;
    // A new curve already has its two end points, so this makes three. Tests recognise the
    // preset's G curve by that count.
    c.AddControlPoint(XpPointTemplate<double>(0.5, 0.25));
    p.SetToneCurve(xpToneCurveG, c);
    p.SetShadingParam(10, 20, 30);
    return p;
}

// The carried values, seen where they take effect: a colour-mode change.
std::vector<int> Carried(XpDevelopmentParameters& p)
{
    // This alters the set: a colour-mode change also resets the adjuster, the curves and the
    // shading. Callers therefore check everything else about a set before they ask for its carried
    // values.
    p.SetCurrentColorMode(xpColorModeStandard);
    Adjuster const& a = *p.GetCurrentAdjuster();
    return {a.userTREMode, a.userTREShadow, a.userTREHilite, a.userTREShadowDetail};
}

} // namespace

// ---- Settings tree -------------------------------------------------------------------------------------

TEST(DevParamsTest, LoadCases)
{
    // Initialising kCNumbers calls setenv, and the comma expression then yields true. Number texts
    // such as "+0.50EV" depend on the decimal point of that locale.
    ASSERT_TRUE(kCNumbers);
    // One alteration of a complete tree and what Load must make of it. The shading column is
    // compared for refused trees as well, because a refusal over the name, a key or a curve still
    // leaves the tree's shading applied.
    struct Case
    {
        std::string name;
        std::function<void(Tree&)> change;
        long result;
        std::vector<int> adjuster; // on success; empty: DistinctValues()
        std::vector<long> shading;
    };
    // Both helpers return a closure that holds copies of its arguments. The closure is stored in
    // the table and called long after the helper returned, so a captured reference would dangle.
    auto withValue = [](std::string key, int v)
    { return [key, v](Tree& t) { t.values[size_t(KeyIndex(key))] = v; }; };
    auto without = [](std::string key)
    { return [key](Tree& t) { t.present[size_t(KeyIndex(key))] = false; }; };
    // The complete set of expected fields with one replaced, so each case also checks that the
    // other 26 values came through unchanged.
    auto expectValue = [](std::string key, int v)
    {
        std::vector<int> e = DistinctValues();
        e[size_t(KeyIndex(key))] = v;
        return e;
    };
    // The limits show in pairs of cases. Noise-reduction values go to the even number nearer zero:
    // 7 becomes 6, -7 becomes -6, 3 becomes 2, and 8 stays. Colour mode 17 is the highest
    // accepted; 18 and -1 become 1. Result 0x8000 marks a refusal. Of the adjuster keys left out
    // here, TREShadowDetail alone is optional and reads as 0.
    const Case cases[] = {
        {"whole tree", [](Tree&) {}, 0, {}, {60, 40, 20}},
        {"no peripheral illumination", [](Tree& t) { t.shading = false; }, 0, {}, {80, 0, 0}},
        {"no TREShadowDetail",
         without("TREShadowDetail"),
         0,
         expectValue("TREShadowDetail", 0),
         {60, 40, 20}},
        {"no Hue: refused, shading applied", without("Hue"), 0x8000, {}, {60, 40, 20}},
        {"no Hue and no shading: defaults applied",
         [&](Tree& t)
         {
             // Two changes combined. The preset's 10, 20, 30 must give way to 80, 0, 0 although
             // the load as a whole is refused, so missing shading means "use the defaults" even
             // then.
             without("Hue")(t);
             t.shading = false;
         },
         0x8000,
         {},
         {80, 0, 0}},
        {"no GrayPointY1", without("GrayPointY1"), 0x8000, {}, {60, 40, 20}},
        {"no ColorModeByNum", without("ColorModeByNum"), 0x8000, {}, {60, 40, 20}},
        {"Hue as text", [](Tree& t) { t.hueAsText = true; }, 0x8000, {}, {60, 40, 20}},
        {"no Name", [](Tree& t) { t.name = false; }, 0x8000, {}, {60, 40, 20}},
        {"no blue curve", [](Tree& t) { t.missingCurve = 2; }, 0x8000, {}, {60, 40, 20}},
        {"a curve of 257 points", [](Tree& t) { t.curvePoints = 257; }, 0x8000, {}, {60, 40, 20}},
        {"nrGain 7", withValue("nrGain", 7), 0, expectValue("nrGain", 6), {60, 40, 20}},
        {"nrGain -7", withValue("nrGain", -7), 0, expectValue("nrGain", -6), {60, 40, 20}},
        {"nrGain 8", withValue("nrGain", 8), 0, expectValue("nrGain", 8), {60, 40, 20}},
        {"nrEdge 3", withValue("nrEdge", 3), 0, expectValue("nrEdge", 2), {60, 40, 20}},
        {"nrChroma -3", withValue("nrChroma", -3), 0, expectValue("nrChroma", -2), {60, 40, 20}},
        {"colour mode 17",
         withValue("ColorModeByNum", 17),
         0,
         expectValue("ColorModeByNum", 17),
         {60, 40, 20}},
        {"colour mode 18 is as shot",
         withValue("ColorModeByNum", 18),
         0,
         expectValue("ColorModeByNum", 1),
         {60, 40, 20}},
        {"colour mode -1 is as shot",
         withValue("ColorModeByNum", -1),
         0,
         expectValue("ColorModeByNum", 1),
         {60, 40, 20}},
        {"white balance 99 is as shot",
         withValue("WhiteBalanceMode", 99),
         0,
         expectValue("WhiteBalanceMode", 1),
         {60, 40, 20}},
        {"effect -5 is as shot", withValue("EffectMode", -5), 0, expectValue("EffectMode", 1), {60, 40, 20}},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        Tree t;
        c.change(t);
        auto tree = t.Build();
        XpDevelopmentParameters p = Preset();
        // Taken before Load, since the refused cases compare against it afterwards.
        const std::vector<int> before = Fields(*p.GetCurrentAdjuster());
        EXPECT_EQ(p.Load(*tree), c.result);
        // Stands outside the branch because the expected shading applies to both outcomes.
        EXPECT_EQ(ShadingOf(p), c.shading);
        if (c.result == 0)
        {
            EXPECT_EQ(std::string(p.GetName().GetBuffer()), "Hand made");
            // An empty expectation stands for the untouched values, which keeps the table short;
            // no successful case expects an adjuster that is really empty.
            EXPECT_EQ(Fields(*p.GetCurrentAdjuster()), c.adjuster.empty() ? DistinctValues() : c.adjuster);
            // Exact comparison works here because the tree never left memory; after a
            // property-list file the reals would be rounded to single precision.
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(PointsOf(*p.GetToneCurve(xpToneCurveType(k))), kCurves[k]) << k;
        }
        else
        {
            // A refused tree must not be half applied. Name, adjuster and curves are still the
            // preset's even when the faulty part, such as the blue curve, comes late in the tree.
            EXPECT_EQ(std::string(p.GetName().GetBuffer()), "Before");
            EXPECT_EQ(Fields(*p.GetCurrentAdjuster()), before);
            // The tree's R curve has three points, or 257 in one case, so a straight R shows that
            // no curve was taken over before the refusal.
            EXPECT_EQ(PointsOf(*p.GetToneCurve(xpToneCurveR)), kStraight);
            EXPECT_EQ(p.GetToneCurve(xpToneCurveG)->GetControlPointCount(), 3);
        }
    }

    // Without the set's dictionary or its adjuster nothing changes, the shading included.
    for (char const* remove : {"DevelopmentParameters", "DevelopmentParameters/Adjuster"})
    {
        auto tree = Tree().Build();
        // The path removes either the whole set or just its adjuster. In both cases the refusal
        // comes before the shading is touched, unlike the refusals in the table above.
        tree->RemoveElement(remove);
        XpDevelopmentParameters p = Preset();
        EXPECT_EQ(p.Load(*tree), 0x8000) << remove;
        EXPECT_EQ(ShadingOf(p), (std::vector<long>{10, 20, 30})) << remove;
    }
}

TEST(DevParamsTest, DefaultSetStoresAndReloads)
{
    XpDevelopmentParameters p;
    XpIniDict d;
    ASSERT_EQ(p.Store(d), 0);
    // The lookup accepts a path, so the nested dictionary is reached in one step. The assertion
    // has to come before the loop, which passes the pointer on.
    auto* adj = static_cast<XpIniDict*>(d["DevelopmentParameters/Adjuster"]);
    ASSERT_NE(adj, nullptr);
    for (int i = 0; i < 27; ++i)
    {
        // Starts at -1, which is no expected value, so a key that was found but not filled in
        // would show.
        long v = -1;
        ASSERT_TRUE(XpSerialize::findIntElement(adj, kKeys[i], v)) << kKeys[i];
        // A new set has 0 in 26 fields and 1 for the white balance. This differs from a set made
        // from an empty version IFD, where the colour mode is 1 and the white balance 0.
        EXPECT_EQ(v, std::string(kKeys[i]) == "WhiteBalanceMode" ? 1 : 0) << kKeys[i];
    }
    auto* root = static_cast<XpIniDict*>(d["DevelopmentParameters"]);
    for (char const* key : kCurveKeys)
    {
        long n = 0;
        XpPointTemplate<double> a, b;
        ASSERT_TRUE(XpSerialize::findIntElement(
            root, (std::string(key) + "/ToneCurve/ControlPointCount").c_str(), n));
        EXPECT_EQ(n, 2);
        ASSERT_TRUE(
            XpSerialize::findPointElement(root, (std::string(key) + "/ToneCurve/ControlPoint0").c_str(), a));
        ASSERT_TRUE(
            XpSerialize::findPointElement(root, (std::string(key) + "/ToneCurve/ControlPoint1").c_str(), b));
        EXPECT_EQ(std::make_pair(a.x, a.y), std::make_pair(0.0, 0.0));
        EXPECT_EQ(std::make_pair(b.x, b.y), std::make_pair(1.0, 1.0));
    }
    // The starting values differ from the expected 80, 0, 0, so a lookup that leaves its output
    // alone cannot pass by accident.
    long r = 0, s = -1, q = -1;
    EXPECT_TRUE(XpSerialize::findIntElement(root, "PeripheralIllumination/CentralRadius", r));
    EXPECT_TRUE(XpSerialize::findIntElement(root, "PeripheralIllumination/CentralStrength", s));
    EXPECT_TRUE(XpSerialize::findIntElement(root, "PeripheralIllumination/PeripheralStrength", q));
    EXPECT_EQ(std::vector<long>({r, s, q}), std::vector<long>({80, 0, 0}));

    // Loading over the preset rather than a new set makes the defaults visible: fields that hold 1
    // must go to 0, and the G curve must lose its middle point to be straight again.
    XpDevelopmentParameters back = Preset();
    ASSERT_EQ(back.Load(d), 0);
    EXPECT_EQ(Fields(*back.GetCurrentAdjuster()), Fields(*p.GetCurrentAdjuster()));
    EXPECT_EQ(ShadingOf(back), (std::vector<long>{80, 0, 0}));
    EXPECT_TRUE(back.GetToneCurve(xpToneCurveG)->IsStraight());

    // A second store into the same dictionary finds its keys taken.
    EXPECT_EQ(p.Store(d), 0x8000);
}

TEST(DevParamsTest, RoundTripThroughAFileAndThePasteboard)
{
    XpDevelopmentParameters p;
    p.SetName("Evening walk");
    p.SetAdjuster(AdjusterOf(DistinctValues()), 2, 10, 60, 70);
    for (int k = 0; k < 4; ++k)
    {
        XpToneCurve c;
        // Inner points only, from index 1 to size - 2. Writing the bound as i + 1 < size avoids
        // subtracting from an unsigned number. For the B curve, which has two points, the loop
        // does not run.
        for (size_t i = 1; i + 1 < kCurves[k].size(); ++i)
            c.AddControlPoint(XpPointTemplate<double>(kCurves[k][i].first, kCurves[k][i].second));
        // The end points exist already and are moved, not added; adding them would leave the
        // original ends in the curve. The last index is taken after the inner points went in: the
        // Y curve has 2 + 2 points by then, so its end is index 3.
        c.SetControlPoint(0, XpPointTemplate<double>(kCurves[k].front().first, kCurves[k].front().second));
        c.SetControlPoint(c.GetControlPointCount() - 1,
                          XpPointTemplate<double>(kCurves[k].back().first, kCurves[k].back().second));
        p.SetToneCurve(xpToneCurveType(k), c);
    }
    p.SetShadingParam(55, 66, 77);

    xptest::TempFolder folder;
    const std::string path = folder.Path("settings.plist");
    {
        // The scope ends the life of this dictionary, so the loading below starts from the file
        // with a dictionary of its own.
        XpIniDict d;
        ASSERT_EQ(p.Store(d), 0);
        ASSERT_EQ(d.SaveToFile(path.c_str()), 0);
    }
    // Shared by the file and the pasteboard. The lambda returns nothing, as ASSERT_EQ requires,
    // and a failed assertion leaves the lambda, not the test.
    auto check = [&](XpDevelopmentParameters& back)
    {
        EXPECT_EQ(std::string(back.GetName().GetBuffer()), "Evening walk");
        EXPECT_EQ(Fields(*back.GetCurrentAdjuster()), DistinctValues());
        // Property lists keep reals in single precision.
        for (int k = 0; k < 4; ++k)
        {
            const Points got = PointsOf(*back.GetToneCurve(xpToneCurveType(k)));
            // Asserted rather than expected, because the loop below indexes kCurves by the size of
            // the loaded curve.
            ASSERT_EQ(got.size(), kCurves[k].size()) << k;
            for (size_t i = 0; i < got.size(); ++i)
            {
                // The comparison is exact once the expected value has had the same rounding. 0.1
                // comes back as about 0.100000001490116, which is not equal to the double 0.1,
                // while 0.5 and 0.25 survive unchanged.
                EXPECT_EQ(got[i].first, double(float(kCurves[k][i].first))) << k << " " << i;
                EXPECT_EQ(got[i].second, double(float(kCurves[k][i].second))) << k << " " << i;
            }
        }
        EXPECT_EQ(ShadingOf(back), (std::vector<long>{55, 66, 77}));
    };
    {
        XpIniDict d;
        ASSERT_EQ(d.LoadFromFile(path.c_str()), 0);
        XpDevelopmentParameters back;
        ASSERT_EQ(back.Load(d), 0);
        check(back);
    }
    {
        // A new dictionary is needed here too, since Store refuses one that already holds the
        // set's keys.
        XpIniDict d;
        ASSERT_EQ(p.Store(d), 0);
        ASSERT_EQ(d.SaveToClipboard("DevParamsTestType"), 0);
        XpDevelopmentParameters back;
        // Loads straight from the pasteboard without a dictionary in the test. The type name has
        // to be the one used for saving.
        ASSERT_EQ(back.LoadFromClipboard("DevParamsTestType"), 0);
        check(back);
        XpDevelopmentParameters none = Preset();
        // Nothing was saved under this type, so the load is refused and the preset keeps its name.
        EXPECT_EQ(none.LoadFromClipboard("DevParamsOtherType"), 0x8000);
        EXPECT_EQ(std::string(none.GetName().GetBuffer()), "Before");
    }
}

// ---- Texts, colour modes, copies -------------------------------------------------------------------

TEST(DevParamsTest, PaletteTexts)
{
    // One field setting, the text function to call and the text expected. Each case names its own
    // function, so the one loop below covers all the palette's texts.
    struct Case
    {
        std::string name;
        std::function<void(Adjuster&)> set;
        std::function<XpStringT<char>(XpDevelopmentParameters const&)> text;
        std::string expected;
    };
    using P = XpDevelopmentParameters const&;
    // Exposure counts 300 units to one EV: 150 gives "+0.50EV", -300 gives "-1.00EV". The
    // noise-reduction texts fit (value + 100) / 2 with the fraction dropped: -100 gives 0, 31
    // gives 131 / 2 = 65, -31 gives 69 / 2 = 34. They are empty when noise reduction is off. The
    // dynamic-range texts appear in mode 2 and are empty in the other modes tried. Hue, contrast
    // and similar values carry a sign even at zero ("+0"), while dynamic range and shading have no
    // plus.
    const Case cases[] = {
        {"exposure 150", [](Adjuster& a) { a.userExposure = 150; },
         [](P p) { return p.ToStringAsExposure(); }, "+0.50EV"},
        {"exposure -300", [](Adjuster& a) { a.userExposure = -300; },
         [](P p) { return p.ToStringAsExposure(); }, "-1.00EV"},
        {"exposure 0", [](Adjuster&) {}, [](P p) { return p.ToStringAsExposure(); }, "+0.00EV"},
        {"nr gain -100", [](Adjuster& a) { a.userEnableNR = 1, a.userNRAmount = -100; },
         [](P p) { return p.ToStringAsNRGain(); }, "0"},
        {"nr gain, nr off", [](Adjuster& a) { a.userEnableNR = 0, a.userNRAmount = -100; },
         [](P p) { return p.ToStringAsNRGain(); }, ""},
        {"nr range 31", [](Adjuster& a) { a.userEnableNR = 1, a.userNREdge = 31; },
         [](P p) { return p.ToStringAsNRRange(); }, "65"},
        {"nr chroma -31", [](Adjuster& a) { a.userEnableNR = 2, a.userNRChroma = -31; },
         [](P p) { return p.ToStringAsNRChroma(); }, "34"},
        {"TRE amount, mode 2", [](Adjuster& a) { a.userTREMode = 2, a.userTREShadow = 30; },
         [](P p) { return p.ToStringAsTREAmount(); }, "30"},
        {"TRE amount, mode 1", [](Adjuster& a) { a.userTREMode = 1, a.userTREShadow = 30; },
         [](P p) { return p.ToStringAsTREAmount(); }, ""},
        {"TRE highlight, mode 2", [](Adjuster& a) { a.userTREMode = 2, a.userTREHilite = 51; },
         [](P p) { return p.ToStringAsTREHighlightTone(); }, "51"},
        {"TRE highlight, mode 0", [](Adjuster& a) { a.userTREHilite = 51; },
         [](P p) { return p.ToStringAsTREHighlightTone(); }, ""},
        {"TRE detail, mode 2", [](Adjuster& a) { a.userTREMode = 2, a.userTREShadowDetail = -4; },
         [](P p) { return p.ToStringAsTREShadowDetail(); }, "-4"},
        {"TRE detail, mode 3", [](Adjuster& a) { a.userTREMode = 3, a.userTREShadowDetail = 4; },
         [](P p) { return p.ToStringAsTREShadowDetail(); }, ""},
        {"hue -5", [](Adjuster& a) { a.userHue = -5; }, [](P p) { return p.ToStringAsHue(); }, "-5"},
        {"contrast 0", [](Adjuster&) {}, [](P p) { return p.ToStringAsContrast(); }, "+0"},
        {"white balance 7", [](Adjuster& a) { a.userTempAdjust = 7; },
         [](P p) { return p.ToStringAsAdjustWhiteBalance(); }, "+7"},
        {"rendering", [](Adjuster& a) { a.userColorRendering = -2; },
         [](P p) { return p.ToStringAsColorRendering(); }, "-2"},
        {"saturation", [](Adjuster& a) { a.userSaturation = 3; },
         [](P p) { return p.ToStringAsSaturation(); }, "+3"},
        {"sharpness", [](Adjuster& a) { a.userApComGain = 4; }, [](P p) { return p.ToStringAsSharpness(); },
         "+4"},
        {"overshoot", [](Adjuster& a) { a.userOvershoot = -6; }, [](P p) { return p.ToStringAsOvershoot(); },
         "-6"},
        {"undershoot", [](Adjuster& a) { a.userUndershoot = 8; },
         [](P p) { return p.ToStringAsUndershoot(); }, "+8"},
        {"threshold", [](Adjuster& a) { a.userThreshold = 9; }, [](P p) { return p.ToStringAsThreshold(); },
         "+9"},
        {"shading radius", [](Adjuster&) {}, [](P p) { return p.ToStringAsShadingRadius(); }, "80"},
        {"shading strength", [](Adjuster&) {}, [](P p) { return p.ToStringAsShadingStrength(); }, "0"},
        {"shading peripheral", [](Adjuster&) {}, [](P p) { return p.ToStringAsShadingPeripheral(); }, "0"},
    };
    for (Case const& c : cases)
    {
        // A new set for each case keeps the settings of one case out of the next; the cases that
        // set nothing rely on the defaults.
        XpDevelopmentParameters p;
        // GetCurrentAdjuster gives access to the set's own record, so the change is made in place,
        // without SetAdjuster and without touching the carried values.
        c.set(*p.GetCurrentAdjuster());
        EXPECT_EQ(std::string(c.text(p).GetBuffer()), c.expected) << c.name;
    }
    XpDevelopmentParameters p;
    // The shading is not part of the adjuster, so the table cannot set it and shows just the
    // defaults. A value above 100 and a negative one must come out as they are.
    p.SetShadingParam(120, -30, 45);
    EXPECT_EQ(std::string(p.ToStringAsShadingRadius().GetBuffer()), "120");
    EXPECT_EQ(std::string(p.ToStringAsShadingStrength().GetBuffer()), "-30");
    EXPECT_EQ(std::string(p.ToStringAsShadingPeripheral().GetBuffer()), "45");
}

TEST(DevParamsTest, ColourModeChangeResets)
{
    XpDevelopmentParameters p = Preset();
    // Gives the fields values that differ from what the reset writes, and carried values that
    // differ from the adjuster's own dynamic-range fields, so the origin of the values after the
    // reset is unambiguous.
    p.SetAdjuster(AdjusterOf(DistinctValues()), 2, 10, 60, 70);
    p.SetCurrentColorMode(xpColorModeSepia);
    // Starts from zero for all fields and then names the exceptions, by index into kKeys. Colour
    // temperature, exposure, hue and the gray points are among those that must fall back to 0.
    std::vector<int> expected(27, 0);
    expected[0] = 17; // colour mode
    expected[1] = 1;  // effect
    expected[2] = 1;  // white balance
    expected[14] = 1; // noise reduction on
    // The carried values 2, 10, 60, 70 from SetAdjuster land in dynamic-range mode, shadow,
    // highlight and shadow detail, replacing the adjuster's 180, -190, 200 and -210.
    expected[18] = 2, expected[19] = 10, expected[20] = 60, expected[21] = 70;
    EXPECT_EQ(Fields(*p.GetCurrentAdjuster()), expected);
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(p.GetToneCurve(xpToneCurveType(k))->IsStraight()) << k;
    EXPECT_EQ(ShadingOf(p), (std::vector<long>{80, 0, 0}));
    EXPECT_EQ(std::string(p.GetName().GetBuffer()), "Before");

    // Without side effect: only the mode.
    p.SetShadingParam(1, 2, 3);
    // The shading was set to 1, 2, 3 just before, so a reset to 80, 0, 0 would show. The same
    // expected vector is reused with one element changed, which proves the other 26 fields kept
    // their values.
    p.SetCurrentColormodeWithoutSideEffect(xpColorModeVivid);
    expected[0] = 4;
    EXPECT_EQ(Fields(*p.GetCurrentAdjuster()), expected);
    EXPECT_EQ(p.GetCurrentColorMode(), xpColorModeVivid);
    EXPECT_EQ(ShadingOf(p), (std::vector<long>{1, 2, 3}));
}

TEST(DevParamsTest, CopiesAndColourModes)
{
    XpDevelopmentParameters p = Preset();
    p.SetAdjuster(AdjusterOf(DistinctValues()), 2, 10, 60, 70);
    // The same mode is added twice with different colour spaces. The lookup must answer with the
    // first entry, 1 and not 3, while the list keeps both entries in the order they were added.
    p.AddColorMode(xpColorModeStandard, 1);
    p.AddColorMode(xpColorModeStandard, 3);
    p.AddColorMode(xpColorModeSepia, 2);
    EXPECT_EQ(p.GetColorSpaceByColorMode(xpColorModeStandard), 1);
    // A mode that was never added answers 0 rather than failing.
    EXPECT_EQ(p.GetColorSpaceByColorMode(xpColorModeVivid), 0);
    EXPECT_EQ(p.GetColorModes(),
              (std::vector<xpColorMode>{xpColorModeStandard, xpColorModeStandard, xpColorModeSepia}));

    // Assignment, copy construction and Clone are compared side by side because they agree on
    // everything but the carried values.
    XpDevelopmentParameters assigned;
    assigned = p;
    XpDevelopmentParameters constructed(p);
    // Clone returns a plain pointer that the caller owns, so it goes straight into a unique_ptr.
    std::unique_ptr<XpDevelopmentParameters> clone(p.Clone());
    for (XpDevelopmentParameters* copy : {&assigned, &constructed, clone.get()})
    {
        EXPECT_EQ(std::string(copy->GetName().GetBuffer()), "Before");
        EXPECT_EQ(Fields(*copy->GetCurrentAdjuster()), DistinctValues());
        EXPECT_EQ(copy->GetColorModes().size(), 3u);
        EXPECT_EQ(copy->GetColorSpaceByColorMode(xpColorModeSepia), 2);
        EXPECT_EQ(copy->GetToneCurve(xpToneCurveG)->GetControlPointCount(), 3);
        EXPECT_EQ(ShadingOf(*copy), (std::vector<long>{10, 20, 30}));
        // The copy must have an adjuster record of its own; with a shared one, editing a copy
        // through GetCurrentAdjuster would change the source.
        EXPECT_NE(copy->GetCurrentAdjuster(), p.GetCurrentAdjuster());
    }
    // These come after the loop because Carried() resets the set it is given. The copies take over
    // 2, 10, 60, 70, but a clone starts with 0, 0, 50, 50, so a colour-mode change on a clone
    // gives a different result than on the original.
    EXPECT_EQ(Carried(assigned), (std::vector<int>{2, 10, 60, 70}));
    EXPECT_EQ(Carried(constructed), (std::vector<int>{2, 10, 60, 70}));
    EXPECT_EQ(Carried(*clone), (std::vector<int>{0, 0, 50, 50}));

    // Self-assignment changes nothing.
    XpDevelopmentParameters& self = assigned;
    assigned = self;
    EXPECT_EQ(std::string(assigned.GetName().GetBuffer()), "Before");

    // Parameters only: adjuster, curves and shading; name, modes and carried values stay.
    XpDevelopmentParameters target;
    target.SetName("Target");
    // The target gets carried values of its own, 1, 2, 3, 4, to tell them apart from the source's
    // 2, 10, 60, 70 at the end.
    target.SetAdjuster(Adjuster(), 1, 2, 3, 4);
    target.AddColorMode(xpColorModeVivid, 4);
    // The source p is still intact here: Carried() was called on its copies, not on p itself.
    target.SetParametersOnly(p);
    EXPECT_EQ(std::string(target.GetName().GetBuffer()), "Target");
    EXPECT_EQ(Fields(*target.GetCurrentAdjuster()), DistinctValues());
    EXPECT_EQ(target.GetColorModes(), std::vector<xpColorMode>{xpColorModeVivid});
    EXPECT_EQ(target.GetToneCurve(xpToneCurveG)->GetControlPointCount(), 3);
    EXPECT_EQ(ShadingOf(target), (std::vector<long>{10, 20, 30}));
    // Last again, since it resets the adjuster, curves and shading checked above.
    EXPECT_EQ(Carried(target), (std::vector<int>{1, 2, 3, 4}));
}

// A copy taken while another thread replaces the source's adjuster is one whole adjuster or the other.
TEST(DevParamsTest, CopiesNeverSeeAHalfChangedSet)
{
    XpDevelopmentParameters source;
    // All 27 fields of a record hold the same number, so a copy made of parts from both records
    // contains 1s and 2s together and matches neither pattern.
    const Adjuster ones = AdjusterOf(std::vector<int>(27, 1));
    const Adjuster twos = AdjusterOf(std::vector<int>(27, 2));
    // Must happen before the threads start. A new set holds zeros with white balance 1, and a
    // reader that copied it before the first write would report it as mixed.
    source.SetAdjuster(ones, 0, 0, 50, 50);
    // Atomic because the three reading threads may set it at the same time. It is never set back,
    // so one bad copy in any round is enough to fail the test.
    std::atomic<bool> mixed{false};
    // Thread 0 writes, and the other three each copy by a different route: assignment,
    // SetParametersOnly and Clone. The lambda uses locals of this test by reference, so RunThreads
    // must not return before the threads have finished.
    xptest::RunThreads(4,
                       [&](int thread)
                       {
                           XpDevelopmentParameters copy;
                           for (int i = 0; i < 2000; ++i)
                           {
                               if (thread == 0)
                               {
                                   // Alternates on each round, starting with the 2s at i = 0, so
                                   // nearly every write changes all 27 fields.
                                   source.SetAdjuster(i % 2 ? ones : twos, i % 2, 0, 50, 50);
                                   continue;
                               }
                               if (thread == 1)
                                   copy = source;
                               else if (thread == 2)
                                   copy.SetParametersOnly(source);
                               else
                               {
                                   // The clone is the step that meets the writer. The copy from it
                                   // afterwards involves just this thread's own objects.
                                   std::unique_ptr<XpDevelopmentParameters> clone(source.Clone());
                                   copy.SetParametersOnly(*clone);
                               }
                               // The copy belongs to this thread, so reading its fields needs no
                               // protection from the writer.
                               const std::vector<int> f = Fields(*copy.GetCurrentAdjuster());
                               if (f != std::vector<int>(27, 1) && f != std::vector<int>(27, 2))
                                   mixed = true;
                           }
                       });
    EXPECT_FALSE(mixed);
}

// ---- A picture version ---------------------------------------------------------------------------------

namespace
{

// One directory entry for Block(). Values are held as 32-bit patterns whatever the entry's type; a
// negative one is written as uint32_t(-7), that is 0xFFFFFFF9.
struct Tag
{
    uint16_t tag, type;
    std::vector<uint32_t> values;
};

// A version IFD as the stream reader leaves it: elements in little-endian bytes.
CIfdBlock Block(std::vector<Tag> const& tags)
{
    CIfdBlock block;
    // The entries have to exist before getifd can hand them out by index.
    block.SetCount(long(tags.size()));
    for (size_t i = 0; i < tags.size(); ++i)
    {
        Tag const& t = tags[i];
        // Element sizes of the TIFF types: 2 bytes for SHORT and SSHORT, 1 for BYTE, ASCII and
        // UNDEFINED. The rest count as 4, which is right for the LONG (4) and SLONG (9) entries
        // used here but not for 8-byte types such as RATIONAL.
        const size_t width = t.type == 3 || t.type == 8                  ? 2
                             : t.type == 1 || t.type == 2 || t.type == 7 ? 1
                                                                         : 4;
        std::vector<unsigned char> bytes;
        // Lowest byte first, and just as many bytes as the type has: 300 as a SHORT is 0x012C and
        // becomes 2C 01, while -7 as an SLONG becomes F9 FF FF FF.
        for (uint32_t v : t.values)
            for (size_t b = 0; b < width; ++b)
                bytes.push_back(uint8_t(v >> (8 * b)));
        CIfd* e = block.getifd(long(i));
        // The count is in elements, not bytes. Type and count go in before the value because
        // SetValue receives a bare pointer with no length.
        e->Set(t.tag, t.type, long(t.values.size()), 0);
        e->SetValue(bytes.data());
    }
    return block;
}

} // namespace

TEST(DevParamsTest, FromAVersionIfd)
{
    // Holds a value for each field of the record and for the shading, most of them different, so
    // that a tag read into the wrong field shows up. The signed entries include negative numbers,
    // and the colour temperature 0xFFFF tells an unsigned from a signed reading.
    std::vector<Tag> tags = {
        {0x8000, 4, {8}},
        {0x8001, 4, {2}},
        {0x8002, 4, {3}},
        {0x8013, 3, {0xFFFF}},
        {0x8014, 9, {uint32_t(-7)}},
        {0x8015, 9, {2}},
        {0x8016, 9, {uint32_t(-3)}},
        {0x8017, 9, {4}},
        {0x8018, 9, {uint32_t(-450)}},
        {0x8019, 9, {6}},
        {0x801A, 9, {7}},
        {0x801B, 9, {8}},
        {0x801C, 9, {9}},
        {0x801D, 9, {10}},
        {0x801E, 3, {1}},
        {0x8021, 3, {10, 20, 30, 40}},
        {0x8022, 3, {2}},
        {0x8023, 9, {33}},
        {0x8024, 9, {44}},
        {0x8026, 3, {1}},
        {0x8027, 9, {uint32_t(-20)}},
        {0x8028, 9, {22}},
        {0x8029, 9, {24}},
        {0x802D, 9, {55}},
        {0x8030, 9, {70}},
        {0x8031, 9, {uint32_t(-10)}},
        {0x8032, 9, {15}},
        // R: three points; G: x and y counts differ; B: eleven points; Y: one point.
        {0x9001, 3, {0, 255, 511}},
        {0x9005, 3, {0, 300, 511}},
        {0x9002, 3, {0, 100, 511}},
        {0x9006, 3, {0, 100}},
        {0x9003, 3, std::vector<uint32_t>(11, 100)},
        {0x9007, 3, std::vector<uint32_t>(11, 100)},
        {0x9000, 3, {0}},
        {0x9004, 3, {40}},
    };
    CIfdBlock block = Block(tags);
    XpDevelopmentParameters p;
    ASSERT_EQ(p.CreateFromHistoryIfd(&block), 0);
    // In the order of Fields(), not of the tags: the noise-reduction values -20, 22, 24 from
    // 0x8027 to 0x8029 come directly after the switch from 0x801E, ahead of the dynamic-range
    // values from 0x8022 to 0x8024. The colour temperature is 65535, not -1.
    const std::vector<int> expected = {8, 2,   3,  65535, -7, 2,  -3, 4,  -450, 6,  7,  8,  9, 10,
                                       1, -20, 22, 24,    2,  33, 44, 55, 1,    10, 20, 30, 40};
    EXPECT_EQ(Fields(*p.GetCurrentAdjuster()), expected);
    EXPECT_EQ(ShadingOf(p), (std::vector<long>{70, -10, 15}));
    // Curve coordinates in a version are integers from 0 to 511 and are scaled to 0..1. The middle
    // R point (255, 300) becomes about (0.499, 0.587).
    const double g = 1.0 / 511.0;
    const Points r = PointsOf(*p.GetToneCurve(xpToneCurveR));
    ASSERT_EQ(r.size(), 3u);
    // Zero stays exact under scaling, so == is fine here. The other points are compared with a
    // tolerance because 1 / 511 has no exact binary form.
    EXPECT_EQ(r[0], std::make_pair(0.0, 0.0));
    EXPECT_NEAR(r[1].first, 255 * g, 1e-12);
    EXPECT_NEAR(r[1].second, 300 * g, 1e-12);
    EXPECT_NEAR(r[2].first, 1.0, 1e-12);
    EXPECT_NEAR(r[2].second, 1.0, 1e-12);
    // Three x values against two y values: the pairs cannot be matched up, so the curve stays
    // straight instead of using the first two.
    EXPECT_TRUE(p.GetToneCurve(xpToneCurveG)->IsStraight());
    EXPECT_TRUE(p.GetToneCurve(xpToneCurveB)->IsStraight()); // more points than a version holds
    const Points y = PointsOf(*p.GetToneCurve(xpToneCurveY));
    // A single stored point (0, 40) replaces the start of the curve, about (0, 0.078), and the
    // default end at (1, 1) remains. A curve therefore never has fewer than two points.
    ASSERT_EQ(y.size(), 2u);
    EXPECT_NEAR(y[0].second, 40 * g, 1e-12);
    EXPECT_EQ(y[1], std::make_pair(1.0, 1.0));

    // An empty IFD: as shot, radius 80, everything else 0.
    CIfdBlock empty;
    XpDevelopmentParameters q;
    ASSERT_EQ(q.CreateFromHistoryIfd(&empty), 0);
    std::vector<int> defaults(27, 0);
    // Colour mode 1 is "as shot". The white balance stays 0 here, although a set that was never
    // filled has 1 there, so the read does overwrite it.
    defaults[0] = 1;
    EXPECT_EQ(Fields(*q.GetCurrentAdjuster()), defaults);
    EXPECT_EQ(ShadingOf(q), (std::vector<long>{80, 0, 0}));

    // Values a file may hold but the record cannot: colour mode 40, white balance -1, gray points and curve
    // x values of BYTE type (fewer bytes than 16-bit values need): read as missing.
    CIfdBlock odd = Block({{0x8000, 4, {40}},
                           {0x8002, 4, {uint32_t(-1)}},
                           {0x8021, 1, {1, 2, 3, 4}},
                           {0x9001, 1, {0, 100, 200}},
                           {0x9005, 3, {0, 100, 511}}});
    XpDevelopmentParameters o;
    ASSERT_EQ(o.CreateFromHistoryIfd(&odd), 0);
    // 40 lies above the highest colour mode, 17, and the answer is the same as for a missing tag.
    EXPECT_EQ(o.GetCurrentColorMode(), xpColorModeAsShot);
    EXPECT_EQ(int(o.GetCurrentAdjuster()->userWhiteBalanceMode), 1);
    // Four BYTE values supply 4 bytes where four 16-bit numbers need 8. The first and the last
    // gray value are checked, so a partial read would show at one end or the other.
    EXPECT_EQ(o.GetCurrentAdjuster()->userGrayPointX0, 0);
    EXPECT_EQ(o.GetCurrentAdjuster()->userGrayPointY1, 0);
    // The y values are well formed, but the x values have 3 bytes instead of the 6 needed; one
    // unusable half is enough to drop the curve.
    EXPECT_TRUE(o.GetToneCurve(xpToneCurveR)->IsStraight());
}

// Versions the generator wrote into a ZRW file, read by index through the stream reader.
TEST(DevParamsTest, FromGeneratedHistories)
{
    using namespace rawfixture;
    // The version IFD's adjuster tags and the record fields they fill.
    const std::pair<uint16_t, int Adjuster::*> kIntTags[] = {
        {0x8013, &Adjuster::userColorTemp},
        {0x8014, &Adjuster::userTempAdjust},
        {0x8015, &Adjuster::userColorRendering},
        {0x8016, &Adjuster::userSaturation},
        {0x8017, &Adjuster::userContrast},
        {0x8018, &Adjuster::userExposure},
        {0x8019, &Adjuster::userHue},
        {0x801A, &Adjuster::userApComGain},
        {0x801B, &Adjuster::userOvershoot},
        {0x801C, &Adjuster::userUndershoot},
        {0x801D, &Adjuster::userThreshold},
        {0x801E, &Adjuster::userEnableNR},
        {0x8022, &Adjuster::userTREMode},
        {0x8023, &Adjuster::userTREShadow},
        {0x8024, &Adjuster::userTREHilite},
        {0x8026, &Adjuster::userFlagHueTurnBlock},
        {0x8027, &Adjuster::userNRAmount},
        {0x8028, &Adjuster::userNREdge},
        {0x8029, &Adjuster::userNRChroma},
        {0x802D, &Adjuster::userTREShadowDetail},
    };
    // Works out the expected record from the generator's description, separately from the code
    // under test. The adjuster is returned and the shading goes out through the reference, which
    // is reset to the defaults on each call.
    auto expectedOf = [&](HistoryVersion const& v, std::vector<long>& shading)
    {
        Adjuster a;
        std::vector<int> all(27, 0);
        // Clears all 27 fields to 0 first, because a new record need not start with the values
        // that a missing tag gives.
        a = AdjusterOf(all);
        a.userSelectColorMode = tavu_morvane::ColorModeAsShot;
        shading = {80, 0, 0};
        for (HistoryTag const& t : v.tags)
        {
            // The at() call throws for a tag without values, so a faulty description ends the test
            // instead of reading beyond the vector.
            const uint32_t raw = t.values.at(0);
            // Type 3 is unsigned 16-bit and the rest are taken as signed 32-bit: 0xFFFF of type 3
            // gives 65535, while 0xFFFFFFF9 of type 9 gives -7.
            const int value = t.type == 3 ? int(uint16_t(raw)) : int(int32_t(raw));
            for (auto const& [tag, member] : kIntTags)
            {
                if (tag == t.tag)
                    a.*member = value;
            }
            // Enumerated fields outside their enumerations read as "as shot".
            if (t.tag == 0x8000)
                a.userSelectColorMode = tavu_morvane::color_mode(value >= 0 && value <= 17 ? value : 1);
            // Runs from 0 to 17 for the colour mode, 0 to 7 for the effect and 0 to 13 for the
            // white balance. The check comes before the cast, so an impossible number never
            // becomes an enumeration value.
            if (t.tag == 0x8001)
                a.userEffectMode = tavu_morvane::effect_mode(value >= 0 && value <= 7 ? value : 1);
            if (t.tag == 0x8002)
                a.userWhiteBalanceMode = tavu_morvane::white_balance(value >= 0 && value <= 13 ? value : 1);
            if (t.tag == 0x8021)
            {
                a.userGrayPointX0 = int(t.values[0]), a.userGrayPointY0 = int(t.values[1]);
                a.userGrayPointX1 = int(t.values[2]), a.userGrayPointY1 = int(t.values[3]);
            }
            // Three consecutive tags map to the three shading values: 0x8030 is the radius at
            // index 0, 0x8032 the peripheral strength at index 2.
            if (t.tag >= 0x8030 && t.tag <= 0x8032)
                shading[size_t(t.tag - 0x8030)] = int32_t(raw);
        }
        return a;
    };

    HistoryDesc desc;
    desc.current = 1;
    for (int i = 0; i < 3; ++i)
    {
        HistoryVersion v;
        // The argument 0, 5 or 10 gives each version its own tag values, so reading the wrong
        // version by index would not go unnoticed.
        v.tags = DistinctVersionTags(i * 5);
        v.original = "2026:01:0" + std::to_string(i + 1) + " 10:00:00";
        desc.versions.push_back(v);
    }
    // Version 1: a red curve of three points and a luminance curve of ten; version 2: a green curve whose
    // counts differ and a blue one of eleven points; version 0 has none.
    desc.versions[1].curveX[1] = {0, 255, 511}, desc.versions[1].curveY[1] = {0, 300, 511};
    // Ten points is the most a version may hold, so this curve sits right on the limit and must be
    // accepted. Its x values run up to 9 * 56 = 504, inside the 0 to 511 range.
    for (int k = 0; k < 10; ++k)
        desc.versions[1].curveX[0].push_back(int16_t(k * 56)),
            desc.versions[1].curveY[0].push_back(int16_t(k * 50));
    desc.versions[2].curveX[2] = {0, 100, 511}, desc.versions[2].curveY[2] = {0, 100};
    // Eleven points with matching counts, so the number of points is the one reason to refuse this
    // curve.
    for (int k = 0; k < 11; ++k)
        desc.versions[2].curveX[3].push_back(int16_t(k * 50)),
            desc.versions[2].curveY[3].push_back(int16_t(k * 40));
    // Relies on DistinctVersionTags putting the colour mode first; a different order there would
    // remove some other tag.
    desc.versions[2].tags.erase(desc.versions[2].tags.begin()); // no colour mode: as shot

    for (size_t n : {size_t(1), size_t(3)})
    {
        SCOPED_TRACE(std::to_string(n) + " versions");
        HistoryDesc d = desc;
        d.versions.resize(n);
        // With one version left, the index 1 set in the description would point past the end, so
        // the current version becomes 0 for both sizes.
        d.current = 0;
        ZrwFile zrw;
        zrw.version = 4;
        zrw.model = 257;
        Bytes file = AppendHistory(MakeZrwFile(zrw), MakeHistoryBlock(d));
        if (file.size() % 2 == 0)
            file.push_back(0); // an odd size
        // The address and size of the buffer are taken here, so the padding byte has to be
        // appended before this line.
        XpMemoryFile stream(file.data(), (long long)file.size(), false);
        for (size_t i = 0; i < n; ++i)
        {
            SCOPED_TRACE("version " + std::to_string(i));
            // Every lookup starts from the beginning of the file, wherever the previous one left
            // the stream.
            stream.Seek(0, XpAbstractFile::seekBegin);
            // The returned block belongs to the caller, hence the unique_ptr.
            std::unique_ptr<CIfdBlock> block(CZrw::GetHistoryIFDbyIndex(stream, int(i)));
            ASSERT_NE(block, nullptr);
            XpDevelopmentParameters p;
            ASSERT_EQ(p.CreateFromHistoryIfd(block.get()), 0);
            std::vector<long> shading;
            // The call to expectedOf also fills the shading vector that the next line compares, so
            // the order of the two checks matters.
            EXPECT_EQ(Fields(*p.GetCurrentAdjuster()), Fields(expectedOf(d.versions[i], shading)));
            EXPECT_EQ(ShadingOf(p), shading);
            // Editable curves R, G, B, Y from record slots 1, 2, 3, 0.
            const int slotOf[4] = {1, 2, 3, 0};
            for (int k = 0; k < 4; ++k)
            {
                std::vector<int16_t> const& xs = d.versions[i].curveX[slotOf[k]];
                std::vector<int16_t> const& ys = d.versions[i].curveY[slotOf[k]];
                const Points got = PointsOf(*p.GetToneCurve(xpToneCurveType(k)));
                // The same three reasons to stay straight as in the reader: no points, unequal
                // counts, or more than ten. In version 2 the green curve fails on 3 against 2 and
                // the blue one on 11.
                if (xs.empty() || xs.size() != ys.size() || xs.size() > 10)
                {
                    EXPECT_EQ(got, kStraight) << k;
                    continue;
                }
                // The ten-point luminance curve ends at (504, 450), about (0.986, 0.881). Equal
                // sizes show that its last point replaced the default end at (1, 1) and was not
                // added in front of it.
                ASSERT_EQ(got.size(), xs.size()) << k;
                for (size_t j = 0; j < xs.size(); ++j)
                {
                    EXPECT_NEAR(got[j].first, xs[j] / 511.0, 1e-12) << k << " " << j;
                    EXPECT_NEAR(got[j].second, ys[j] / 511.0, 1e-12) << k << " " << j;
                }
            }
        }
        stream.Seek(0, XpAbstractFile::seekBegin);
        // Index n is one past the last version. It must give a null pointer, not the last version
        // again.
        EXPECT_EQ(CZrw::GetHistoryIFDbyIndex(stream, int(n)), nullptr);
    }
}

// Seeds for fuzz/devparams_fuzz.cpp: XP_WRITE_SEEDS=FOLDER rawfile_tests --gtest_filter=DevParamsTest.WritesFuzzSeeds
TEST(DevParamsTest, WritesFuzzSeeds)
{
    const char* folder = std::getenv("XP_WRITE_SEEDS");
    // GTEST_SKIP leaves the test, so an ordinary run writes no files and the code below can use
    // the folder without another check.
    if (folder == nullptr)
        GTEST_SKIP() << "XP_WRITE_SEEDS not set";
    XpDevelopmentParameters curves;
    curves.SetName("Seed");
    curves.SetAdjuster(AdjusterOf(DistinctValues()), 2, 10, 60, 70);
    XpToneCurve c;
    // Gives this seed a curve with three points and non-default settings throughout, next to the
    // seed made from an untouched set.
    c.AddControlPoint(XpPointTemplate<double>(0.3, 0.4));
    curves.SetToneCurve(xpToneCurveY, c);
    curves.SetShadingParam(55, 66, 77);
    struct Seed
    {
        char const* name;
        XpDevelopmentParameters* set;
    };
    XpDevelopmentParameters plain;
    for (Seed const& seed : {Seed{"default.plist", &plain}, Seed{"curves.plist", &curves}})
    {
        // Each seed needs its own dictionary; a second Store into the same one would be refused.
        XpIniDict d;
        ASSERT_EQ(seed.set->Store(d), 0);
        ASSERT_EQ(d.SaveToFile((std::string(folder) + "/" + seed.name).c_str()), 0);
    }
}
