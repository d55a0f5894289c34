// A folder drawn into a view's screen and shown in a window: what the display shows equals the screen's
// pixels. Run under a virtual X server; on the offscreen platform the same steps run without the grab.

#include "FolderPicture.h"
#include "GfTextManager.h"
#include "GuiTestEnvironment.h"
#include "HbUIScreen.h"
#include "ScreenWindowTestSupport.h"
#include "XpBitmapImage.h"
#include "XpTestSupport.h"

#include <QImage>

#include <gtest/gtest.h>

#include <memory>

namespace
{

const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new GuiTestEnvironment("uidraw_screen"));

TEST(UIDrawScreen, TheWindowShowsTheScreensPixels)
{
    xptest::TempFolder folder{"uidraw-screen"};
    folderpicture::WriteFolder(folder.Root());
    GfTextManager textManager;
    HbUIScreen screen;
    std::vector<XpRectTemplate<long>> captions;
    std::string error;
    ASSERT_TRUE(folderpicture::Draw(folder.Root(), textManager, screen, captions, error)) << error;
    const auto& bitmap = *static_cast<const XpBitmapImage*>(screen.GetPixmap()->GetPrivateHandle());
    const QImage pixels =
        QImage(bitmap.m_data, bitmap.m_width, bitmap.m_height, bitmap.m_rowBytes, QImage::Format_RGBA8888)
            .copy();

    xptest::ScreenWindow window(pixels);
    ASSERT_TRUE(window.ShowAt(40, 40));
    EXPECT_EQ(QSize(int(folderpicture::kWidth), int(folderpicture::kHeight)), window.size());
    if (!xptest::OnScreen())
        return;

    const QImage grab = window.Grab();
    ASSERT_EQ(pixels.size(), grab.size());
    EXPECT_TRUE(grab.save(QStringLiteral(XP_SCREENSHOT_DIR "/uidraw_screen.png")));
    EXPECT_EQ(0, xptest::DifferingPixels(grab, pixels));
}

} // namespace
