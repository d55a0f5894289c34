// The three palettes: the development parameters' rows and tone curves, the histogram's pop-up, buttons
// and pixmaps (a null one among them), the image information's rows while another thread replaces them,
// and the visibility flags each palette reads at its start and clears when the user closes it.

#include <QComboBox>
#include <QPushButton>

#include <functional>
#include <map>
#include <thread>

#include "DialogTestSupport.h"
#include "HfDevelopmentParameters.h"
#include "HfViewHistogram.h"
#include "HistogramController.h"
#include "ImageInformationController.h"
#include "PaletteTestSupport.h"
#include "ParametersViewController.h"
#include "XpPixmapDrawing.h"
#include "plat/Bitmap.h"

namespace
{

using Adjuster = tavu_morvane::Adjuster;

// A record whose adjuster is gone, as a set that never had user settings.
class WithoutAdjuster : public HfDevelopmentParameters
{
public:
    // The pointer is nulled right after the delete, so that code which tests it finds no adjuster
    // instead of a dangling one.
    WithoutAdjuster()
    {
        delete m_adjuster;
        m_adjuster = nullptr;
    }
};

// Gives each test the string tables and a configuration of its own, whose palette flags the tests
// edit and read back through Settings().
class Palettes : public DialogTest
{
protected:
    WithStringTables strings;
    // Held by pointer because it can only be made in SetUp, later than the fixture's other
    // members.
    std::unique_ptr<WithPaletteFlags> flags;

