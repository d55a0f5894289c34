// The preview toolbar and information bar: what their buttons do to the values they share, the texts the
// bar formats, the combo box following the stored zoom ratio, and the scroll-sync box following the pane
// count.

#include "GaControlTestSupport.h"
#include "GaTestSupport.h"
#include "GfPanelTestSupport.h"
#include "HfApplication.h"
#include "PreviewInfoBar.h"
#include "PreviewToolbar.h"
#include "PreviewTestSupport.h"

#include <QImage>

#include <string>
#include <vector>

#include <gtest/gtest.h>

// Text loads fontconfig, which keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace
{

using Rect = XpRectTemplate<long>;
using Point = XpPointTemplate<long>;

std::string S(const XpStringT<char>& text)
{
    return std::string(text.GetBuffer());
}

// A left click as the framework delivers it: the drag starts before the press and ends before the release.
void click(GfControl& control)
{
    control.setDragging(GfMouseButton_Left);
    GfMouseMessage down(GfBaseMessageID_MouseLDown, GfMouseButton_Left, Point(5, 5), 1, Point(0, 0),
                        GfMouseButton_Left, GfOptionKey_None);
    control.deliverDirectMessage(&down);
    control.setDragging(GfMouseButton_None);
    GfMouseMessage up(GfBaseMessageID_MouseLUp, GfMouseButton_Left, Point(5, 5), 1, Point(0, 0),
                      GfMouseButton_None, GfOptionKey_None);
    control.deliverDirectMessage(&up);
}

// The program's string tables and bar faces, fresh settings folders, and the workspace manager.
class PreviewBarsTest : public gatest::PreviewBarsManagerTest
{
protected:

    // A toolbar of no manager, created in a window.
    XpSharedPtr<PreviewToolbar> ShownToolbar(gftest::PanelWindow<gftest::FillPanel>& window)
    {
        auto toolbar = GfNew<PreviewToolbar>(XpSharedPtr<PreviewViewManager>());
        toolbar->setFullRect(Rect(0, 0, 800, 39));
        window.root->addChild(toolbar);
        window.root->validateLayout();
        return toolbar;
    }
};

std::vector<bool> lit(const std::vector<XpSharedPtr<PreviewInfoRatingButton>>& stars)
{
    std::vector<bool> on;
    for (const auto& star : stars)
        on.push_back(star->m_value.get());
    return on;
}

TEST_F(PreviewBarsTest, StarsLightUpToTheRatingAndThePressedStarSetsOrRemovesIt)
{
    gftest::PanelWindow<gftest::FillPanel> window(200, 40, XpColor(0, 0, 0, 255));
    GfValue<long, false, true> rating(2);
    std::vector<XpSharedPtr<PreviewInfoRatingButton>> stars;
    for (long value = 0; value <= 4; ++value)
    {
        stars.push_back(GfNew<PreviewInfoRatingButton>(value));
        stars.back()->m_linkValue.share(rating, true);
        stars.back()->setFullRect(Rect(value * 22, 0, value * 22 + 22, 22));
        window.root->addChild(stars.back());
    }
    window.root->validateLayout();

    EXPECT_EQ(lit(stars), (std::vector<bool>{true, true, true, false, false}));
    click(*stars[2]); // the highest lit star again: no rating
    EXPECT_EQ(rating.get(), -3);
    EXPECT_EQ(lit(stars), (std::vector<bool>{false, false, false, false, false}));
    click(*stars[4]);
    EXPECT_EQ(rating.get(), 4);
    EXPECT_EQ(lit(stars), (std::vector<bool>(5, true)));
    click(*stars[1]); // a lit star below the highest lowers the rating to it
    EXPECT_EQ(rating.get(), 1);
}

TEST_F(PreviewBarsTest, LabelButtonsShowAndFlipTheirOwnBits)
{
    gftest::PanelWindow<gftest::FillPanel> window(100, 30, XpColor(0, 0, 0, 255));
    GfValue<long, false, false> label(5);
    std::vector<XpSharedPtr<PreviewInfoLabelButton>> buttons;
    for (const long bit : {1L, 2L, 4L})
    {
        buttons.push_back(GfNew<PreviewInfoLabelButton>(bit));
        buttons.back()->m_linkValue.share(label, true);
        buttons.back()->setFullRect(Rect(bit * 16, 0, bit * 16 + 16, 16));
        window.root->addChild(buttons.back());
    }
    window.root->validateLayout();

    EXPECT_TRUE(buttons[0]->m_value.get());
    EXPECT_FALSE(buttons[1]->m_value.get());
    EXPECT_TRUE(buttons[2]->m_value.get());
    click(*buttons[1]);
    EXPECT_EQ(label.get(), 7);
    click(*buttons[0]);
    EXPECT_EQ(label.get(), 6);
}

TEST_F(PreviewBarsTest, ShootingTextsAreFormattedAsTheBarShowsThem)
{
    struct BiasCase
    {
        double bias;
        const char* text;
    };
    for (const BiasCase& c : {BiasCase{-0.3, "-0.3 EV"}, BiasCase{0.7, "+0.7 EV"}, BiasCase{0.0, "+0.0 EV"},
                              BiasCase{-2.0, "-2.0 EV"}})
        EXPECT_EQ(S(PreviewInfoBar::exposureBiasText(c.bias)), c.text) << c.bias;
    EXPECT_EQ(S(PreviewInfoBar::isoText(0)), "");
    EXPECT_EQ(S(PreviewInfoBar::isoText(-5)), "");
    EXPECT_EQ(S(PreviewInfoBar::isoText(200)), "ISO 200");
}

TEST_F(PreviewBarsTest, PressesWithoutAControllerLeaveTheBarsValues)
{
    auto bar = GfNew<PreviewInfoBar>(XpSharedPtr<PreviewViewManager>());
    gftest::PanelWindow<gftest::FillPanel> window(600, 23, XpColor(0, 0, 0, 255));
    bar->setFullRect(Rect(0, 0, 600, 23));
    window.root->addChild(bar);
    window.root->validateLayout();

    bar->m_rating.set(2);
    bar->m_label.set(1);
    // The choice goes to the controller; the bar follows only what the database reports back.
    click(*bar->m_ratingButtons[4]);
    click(*bar->m_labelButtons[1]);
    EXPECT_EQ(bar->m_rating.get(), 2);
    EXPECT_EQ(bar->m_label.get(), 1);
    EXPECT_EQ(lit(bar->m_ratingButtons), (std::vector<bool>{true, true, true, false, false}));
}

TEST_F(PreviewBarsTest, AClearedPaneEmptiesTheTextsAndDisablesAndHidesTheButtons)
{
    auto bar = manager->createPreviewInformationBar();
    gftest::PanelWindow<gftest::FillPanel> window(600, 23, XpColor(0, 0, 0, 255));
    bar->setFullRect(Rect(0, 0, 600, 23));
    window.root->addChild(bar);
    window.root->validateLayout();

    // Whatever the bar showed before, an active pane without an item clears it.
    for (const auto& text : bar->m_texts)
        text->setText("old");
    bar->m_rating.set(3);
    bar->m_label.set(5);
    manager->requestPreviewImage(PreviewKey(HbCTP(XpStringT<char>("/gone.jpg")), 0), 0); // no such item
    EXPECT_FALSE(bar->m_shownItem);
    ASSERT_EQ(bar->m_texts.size(), 8u);
    for (const auto& text : bar->m_texts)
        EXPECT_EQ(S(text->getText()), "");
    EXPECT_EQ(bar->m_rating.get(), -3);
    EXPECT_EQ(bar->m_label.get(), 0);
    EXPECT_TRUE(bar->m_separator->getHidden());
    for (const auto& star : bar->m_ratingButtons)
        EXPECT_FALSE(star->getEnabled());
    for (const auto& label : bar->m_labelButtons)
        EXPECT_FALSE(label->getEnabled());

    // A disabled button draws nothing over the black of its panel.
    const QImage star = gatest::paintedImage(*bar->m_ratingButtons[0], 22, 22);
    for (int y = 0; y < star.height(); ++y)
        for (int x = 0; x < star.width(); ++x)
            ASSERT_EQ(star.pixelColor(x, y), QColor(0, 0, 0)) << x << "," << y;
    // Enabled, the same star shows its face.
    bar->m_ratingButtons[0]->setEnabled(true);
    const QImage face = gatest::paintedImage(*bar->m_ratingButtons[0], 22, 22);
    EXPECT_NE(face, star);
}

TEST_F(PreviewBarsTest, TheActivePanesItemFillsTheTextsAndTheDatabaseMovesItsButtons)
{
    gatest::StoreApplication<gatest::KeepingAccessor> app;
    app.initialize();
    ASSERT_NE(nullptr, app.Database());
    propfixture::Exif exif;
    exif.model = "TAVU X1";
    exif.dateTimeOriginal = "2024:05:06 07:08:09";
    const std::string path = folder.Path("a.jpg");
    propfixture::WriteBytes(path, propfixture::WithApp1(propfixture::StoredJpeg(32, 24, 7), propfixture::ExifTiff(exif)));
    XpSharedPtr<HbContents> item(new HbContents(XpStringT<char>(path.c_str()), {}, XpStringT<char>(path.c_str())));
    ASSERT_TRUE(app.Database()->InsertContent(XpStringT<char>(path.c_str()), item));
    const PreviewKey key(GaDatabaseAccessor::constructCTPFromPath(XpStringT<char>(path.c_str())), 0);
    item = app.Database()->ContentsGet(key.GetPath()); // the database's own item
    ASSERT_TRUE(item);
    item->SetRanking(1);
    item->SetLabel(HbLabel(2));

    auto bar = manager->createPreviewInformationBar();
    gftest::PanelWindow<gftest::FillPanel> window(700, 23, XpColor(0, 0, 0, 255));
    bar->setFullRect(Rect(0, 0, 700, 23));
    window.root->addChild(bar);
    window.root->validateLayout();
    EXPECT_FALSE(bar->m_ratingButtons[0]->getEnabled());

    // The active pane's new preview reaches the bar through the manager's document event.
    manager->setActivePreviewPaneID(0);
    manager->requestPreviewImage(key);
    ASSERT_EQ(bar->m_shownItem, item);
    EXPECT_EQ(S(bar->m_texts[0]->getText()), "a.jpg");
    EXPECT_NE(S(bar->m_texts[1]->getText()), "");
    EXPECT_EQ(S(bar->m_texts[4]->getText()), "+0.0 EV");
    EXPECT_EQ(S(bar->m_texts[5]->getText()), ""); // no ISO in the file
    EXPECT_EQ(S(bar->m_texts[7]->getText()), "TAVU X1");
    EXPECT_EQ(lit(bar->m_ratingButtons), (std::vector<bool>{true, true, false, false, false}));
    EXPECT_FALSE(bar->m_labelButtons[0]->m_value.get());
    EXPECT_TRUE(bar->m_labelButtons[1]->m_value.get());
    EXPECT_TRUE(bar->m_ratingButtons[4]->getEnabled());
    EXPECT_FALSE(bar->m_separator->getHidden());

    // The database reports a change of the shown item: the buttons follow; another item changes nothing.
    item->SetRanking(3);
    item->SetLabel(HbLabel(5));
    bar->updateRatingFromDatabase(item);
    EXPECT_EQ(bar->m_rating.get(), 3);
    EXPECT_EQ(bar->m_label.get(), 5);
    XpSharedPtr<HbContents> other(new HbContents(XpStringT<char>("/elsewhere/b.jpg"), {}, XpStringT<char>("/elsewhere/b.jpg")));
    other->SetRanking(0);
    bar->updateRatingFromDatabase(other);
    EXPECT_EQ(bar->m_rating.get(), 3);

    // Clearing the active pane empties the bar again.
    manager->clearPreviewImage(0L);
    EXPECT_FALSE(bar->m_shownItem);
    EXPECT_EQ(S(bar->m_texts[0]->getText()), "");
    EXPECT_EQ(bar->m_rating.get(), -3);
    EXPECT_TRUE(bar->m_separator->getHidden());
}

TEST_F(PreviewBarsTest, InfoBarPaintsAWhiteTopLineOverBlack)
{
    auto bar = GfNew<PreviewInfoBar>(XpSharedPtr<PreviewViewManager>());
    bar->setFullRect(Rect(0, 0, 40, 23));
    const QImage image = gatest::paintedImage(*bar, 40, 23);
    EXPECT_EQ(image.pixelColor(0, 0), QColor(255, 255, 255));
    EXPECT_EQ(image.pixelColor(39, 0), QColor(255, 255, 255));
    EXPECT_EQ(image.pixelColor(0, 1), QColor(0, 0, 0));
    EXPECT_EQ(image.pixelColor(39, 22), QColor(0, 0, 0));
}

TEST_F(PreviewBarsTest, ZoomComboFollowsTheStoredRatioAndWritesItsChoice)
{
    gftest::PanelWindow<gftest::FillPanel> window(800, 39, XpColor(0, 0, 0, 255));
    auto toolbar = ShownToolbar(window);
    GfEditCombo& combo = *toolbar->m_zoomCombo;
    ASSERT_TRUE(combo.isValid());
    ASSERT_EQ(combo.getItemCount(), 6);

    settings->m_isSelected.set(true);
    settings->m_previewMode.set(true);
    toolbar->OnChangeZoomRatioComboBox(1);
    EXPECT_EQ(settings->m_previewZoomRatio.get(), 0.33);
    EXPECT_FALSE(settings->m_previewMode.get());
    EXPECT_EQ(combo.getSelectedIndex(), 1); // 0.33 × 100 truncates to 33

    // No item for 75 %: the percentage as text.
    settings->m_previewZoomRatio.edit(0.75);
    EXPECT_EQ(S(combo.getText()), "75%");
    settings->m_previewZoomRatio.edit(2.0);
    EXPECT_EQ(combo.getSelectedIndex(), 4);

    // An index outside the items leaves fit mode only; -1 changes nothing.
    settings->m_previewMode.set(true);
    toolbar->OnChangeZoomRatioComboBox(-1);
    EXPECT_TRUE(settings->m_previewMode.get());
    toolbar->OnChangeZoomRatioComboBox(9);
    EXPECT_FALSE(settings->m_previewMode.get());
    EXPECT_EQ(settings->m_previewZoomRatio.get(), 2.0);

    // Fit mode with nothing selected: empty.
    settings->m_isSelected.set(false);
    settings->m_previewMode.set(true);
    EXPECT_EQ(S(combo.getText()), "");

    // Fitted ratios shown in fit mode, an item's and then others, are no choice: fit mode stays and
    // each ratio stays as fitted.
    settings->m_isSelected.set(true);
    for (const double fitted : {0.33, 0.17, 1.0, 0.71})
    {
        settings->m_previewZoomRatio.edit(fitted);
        EXPECT_TRUE(settings->m_previewMode.get()) << fitted;
        EXPECT_EQ(settings->m_previewZoomRatio.get(), fitted);
    }
    EXPECT_EQ(S(combo.getText()), "71%");
}

TEST_F(PreviewBarsTest, ScrollSyncBoxIsDisabledWithOnePaneAndPaneButtonsSetTheCount)
{
    gftest::PanelWindow<gftest::FillPanel> window(800, 39, XpColor(0, 0, 0, 255));
    auto toolbar = ShownToolbar(window);

    for (const long panes : {1L, 2L, 0L, 3L, 4L, 1L})
    {
        settings->m_viewMode.edit(panes);
        EXPECT_EQ(toolbar->m_scrollSyncBox->getEnabled(), panes != 1) << panes;
    }
    click(*toolbar->m_preview3Button);
    EXPECT_EQ(settings->m_viewMode.get(), 3);
    EXPECT_TRUE(toolbar->m_preview3Button->m_value.get());
    EXPECT_FALSE(toolbar->m_preview1Button->m_value.get());
    EXPECT_TRUE(toolbar->m_scrollSyncBox->getEnabled());

    // The active arrangement button clicked again keeps the mode and still brings the thumbnails back.
    settings->m_thumbnailMode.edit(1);
    settings->m_thumbnailCollapse.edit(true);
    click(*toolbar->m_layoutHorzButton);
    EXPECT_EQ(settings->m_thumbnailMode.get(), 1);
    EXPECT_FALSE(settings->m_thumbnailCollapse.get());
}

} // namespace
