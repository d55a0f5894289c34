// The status panel over its background, fed a fixed value map, with the main window's seven picture
// buttons, a pop-up and a field tied to a stepper, on a real display: the panel's pixels on screen are its
// backing bitmap, the ground and the band are exact, each text's ink is where the font strip puts it,
// icons sit in their items, and every control lies at its builder's frame (±1 px). On the offscreen
// platform the same checks run on the window's own rendering.

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <vector>

#include "DisplayPanel.h"
#include "QtPumpTestSupport.h"
#include "RcControls.h"
#include "StripInk.h"
#include "WidgetGrabTestSupport.h"
#include "plat/Application.h"
#include "plat/Bitmap.h"
#include "plat/StandardFolders.h"
#include "plat/Window.h"

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace
{

using xptest::OnScreen;

constexpr long kWindowWidth = 560;
constexpr long kWindowHeight = 300;
constexpr long kPanelLeft = 16;
constexpr long kPanelTop = 16;

using rstest::InkBox;

// Where the ink of `text` lands when the strip's glyphs are drawn centred in `rect`.
QRect ExpectedInk(const char* text, long size, const QRect& rect)
{
    const QString images = QStringLiteral(XP_BUILD_RESOURCES_DIR "/Tetherdesk/Images");
    const QImage strip(images + QStringLiteral("/Text_%1pt.png").arg(size));
    return rstest::ExpectedStripInk(rstest::ReadStripGlyphs(images, size), strip, text, rect).value_or(QRect());
}

bool Near(const QRect& a, const QRect& b)
{
    return std::abs(a.left() - b.left()) <= 1 && std::abs(a.top() - b.top()) <= 1 &&
           std::abs(a.right() - b.right()) <= 1 && std::abs(a.bottom() - b.bottom()) <= 1;
}

class RemotePanelScreen : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        plat::Application::Ensure();
        plat::SetResourceFolderOverride(XP_BUILD_RESOURCES_DIR);
    }
    // A frame for the y-up content view from a y-down one.
    static plat::ViewRect Frame(long left, long top, long width, long height)
    {
        return {left, kWindowHeight - top - height, width, height};
    }
};