    // After the test folder is set: the manager's configuration lives in it.
    void SetUp() override
    {
        DialogTest::SetUp();
        flags = std::make_unique<WithPaletteFlags>();
    }
    void TearDown() override
    {
        // Freed first, in the reverse order of SetUp, while the test folder that holds the
        // configuration is still set.
        flags.reset();
        DialogTest::TearDown();
    }
    // Usable only between SetUp and TearDown, as flags is null outside them.
    GfConfiguration& Settings() { return flags->Settings(); }
};

// --- development parameters

std::vector<std::string> Values(const ParametersViewController& palette)
{
    // Copies the value column, so the result stays as it was when the palette takes another
    // record. Index 0 is row 1.
    std::vector<std::string> values;
    for (const ParamsData& row : palette.rows())
    {
        values.push_back(row.value());
    }
    return values;
}

// One palette takes a series of records. Each case checks only the rows that its setting governs,
// among them the ones that must go blank.
TEST_F(Palettes, ParameterRowsFollowTheRecordsSettings)
{
    struct Case
    {
        const char* what;
        std::function<void(Adjuster&)> set;
        std::map<int, std::string> rows; // 1-based, as the palette numbers them
    };
    // The noise reduction numbers are shown on another scale than they are stored: 20, -40 and 0
    // appear as 60, 30 and 50, which is (value + 100) / 2. In the automatic and off cases the
    // first row names the mode and the rows under it are empty.
    const Case cases[] = {
        {"TRE auto", [](Adjuster& a) { a.userTREMode = 1; }, {{7, "Auto"}, {8, ""}, {9, ""}, {10, ""}}},
        {"TRE manual",
         [](Adjuster& a)
         {
             a.userTREMode = 2;
             a.userTREShadow = 30;
             a.userTREHilite = 40;
             a.userTREShadowDetail = 55;
         },
         {{7, "Manual"}, {8, "30"}, {9, "40"}, {10, "55"}}},
        {"NR off", [](Adjuster& a) { a.userEnableNR = 0; }, {{23, "Off"}, {24, ""}, {25, ""}, {26, ""}}},
        {"NR on",
         [](Adjuster& a)
         {
             a.userEnableNR = 1;
             a.userNRAmount = 20;
             a.userNRChroma = -40;
             a.userNREdge = 0;
         },
         {{23, ""}, {24, "60"}, {25, "30"}, {26, "50"}}},
        {"WB temperature",
         [](Adjuster& a)
         {
             a.userWhiteBalanceMode = tavu_morvane::WhiteBalanceColorTemp;
             a.userColorTemp = 5500;
         },
         {{2, "Color temperature 5500K"}}},
        {"exposure", [](Adjuster& a) { a.userExposure = 150; }, {{1, "+0.50EV"}}},
    };
    auto palette = ParametersViewController::init();
    ASSERT_TRUE(palette);
    EXPECT_FALSE(palette->window()->IsVisible());
    for (const Case& c : cases)
    {
        // A fresh record for each case keeps the settings of one from reaching the next, while the
        // shared palette has to replace all it showed before.
        HfDevelopmentParameters record;
        c.set(*record.GetCurrentAdjuster());
        palette->setDataSet(&record);
        ASSERT_EQ(palette->numberOfRowsInTableView(), ParametersViewController::kRowCount) << c.what;
        const std::vector<std::string> values = Values(*palette);
        for (const auto& [row, value] : c.rows)
        {
            EXPECT_EQ(values[static_cast<size_t>(row - 1)], value) << c.what << " row " << row;
        }
    }
    // The table counts rows from 0, the cases above from 1: index 7 is row 8, the first row under
    // the one that names the mode. Its title carries three leading spaces as an indent.
    EXPECT_EQ(palette->objectValueForTableColumn("Name", 7), "   Amount");
    EXPECT_EQ(palette->objectValueForTableColumn("Name", 13), "Peripheral illumination");
    EXPECT_EQ(palette->objectValueForTableColumn("Other", 0), std::nullopt);
    // Row 26 is the last, so index 26 is one past the end and gives no value, just as an unknown
    // column does.
    EXPECT_EQ(palette->objectValueForTableColumn("Value", 26), std::nullopt);
    EXPECT_EQ(palette->m_tableParameters->ColumnTitle("Value"), "Setting");
}

TEST_F(Palettes, ARecordWithoutUserSettingsShowsOnlyTheShadingValues)
{
    auto palette = ParametersViewController::init();
    ASSERT_TRUE(palette);
    // Shown first so that the palette has an exposure to forget: if rows of the earlier record
    // survived the change, the loop below would find them filled.
    HfDevelopmentParameters earlier;
    earlier.GetCurrentAdjuster()->userExposure = 300;
    earlier.SetShadingParam(40, 20, 10);
    palette->setDataSet(&earlier);
    WithoutAdjuster bare;
    bare.SetShadingParam(40, 20, 10);
    bare.SetName(XpStringT<char>("Bare"));
    palette->setDataSet(&bare);
    const std::vector<std::string> values = Values(*palette);
    for (size_t row = 0; row < values.size(); ++row)
    {
        // The shading values sit in rows 15 to 17, index 14 to 16. They come from the record
        // itself, so they show without an adjuster, and every other row must be empty.
        const bool shading = row >= 14 && row <= 16;
        EXPECT_EQ(values[row].empty(), !shading) << "row " << row + 1 << ": " << values[row];
    }
    EXPECT_EQ(values[14], "40");
    EXPECT_EQ(palette->m_textName->StringValue(), "Bare");
    // The name came with the record; a title set afterwards replaces it.
    palette->setTitle(XpStringT<char>("Shown.xml"));
    EXPECT_EQ(palette->m_textName->StringValue(), "Shown.xml");
}

// Two end points of equal height make a level line, so the row it is drawn in can be worked out: y
// = 0.4 in a height of 1000 lies 600 rows below the top.
void FlatCurve(HfDevelopmentParameters& record, xpToneCurveType type, double y)
{
    XpToneCurve curve;
    curve.SetControlPoint(0, {0.0, y});
    curve.SetControlPoint(1, {1.0, y});
    record.SetToneCurve(type, curve);
}

TEST_F(Palettes, RedCurveIsDrawnLastAndOpaqueOverTheTranslucentOthers)
{
    auto palette = ParametersViewController::init();
    ASSERT_TRUE(palette);
    HfDevelopmentParameters record;
    for (const xpToneCurveType type : {xpToneCurveY, xpToneCurveB, xpToneCurveG})
    {
        FlatCurve(record, type, 0.4);
    }
    // Drawn at 1000 pixels the line is 5 wide: rows 598 to 602 lie wholly inside it; column 300 and
    // rows 600 and 700 miss the ground's grid.
    auto draw = [&](double redY)
    {
        // Only the red curve moves between calls. At 0.3 it runs along row 700, clear of the
        // sampled pixel; at 0.4 it covers the other three in row 600.
        FlatCurve(record, xpToneCurveR, redY);
        palette->setDataSet(&record);
        auto target = plat::Bitmap::Create(1000, 1000, 4000, true);
        palette->m_viewToneCurve->drawRect(*target);
        return target->Image().pixelColor(300, 600);
    };
    const QColor translucent = draw(0.3);
    // White under black, blue and green, each at a quarter.
    EXPECT_NEAR(translucent.red(), 108, 2);
    EXPECT_NEAR(translucent.green(), 171, 2);
    EXPECT_NEAR(translucent.blue(), 155, 2);
    EXPECT_EQ(draw(0.4), QColor(255, 0, 0));
    // The red curve still stands at 0.4 from the last call, so row 700 now has no line and shows
    // the bare ground.
    auto ground = plat::Bitmap::Create(1000, 1000, 4000, true);
    palette->m_viewToneCurve->drawRect(*ground);
    EXPECT_EQ(ground->Image().pixelColor(300, 700), QColor(255, 255, 255));
}

// --- histogram

// A 64 x 64 display pixmap: the left half red, the right half white.
XpSharedPtr<XpPixmapBase> RedAndWhite()
{
    // The colours are chosen so that the channels differ: red is 255 in all 4096 pixels, while
    // green and blue are 0 in 2048 of them and 255 in the rest.
    XpSharedPtr<XpPixmapBase> pixmap(XpNewPixmap<XpPixmapCache>(64, 64));
    // The fill goes through a wrapper around the pixmap's own image handle, so the colours are in
    // the pixmap that is returned.
    const auto wrapped = XpWrapBitmapImage(static_cast<const XpBitmapImage*>(pixmap->GetPrivateHandle()));
    QImage& image = wrapped->Image();
    image.fill(QColor(255, 255, 255));
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 32; ++x)
            image.setPixelColor(x, y, QColor(255, 0, 0));
    return pixmap;
}

