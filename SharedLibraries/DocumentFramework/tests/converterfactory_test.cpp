/*
 * Checks how HfConverterFactory picks a converter class, by building the expected class name from
 * hand-written rules and comparing it with the demangled runtime name of the object the factory
 * makes. The choice functions are first fed plain numbers, then CreateConverter and
 * CreateLocalHistoCalc get whole documents and pixmaps, so a wrong rule and a wrong reading of a
 * document fail in different tests. A refusal is a result too: an empty expected name matches a
 * null converter. Further tests run real conversions and compare pixel bytes and histogram counts
 * between classes, and the last two run the generator script on a converter table.
 */
#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <typeinfo>
#include <unistd.h>
#include <vector>

#include "ColorSpace.h"
#include "HfConverterFactory.h"
#include "HfConverterInstances.h"
#include "HfDocument.h"
#include "HfPixmap.h"
#include "HfProgramKind.h"
#include "HfTile.h"
#include "HistoryFixture.h"
#include "KxfContext.h"
#include "NailFixture.h"
#include "OWPixmap.h"
#include "XpTestSupport.h"
#include "ZrwFixture.h"

namespace
{

// The class of every step the factory serves, written down here from the converter tables so the
// generated dispatch is checked against something other than itself. Empty when no class fits.
struct Inputs
{
    // Pixmap type numbers, kept as int so that values no pixmap has can be tried as well.
    int source;
    int destination;
    int workingColorSpace;
    int destinationColorSpace;
    // Counts for a display cache alone; with any other destination the expected class has no
    // histogram even when this is true.
    bool histogram;
    unsigned long oobFlags; // already resolved
    // True when the image has no bent tone curve. A single bent one is enough to need the class
    // that applies curves.
    bool straight;
    // Matters for destination 6 alone, where it swaps the YCC output class for the BW one.
    bool monochrome;
};

// Builds the name from the outside in: destination and pixel type, working space, output space,
// then the histogram, tone and out-of-bounds parts. For example {5, 8, 2, 2, true, 4, false,
// false} is a cache, so it gives HfPixmapCache with HfWide65RGBtoAdobeRGB_fixed,
// HfWide65RGBtoAdobeRGB, HfPixelHistogram, HfPixelToneCurve and HfPixelOobChecker.
std::string ExpectedClass(const Inputs& in)
{
    // Engine output is the one source with converters; its class in the name is HfPixmapOstrel.
    if (in.source != 5)
        return "";
    // Types 7 to 10 share one destination class, so they differ in the request but not in the
    // expected name.
    const bool cache = in.destination >= 7 && in.destination <= 10;
    std::string destination;
    std::string pixel;
    if (cache)
        destination = "HfPixmapCache", pixel = "XpPixelRGBA<unsigned char>";
    else if (in.destination == 1)
        destination = "HfPixmapRGB_8", pixel = "XpPixelRGB<unsigned char>";
    else if (in.destination == 2)
        destination = "HfPixmapRGB_16", pixel = "XpPixelRGB<unsigned short>";
    else if (in.destination == 6)
        destination = "HfPixmapYCbCr444_8", pixel = "XpPixelYCbCr<unsigned char>";
    else
        return "";

    // Working colour space 3 is developed in D65 for display caches, in D50 for outputs.
    static const char* const displayWork[] = {nullptr, "HfWide65RGBtosRGB_fixed", "HfWide65RGBtoAdobeRGB_fixed",
                                              "HfWide65RGBtoWide65RGB_fixed"};
    // Differs from displayWork in entry 3 alone. Entry 0 is a null placeholder that lets the
    // colour space number serve as the index.
    static const char* const outputWork[] = {nullptr, "HfWide65RGBtosRGB_fixed", "HfWide65RGBtoAdobeRGB_fixed",
                                             "HfWide65RGBtoWide50RGB_fixed"};
    // Must come before the lookup: index 0 would build a std::string from a null pointer, and 4 or
    // 5 would read past the array.
    if (in.workingColorSpace < 1 || in.workingColorSpace > 3)
        return "";
    const std::string work = (cache ? displayWork : outputWork)[in.workingColorSpace];

    static const char* const rgbOut[] = {nullptr, "HfWide65RGBtosRGB", "HfWide65RGBtoAdobeRGB",
                                         "HfWide65RGBtoWide50RGB", "HfWide65RGBtoWide65RGB"};
    static const char* const yccOut[] = {nullptr, "HfWide65RGBtosYCC", "HfWide65RGBtoAdobeYCC",
                                         "HfWide65RGBtoWide50YCC"};
    static const char* const bwOut[] = {nullptr, "HfWide65RGBtosBW", "HfWide65RGBtoAdobeBW", "HfWide65RGBtoWide50BW"};
    // Space 4 exists for display caches alone. The bound also keeps the index inside yccOut and
    // bwOut, which end at 3.
    const int lastSpace = cache ? 4 : 3;
    if (in.destinationColorSpace < 1 || in.destinationColorSpace > lastSpace)
        return "";
    std::string out;
    if (in.destination == 6)
        out = (in.monochrome ? bwOut : yccOut)[in.destinationColorSpace];
    else
        out = rgbOut[in.destinationColorSpace];

    // Outputs get the policies without histogram and without checking, whatever the request says.
    // The flags are tested for zero or not, so 2 and 5 lead to the same class.
    const std::string hist = cache && in.histogram ? "HfPixelHistogram" : "HfPixelNoHistogram";
    const std::string tone = in.straight ? "HfPixelToneCurveIsStraight" : "HfPixelToneCurve";
    const std::string oob = cache && in.oobFlags != 0 ? "HfPixelOobChecker" : "HfPixelOobCheckerNoCheck";
    // The result is compared as a whole string with the demangler's text, so the space between
    // closing brackets and the order of the policies are part of what must match.
    return "HfConverterPixmap<HfPixmapOstrel, " + destination + ", HfPixelConverter<" + work + ", " + out + "<" +
           pixel + " >, " + hist + ", " + tone + ", " + oob + "<" + pixel + " >, HfInternalOutputNoValue> >";
}

// Name of the class that only counts the selected-area histogram and writes no pixels. Just the
// working space varies. Although the destination is a cache, space 3 uses the D50 policy that
// ExpectedClass reserves for outputs.
std::string ExpectedLocalHistoCalc(int workingColorSpace)
{
    static const char* const work[] = {nullptr, "HfWide65RGBtosRGB_fixed", "HfWide65RGBtoAdobeRGB_fixed",
                                       "HfWide65RGBtoWide50RGB_fixed"};
    if (workingColorSpace < 1 || workingColorSpace > 3)
        return "";
    return std::string("HfConverterPixmap<HfPixmapOstrel, HfPixmapCache, HfPixelConverter<") + work[workingColorSpace] +
           ", HfNoOutput<XpPixelRGBA<unsigned char> >, HfPixelSelectedAreaHistogram, HfPixelToneCurve, "
           "HfPixelOobCheckerNoCheck<XpPixelRGBA<unsigned char> >, HfInternalOutputNoValue> >";
}

// Gives the dynamic type's name, not HfConverter, because typeid of a dereferenced polymorphic
// object looks at the real object. A null converter gives the empty string, which equals what the
// Expected functions return for a refusal, so callers need no separate null check.
std::string ClassName(const HfConverter* converter)
{
    // typeid on a dereferenced null pointer throws std::bad_typeid, so null has to be caught
    // first.
    if (converter == nullptr)
        return "";
    int status = 0;
    // The demangler allocates the text with malloc and hands over ownership, hence std::free as
    // the deleter instead of delete.
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(typeid(*converter).name(), nullptr, nullptr, &status), std::free);
    // The question mark equals no expected name, so a failed demangling shows up as a failed
    // comparison instead of passing for a refusal.
    return status == 0 ? std::string(name.get()) : std::string("?");
}

