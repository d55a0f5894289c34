#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace plat
{

// A one-shot timer on the main thread: Start schedules one call of the callback (a second Start moves it),
// Stop cancels it. Destroying the timer cancels it too, also from inside its own callback. Main thread only.
class Timer
{
public:
    using Callback = std::function<void()>;

    virtual ~Timer() = default;
    virtual void Start(std::chrono::milliseconds interval) = 0;
    virtual void Stop() = 0;
    virtual bool IsActive() const = 0;

    // A timer of the factory in force: the event loop's, or the one a test installed.
    static std::unique_ptr<Timer> Create(Callback callback);
};

// Where Timer::Create gets its timers: tests install one that fires by hand.
class TimerFactory
{
public:
    virtual std::unique_ptr<Timer> Make(Timer::Callback callback) = 0;

protected:
    ~TimerFactory() = default;
};

// Installs `factory` (null: the event loop's timers again) and returns the previous one.
TimerFactory* SetTimerFactory(TimerFactory* factory);

} // namespace plat
