#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "HfNotification.h"
#include "HfTypes.h"
#include "HfView.h"

// Turns the notifications of a long document operation into one percentage for a progress dialog. The
// operation is a table of steps (patterns), run loop-count times; each step follows one progress code
// and ends at one completion code, and weighs its share of a loop. It also carries the user's abort to
// the operation and hands the followed command's errors and warnings and a batch run's log to its plug.
class HfViewProgress : public HfView
{
public:
    struct ProgressPattern
    {
        long progressCode;
        long completeCode;
        double weight;
    };

    ~HfViewProgress() override;

    // Null changes nothing; the current loop, step and percentage are kept.
    void SetProgressPattern(const ProgressPattern* patterns, long count);
    void SetLoopCount(long count);
    long GetLoopCount() const;
    void SetCommandType(hfNotificationCode code);
    long GetCurrentPattern() const;
    long GetCurrentLoop() const;
    double GetProgress() const;
    // -1 outside the table.
    long GetProgressPatternCode(long index) const;
    bool WasAborted() const { return m_aborted.load(); }
    bool WasRaisedError() const { return m_raisedError.load(); }

    // With batchMode, posts 20036, which a waiting batch run starts on.
    void StratProgress(bool batchMode);
    // The converter's start: marks the progress as running and posts nothing.
    void StratProgress();
    void StopProgress();
    // Posts 20031 with the command type once; operations that watch it stop.
    void Abort();

    void Update(XpSharedPtr<HfNotification> notification) override;

protected:
    // Made as XfWhole<...>, which registers the view once it is whole.
    HfViewProgress();

private:
    // Callers hold m_lock. nextPattern answers the code to hand to the plug (20028 next step, 20029 next
    // loop, 20030 finished), which the caller does after letting go of the lock.
    void calcProgress(long percent);
    hfNotificationCode nextPattern(bool force);

    // The dialog (main thread) and the dispatch threads both use the table and counters.
    mutable std::mutex m_lock;
    std::vector<ProgressPattern> m_patterns;
    double m_totalWeight = 0.0;
    long m_loopCount = 1;
    long m_currentLoop = 0;
    long m_currentPattern = 0;
    double m_progress = 0.0;
    std::atomic<bool> m_batchMode{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_aborted{false};
    std::atomic<bool> m_raisedError{false};
    std::atomic<long> m_commandType{-1};
};