// A pixmap of any type number, for the factory only looks at type, colour space and turn.
class TypedPixmap : public HfPixmap
{
public:
    // The casts let numbers without a named enumerator through, which the refusal cases rely on.
    TypedPixmap(int type, int colorSpace, int direction) : m_type(static_cast<hfPixmapType>(type))
    {
        SetColorSpace(static_cast<hfColorSpace>(colorSpace));
        SetRotateDirection(static_cast<hfRotateDirection>(direction));
    }
    hfPixmapType GetPixmapType() const override { return m_type; }
    XpSharedPtr<HfPixmap> Clone() const override { return XpSharedPtr<HfPixmap>(); }
    // Reports success without allocating anything; these pixmaps are handed to the factory and
    // never converted.
    long createPixmap() override { return 0; }

private:
    hfPixmapType m_type;
};

// The defaults suit a source pixmap, whose colour space and turn do not enter the expected class.
// Destinations pass their own colour space, and a turn where the test looks at it.
XpSharedPtr<HfPixmap> Pixmap(int type, int colorSpace = 1, int direction = 0)
{
    return XpSharedPtr<HfPixmap>(new TypedPixmap(type, colorSpace, direction));
}

XpSharedPtr<HfDocument> Document(hfDocumentType type, int workingColorSpace)
{
    XpSharedPtr<HfDocument> document(new HfDocument(type));
    document->GetImageInformation()->SetWorkingColorSpace(static_cast<hfColorSpace>(workingColorSpace));
    return document;
}

// Moves one curve off the diagonal, so the image no longer counts as straight. The ASSERT macros
// need a void function and leave this helper alone, not the calling test; the caller goes on after
// a failure here.
void BendToneCurve(HfDocument& document, hfImageType image, int curve)
{
    XpToneCurve* tone =
        document.GetImage(image)->GetDevelopmentParameters().GetToneCurve(static_cast<xpToneCurveType>(curve));
    ASSERT_NE(tone, nullptr);
    // Input 0.5 now maps to 0.6. A point on the diagonal, such as (0.5, 0.5), would not bend the
    // curve.
    tone->AddControlPoint(XpPointTemplate<double>(0.5, 0.6));
    ASSERT_FALSE(tone->IsStraight());
}

// Engine output of `width` x `height` whose samples run over the range the converters clamp, with
// values below black and above white.
XpSharedPtr<HfPixmap> EngineOutput(long width, long height)
{
    XpSharedPtr<HfPixmap> pixmap(new HfPixmapOstrel);
    // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(pixmap->Create(width, height), 0);
    tavu_ostrel_utility::OWPixmap* planes = static_cast<HfPixmapOstrel*>(pixmap.get())->GetPixmap();
    // The extremes of int16_t, the steps around 0, and both sides of the 16383 to 16384 boundary,
    // with ordinary values in between.
    const int16_t samples[] = {-32768, -1, 0, 900, 4100, 9000, 16383, 16384, 20000, 32767};
    int i = 0;
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x, ++i)
        {
            // The three planes walk the same ten samples in different orders, so pixels are not
            // all grey. The factors 3 and 7 share no divisor with 10, so ten pixels in a row visit
            // each sample once per plane. Pixel i = 1 gets samples[1] = -1, samples[4] = 4100 and
            // samples[1] = -1.
            planes->GetPlane0()->GetLine(y)[x] = samples[i % 10];
            planes->GetPlane1()->GetLine(y)[x] = samples[(i * 3 + 1) % 10];
            planes->GetPlane2()->GetLine(y)[x] = samples[(i * 7 + 4) % 10];
        }
    return pixmap;
}

