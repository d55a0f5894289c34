#pragma once

// A timer factory for tests: its timers run on a clock of their own that moves only when the test moves
// it, so a test fires them by hand at scripted times. Installed for its lifetime.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "plat/Timer.h"

namespace plat
{

class ManualTimers final : public TimerFactory
{
public:
    using ms = std::chrono::milliseconds;

    ManualTimers() : m_state(std::make_shared<State>()) { m_previous = SetTimerFactory(this); }
    ~ManualTimers() { SetTimerFactory(m_previous); }
    ManualTimers(const ManualTimers&) = delete;
    ManualTimers& operator=(const ManualTimers&) = delete;

    std::unique_ptr<Timer> Make(Timer::Callback callback) override
    {
        return std::make_unique<ManualTimer>(m_state, std::move(callback));
    }

    ms Now() const { return m_state->now; }
    // Timers started and not yet fired or stopped.
    long Pending() const
    {
        long count = 0;
        for (const ManualTimer* timer : m_state->timers)
        {
            count += timer->m_due ? 1 : 0;
        }
        return count;
    }
    long Fired() const { return m_state->fired; }
    std::optional<ms> NextDue() const
    {
        const ManualTimer* next = Next();
        return next != nullptr ? next->m_due : std::nullopt;
    }

    // Moves the clock to the next due time and fires that timer; false when none is pending.
    bool FireNext()
    {
        ManualTimer* next = Next();
        if (next == nullptr)
        {
            return false;
        }
        m_state->now = *next->m_due;
        next->m_due.reset();
        ++m_state->fired;
        const Timer::Callback callback = next->m_callback; // the callback may destroy the timer
        callback();
        return true;
    }

    // Fires every timer due up to `time`, in order, then leaves the clock at `time`.
    void AdvanceTo(ms time)
    {
        while (NextDue() && *NextDue() <= time)
        {
            FireNext();
        }
        if (time > m_state->now)
        {
            m_state->now = time;
        }
    }
    void Advance(ms by) { AdvanceTo(m_state->now + by); }

private:
    class ManualTimer;

    struct State
    {
        ms now{0};
        long fired = 0;
        std::uint64_t sequence = 0;
        std::vector<ManualTimer*> timers; // alive
    };

    class ManualTimer final : public Timer
    {
    public:
        ManualTimer(std::shared_ptr<State> state, Callback callback)
            : m_state(std::move(state)), m_callback(std::move(callback))
        {
            m_state->timers.push_back(this);
        }
        ~ManualTimer() override { std::erase(m_state->timers, this); }
        void Start(ms interval) override
        {
            m_due = m_state->now + interval;
            m_order = ++m_state->sequence;
        }
        void Stop() override { m_due.reset(); }
        bool IsActive() const override { return m_due.has_value(); }

        std::shared_ptr<State> m_state; // outlives the factory when a timer does
        Callback m_callback;
        std::optional<ms> m_due;
        std::uint64_t m_order = 0;
    };

    ManualTimer* Next() const
    {
        ManualTimer* next = nullptr;
        for (ManualTimer* timer : m_state->timers)
        {
            if (timer->m_due && (next == nullptr || *timer->m_due < *next->m_due ||
                                 (*timer->m_due == *next->m_due && timer->m_order < next->m_order)))
            {
                next = timer;
            }
        }
        return next;
    }

    std::shared_ptr<State> m_state;
    TimerFactory* m_previous = nullptr;
};

} // namespace plat
