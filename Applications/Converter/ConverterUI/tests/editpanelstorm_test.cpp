// Refresh broadcasts from two of the framework's threads while the main thread floats, docks and re-types
// the edit panel: every refresh runs on the main thread, none for a palette mid-move breaks it. Meant for
// the race checker; short everywhere.

#include <functional>
#include <thread>

#include "HfObject.h"
#include "plat/ViewAnimation.h"
#include "support/PaletteHost.h"
#include "support/SideBar.h"

namespace
{

class EditPanelStorm : public cptest::PaletteHost
{
protected:
    void TearDown() override
    {
        m_bar.reset();
        m_host.reset();
        plat::SetViewAnimationInstant(false);
        cptest::PaletteHost::TearDown();
    }
    std::unique_ptr<plat::Window> m_host;
    std::unique_ptr<cptest::SideBar> m_bar;
};

TEST_F(EditPanelStorm, RefreshesFromTwoThreadsWhileFloatingDockingAndRetyping)
{
    plat::SetViewAnimationInstant(true);
    const XpSharedPtr<HfDocument> document = OpenRaw(600, 400);
    m_host = plat::Window::Create({100, 100, 600, 400}, "side bar");
    m_host->Show();
    m_bar = std::make_unique<cptest::SideBar>(m_host->ContentView(), plat::ViewRect{260, 0, 340, 400});
    HmEditPanelView& panel = *m_bar->panel;
    panel._reinitialize(1);
    Settle();

    std::atomic<bool> stop{false};
    std::atomic<int> round{0};
    std::atomic<long> requests{0};
    // A few requests in each of the main thread's rounds, at any point of it: no backlog to drain.
    const auto storm = [&](const std::function<void()>& request)
    {
        return std::thread(
            [&, request]
            {
                for (int seen = -1; !stop;)
                {
                    const int now = round.load();
                    if (now == seen)
                    {
                        std::this_thread::yield();
                        continue;
                    }
                    seen = now;
                    for (int i = 0; i < 3; ++i)
                    {
                        request();
                        ++requests;
                    }
                }
            });
    };
    std::thread broadcaster = storm([&] { panel._updatePalettes(); });
    std::thread notifier = storm(
        [&]
        {
            HfPostNotify(XpSharedPtr<HfNotification>(new HfNotificationInternal(
                document, hfNotifyVersionsChanged, XpSharedPtr<HfObject>(), false, false)));
        });

    const int refreshesBefore = m_bar->displayControl->refreshes.load();
    for (int turn = 0; turn < 200; ++turn)
    {
        HmWidgetView& widget = turn % 2 == 0 ? *panel.m_ExposureView : *panel.m_ShadingView;
        widget.floatPanel(HmWidgetSender{});
        plat::Application::ProcessEvents();
        widget.floatPanel(HmWidgetSender{});
        panel._reinitialize(turn % 3 == 0 ? 2 : 1);
        plat::Application::ProcessEvents();
        ++round;
    }
    stop = true;
    broadcaster.join();
    notifier.join();
    Settle();
    EXPECT_GT(requests.load(), 200);
    EXPECT_GT(m_bar->displayControl->refreshes.load(), refreshesBefore);
    for (HmWidgetView* widget : m_bar->Stacking())
    {
        EXPECT_FALSE(widget->isFloat());
    }
}

} // namespace