XpSharedPtr<HfPixmap> Destination(hfConverterDestination destination, long width, long height)
{
    XpSharedPtr<HfPixmap> pixmap;
    switch (destination)
    {
    case hfConverterDestination::HfPixmapCache:
        pixmap = XpSharedPtr<HfPixmap>(new HfPixmapCache(hfPixmapTypeCache7));
        break;
    case hfConverterDestination::HfPixmapRGB_8:
        pixmap = XpSharedPtr<HfPixmap>(new HfPixmapRGB_8);
        break;
    case hfConverterDestination::HfPixmapRGB_16:
        pixmap = XpSharedPtr<HfPixmap>(new HfPixmapRGB_16);
        break;
    case hfConverterDestination::HfPixmapYCbCr444_8:
        pixmap = XpSharedPtr<HfPixmap>(new HfPixmapYCbCr444_8);
        break;
    }
    EXPECT_EQ(pixmap->Create(width, height), 0);
    // A known fill makes bytes that a conversion leaves alone equal between two runs, so whole
    // buffers can be compared. It also shows up a pixel that one class writes and another skips.
    std::memset(pixmap->GetBuffer(), 0x5A, size_t(pixmap->GetBufferBytes()));
    return pixmap;
}

// Copies the whole buffer, including any bytes the conversion did not write; that works because
// Destination fills it beforehand.
std::string Bytes(const HfPixmap& pixmap)
{
    return std::string(static_cast<const char*>(pixmap.GetBuffer()), size_t(pixmap.GetBufferBytes()));
}

// Flattens the image's histograms into one list, so that two conversions compare with a single
// equality. Whole-image and selected-area counts alternate, which gives 512 entries for each
// histogram type.
std::vector<unsigned long> Histograms(HfImage& image)
{
    std::vector<unsigned long> counts;
    for (int type = 0; type < xpHistogramTypeCount; ++type)
        for (unsigned long c = 0; c < 256; ++c)
        {
            counts.push_back(image.GetHistogram(static_cast<xpHistogramType>(type)).GetFrequency(c, c + 1));
            // Read even for classes that should not count this histogram, so a count landing in
            // the wrong one is noticed.
            counts.push_back(image.GetSelectedAreaHistogram(static_cast<xpHistogramType>(type)).GetFrequency(c, c + 1));
        }
    return counts;
}

// One conversion of the whole 5 x 3 engine output, turned a quarter left, through `instance`, for the
// dual-preview image whose luminance curve differs from the main image's.
struct Converted
{
    std::string pixels;
    std::vector<unsigned long> histograms;
};

// Builds a fresh document and fresh pixmaps on each call, so no counts or pixels carry over from
// an earlier conversion. Inputs are the same for each instance apart from the destination's class,
// which two rows compared with each other share.
Converted ConvertQuarterTurned(const HfConverterInstance& instance)
{
    // Working space 1 is kept whatever work policy the instance has, so a difference in the result
    // comes from the class and not from the document.
    XpSharedPtr<HfDocument> document = Document(hfDocumentTypeRaw, 1);
    BendToneCurve(*document, hfImageTypeDualPreview, 3);
    XpSharedPtr<HfPixmap> source = EngineOutput(5, 3);
    // A quarter turn swaps the sides: 5 x 3 at the source needs 3 x 5 here, and the destination
    // tile below uses the same rectangle.
    XpSharedPtr<HfPixmap> destination = Destination(instance.key.destination, 3, 5);
    XpSharedPtr<HfTile> sourceTile(new HfTile(source, XpRectTemplate<long>(0, 0, 5, 3)));
    XpSharedPtr<HfTile> destinationTile(new HfTile(destination, XpRectTemplate<long>(0, 0, 3, 5)));
    // The instance returns a raw pointer that the caller owns.
    std::unique_ptr<HfConverter> converter(instance.make(hfRotateQuarterLeft, 0));
    // Has to precede Convert and names the dual-preview image, whose curve 3 was bent above. The
    // histograms are read back from that same image.
    converter->Initialize(document, hfImageTypeDualPreview, nullptr);
    EXPECT_EQ(converter->Convert(document, sourceTile, destinationTile), 0);
    return {Bytes(*destination), Histograms(*document->GetImage(hfImageTypeDualPreview))};
}

} // namespace

