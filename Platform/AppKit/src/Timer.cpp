#include "plat/Timer.h"

#include <QThread>
#include <QTimer>

#include <cstdio>
#include <exception>

namespace plat
{

namespace
{

class QtTimer final : public Timer
{
public:
    explicit QtTimer(Callback callback) : m_callback(std::move(callback)), m_timer(new QTimer)
    {
        m_timer->setSingleShot(true);
        m_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] { Fire(); });
    }

    ~QtTimer() override
    {
        QObject::disconnect(m_timer, nullptr, nullptr, nullptr);
        if (m_firing != nullptr)
        {
            // Destroyed by its own callback: the signal that runs still uses the QTimer.
            *m_firing = true;
            m_timer->deleteLater();
        }
        else if (QThread::currentThread() != m_timer->thread())
        {
            // A timer is stopped and deleted only on its own thread.
            m_timer->deleteLater();
        }
        else
        {
            delete m_timer;
        }
    }

    void Start(std::chrono::milliseconds interval) override { m_timer->start(interval); }
    void Stop() override { m_timer->stop(); }
    bool IsActive() const override { return m_timer->isActive(); }

private:
    void Fire()
    {
        bool destroyed = false;
        m_firing = &destroyed;
        // An exception must not unwind through Qt's event dispatch.
        try
        {
            const Callback callback = m_callback; // the callback may destroy this timer and its own copy
            callback();
        }
        catch (const std::exception& error)
        {
            std::fprintf(stderr, "plat::Timer: the callback threw: %s\n", error.what());
        }
        catch (...)
        {
            std::fprintf(stderr, "plat::Timer: the callback threw\n");
        }
        if (!destroyed)
        {
            m_firing = nullptr;
        }
    }

    Callback m_callback;
    QTimer* m_timer;
    bool* m_firing = nullptr; // set while the callback runs; the destructor marks it
};

TimerFactory* s_factory = nullptr;

} // namespace

std::unique_ptr<Timer> Timer::Create(Callback callback)
{
    if (s_factory != nullptr)
    {
        return s_factory->Make(std::move(callback));
    }
    return std::make_unique<QtTimer>(std::move(callback));
}

TimerFactory* SetTimerFactory(TimerFactory* factory)
{
    TimerFactory* previous = s_factory;
    s_factory = factory;
    return previous;
}

} // namespace plat
