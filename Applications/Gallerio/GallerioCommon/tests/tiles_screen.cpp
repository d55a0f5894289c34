// The item grid of a contents view drawn by its tile arranger and shown in a window: the tiles' fills,
// bands and preview frame where the tiles' rectangles put them, each picture at its fitted place. Run
// under a virtual X server, where the window's grab must equal the screen; on the offscreen platform the
// same drawing is checked without the grab.

#include "GaIconManager.h"
#include "GaStoreHarness.h"
#include "GaUIDrawVisitorTile.h"
#include "GaUIStyleContents.h"
#include "GaUIViewContents.h"
#include "GfTextManager.h"
#include "GuiTestEnvironment.h"
#include "HbContents.h"
#include "HbUIObjectComposite.h"
#include "HbUIObjectContents.h"
#include "HfApplication.h"
#include "HbSolidPixmap.h"
#include "PictureVersion.h"
#include "ScreenWindowTestSupport.h"
#include "XpBitmapImage.h"
#include "plat/MainThreadQueue.h"
#include "plat/StandardFolders.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new GuiTestEnvironment("tiles_screen"));

using Rect = XpRectTemplate<long>;

constexpr int kWidth = 700;
constexpr int kHeight = 860;

XpSharedPtr<XpPixmapBase> Solid(long w, long h, QRgb colour)
{
    return hbtest::SolidPixmap(w, h, uint32_t(colour) << 8 | 0xFF);
}

// What one tile must show.
struct Expected
{
    Rect tile;      // T: the current rectangle shrunk by 1
    QRgb corner;    // T's top-left pixel: the band, the selection or the screen's white
    QRgb inner;     // the inner background at T - 5
    bool previewed; // the frame at T - 4
    QRgb picture;
    Rect fitted; // where the picture lies
};

bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

QRgb rgb(const XpColor& c)
{
    return qRgb(int(c.GetIntRed()), int(c.GetIntGreen()), int(c.GetIntBlue()));
}

// The geometry checks, on the screen's pixels or on what the display shows.
void CheckTiles(const QImage& image, const std::vector<Expected>& tiles)
{
    const QRgb frame = rgb(GaUIDrawVisitorTile::previewFrameColor);
    for (const Expected& e : tiles)
    {
        SCOPED_TRACE(testing::Message() << "tile at " << e.tile.left << "," << e.tile.top);
        const Rect& t = e.tile;
        for (const auto& [x, y] : {std::pair{t.left, t.top}, std::pair{t.right - 1, t.top},
                                   std::pair{t.left, t.bottom - 1}, std::pair{t.right - 1, t.bottom - 1}})
            EXPECT_EQ(image.pixel(int(x), int(y)) & 0xFFFFFF, e.corner & 0xFFFFFF) << x << "," << y;
        EXPECT_EQ(image.pixel(int(t.left + 5), int(t.top + 5)) & 0xFFFFFF, e.inner & 0xFFFFFF);
        EXPECT_EQ(image.pixel(int(t.right - 6), int(t.top + 5)) & 0xFFFFFF, e.inner & 0xFFFFFF);
        const QRgb atFrame = image.pixel(int(t.left + 4), int(t.top + 40)) & 0xFFFFFF;
        if (e.previewed)
            EXPECT_EQ(atFrame, frame & 0xFFFFFF);
        else
            EXPECT_NE(atFrame, frame & 0xFFFFFF);

        // The picture found by its colour inside the tile.
        long left = t.right, top = t.bottom, right = t.left, bottom = t.top;
        for (long y = t.top; y < t.bottom; ++y)
            for (long x = t.left; x < t.right; ++x)
                if (near(image.pixel(int(x), int(y)), e.picture, 2))
                {
                    left = std::min(left, x);
                    top = std::min(top, y);
                    right = std::max(right, x + 1);
                    bottom = std::max(bottom, y + 1);
                }
        EXPECT_NEAR(left, e.fitted.left, 2);
        EXPECT_NEAR(top, e.fitted.top, 2);
        EXPECT_NEAR(right, e.fitted.right, 2);
        EXPECT_NEAR(bottom, e.fitted.bottom, 2);
    }
}