TEST_F(RemotePanelScreen, PanelButtonsAndControlsAtTheirFrames)
{
    auto window = plat::Window::Create({100, 100, kWindowWidth, kWindowHeight}, "remote panel");
    plat::NativeView& content = window->ContentView();
    auto background = DisplayPanelBG::initWithFrame(&content, Frame(8, 8, 330, 128));
    auto panel = DisplayPanel::initWithFrame(&content, Frame(kPanelLeft, kPanelTop, 314, 112));
    panel->awakeFromNib();
    const DisplayPanel::PropertyMap values = {
        {0x500E, 3},   {0xD20D, 0x0001000F}, {0x5007, 400}, {0x5010, 0xFD30}, {0xD200, 0},
        {0xD216, 400}, {0xD213, 1},          {0xD217, 2},   {0xD20E, 7},      {0xD218, 55},
        {0x500C, 1},   {0x500A, 2},          {0x500B, 1},
    };
    panel->SetDevicePropertyMap(&values);

    struct Look
    {
        const char* name;
        bool onOff;
        bool held;
        long width, height;
    };
    const Look looks[] = {{"PLUS", false, false, 32, 32},    {"MINUS", false, false, 32, 32},
                          {"AFL", true, true, 48, 32},       {"AEL", true, true, 48, 32},
                          {"S1", true, true, 64, 48},        {"S2", true, false, 64, 48},
                          {"INTERVAL", false, false, 48, 32}};
    std::vector<std::unique_ptr<ControlButton>> buttons;
    std::vector<QRect> frames;
    long left = 8;
    for (int row = 0; row < 2; ++row)
    {
        left = 8;
        for (const Look& look : looks)
        {
            const std::string base = std::string("BTN_") + look.name + "_";
            const std::string off = look.onOff ? "_OFF" : "";
            const long top = 150 + row * 56;
            auto button = ControlButton::Create(&content, Frame(left, top, look.width + 8, look.height + 8));
            button->_init(base + "NORMAL" + off, base + "FOCUS" + off, base + "PUSH",
                          look.held ? base + "HOLD" : "", base + "DISABLED", look.onOff);
            button->awakeFromNib();
            button->setEnabled(row == 0);
            frames.push_back(QRect(static_cast<int>(left), static_cast<int>(top),
                                   static_cast<int>(look.width + 8), static_cast<int>(look.height + 8)));
            buttons.push_back(std::move(button));
            left += look.width + 14;
        }
    }
    auto popUp = RcPopUpButton::Create(&content, Frame(360, 16, 160, 26));
    popUp->awakeFromNib();
    for (const char* title : {"Fine", "Standard", "RAW"})
    {
        popUp->Control().AddItem(title);
    }
    popUp->Control().SelectItem(0);
    auto stepperView = plat::NativeControl::CreateView(plat::ControlKind::stepper, &content, nullptr,
                                                       Frame(470, 60, 19, 27));
    auto stepper = plat::NativeControl::Over(*stepperView);
    auto field = RcTextField::init(content, Frame(360, 62, 100, 24));
    field->setRangeFrom(0, 23);
    field->syncWithStepper(stepper.get());
    field->Field().SetStringValue("7");
    window->Show();

    auto* windowWidget = static_cast<QWidget*>(content.NativeHandle())->window();
    auto* panelWidget = static_cast<QWidget*>(panel->NativeView().NativeHandle());
    const QPoint origin = panelWidget->mapTo(windowWidget, QPoint(0, 0));
    ASSERT_EQ(origin, QPoint(kPanelLeft, kPanelTop));
    const auto backingNow = [&panel]
    { return panel->NativeView().Backing()->Image().convertToFormat(QImage::Format_RGB32); };
    // The panel has drawn once its band lies in the backing; a loaded display then shows it some time later.
    const auto bandDrawn = [&]
    {
        const QImage image = backingNow();
        return image.size() == QSize(314, 112) &&
               InkBox(image, QRect(120, 112 - 29, 38, 29), 0x434343u).isEmpty();
    };
    ASSERT_TRUE(xptest::PumpQtUntil(bandDrawn, std::chrono::seconds(20), false));
    const QImage grab = xptest::GrabWidgetWindowWhen(
        *windowWidget,
        [&](const QImage& image) { return image.copy(QRect(origin, QSize(314, 112))) == backingNow(); },
        std::chrono::seconds(20));
    ASSERT_FALSE(grab.isNull());
    if (OnScreen())
    {
        grab.save(QString::fromUtf8(XP_SCREENSHOT_DIR "/remote_panel.png"));
    }

    // The panel on screen is its backing bitmap.
    const QImage panelGrab = grab.copy(QRect(origin, QSize(314, 112)));
    const QImage backing = backingNow();
    EXPECT_EQ(panelGrab, backing);

    // Black above the items, the band exact where nothing is drawn over it.
    for (int x = 0; x < 314; ++x)
    {
        for (int y = 0; y < 5; ++y)
        {
            ASSERT_EQ(panelGrab.pixel(x, y) & 0xFFFFFF, 0u) << x << "," << y;
        }
    }
    for (int y = 112 - 29; y < 112; ++y)
    {
        for (int x = 120; x < 158; ++x)
        {
            ASSERT_EQ(panelGrab.pixel(x, y) & 0xFFFFFF, 0x434343u) << x << "," << y;
        }
    }

    // Texts: the aperture and the shutter speed, centred at 28.
    EXPECT_EQ(InkBox(panelGrab, QRect(176, 8, 74, 30), 0), ExpectedInk("F4", 28, QRect(176, 8, 74, 30)));
    // (The exposure-program icon reaches into the shutter speed's first two columns.)
    EXPECT_EQ(InkBox(panelGrab, QRect(72, 8, 98, 30), 0), ExpectedInk("1/15", 28, QRect(70, 8, 100, 30)));
    // Icons inside their items.
    for (long id : {0L, 1L, 4L, 9L, 12L, 11L, 13L})
    {
        const XpRectTemplate<long>& r = panel->View().GetObject(id)->GetRect();
        const QRect item(static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.Width()),
                         static_cast<int>(r.Height()));
        const QRect ink = InkBox(panelGrab, item, 0);
        EXPECT_FALSE(ink.isEmpty()) << id;
        EXPECT_TRUE(item.adjusted(-1, -1, 1, 1).contains(ink)) << id;
    }

    // Buttons, the pop-up and the field at their frames; each button shows its face.
    for (std::size_t i = 0; i < buttons.size(); ++i)
    {
        auto* widget = static_cast<QWidget*>(buttons[i]->NativeView().NativeHandle());
        const QRect placed(widget->mapTo(windowWidget, QPoint(0, 0)), widget->size());
        EXPECT_TRUE(Near(placed, frames[i])) << i;
        ASSERT_NE(buttons[i]->Image(), nullptr) << i;
        const QRect face(frames[i].left() + 4, frames[i].top() + 4,
                         static_cast<int>(buttons[i]->Image()->Width()),
                         static_cast<int>(buttons[i]->Image()->Height()));
        const QRect ink = InkBox(grab, frames[i], grab.pixel(frames[i].topLeft()));
        EXPECT_TRUE(Near(ink, face)) << i;
    }
    const auto placed = [&](plat::NativeView& view)
    {
        auto* widget = static_cast<QWidget*>(view.NativeHandle());
        return QRect(widget->mapTo(windowWidget, QPoint(0, 0)), widget->size());
    };
    EXPECT_TRUE(Near(placed(popUp->NativeView()), QRect(360, 16, 160, 26)));
    EXPECT_TRUE(Near(placed(field->Field().View()), QRect(360, 62, 100, 24)));
    EXPECT_TRUE(Near(placed(*stepperView), QRect(470, 60, 19, 27)));
    EXPECT_EQ(stepper->IntValue(), 0); // a program's change to the field drives nothing
}

} // namespace
