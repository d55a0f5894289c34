#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "NamedPipe.h"
#include "XpString.h"

// The browser's receiving side of the pipe: NUL-terminated messages, joined across reads and
// across writer connections, delivered in order.
class MessageReader
{
public:
    // Bytes of one message still waiting for its NUL: past this the message is dropped, up to and
    // including its NUL, and the buffer never grows beyond it.
    static constexpr unsigned long kMaxPendingBytes = 65536;

    class StopHandle;

    explicit MessageReader(const XpStringT<char>& pipeName);
    ~MessageReader();
    MessageReader(const MessageReader&) = delete;
    MessageReader& operator=(const MessageReader&) = delete;

    // Blocks until at least one whole message has been appended to `messages` (0), or the reader
    // fails or is stopped (4; it is then stopped for good and every later call answers 1).
    long ReadMessage(std::vector<XpStringT<char>>& messages);

    // Ends a ReadMessage in progress or to come, from any thread.
    void Stop();
    // A handle that may be kept by another thread and outlive the reader.
    StopHandle GetStopHandle() const;

    bool IsStopped() const { return m_stopped.load(); }
    // The bytes waiting for their NUL now, and the most there ever were. Reader thread only.
    unsigned long GetPendingLength() const { return m_pending.size(); }
    unsigned long GetPeakPendingLength() const { return m_peakPending; }
    const XpStringT<char>& GetPath() const;

private:
    struct StopState;

    // Appends the n bytes at `bytes` to the message in progress; `complete` when they end with its NUL.
    bool takeBytes(const char* bytes, unsigned long n, bool complete, std::vector<XpStringT<char>>& messages);

    NamedPipeServer m_server;
    std::atomic<bool> m_stopped{false};
    std::string m_pending;
    // Inside a message that outgrew the cap: its bytes are skipped up to its NUL.
    bool m_discarding = false;
    unsigned long m_peakPending = 0;
    std::shared_ptr<StopState> m_stop;
};

class MessageReader::StopHandle
{
public:
    StopHandle() = default;
    void Stop() const;

private:
    friend class MessageReader;
    explicit StopHandle(std::shared_ptr<StopState> state) : m_state(std::move(state)) {}
    std::shared_ptr<StopState> m_state;
};