// Every combination of the inputs, including type numbers no pixmap has, against the tables; every
// class the choice names is made by the generated table and has the expected type, and every row of
// the table is reached.
TEST(ConverterFactoryTest, ChoiceReproducesTheConverterTablesCellByCell)
{
    // Pointers into the instance table identify its rows, so the size of this set can be compared
    // with the row count at the end.
    std::set<const HfConverterInstance*> reached;
    std::set<std::string> classes;
    // The ranges run past the valid values on both sides, for example 0, 4 and 5 for the working
    // space, so refusals are tested as thoroughly as choices. That makes 12 x 12 x 6 x 6 x 16 x 3
    // = 248832 cells.
    for (int source = 0; source <= 11; ++source)
        for (int destination = 0; destination <= 11; ++destination)
            for (int working = 0; working <= 5; ++working)
                for (int space = 0; space <= 5; ++space)
                    for (int bits = 0; bits < 16; ++bits)
                        for (unsigned long flags : {0ul, 2ul, 5ul})
                        {
                            const Inputs in{source, destination, working, space, (bits & 1) != 0, flags,
                                            (bits & 2) != 0, (bits & 4) != 0};
                            // The same values in the order of the request's members; it is filled
                            // by position, so the order must follow that type's declaration.
                            const HfConverterRequest request{
                                static_cast<hfPixmapType>(source),    static_cast<hfPixmapType>(destination),
                                static_cast<hfColorSpace>(working),  static_cast<hfColorSpace>(space),
                                in.histogram,                         flags,
                                in.straight,                          in.monochrome};
                            const std::string expected = ExpectedClass(in);
                            const std::optional<HfConverterKey> key = HfConverterFactory::ChooseConverter(request);
                            // Without this trace a failure deep in seven nested values would not
                            // tell which cell it came from.
                            SCOPED_TRACE(testing::Message() << source << "->" << destination << " working " << working
                                                            << " space " << space << " bits " << bits << " flags "
                                                            << flags);
                            // The factory must refuse exactly the cells for which the hand-written
                            // rules find no class, no more and no fewer.
                            ASSERT_EQ(key.has_value(), !expected.empty());
                            if (!key)
                                continue;
                            const HfConverterInstance* instance = HfConverterFactory::FindInstance(*key);
                            ASSERT_NE(instance, nullptr);
                            // Many cells share a row, since cache types 7 to 10 and flags 2 and 5
                            // give one class, so the object is made and named when its row is
                            // first met.
                            if (reached.insert(instance).second)
                            {
                                std::unique_ptr<HfConverter> made(instance->make(hfRotateNone, flags));
                                ASSERT_EQ(ClassName(made.get()), expected);
                                classes.insert(expected);
                            }
                        }

    // The histogram-only classes are chosen by a separate function, so the loops above do not
    // reach their rows. They have to be added before the totals are checked.
    for (int working = 0; working <= 5; ++working)
    {
        const std::string expected = ExpectedLocalHistoCalc(working);
        const std::optional<HfConverterKey> key =
            HfConverterFactory::ChooseLocalHistoCalc(static_cast<hfColorSpace>(working));
        ASSERT_EQ(key.has_value(), !expected.empty()) << working;
        if (!key)
            continue;
        const HfConverterInstance* instance = HfConverterFactory::FindInstance(*key);
        ASSERT_NE(instance, nullptr);
        reached.insert(instance);
        std::unique_ptr<HfConverter> made(instance->make(hfRotateNone, 0));
        EXPECT_EQ(ClassName(made.get()), expected);
        classes.insert(expected);
    }

    size_t count = 0;
    HfConverterFactory::Instances(&count);
    // Display caches give 3 working spaces x 4 output spaces x 2 histogram x 2 tone x 2 checking =
    // 96. The two RGB outputs give 2 x 3 x 3 x 2 = 36, YCbCr gives 3 x (3 YCC + 3 BW) x 2 tone =
    // 36, and 3 classes only count.
    EXPECT_EQ(classes.size(), 96u + 36u + 36u + 3u);
    // Fails when the table holds a row that no request can choose, for instance after a rule is
    // narrowed without removing its rows.
    EXPECT_EQ(reached.size(), count);
}