// The pointer does not own the pixmap, so the caller keeps the shared pointer while it is in use.
// The cast fits because RedAndWhite creates an XpPixmapCache.
const XpPixmapCache* AsCache(const XpSharedPtr<XpPixmapBase>& pixmap)
{
    return static_cast<const XpPixmapCache*>(pixmap.get());
}

// The two counts need not add up to the whole area, as black and grey pixels fall in neither. A
// blank histogram has white = 260 * 140 = 36400.
struct Picture
{
    long white = 0;
    long coloured = 0; // not grey
};

// Draws the view into a bitmap and not from the screen, so it also works while the palette is
// hidden.
Picture Look(HistogramController& palette)
{
    auto target = plat::Bitmap::Create(260, 140, 260 * 4, true);
    palette.m_viewHistogram->drawRect(*target);
    Picture picture;
    const QImage& image = target->Image();
    for (int y = 0; y < image.height(); ++y)
    {
        for (int x = 0; x < image.width(); ++x)
        {
            const QColor c = image.pixelColor(x, y);
            picture.white += c == QColor(255, 255, 255);
            picture.coloured += c.red() != c.green() || c.green() != c.blue();
        }
    }
    return picture;
}

void ChoosePopup(HistogramController& palette, int index)
{
    auto* popup = static_cast<QWidget*>(palette.m_window->NativeHandle())
                      ->findChild<QComboBox*>(QStringLiteral("m_popupColorType"));
    ASSERT_NE(popup, nullptr);
    // Qt sends activated only when a user picks an entry, not when code sets the index, so the
    // signal is emitted by hand after the index is in place.
    popup->setCurrentIndex(index);
    Q_EMIT popup->activated(index);
}

// A button that is not found also answers false.
bool Enabled(HistogramController& palette, const char* button)
{
    auto* widget = static_cast<QWidget*>(palette.m_window->NativeHandle())
                       ->findChild<QPushButton*>(QString::fromLatin1(button));
    return widget != nullptr && widget->isEnabled();
}

