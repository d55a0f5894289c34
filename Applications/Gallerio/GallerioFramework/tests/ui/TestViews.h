// Views for the pump tests: a GfView that hands its messages to the pump as a control does and records
// what reaches it, and messages that count their destructions.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "GfApplication.h"
#include "GfView.h"

// Counts destructions, and carries the sender's number and sequence.
class CountedMessage : public GfUserMessage
{
public:
    // Sender and sequence default to 0, so a message built without them still differs in the
    // records from one of another type, which is stored with -1 for both.
    explicit CountedMessage(long id, int sender = 0, int sequence = 0)
        : GfUserMessage(id), m_sender(sender), m_sequence(sequence)
    {
    }
    // The counter is atomic because the last owner of a message may let go of it on another thread
    // than the one that made it.
    ~CountedMessage() override { ++s_destroyed; }

    int m_sender;
    int m_sequence;
    // One count serves all messages in the process, and the class never resets it, so a test has
    // to reset it or compare with an earlier reading.
    static std::atomic<int> s_destroyed;
};

inline std::atomic<int> CountedMessage::s_destroyed{0};

class RecordingView : public GfView
{
public:
    struct Record
    {
        long id;
        int sender;
        int sequence;
        std::thread::id thread;
    };

    // The callback runs in the destructor's body, before the members are destroyed, so it can
    // still read the records and counters.
    ~RecordingView() override
    {
        if (m_onDestroy)
        {
            m_onDestroy();
        }
    }

    bool isValid() override { return true; }
    void setFocus() override {}
    bool isFocus() override { return false; }
    XpSizeTemplate<long> getPreferredSize() override { return XpSizeTemplate<long>(-1, -1); }
    XpPointTemplate<long> pointToScreen(const XpPointTemplate<long>& p) override { return p; }
    XpPointTemplate<long> pointFromScreen(const XpPointTemplate<long>& p) override { return p; }
    void validateLayout() override {}
    void invalidate(const XpRectTemplate<long>*) override { ++m_invalidations; }
    XpRectTemplate<long> getInvalidatedRegion() override { return XpRectTemplate<long>(); }
    bool hasInvalidatedRegion() override { return false; }
    void validateImmediately() override {}
    GfPainter* beginPaint(GfPaintInfo*) override { return nullptr; }
    void endPaint() override {}
    bool isPaintDoubleBuffered() override { return false; }
    bool isPaintParent() override { return false; }
    bool isPaintTransparent() override { return false; }
    GfPainter* getPainter() override { return nullptr; }
    void paint(GfPainter*) override {}

    // Stores the record first, then raises the count, then runs the test's handler. A handler that
    // blocks or throws has therefore already been recorded and counted.
    void messageProc(GfMessage* message) override
    {
        auto* counted = dynamic_cast<CountedMessage*>(message);
        {
            // The lock ends with this block, before the handler runs. The mutex is not recursive,
            // so a handler that called Records() under it would deadlock.
            std::lock_guard lock(m_mutex);
            m_records.push_back({message->m_id, counted ? counted->m_sender : -1, counted ? counted->m_sequence : -1,
                                 std::this_thread::get_id()});
        }
        // Raised after the record is stored: a thread that waits until this reads 3 finds at least
        // three records.
        ++m_delivered;
        if (m_handler)
        {
            m_handler(message);
        }
        // Set after the handler, so it overrides whatever the handler left in the flag.
        message->m_handled = true;
    }

    bool messageDoPost(void* package) override
    {
        GfNSApplication::sharedApplication()->postMessageForView(this, package);
        return true;
    }

    bool messageDoSend(void* package) override
    {
        GfNSApplication::sharedApplication()->sendMessageForView(this, package);
        return true;
    }

    std::vector<Record> Records() const
    {
        // The copy is made under the lock, so a test can walk the result while other threads still
        // deliver.
        std::lock_guard lock(m_mutex);
        return m_records;
    }

    std::atomic<int> m_delivered{0};
    int m_invalidations = 0;
    std::function<void(GfMessage*)> m_handler;
    std::function<void()> m_onDestroy;

private:
    mutable std::mutex m_mutex;
    std::vector<Record> m_records;
};