TEST(ConverterFactoryTest, MonochromeOnlyForMonochromeOrAsShotMonochrome)
{
    struct Case
    {
        hfColorMode selected;
        hfColorMode asShot;
        bool monochrome;
    };
    // The recorded mode counts only while the user's choice is "as shot"; any explicit choice
    // overrides it. Sepia is not monochrome, and "as shot" on both sides falls back to colour.
    const Case cases[] = {
        {xpColorModeMonochrome, xpColorModeStandard, true},
        {xpColorModeAsShot, xpColorModeMonochrome, true},
        {xpColorModeAsShot, xpColorModeSepia, false},
        {xpColorModeSepia, xpColorModeMonochrome, false},
        {xpColorModeStandard, xpColorModeMonochrome, false},
        {xpColorModeAsShot, xpColorModeAsShot, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HfConverterFactory::IsMonochrome(c.selected, c.asShot), c.monochrome)
            << c.selected << " as shot " << c.asShot;
}

// What CreateConverter reads of the document and the pixmaps.
TEST(ConverterFactoryTest, CreateConverterReadsTheDocumentAndThePixmaps)
{
    struct Case
    {
        const char* what;
        hfDocumentType documentType;
        int working;
        int source;
        int destination;
        int destinationSpace;
        bool histogram;
        // Passed to CreateConverter. Both 0xFFFFFFFF and ~0ul ask for the view's flags instead;
        // they are different numbers where unsigned long has 64 bits, so each has its own case.
        unsigned long flags;
        // Stored in the document's view settings. It counts when the argument asks for it: with 0
        // passed and 7 stored, the result is 0 and nothing is checked.
        unsigned long viewFlags;
        int bentCurve; // -1: all straight
        // The image to convert. The bent curve is put on this image, while the colour mode is set
        // on the main one.
        hfImageType image;
        int colorMode; // user-selected mode of the main image
        // What the factory should have worked out from the document and pixmaps, with flags
        // already resolved. It goes through ExpectedClass, so a combination without a class stands
        // for an expected null.
        Inputs expected;
    };
    const Case cases[] = {
        {"view flags stand in for 0xFFFFFFFF", hfDocumentTypeJPEG, 1, 5, 7, 1, false, 0xFFFFFFFF, 0, -1,
         hfImageTypeMain, 0, {5, 7, 1, 1, false, 0, true, false}},
        {"view flags stand in for -1", hfDocumentTypeJPEG, 1, 5, 7, 1, false, ~0ul, 5, -1, hfImageTypeMain, 0,
         {5, 7, 1, 1, false, 5, true, false}},
        {"0 is used even when the view marks", hfDocumentTypeJPEG, 1, 5, 7, 1, false, 0, 7, -1, hfImageTypeMain, 0,
         {5, 7, 1, 1, false, 0, true, false}},
        {"one bent curve of four", hfDocumentTypeJPEG, 2, 5, 8, 2, true, 4, 0, 2, hfImageTypeMain, 0,
         {5, 8, 2, 2, true, 4, false, false}},
        {"the curves of the image converted", hfDocumentTypeJPEG, 2, 5, 8, 2, true, 4, 0, 3,
         hfImageTypeDualPreview, 0, {5, 8, 2, 2, true, 4, false, false}},
        {"wide gamut: D65 for a display cache", hfDocumentTypeJPEG, 3, 5, 10, 4, false, 0, 0, -1, hfImageTypeMain, 0,
         {5, 10, 3, 4, false, 0, true, false}},
        {"wide gamut: D50 for an output", hfDocumentTypeJPEG, 3, 5, 2, 3, true, 0xFFFFFFFF, 7, 0, hfImageTypeMain,
         0, {5, 2, 3, 3, false, 7, false, false}},
        {"space 4 refused for 8-bit RGB", hfDocumentTypeJPEG, 1, 5, 1, 4, false, 0, 0, -1, hfImageTypeMain, 0,
         {5, 1, 1, 4, false, 0, true, false}},
        {"space 4 refused for YCbCr", hfDocumentTypeRaw, 1, 5, 6, 4, false, 0, 0, -1, hfImageTypeMain, 0,
         {5, 6, 1, 4, false, 0, true, false}},
        {"raw, monochrome selected", hfDocumentTypeRaw, 2, 5, 6, 2, false, 0, 0, -1, hfImageTypeMain,
         xpColorModeMonochrome, {5, 6, 2, 2, false, 0, true, true}},
        {"raw, sepia is colour", hfDocumentTypeRaw, 2, 5, 6, 2, false, 0, 0, -1, hfImageTypeMain, xpColorModeSepia,
         {5, 6, 2, 2, false, 0, true, false}},
        {"monochrome of the main image for the second", hfDocumentTypeRaw, 1, 5, 6, 3, false, 0, 0, -1,
         hfImageTypeDualPreview, xpColorModeMonochrome, {5, 6, 1, 3, false, 0, true, true}},
        {"no raw context: colour", hfDocumentTypeTIFF, 1, 5, 6, 1, false, 0, 0, -1, hfImageTypeMain,
         xpColorModeMonochrome, {5, 6, 1, 1, false, 0, true, false}},
        {"raw file pixmap to a display cache", hfDocumentTypeRaw, 1, 4, 7, 1, false, 0, 0, -1, hfImageTypeMain, 0,
         {4, 7, 1, 1, false, 0, true, false}},
        {"engine output to engine output", hfDocumentTypeRaw, 1, 5, 5, 1, false, 0, 0, -1, hfImageTypeMain, 0,
         {5, 5, 1, 1, false, 0, true, false}},
        {"working colour space 4", hfDocumentTypeJPEG, 4, 5, 7, 1, false, 0, 0, -1, hfImageTypeMain, 0,
         {5, 7, 4, 1, false, 0, true, false}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        XpSharedPtr<HfDocument> document = Document(c.documentType, c.working);
        document->GetViewSettings()->SetOobCheckFlags(c.viewFlags);
        if (c.bentCurve >= 0)
            BendToneCurve(*document, c.image, c.bentCurve);
        // Set on the main image even when another is converted; the dual-preview case expects
        // monochrome from exactly this.
        document->GetImage(hfImageTypeMain)->GetDevelopmentParameters().GetCurrentAdjuster()->userSelectColorMode =
            static_cast<tavu_morvane::color_mode>(c.colorMode);
        XpSharedPtr<HfConverter> converter = HfConverterFactory::CreateConverter(
            document, c.image, Pixmap(c.source), Pixmap(c.destination, c.destinationSpace), c.histogram, c.flags,
            false);
        // Refusals need no branch: for source 4, for instance, a null converter and a missing
        // class both give the empty string.
        EXPECT_EQ(ClassName(converter.get()), ExpectedClass(c.expected));
    }
}

// The colour mode the camera recorded comes from the raw file itself.
TEST(ConverterFactoryTest, YCbCrOutputOfAMonochromeCameraFileIsBlackAndWhite)
{
    struct Case
    {
        // Both the name of the mode added to the file and the name recorded as the one used.
        const char* asShot;
        tavu_morvane::color_mode selected;
        bool monochrome;
    };
    // The last two cases share one file content and differ in the user's choice: "as shot" follows
    // the recorded BW, while an explicit Standard ignores it.
    const Case cases[] = {
        {"Standard", tavu_morvane::ColorModeAsShot, false},
        {"Sepia", tavu_morvane::ColorModeAsShot, false},
        {"BW", tavu_morvane::ColorModeAsShot, true},
        {"BW", tavu_morvane::ColorModeStandard, false},
    };
    xptest::TempFolder folder;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.asShot << " selected " << c.selected);
        rawfixture::ZrwFile file = rawfixture::Model257Zrw(256, 192);
        rawfixture::ZrwMode mode;
        mode.name = c.asShot;
        file.modes.push_back(mode);
        file.asShotName = c.asShot;
        const std::string path = folder.Path(std::string(c.asShot) + ".ZRW");
        // A complete raw file is written to disk because the recorded mode is read through the
        // document's own context, not set by hand.
        const rawfixture::Bytes bytes = rawfixture::AddCameraExtras(
            rawfixture::MakeZrwFile(file), rawfixture::SolidJpeg(640, 428, {100, 100, 100}), "2025:01:02 03:04:05");
        ASSERT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));

        XpSharedPtr<HfDocument> document = Document(hfDocumentTypeRaw, 2);
        document->SetNamePathOrgpath(path.c_str());
        // The file must be open before the converter is made, as the recorded mode is taken from
        // it.
        ASSERT_EQ(document->GetKXF()->Open(path.c_str(), false), tavu_morvane::ErrorNone) << document->GetKXF()->FileOpErr();
        document->GetImage(hfImageTypeMain)->GetDevelopmentParameters().GetCurrentAdjuster()->userSelectColorMode =
            c.selected;
        XpSharedPtr<HfConverter> converter = HfConverterFactory::CreateConverter(
            document, hfImageTypeMain, Pixmap(5), Pixmap(6, 2), false, 0, false);
        // Working and output space stay 2 and the curves straight, so the two possible results
        // differ in one policy: HfWide65RGBtoAdobeBW or HfWide65RGBtoAdobeYCC.
        EXPECT_EQ(ClassName(converter.get()), ExpectedClass({5, 6, 2, 2, false, 0, true, c.monochrome}));
    }
}

