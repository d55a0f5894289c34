#pragma once

// Test converters for convert tasks: each call is logged with the converter's label and the calling
// thread; a converter answers a fixed code, and a gated one holds its calls until the gate opens or the
// converter is aborted (then it answers 0x8000, as a stopped development does).

#include "HfConverter.h"
#include "HfConvertTask.h"
#include "HfTile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace hftest
{

class CallLog
{
public:
    struct Call
    {
        int label;
        std::thread::id thread;
    };

    void Add(int label)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_calls.push_back({label, std::this_thread::get_id()});
    }
    std::vector<int> Labels() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<int> labels;
        for (const Call& call : m_calls)
            labels.push_back(call.label);
        return labels;
    }
    std::vector<Call> Calls() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_calls;
    }

private:
    mutable std::mutex m_lock;
    std::vector<Call> m_calls;
};

class RecordingConverter : public HfConverter
{
public:
    RecordingConverter(CallLog& log, int label, long code = 0, bool gated = false)
        : m_log(log), m_label(label), m_code(code), m_gated(gated)
    {
    }

    long Convert(XpSharedPtr<HfDocument>, XpSharedPtr<HfTile>, XpSharedPtr<HfTile>) override
    {
        m_log.Add(m_label);
        std::function<void()> during;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            ++m_running;
            m_changed.notify_all();
            during = m_during;
        }
        if (during)
            during();
        std::unique_lock<std::mutex> lock(m_lock);
        if (m_gated)
            m_changed.wait(lock, [this] { return m_open || m_aborted; });
        --m_running;
        ++m_finished;
        m_changed.notify_all();
        return m_gated && m_aborted ? 0x8000 : m_code;
    }
    long Abort() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_aborts;
        m_aborted = true;
        m_changed.notify_all();
        return 0;
    }

    // Runs inside each Convert, before the gate.
    void During(std::function<void()> during)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_during = std::move(during);
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    // A guard against a hang, not a measurement.
    bool WaitRunning(int count)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_running >= count; });
    }
    int Finished() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_finished;
    }
    int Aborts() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_aborts;
    }

private:
    CallLog& m_log;
    const int m_label;
    const long m_code;
    const bool m_gated;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::function<void()> m_during;
    bool m_open = false;
    bool m_aborted = false;
    int m_running = 0;
    int m_finished = 0;
    int m_aborts = 0;
};

inline XpSharedPtr<HfTile> Tile(const XpRectTemplate<long>& rect = XpRectTemplate<long>(0, 0, 256, 256))
{
    return XpSharedPtr<HfTile>(new HfTile(XpSharedPtr<HfPixmap>(), rect));
}

// A task whose converter logs `label` and answers `code`, with a fresh destination tile.
inline XpSharedPtr<HfConvertTask> Task(CallLog& log, int label, long code = 0, long priority = 0)
{
    XpSharedPtr<HfConvertTask> task(new HfConvertTask(XpSharedPtr<HfDocument>(),
                                                      XpSharedPtr<HfConverter>(new RecordingConverter(log, label, code)),
                                                      Tile(), Tile()));
    task->SetPriority(priority);
    return task;
}

} // namespace hftest
