// A host window with a flipped side-bar container for palette containers and their floating windows: a
// converter-kind framework with the program's string tables and the generated images, a 1600 x 1200 main
// screen, the instant animation clock, and doubles of the application and the main window's controller.
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DevPaletteView.h"
#include "HmApplicationInterfaces.h"
#include "HmWidgetView.h"
#include "HmWidgetWindow.h"
#include "plat/Application.h"
#include "plat/NamedImage.h"
#include "plat/ViewAnimation.h"
#include "plat/Window.h"
#include "support/ConverterUiTest.h"

namespace cptest
{

// A palette view of a given size with nothing in it.
class PlainPalette final : public DevPaletteView
{
public:
    explicit PlainPalette(const plat::ViewRect& frame) : DevPaletteView(nullptr, frame) {}
};

class SideBarController : public HmMainWindowController
{
public:
    void _updatePalettes() override {}
    HmEventWindow* window() override { return nullptr; }
    int _windowType() override { return type; }
    bool _navigatorFrame(long& x, long& y, long& width, long& height) override
    {
        x = navigator.x, y = navigator.y, width = navigator.width, height = navigator.height;
        return navigator.width > 0;
    }
    int type = 0;
    plat::ViewRect navigator{}; // y-up screen; empty: none
};

class SideBarApplication : public HmApplicationServices
{
public:
    void _checkCommandUI(void*) override {}
    HmMainWindowController* mainWindowController() override { return hasController ? &controller : nullptr; }
    HmDocumentActions* currentDocument() override { return nullptr; }
    SideBarController controller;
    bool hasController = true;
};

// The side bar: counts the re-layouts its containers ask for.
class SideBar : public HmWidgetContainer
{
public:
    void _resize() override { ++resizes; }
    int resizes = 0;
};

class WidgetHost : public ConverterUiTest
{
protected:
    static constexpr plat::ViewRect kScreen{0, 0, 1600, 1200};
    static constexpr plat::ViewRect kVisible{0, 0, 1600, 1178};

    void SetUp() override
    {
        hftest::ApplicationTest::SetUp();
        CopyConverterImages();
        StartConverter();
        plat::SetMainScreenOverride(kScreen, kVisible);
        plat::SetViewAnimationInstant(true);
        HmSetApplicationServices(&m_application);
    }
    void TearDown() override
    {
        TearDownHost();
        HmSetApplicationServices(nullptr);
        plat::SetViewAnimationInstant(false);
        plat::SetMainScreenOverride(std::nullopt, std::nullopt);
        plat::ForgetNamedImages();
        hftest::ApplicationTest::TearDown();
    }

    void TearDownHost()
    {
        m_widget.reset();
        m_floating.reset();
        m_palette.reset();
        m_sideBar.reset();
        m_host.reset();
        plat::Application::ProcessEvents();
    }

    // The host window (y-up screen frame) with the side bar filling it, and one container at `widgetTopLeft`
    // in the side bar (y-down), 310 x `height` expanded, holding a 294-wide palette of `height` - 25 points.
    void Build(const plat::ViewRect& hostFrame = {600, 300, 400, 800},
               plat::ViewPoint widgetTopLeft = {8, 40}, long height = 160, bool withView = true)
    {
        m_host = plat::Window::Create(hostFrame, "host");
        m_sideBar = plat::NativeView::Create(&m_host->ContentView(), nullptr,
                                             {0, 0, hostFrame.width, hostFrame.height});
        m_host->Show();
        m_palette = std::make_unique<PlainPalette>(plat::ViewRect{0, 0, m_paletteWidth, height - 25});
        m_floating = std::make_unique<HmWidgetWindow>(plat::ViewRect{100, 100, 294, 100}, kName);
        m_widget = std::make_unique<HmWidgetView>(
            *m_sideBar, plat::ViewRect{widgetTopLeft.x, widgetTopLeft.y, 310, height}, m_floating.get());
        m_widget->setContainer(&m_layout);
        if (withView)
        {
            m_widget->setView(m_palette.get());
        }
        m_widget->setTitle("Exposure");
    }

    long m_paletteWidth = 294;

    // The container's top-left corner on the screen, y-up.
    plat::ViewPoint WidgetTopLeft() const
    {
        const plat::ViewRect host = m_host->Frame();
        const plat::ViewRect frame = m_widget->view().Frame();
        return {host.x + frame.x, host.y + host.height - frame.y};
    }

    // Title-bar clicks with times of their own: a single click far from any other, a double click as two
    // presses 100 ms apart.
    static void Click(QWidget* widget, QPoint at, int count = 1)
    {
        static ulong time = 1000000;
        time += 100000;
        for (int i = 0; i < count; ++i)
        {
            const QPointF global = widget->mapToGlobal(QPointF(at));
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton,
                              {});
            press.setTimestamp(time + 100 * i);
            QApplication::sendEvent(widget, &press);
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton,
                                {});
            release.setTimestamp(time + 100 * i + 10);
            QApplication::sendEvent(widget, &release);
        }
    }

    static QWidget* Q(plat::NativeView& view) { return static_cast<QWidget*>(view.NativeHandle()); }
    QWidget* WidgetQ() { return Q(m_widget->view()); }
    QWidget* ToggleQ() { return static_cast<QWidget*>(m_widget->toggleClose().nativeHandle()); }
    QWidget* FloatToggleQ() { return Q(m_widget->toggleFloat().view()); }
    QWidget* WindowContentQ() { return Q(m_floating->window().ContentView()); }
    bool PaletteInWindow() { return Q(m_palette->view())->parentWidget() == WindowContentQ(); }

    static constexpr const char* kName = "Palette Exposure";
    SideBarApplication m_application;
    SideBar m_layout;
    std::unique_ptr<plat::Window> m_host;
    std::unique_ptr<plat::NativeView> m_sideBar;
    std::unique_ptr<PlainPalette> m_palette;
    std::unique_ptr<HmWidgetWindow> m_floating;
    std::unique_ptr<HmWidgetView> m_widget;
};

} // namespace cptest