// The converter's tabs reach the camera's recorded mode through their summary; only a raw tab can be
// black and white, and a raw tab without an open context is so only when monochrome is chosen.
TEST(ConverterFactoryTest, TheConvertersYCbCrOutputIsBlackAndWhiteThroughTheTabsSummary)
{
    // Puts the program kind back in a destructor, so it also happens when an ASSERT leaves the
    // test early. Otherwise later tests in the same process would run as the converter.
    struct KindReset
    {
        ~KindReset() { HfSetProgramKind(HfProgramKind::Browser); }
    } reset;
    HfSetProgramKind(HfProgramKind::Converter);
    struct Case
    {
        hfDocumentType type;
        const char* asShot; // null: no context
        tavu_morvane::color_mode selected;
        bool monochrome;
    };
    // A raw tab with a context follows the recorded mode under "as shot"; without one, "as shot"
    // means colour and an explicit monochrome still counts. JPEG and TIFF tabs stay in colour even
    // with monochrome chosen.
    const Case cases[] = {
        {hfDocumentTypeRaw, "BW", tavu_morvane::ColorModeAsShot, true},
        {hfDocumentTypeRaw, "Standard", tavu_morvane::ColorModeMonochrome, true},
        {hfDocumentTypeRaw, "Standard", tavu_morvane::ColorModeAsShot, false},
        {hfDocumentTypeRaw, "BW", tavu_morvane::ColorModeStandard, false},
        {hfDocumentTypeRaw, "Sepia", tavu_morvane::ColorModeSepia, false},
        {hfDocumentTypeRaw, nullptr, tavu_morvane::ColorModeMonochrome, true},
        {hfDocumentTypeRaw, nullptr, tavu_morvane::ColorModeAsShot, false},
        {hfDocumentTypeJPEG, nullptr, tavu_morvane::ColorModeMonochrome, false},
        {hfDocumentTypeTIFF, nullptr, tavu_morvane::ColorModeMonochrome, false},
    };
    xptest::TempFolder folder;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.type << " " << (c.asShot ? c.asShot : "-") << " selected " << c.selected);
        XpSharedPtr<HfDocSummary> summary(new HfDocSummary(c.type));
        // With no name the summary keeps an empty context, which is the state the cases without
        // one need.
        if (c.asShot != nullptr)
        {
            rawfixture::ZrwFile file = rawfixture::Model257Zrw(256, 192);
            rawfixture::ZrwMode mode;
            mode.name = c.asShot;
            file.modes.push_back(mode);
            file.asShotName = c.asShot;
            const std::string path = folder.Path(std::string(c.asShot) + ".ZRW");
            const rawfixture::Bytes bytes = rawfixture::AddCameraExtras(
                rawfixture::MakeZrwFile(file), rawfixture::SolidJpeg(640, 428, {100, 100, 100}), "2025:01:02 03:04:05");
            ASSERT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
            // The context belongs to the summary and is opened before a document is built on it,
            // so the document can find the recorded mode through the summary.
            summary->m_kxf = std::make_unique<tavu_ostrel_utility::KXF>(false);
            ASSERT_EQ(summary->m_kxf->Open(path.c_str(), false), tavu_morvane::ErrorNone);
        }
        XpSharedPtr<HfDocument> document(new HfDocument(summary));
        document->GetImageInformation()->SetWorkingColorSpace(static_cast<hfColorSpace>(2));
        // A converter tab never makes a context of its own.
        EXPECT_EQ(document->GetKXF() != nullptr, c.asShot != nullptr);
        document->GetImage(hfImageTypeMain)->GetDevelopmentParameters().GetCurrentAdjuster()->userSelectColorMode =
            c.selected;
        XpSharedPtr<HfConverter> converter = HfConverterFactory::CreateConverter(
            document, hfImageTypeMain, Pixmap(5), Pixmap(6, 2), false, 0, false);
        EXPECT_EQ(ClassName(converter.get()), ExpectedClass({5, 6, 2, 2, false, 0, true, c.monochrome}));
    }
}

TEST(ConverterFactoryTest, LocalHistoCalcLooksOnlyAtTheSourceAndTheWorkingSpace)
{
    for (int working = 0; working <= 5; ++working)
    {
        XpSharedPtr<HfDocument> document = Document(hfDocumentTypeRaw, working);
        // Straight curves still get the tone tables; the destination may be anything or nothing.
        EXPECT_EQ(ClassName(HfConverterFactory::CreateLocalHistoCalc(document, Pixmap(5), XpSharedPtr<HfPixmap>()).get()),
                  ExpectedLocalHistoCalc(working))
            << working;
        // A valid destination is passed here and in the next checks, so the refusal can come from
        // the source or the document alone.
        EXPECT_FALSE(HfConverterFactory::CreateLocalHistoCalc(document, Pixmap(4), Pixmap(7)));
        EXPECT_FALSE(HfConverterFactory::CreateLocalHistoCalc(document, XpSharedPtr<HfPixmap>(), Pixmap(7)));
    }
    EXPECT_FALSE(HfConverterFactory::CreateLocalHistoCalc(XpSharedPtr<HfDocument>(), Pixmap(5), Pixmap(7)));
}