TEST(TilesScreen, TheGridShowsItsTilesWhereTheyLie)
{
    plat::MainThreadQueue::Instance().SetMainThread();
    // The icon set and the string tables of the build tree.
    plat::SetResourceFolderOverride(XP_BUILD_RESOURCES_DIR);
    GaIconManager::Instance();
    plat::SetResourceFolderOverride(std::string());
    const std::vector<XpStringT<char>> tables = {XpStringT<char>(XP_BUILD_RESOURCES_DIR "/Strings_GA.xml")};
    HfApplication documents;
    ASSERT_EQ(documents.InitializeStringsManagers(tables), 0);
    g_pHfApplication = &documents;
    gatest::StoreApplication<gatest::KeepingAccessor> application;
    GfTextManager textManager;
    application.SetTextManager(&textManager);
    application.initialize();
    // Version tiles shown, the items' own tiles of those items hidden.
    application.GetFilterManagerForContents()->ChangeVersionFilter(true, false);

    // Four plain items of different shapes, then one with three versions (the second current).
    struct Fixture
    {
        long width;
        long height;
        QRgb colour;
    };
    const std::vector<Fixture> plain = {{120, 80, qRgb(200, 30, 30)},
                                        {80, 120, qRgb(30, 160, 40)},
                                        {100, 100, qRgb(40, 60, 210)},
                                        {150, 50, qRgb(230, 150, 20)}};
    const std::vector<QRgb> versionColours = {qRgb(150, 40, 170), qRgb(20, 170, 170), qRgb(120, 110, 20)};
    std::vector<XpSharedPtr<XpPixmapBase>> pictures; // the items hold them weakly, as from the keeper
    XpSharedPtr<HbContentsVector> items(new HbContentsVector);
    for (std::size_t i = 0; i < plain.size(); ++i)
    {
        const std::string name = "p" + std::to_string(i) + ".jpg";
        items->push_back(XpSharedPtr<HbContents>(
            new HbContents(XpStringT<char>(name.c_str()), XpSharedPtr<HbContents>())));
        items->back()->SetDisplayName(XpStringT<char>(name.c_str()));
        items->back()->SetVersionCount(1);
        items->back()->SetVersionCurrent(0);
        items->back()->SetRanking(long(i) - 1);
        items->back()->SetLabel(long(i));
        pictures.push_back(Solid(plain[i].width, plain[i].height, plain[i].colour));
        items->back()->SetThumbnail(pictures.back(), 0);
    }
    const XpSharedPtr<HbContents> versioned(
        new HbContents(XpStringT<char>("v.zrw"), XpSharedPtr<HbContents>()));
    versioned->SetDisplayName(XpStringT<char>("v.zrw"));
    versioned->SetReadOnlyPicVersionMgr(
        new tavu_ostrel_utility::ReadOnlyPicVersionMgr(XpStringT<char>("/none"), false, 0));
    versioned->SetVersionCount(3);
    versioned->SetVersionCurrent(1);
    for (long v = 0; v < 3; ++v)
    {
        pictures.push_back(Solid(90, 120, versionColours[std::size_t(v)]));
        versioned->SetThumbnail(pictures.back(), v);
    }
    items->push_back(versioned);

    XpSharedPtr<HbUIView> view(new XfWhole<GaUIViewContents>);
    view->SetContentsSet(items);
    auto& style = static_cast<GaUIStyleContents&>(*view->GetCurrentStyle());
    style.SetDrawContentsMode(static_cast<hbUIDrawContentsMode>(63));
    ASSERT_EQ(view->SetScreenSize(kWidth, kHeight), 0);
    const Rect client(0, 0, kWidth, kHeight);
    Rect canvas;
    Rect visible;
    view->ArrangeStyle(client, client, canvas, visible, nullptr);
    const XpSharedPtr<HbUIObjectComposite> root = style.GetRootForContents();
    ASSERT_EQ(root->GetUIObjectCount(), 8); // four items, one item with its three versions
    root->GetUIObject(1)->Select(true);
    const auto* previewed = static_cast<const HbUIObjectContents*>(root->GetUIObject(2).get());
    style.SetPreviewedUIObjects({PreviewContents(previewed->GetContents(), previewed->GetVersion())});
    view->DrawLoop(visible);
    view->SetDrawNowFlag(false);
    view->DrawLoop(visible);

    const long info =
        GaUIDrawVisitorTile::GetDrawContentInfoAreaHeight(static_cast<hbUIDrawContentsMode>(63));
    std::vector<Expected> expected;
    for (long i = 0; i < root->GetUIObjectCount(); ++i)
    {
        const auto* tile = static_cast<const HbUIObjectContents*>(root->GetUIObject(i).get());
        if (tile->GetCurAlpha() == 0)
            continue; // the versioned item's own tile, filtered out
        Expected e;
        e.tile = tile->GetCurRect();
        e.tile.Inflate(-1, -1);
        const long version = tile->GetVersion();
        const bool banded = tile->GetContents() == versioned;
        const QRgb band = rgb(version == 1 ? GaUIDrawVisitorTile::currentVersionBandColor
                                           : GaUIDrawVisitorTile::otherVersionBandColor);
        e.inner = banded ? band : rgb(GaUIDrawVisitorTile::tileBackgroundColor);
        e.corner = tile->IsSelected() ? rgb(GaUIDrawVisitorTile::selectedTileColor) : e.inner;
        e.previewed = tile == previewed;
        const auto position = std::find(items->begin(), items->end(), tile->GetContents()) - items->begin();
        const Fixture picture =
            banded ? Fixture{90, 120, versionColours[std::size_t(version)]} : plain[std::size_t(position)];
        e.picture = picture.colour;
        Rect box = e.tile;
        box.Inflate(-13, -13);
        long w = 0;
        long h = 0;
        Rect::GetFitRect(picture.width, picture.height, box.Width(), box.Height(), w, h);
        e.fitted = Rect(box.left + (box.Width() - w) / 2, box.top + (box.Height() - h) / 2, 0, 0);
        e.fitted.right = e.fitted.left + w;
        e.fitted.bottom = e.fitted.top + h;
        expected.push_back(e);

        // The band reaches into the information area below and over the gaps to the neighbours.
        if (banded)
        {
            const auto& bitmap =
                *static_cast<const XpBitmapImage*>(view->GetScreen().GetPixmap()->GetPrivateHandle());
            const unsigned char* below =
                bitmap.m_data + (e.tile.bottom + info - 1) * bitmap.m_rowBytes + e.tile.left * 4;
            EXPECT_EQ(qRgb(below[0], below[1], below[2]), band) << "version " << version;
        }
    }
    ASSERT_EQ(expected.size(), 7u);

    const auto& bitmap =
        *static_cast<const XpBitmapImage*>(view->GetScreen().GetPixmap()->GetPrivateHandle());
    const QImage pixels =
        QImage(bitmap.m_data, bitmap.m_width, bitmap.m_height, bitmap.m_rowBytes, QImage::Format_RGBA8888)
            .copy();
    {
        SCOPED_TRACE("screen");
        CheckTiles(pixels, expected);
    }

    xptest::ScreenWindow window(pixels);
    ASSERT_TRUE(window.ShowAt(40, 40));
    if (!xptest::OnScreen())
    {
        EXPECT_TRUE(pixels.save(QStringLiteral(XP_SCREENSHOT_DIR "/tiles_screen_offscreen.png")));
        g_pHfApplication = nullptr;
        return;
    }
    const QImage grab = window.Grab();
    ASSERT_EQ(pixels.size(), grab.size());
    EXPECT_TRUE(grab.save(QStringLiteral(XP_SCREENSHOT_DIR "/tiles_screen.png")));
    {
        SCOPED_TRACE("display");
        CheckTiles(grab, expected);
    }
    EXPECT_EQ(0, xptest::DifferingPixels(grab, pixels));
    plat::MainThreadQueue::Instance().Clear();
    g_pHfApplication = nullptr;
}

} // namespace
