// The side bar over a loaded camera file on a real display: the raw stack, three palettes expanded and one
// floated by clicks on their title bars. The widgets are stacked without gaps (±1 px), the floating
// window stands 16 points left of its widget with its top level, its title strip image and title where the
// window paints them, and the navigator panel is on the screen only while shown. On the offscreen platform
// the same checks run on the windows' own rendering.

#include <QGuiApplication>
#include <QImage>
#include <QWidget>

#include <filesystem>

#include "plat/Automation.h"
#include "plat/ManualTimers.h"
#include "plat/NamedImage.h"
#include "plat/ViewAnimation.h"
#include "plat/Window.h"
#include "support/PaletteHost.h"
#include "support/ScreenGrab.h"
#include "support/SideBar.h"

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace
{

using cptest::Grab;
using cptest::HasInk;
using cptest::OnScreen;

QWidget& Widget(plat::NativeView& view)
{
    return *static_cast<QWidget*>(view.NativeHandle());
}

class SideBarScreen : public cptest::PaletteHost
{
protected:
    void SetUp() override
    {
        cptest::PaletteHost::SetUp();
        std::filesystem::copy(XP_CONVERTER_IMAGES_DIR, m_folder.Path("Resources/Converter"),
                              std::filesystem::copy_options::recursive);
        plat::ForgetNamedImages();
        plat::SetViewAnimationInstant(true);
    }
    void TearDown() override
    {
        m_navigator.reset();
        m_bar.reset();
        m_host.reset();
        plat::SetViewAnimationInstant(false);
        plat::ForgetNamedImages();
        cptest::PaletteHost::TearDown();
    }
    // A point in the host window's client area (y down) over the widget's title bar.
    plat::ViewPoint TitlePoint(HmWidgetView& widget)
    {
        QWidget& w = Widget(widget.view());
        const QPoint at = w.mapTo(w.window(), QPoint(120, 12));
        return {at.x(), at.y()};
    }

    std::unique_ptr<plat::Window> m_host;
    std::unique_ptr<cptest::SideBar> m_bar;
    std::unique_ptr<HmNavigatorPanel> m_navigator;
};

TEST_F(SideBarScreen, RawStackWithExpandedAndFloatingPalettes)
{
    OpenRaw(600, 400);
    plat::ManualTimers timers;
    m_host = plat::Window::Create({200, 150, 1000, 900}, "side bar");
    m_host->Show();
    m_bar = std::make_unique<cptest::SideBar>(m_host->ContentView(), plat::ViewRect{660, 0, 340, 900});
    HmEditPanelView& panel = *m_bar->panel;
    panel._enable(true, 1);
    panel._reinitialize(1);
    Settle();

    // Three single clicks, each toggling when its click timer fires; one double click floats.
    for (HmWidgetView* widget : {panel.m_ExposureView, panel.m_ContrastView, panel.m_ColorView})
    {
        ASSERT_TRUE(plat::AutomationClick(*m_host, TitlePoint(*widget)));
        ASSERT_TRUE(timers.FireNext());
        EXPECT_FALSE(widget->isClose());
    }
    ASSERT_TRUE(
        plat::AutomationClick(*m_host, TitlePoint(*panel.m_ShadingView), plat::AutomationButton::leftDouble));
    while (timers.FireNext())
    {
    }
    Settle();
    ASSERT_TRUE(panel.m_ShadingView->isFloat());
    EXPECT_TRUE(panel.m_ShadingView->isClose());

    QWidget& hostWidget = *static_cast<QWidget*>(m_host->NativeHandle());
    const QImage grab = Grab(hostWidget);
    ASSERT_FALSE(grab.isNull());
    if (OnScreen())
    {
        grab.save(QString::fromUtf8(XP_SCREENSHOT_DIR "/cp3_sidebar.png"));
    }

    // Stacked without gaps, top to bottom, from the panel's top; each widget painted.
    const QPoint panelTop = Widget(panel.view()).mapTo(&hostWidget, QPoint(0, 0));
    int expectedTop = panelTop.y();
    ASSERT_EQ(panel.subviews().size(), 12u);
    for (HmWidgetView* widget : panel.subviews())
    {
        QWidget& w = Widget(widget->view());
        const QPoint at = w.mapTo(&hostWidget, QPoint(0, 0));
        EXPECT_LE(std::abs(at.y() - expectedTop), 1) << widget->title();
        EXPECT_LE(std::abs(at.x() - panelTop.x()), 1) << widget->title();
        if (at.y() + 25 < grab.height())
        {
            EXPECT_TRUE(HasInk(grab, QRect(at, QSize(w.width(), 25)))) << widget->title();
        }
        expectedTop = at.y() + w.height();
    }
    EXPECT_EQ(panel.m_ExposureView->view().Frame().height, DevExposurePaletteView::kHeight + 25);

    // The floating window: 16 points left of its widget, tops level (y-up screen frames).
    HmWidgetView& shading = *panel.m_ShadingView;
    plat::Window& floating = shading.floatingWindow()->window();
    EXPECT_TRUE(floating.IsMapped());
    QWidget& floatingWidget = *static_cast<QWidget*>(floating.NativeHandle());
    const QPoint widgetTopLeft = Widget(shading.view()).mapToGlobal(QPoint(0, 0));
    const QRect placed = floatingWidget.geometry();
    EXPECT_LE(std::abs(placed.x() + placed.width() + 16 - widgetTopLeft.x()), 1);
    EXPECT_LE(std::abs(placed.y() - widgetTopLeft.y()), 1);

    // Its title strip image at (-1, H - 23) and the title's ink in its box (y down: rows 3 to 33).
    const QImage window = Grab(floatingWidget);
    if (OnScreen())
    {
        window.save(QString::fromUtf8(XP_SCREENSHOT_DIR "/cp3_floating.png"));
    }
    const std::shared_ptr<const plat::Bitmap> strip = plat::NamedImage("mac_floatingPallet_title");
    ASSERT_TRUE(strip);
    const QRect stripBox(-1, 23 - static_cast<int>(strip->Height()), static_cast<int>(strip->Width()),
                         static_cast<int>(strip->Height()));
    EXPECT_TRUE(HasInk(window, stripBox.intersected(QRect(0, 0, window.width(), 23))));
    EXPECT_TRUE(HasInk(window, QRect(20, 3, 120, 20)));
    const std::string title = shading.title();
    EXPECT_EQ(shading.floatingWindow()->title(), title);

    // The navigator panel is on the screen only while it is shown.
    m_navigator = HmNavigatorPanel::Create({250, 700, 200, 150});
    m_navigator->window().SetParentWindow(m_host.get());
    m_navigator->window().Show();
    m_navigator->setShowStatus(false);
    Settle();
    EXPECT_FALSE(m_navigator->window().IsMapped());
    EXPECT_FALSE(Widget(m_navigator->window().ContentView()).window()->isVisible() &&
                 m_navigator->window().AlphaValue() > 0);
    m_navigator->setDocumentStatus(true);
    m_navigator->setZoomStatus(true);
    m_navigator->setShowStatus(true);
    Settle();
    EXPECT_TRUE(m_navigator->window().IsMapped());
    m_navigator->setZoomStatus(false);
    Settle();
    EXPECT_FALSE(m_navigator->window().IsMapped());
}

} // namespace