// Classes whose gamut policy checks nothing run the traversal of the class with the canonical
// working space: each must still write, count and turn exactly like that class, for its own image.
TEST(ConverterFactoryTest, ClassesSharingATraversalConvertLikeTheirCanonicalClass)
{
    tavu_morvane::ColorSpace::PrepareGammas();
    size_t count = 0;
    const HfConverterInstance* instances = HfConverterFactory::Instances(&count);
    int shared = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const HfConverterInstance& row = instances[i];
        // Rows that check flags are left out, as are the canonical rows themselves, which would be
        // compared with their own result.
        if (row.key.oob != hfOobPolicy::HfPixelOobCheckerNoCheck || row.key.work == hfWorkPolicy::HfWide65RGBtosRGB_fixed)
            continue;
        HfConverterKey canonicalKey = row.key;
        // Just the working space is replaced; destination, output space, histogram and tone stay,
        // so both conversions should give identical pixels and counts.
        canonicalKey.work = hfWorkPolicy::HfWide65RGBtosRGB_fixed;
        const HfConverterInstance* canonical = HfConverterFactory::FindInstance(canonicalKey);
        ASSERT_NE(canonical, nullptr) << "row " << i;
        const Converted expected = ConvertQuarterTurned(*canonical);
        const Converted actual = ConvertQuarterTurned(row);
        EXPECT_EQ(actual.pixels, expected.pixels) << "row " << i;
        EXPECT_EQ(actual.histograms, expected.histograms) << "row " << i;
        ++shared;
    }
    // Two of three working spaces are not canonical: 48 unchecked cache rows give 32, 36 RGB rows
    // give 24, 36 YCbCr rows give 24 and the 3 counting rows give 2, in total 82. The number also
    // guards against a filter that skips everything.
    EXPECT_EQ(shared, 82);
}

TEST(ConverterFactoryTest, SharedTraversalReportsAPixmapGone)
{
    // An unchecked class whose working space is not the canonical one, so it is among the rows
    // compared in the previous test.
    HfConverterKey key{hfConverterDestination::HfPixmapYCbCr444_8, hfWorkPolicy::HfWide65RGBtoAdobeRGB_fixed,
                       hfOutPolicy::HfWide65RGBtoAdobeYCC,           hfHistPolicy::HfPixelNoHistogram,
                       hfTonePolicy::HfPixelToneCurve,               hfOobPolicy::HfPixelOobCheckerNoCheck};
    const HfConverterInstance* instance = HfConverterFactory::FindInstance(key);
    ASSERT_NE(instance, nullptr);
    XpSharedPtr<HfDocument> document = Document(hfDocumentTypeRaw, 2);
    XpSharedPtr<HfPixmap> source = EngineOutput(4, 2);
    XpSharedPtr<HfTile> sourceTile(new HfTile(source, XpRectTemplate<long>(0, 0, 4, 2)));
    XpSharedPtr<HfTile> destinationTile;
    {
        // The test's one owning pointer ends with this block, so the tile outlives its pixmap. The
        // source is kept alive, which leaves the destination as the sole cause of the error.
        XpSharedPtr<HfPixmap> gone = Destination(key.destination, 4, 2);
        destinationTile = XpSharedPtr<HfTile>(new HfTile(gone, XpRectTemplate<long>(0, 0, 4, 2)));
    }
    std::unique_ptr<HfConverter> converter(instance->make(hfRotateNone, 0));
    // Convert has to return an error code here; a successful conversion returns 0.
    EXPECT_EQ(converter->Convert(document, sourceTile, destinationTile), 0x8402);
}