// Goes from the starting choice to luminance and on to RGB. Colour in the drawn picture tells
// which kinds are visible, and the buttons must follow the choice.
TEST_F(Palettes, HistogramPopupChoosesTheShownTypesAndTheirButtons)
{
    auto palette = HistogramController::init();
    ASSERT_TRUE(palette);
    EXPECT_EQ(palette->m_viewHistogram->m_popupColorType->Control().ItemTitle(2), "Luminance");
    const auto pixmap = RedAndWhite();
    palette->CalcHistogramForPixmapCache(AsCache(pixmap));
    EXPECT_GT(Look(*palette).coloured, 0);

    ChoosePopup(*palette, 2); // "Y"
    // Without colour but not blank: the luminance histogram is drawn, and the others are really
    // hidden.
    const Picture luminance = Look(*palette);
    EXPECT_EQ(luminance.coloured, 0);
    EXPECT_LT(luminance.white, 260 * 140);
    for (const auto& [button, enabled] :
         std::vector<std::pair<const char*, bool>>{{"m_buttonR", false}, {"m_buttonG", false},
                                                  {"m_buttonB", false}, {"m_buttonY", true}})
    {
        EXPECT_EQ(Enabled(*palette, button), enabled) << button;
    }
    // Blue comes to the front of the order but stays hidden.
    palette->m_viewHistogram->onButtonB();
    EXPECT_EQ(Look(*palette).coloured, 0);
    EXPECT_FALSE(palette->m_viewHistogram->viewHistogram()->IsVisibleHistogramType(xpHistogramType2));

    ChoosePopup(*palette, 1); // "RGB"
    EXPECT_TRUE(Enabled(*palette, "m_buttonB"));
    EXPECT_FALSE(Enabled(*palette, "m_buttonY"));
    EXPECT_GT(Look(*palette).coloured, 0);
}

TEST_F(Palettes, HiddenHistogramStillCountsAndANullPixmapBlanksIt)
{
    // Edited before init(), because the palette reads its flag when it starts.
    Settings().m_paletteHistogramInfo.edit(false);
    auto palette = HistogramController::init();
    ASSERT_TRUE(palette);
    ASSERT_FALSE(palette->window()->IsVisible());
    const auto pixmap = RedAndWhite();
    palette->CalcHistogramForPixmapCache(AsCache(pixmap));
    // Fewer white pixels than the whole area means that something was counted and drawn although
    // the window is hidden.
    EXPECT_LT(Look(*palette).white, 260 * 140);
    palette->CalcHistogramForPixmapCache(nullptr);
    EXPECT_EQ(Look(*palette).white, 260 * 140);
    // A press redraws from the emptied counts, not from the last pixmap's.
    palette->m_viewHistogram->onButtonR();
    EXPECT_EQ(Look(*palette).white, 260 * 140);
}

// --- image information

std::vector<HfViewInformation::TagDataPair> Pairs(int count)
{
    std::vector<HfViewInformation::TagDataPair> pairs;
    for (int i = 0; i < count; ++i)
    {
        pairs.emplace_back(XpStringT<char>(("Name" + std::to_string(i)).c_str()),
                           XpStringT<char>(("Value" + std::to_string(i)).c_str()));
    }
    return pairs;
}

TEST_F(Palettes, InformationRowsPastAReplacedListAreNil)
{
    auto palette = ImageInformationController::init();
    ASSERT_TRUE(palette);
    ImageInformationView& view = *palette->m_view;
    const auto ten = Pairs(10);
    palette->setDataSet(&ten);
    EXPECT_EQ(view.Table().NumberOfRows(), 10);
    EXPECT_EQ(view.objectValueForTableColumn("Name", 9), "Name9");
    EXPECT_EQ(view.objectValueForTableColumn("Value", 9), "Value9");
    EXPECT_EQ(view.objectValueForTableColumn("Other", 0), std::nullopt);
    // A null set leaves the ten rows alone. Emptying the table takes clearData, as at the end of
    // this test.
    palette->setDataSet(nullptr);
    EXPECT_EQ(view.Table().NumberOfRows(), 10);

    // Another thread replaces the pairs; the table still counts ten until main reloads it.
    std::thread([&view] { view.viewInformation()->SetDataSet(Pairs(3)); }).join();
    EXPECT_EQ(view.Table().NumberOfRows(), 10);
    // The table may ask for a row that it still counts but the list no longer has. With three
    // pairs left, 3 is the first such index and 9 the last, and both must give nil instead of
    // reading past the end.
    EXPECT_EQ(view.objectValueForTableColumn("Name", 9), std::nullopt);
    EXPECT_EQ(view.objectValueForTableColumn("Value", 3), std::nullopt);
    // Lets the main thread work through its events until the reload has brought the count down to
    // three.
    EXPECT_TRUE(PumpUntil([&] { return view.Table().NumberOfRows() == 3; }));

    palette->clearData();
    EXPECT_EQ(view.Table().NumberOfRows(), 0);
}

// --- visibility flags

