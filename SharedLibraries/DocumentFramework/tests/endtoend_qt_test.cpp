// The document framework's whole path once more with Qt's event loop as the program's loop: the
// main-thread queue is served through the platform's Qt binding, as in the programs. The framework
// itself knows nothing of Qt; only this test links it.

#include "support/HfEndToEnd.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include "plat/MainThreadQueue.h"
#include "plat/QtMainThreadBinding.h"

namespace
{

class EndToEndUnderQt : public hftest::EndToEnd
{
protected:
    void RunOnMain(const std::function<void()>& body) override
    {
        plat::QtMainThreadBinding binding;
        WakeCounter wakes(binding.EventType());
        m_app.installEventFilter(&wakes);
        plat::MainThreadQueue::Instance().Post([&] {
            body();
            QCoreApplication::quit();
        });
        QCoreApplication::exec();
        m_app.removeEventFilter(&wakes);
        // The body and whatever it waited for reached the main thread through Qt's events.
        EXPECT_GT(wakes.count, 0);
    }

    // Counts the binding's wake-up events that Qt delivers.
    class WakeCounter : public QObject
    {
    public:
        explicit WakeCounter(int type) : m_type(type) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == m_type)
                ++count;
            return false;
        }
        int count = 0;

    private:
        int m_type;
    };

    int m_argc = 1;
    char m_name[16] = "endtoend_qt";
    char* m_argv[2] = {m_name, nullptr};
    QCoreApplication m_app{m_argc, m_argv};
};

// The loop is what differs here, not the size; a picture of another size than the headless run's.
TEST_F(EndToEndUnderQt, ARawFileIsShownDevelopedAgainAndSavedInEveryFormat)
{
    Walk(3000 / hftest::kEndToEndShrink, 2000 / hftest::kEndToEndShrink);
}

} // namespace
