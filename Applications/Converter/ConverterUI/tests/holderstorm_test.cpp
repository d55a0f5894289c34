// Deliveries to development views from the framework's threads while the main thread drags a palette's
// slider and makes and destroys the holder and its palette again and again: nothing runs for an object
// that is gone. Long under the race checker, short elsewhere.

#include <chrono>
#include <thread>

#include "DevAdjustmentPalettes.h"
#include "HfNotificationCodes.h"
#include "HfObject.h"
#include "support/PaletteHost.h"

namespace
{

#if defined(__SANITIZE_THREAD__)
constexpr std::chrono::seconds kStorm{10};
#else
constexpr std::chrono::seconds kStorm{1};
#endif
// The storm time is shared out equally: 1 s over 50 hosts gives each about 20 ms, 10 s gives each
// 200 ms.
constexpr int kHosts = 50;

XpSharedPtr<HfNotification> StormNotice(XpSharedPtr<HfDocument> document, hfNotificationCode code)
{
    XpSharedPtr<HfObject> object;
    // The colour pick-up carries an empty rectangle as its object; the other codes posted here go
    // out with a null object.
    if (code == hfNotifyColorPickedUp)
    {
        object = XpSharedPtr<HfObject>(new HfData<XpRectTemplate<long>>(XpRectTemplate<long>()));
    }
    return XpSharedPtr<HfNotification>(
        new HfNotificationInternal(std::move(document), code, std::move(object), false, false));
}

class HolderStorm : public cptest::PaletteHost
{
};

TEST_F(HolderStorm, HostsComeAndGoWhileDeliveriesStorm)
{
    const XpSharedPtr<HfDocument> document = OpenRaw(600, 400);
    std::atomic<bool> stop{false};
    std::atomic<long> posted{0};
    std::vector<std::thread> posters;
    for (int thread = 0; thread < 2; ++thread)
    {
        // The index is captured by value because the loop variable changes while the threads run;
        // the rest is shared by reference and outlives them through the joins below.
        posters.emplace_back(
            [&, thread]
            {
                const hfNotificationCode codes[] = {hfNotifyDocumentLoaded, hfNotifyVersionsChanged,
                                                    hfNotifyColorPickedUp};
                // Starting at the thread's index keeps the two posters one code apart: thread 0
                // begins with the loaded notice, thread 1 with the versions notice.
                for (long i = thread; !stop; ++i)
                {
                    HfPostNotify(StormNotice(document, codes[i % 3]));
                    ++posted;
                    std::this_thread::sleep_for(std::chrono::microseconds(300));
                }
            });
    }

    const auto start = std::chrono::steady_clock::now();
    for (int host = 0; host < kHosts; ++host)
    {
        struct Host
        {
            // Members are destroyed in reverse order, so the palette goes before the holder whose
            // development view it was initialised with.
            std::unique_ptr<HmViewDeveloper> holder = std::make_unique<HmViewDeveloper>();
            std::unique_ptr<DevContrastPaletteView> palette;
        };
        auto made = std::make_shared<Host>();
        made->palette = DevContrastPaletteView::Create(&m_window->ContentView(), {10, 10});
        made->palette->_initialize(nullptr, made->holder->viewDevelopment());
        {
            // Refreshes requested by the holder find the palette only while it lives.
            std::lock_guard<std::mutex> hold(m_application.controller.lock);
            // A weak pointer, since a shared one stored here would keep the host alive past the
            // reset below and nothing would be destroyed during the storm.
            m_application.controller.refresh = [weak = std::weak_ptr<Host>(made)]
            {
                if (const std::shared_ptr<Host> alive = weak.lock())
                {
                    alive->palette->_updateControls();
                }
            };
        }
        QSlider* slider = cptest::SliderWidget(*made->palette->m_sliderContrast);
        const QPoint knob = cptest::KnobCentre(*slider);
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, knob);
        // Deadlines count from the common start, so a slow host does not lengthen the run. The
        // step test still gives a late host three moves.
        const auto until = start + kStorm * (host + 1) / kHosts;
        for (int step = 1; std::chrono::steady_clock::now() < until || step < 4; ++step)
        {
            QTest::mouseMove(slider, knob + QPoint((step % 20) - 10, 0));
            plat::Application::ProcessEvents();
        }
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, knob);
        // This drops the last lasting reference while the posters are still running; the events
        // processed next meet a host that is gone.
        made.reset();
        plat::Application::ProcessEvents();
    }
    // Must come before the joins, because the posters loop until they see it.
    stop = true;
    for (std::thread& poster : posters)
    {
        poster.join();
    }
    Settle();
    // These counts show that notices, updates and checks really took place; without them an idle
    // run would pass too.
    EXPECT_GT(posted.load(), 100);
    EXPECT_GT(m_application.controller.updates.load(), 0);
    EXPECT_GT(m_application.checks.load(), 0);
}

} // namespace