TEST_F(Palettes, EachPaletteReadsItsFlagAndAClosedOneStaysHidden)
{
    struct Case
    {
        // A pointer to member lets the table below name a flag of the configuration;
        // Settings().*c.flag then picks it from the real object.
        GfConfiguration::Flag GfConfiguration::*flag;
        // Returns a plain panel pointer and puts the controller that owns it into the argument.
        // The pointer is good only as long as that shared pointer is held.
        std::function<plat::Panel*(std::shared_ptr<void>&)> make;
        bool showsAtStart;
    };
    auto imageInfo = [](std::shared_ptr<void>& keep)
    {
        std::shared_ptr<ImageInformationController> c = ImageInformationController::init();
        // A shared pointer to void still destroys the controller by its true type, so one kind of
        // holder serves all three palettes.
        keep = c;
        return c->m_panel.get();
    };
    auto parameters = [](std::shared_ptr<void>& keep)
    {
        std::shared_ptr<ParametersViewController> c = ParametersViewController::init();
        keep = c;
        return c->window();
    };
    auto histogram = [](std::shared_ptr<void>& keep)
    {
        std::shared_ptr<HistogramController> c = HistogramController::init();
        keep = c;
        return c->window();
    };
    const Case cases[] = {
        {&GfConfiguration::m_paletteImageInfo, imageInfo, true},
        {&GfConfiguration::m_paletteDevelopmentInfo, parameters, false}, // the main frame shows it
        {&GfConfiguration::m_paletteHistogramInfo, histogram, true},
    };
    for (const Case& c : cases)
    {
        GfConfiguration::Flag& flag = Settings().*c.flag;
        flag.edit(true);
        std::shared_ptr<void> keep;
        plat::Panel* panel = c.make(keep);
        EXPECT_TRUE(panel->IsPalette());
        EXPECT_EQ(panel->IsVisible(), c.showsAtStart);
        // Brings up the development palette too, which is hidden at this point, so that the close
        // acts on a visible window in every case.
        panel->OrderFront();
        panel->Close(); // the close box
        EXPECT_FALSE(flag.get());
        EXPECT_FALSE(panel->IsVisible());
        // The first controller is destroyed before the next is made. Until the following line
        // assigns it anew, panel must not be used.
        keep.reset();
        panel = c.make(keep); // the next start
        // The flag was cleared by the close and not by the test, so this shows that the next start
        // honours it.
        EXPECT_FALSE(panel->IsVisible());
    }
}

TEST_F(Palettes, WithoutTheHookTheHistogramStartsHiddenAndItsCloseEditsNothing)
{
    // The hook is emptied before init(), which leaves the palette without a way to its flag: it
    // starts hidden although the flag is on, and the close below leaves the flag on.
    GaSetPaletteFlagHook({});
    Settings().m_paletteHistogramInfo.edit(true);
    auto palette = HistogramController::init();
    ASSERT_TRUE(palette);
    EXPECT_FALSE(palette->window()->IsVisible());
    palette->showWindow();
    palette->window()->Close();
    EXPECT_TRUE(Settings().m_paletteHistogramInfo.get());
}

// After setForegroundWindow the same controller is no longer tied to the palette's flag. Closing
// it hides the window, but the flag stays on, where a close of the palette itself would clear it.
TEST_F(Palettes, TheBatchDialogsOwnSettingsWindowLeavesThePaletteFlag)
{
    Settings().m_paletteDevelopmentInfo.edit(true);
    auto settings = ParametersViewController::init();
    ASSERT_TRUE(settings);
    settings->setForegroundWindow();
    EXPECT_TRUE(settings->window()->WorksWhenModal());
    settings->showWindow();
    settings->window()->Close();
    EXPECT_FALSE(settings->window()->IsVisible());
    EXPECT_TRUE(Settings().m_paletteDevelopmentInfo.get());
}

// Each init() must give an empty pointer when its nib does not load. All three failures are set up
// before the first call and lifted after the last, so the nibs can load again in other tests.
TEST_F(Palettes, UnloadableNibsGiveNoPalette)
{
    for (const char* nib : {"ImageInformationView.nib", "ParametersViewDialog.nib", "HistogramDialog.nib"})
    {
        GaSetNibFails(nib, true);
    }
    EXPECT_FALSE(ImageInformationController::init());
    EXPECT_FALSE(ParametersViewController::init());
    EXPECT_FALSE(HistogramController::init());
    for (const char* nib : {"ImageInformationView.nib", "ParametersViewDialog.nib", "HistogramDialog.nib"})
    {
        GaSetNibFails(nib, false);
    }
}

} // namespace