// The converter CreateConverter returns keeps the turn, the flags and the image it was made for.
TEST(ConverterFactoryTest, CreateConverterConstructsAndInitialises)
{
    // The full types are spelled out because the getters for image, turn and flags are reached
    // through a cast to the concrete class. Marked matches working space 1 to output space 2 with
    // flags set, Output matches space 3 to space 3 in 16 bits.
    typedef HfConverterPixmap<HfPixmapOstrel, HfPixmapCache,
                              HfPixelConverter<HfWide65RGBtosRGB_fixed, HfWide65RGBtoAdobeRGB<XpPixelRGBA<unsigned char>>,
                                               HfPixelNoHistogram, HfPixelToneCurveIsStraight,
                                               HfPixelOobChecker<XpPixelRGBA<unsigned char>>, HfInternalOutputNoValue>>
        Marked;
    typedef HfConverterPixmap<HfPixmapOstrel, HfPixmapRGB_16,
                              HfPixelConverter<HfWide65RGBtoWide50RGB_fixed, HfWide65RGBtoWide50RGB<XpPixelRGB<unsigned short>>,
                                               HfPixelNoHistogram, HfPixelToneCurveIsStraight,
                                               HfPixelOobCheckerNoCheck<XpPixelRGB<unsigned short>>, HfInternalOutputNoValue>>
        Output;
    struct Case
    {
        int working;
        int destination;
        int space;
        unsigned long flags;
        // When true the converter must not turn, even though the destination pixmap carries a
        // turn.
        bool noRotation;
        hfImageType image;
        hfRotateDirection direction;
        // The flags the converter should report: 0xFFFFFFFF becomes the view's 6, while 5 and 3
        // are kept as passed. Output classes keep them too, although their policy checks nothing.
        unsigned long keptFlags;
    };
    const Case cases[] = {
        {1, 7, 2, 5, false, hfImageTypeDualPreview, hfRotateQuarterRight, 5},
        {1, 9, 2, 0xFFFFFFFF, true, hfImageTypeMain, hfRotateNone, 6},
        {3, 2, 3, 0xFFFFFFFF, false, hfImageTypeDualPreview, hfRotateQuarterRight, 6},
        {3, 2, 3, 3, true, hfImageTypeMain, hfRotateNone, 3},
    };
    for (const Case& c : cases)
    {
        XpSharedPtr<HfDocument> document = Document(hfDocumentTypeJPEG, c.working);
        document->GetViewSettings()->SetOobCheckFlags(6);
        // The turn, direction 3, is set on the destination; the source has direction 0. The
        // expected quarter right therefore shows which pixmap it is read from.
        XpSharedPtr<HfConverter> converter =
            HfConverterFactory::CreateConverter(document, c.image, Pixmap(5), Pixmap(c.destination, c.space, 3),
                                                false, c.flags, c.noRotation);
        ASSERT_TRUE(converter) << c.destination;
        // Both successful casts below assign all three, and FAIL returns from the test, so none is
        // read unset.
        hfImageType image;
        hfRotateDirection direction;
        unsigned long flags;
        if (const auto* marked = dynamic_cast<const Marked*>(converter.get()))
            image = marked->GetImageType(), direction = marked->GetRotateDirection(), flags = marked->GetOobFlags();
        else if (const auto* output = dynamic_cast<const Output*>(converter.get()))
            image = output->GetImageType(), direction = output->GetRotateDirection(), flags = output->GetOobFlags();
        else
            FAIL() << ClassName(converter.get());
        EXPECT_EQ(image, c.image);
        EXPECT_EQ(direction, c.direction);
        EXPECT_EQ(flags, c.keptFlags);
    }
}

namespace
{

// Runs the generator as the test's own process would; its exit status.
int Generate(const std::string& table, const std::filesystem::path& output)
{
    const std::string command = std::string("\"") + HF_CMAKE_COMMAND + "\" -DTABLE=\"" + table + "\" -DOUTPUT_DIR=\"" +
                                output.string() + "\" -P \"" + HF_CONVERTER_GENERATOR + "\" >/dev/null 2>&1";
    return std::system(command.c_str());
}

// The process id keeps test processes running at the same time from using each other's files.
// Nothing is created here.
std::filesystem::path TemporaryPath(const std::string& name)
{
    return std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
}

} // namespace

// The files the build compiled are those the table gives now.
TEST(ConverterFactoryTest, GeneratedFilesEqualAFreshGeneration)
{
    namespace fs = std::filesystem;
    const fs::path fresh = TemporaryPath("converter-instances");
    // Process ids are reused, so files left by an earlier run could otherwise be counted as
    // freshly generated.
    fs::remove_all(fresh);
    ASSERT_EQ(Generate(HF_CONVERTER_TABLE, fresh), 0);

    auto read = [](const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(fresh))
        names.insert(entry.path().filename().string());
    // Also catches a generator that exits with success but writes nothing, for which the loop
    // below would compare nothing.
    EXPECT_EQ(names.size(), 7u);
    for (const std::string& name : names)
    {
        const fs::path used = fs::path(HF_CONVERTER_GENERATED_DIR) / name;
        // A file that cannot be opened reads as empty, so existence is checked first to give a
        // clear failure.
        ASSERT_TRUE(fs::exists(used)) << name;
        // Compared inside EXPECT_TRUE so that a difference prints the file name and not the full
        // text of both files.
        EXPECT_TRUE(read(used) == read(fresh / name)) << name << " differs from a fresh generation";
    }
    fs::remove_all(fresh);
}

TEST(ConverterFactoryTest, GeneratorRefusesAMalformedTable)
{
    namespace fs = std::filesystem;
    // A well-formed row of nine tab-separated columns. Most cases below are made by changing this
    // one row, so each has a single defect.
    const std::string row = "8\tHfPixmapCache\tXpPixelRGBA<unsigned char>\tHfWide65RGBtosRGB_fixed\tHfWide65RGBtosRGB\t"
                            "HfPixelHistogram\tHfPixelToneCurve\tHfPixelOobChecker\tHfInternalOutputNoValue\n";
    const struct
    {
        const char* what;
        std::string table;
    } cases[] = {
        {"a column short", "8\tHfPixmapCache\tXpPixelRGBA<unsigned char>\tHfWide65RGBtosRGB_fixed\n"},
        {"a class twice", row + "# comment\n" + row},
        {"an unknown subsystem", "9" + row.substr(1)},
        {"a tile converter with a read-out", row.substr(0, row.rfind('\t') + 1) + "HfInternalOutputValue\n"},
    };
    const fs::path table = TemporaryPath("converter-table") += ".tsv";
    const fs::path output = TemporaryPath("converter-refused");
    for (const auto& c : cases)
    {
        // The temporary stream closes at the end of the statement, so the table is fully written
        // before the generator reads it. Opening it also empties the table of the previous case.
        std::ofstream(table, std::ios::binary) << c.table;
        fs::remove_all(output);
        EXPECT_NE(Generate(table.string(), output), 0) << c.what;
        // A refusal must leave no dispatch source behind, since a build could pick it up despite
        // the error.
        EXPECT_FALSE(fs::exists(output / "HfConverterDispatch.cpp")) << c.what;
    }
    // The unchanged row must be accepted; otherwise the refusals above could come from a generator
    // that cannot run at all.
    std::ofstream(table, std::ios::binary) << row;
    EXPECT_EQ(Generate(table.string(), output), 0);
    fs::remove_all(output);
    fs::remove(table);
}
