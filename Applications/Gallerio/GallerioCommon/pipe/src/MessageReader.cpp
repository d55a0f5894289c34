/*
 * Cuts the byte stream of the pipe into NUL-terminated messages and lets another thread end the
 * wait. ReadMessage reads chunks and hands the pieces to takeBytes, which gathers them in
 * m_pending until a NUL completes a message. Stopping goes through a StopState shared by the
 * reader and its handles: it owns the event descriptor the pipe polls, and points to the pipe only
 * while the reader lives.
 */
#include "MessageReader.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "MessageSender.h"

struct MessageReader::StopState
{
    StopState() : eventFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~StopState()
    {
        if (eventFd >= 0)
            ::close(eventFd);
    }

    void Stop()
    {
        // The event comes before the half-close, so a reading end woken by the latter already
        // finds the stop readable.
        requested.store(true);
        if (eventFd >= 0)
        {
            const std::uint64_t one = 1;
            // Only fails when the counter is full, and then it is readable already.
            [[maybe_unused]] const ssize_t n = ::write(eventFd, &one, sizeof one);
        }
        std::lock_guard<std::mutex> hold(pipeLock);
        if (pipe)
            pipe->halfClosePipe();
    }

    const int eventFd;
    std::atomic<bool> requested{false};
    // The reader's pipe while the reader lives; a handle may outlive it.
    std::mutex pipeLock;
    NamedPipe* pipe = nullptr;
};

MessageReader::MessageReader(const XpStringT<char>& pipeName)
    : m_server(PipePathFor(pipeName)), m_stop(std::make_shared<StopState>())
{
    m_server.GetPipe().SetStopDescriptor(m_stop->eventFd);
    std::lock_guard<std::mutex> hold(m_stop->pipeLock);
    m_stop->pipe = &m_server.GetPipe();
}

MessageReader::~MessageReader()
{
    // Waits for a Stop in progress on another thread; m_server is destroyed after this body, so no
    // handle reaches a dead pipe.
    std::lock_guard<std::mutex> hold(m_stop->pipeLock);
    m_stop->pipe = nullptr;
}

const XpStringT<char>& MessageReader::GetPath() const
{
    return const_cast<NamedPipeServer&>(m_server).GetPipe().GetPath();
}

void MessageReader::Stop()
{
    m_stop->Stop();
}

MessageReader::StopHandle MessageReader::GetStopHandle() const
{
    return StopHandle(m_stop);
}

void MessageReader::StopHandle::Stop() const
{
    if (m_state)
        m_state->Stop();
}

bool MessageReader::takeBytes(const char* bytes, unsigned long n, bool complete,
                              std::vector<XpStringT<char>>& messages)
{
    // With 65000 bytes pending, a piece of 536 still fits and one of 537 drops the whole message.
    if (!m_discarding && m_pending.size() + n > kMaxPendingBytes)
    {
        m_pending.clear();
        m_pending.shrink_to_fit();
        m_discarding = true;
    }
    if (m_discarding)
    {
        if (complete)
            m_discarding = false;
        return false;
    }
    m_pending.append(bytes, n);
    m_peakPending = std::max<unsigned long>(m_peakPending, m_pending.size());
    if (!complete)
        return false;
    messages.push_back(FormatTCHAR(m_pending.c_str(), static_cast<long>(m_pending.size()) + 1));
    m_pending.clear();
    return true;
}

long MessageReader::ReadMessage(std::vector<XpStringT<char>>& messages)
{
    if (!m_server.IsValid())
    {
        if (m_stopped.load())
            return kPipeNotOpen;
        const long opened = m_server.Open();
        if (opened != kPipeSuccess)
            return opened;
    }
    constexpr unsigned long kChunk = 1024;
    char buffer[kChunk + 1];
    for (;;)
    {
        long count = 0;
        const long result = m_server.Read(buffer, kChunk, count);
        // After kPipeNoData the loop goes on: the next Read opens the pipe again and m_pending
        // carries over.
        if (result != kPipeSuccess && result != kPipeNoData)
        {
            // Set here, not in Stop: the call that meets the stop answers 4, later ones answer 1.
            m_stopped.store(true);
            m_server.Close();
            return result;
        }
        bool delivered = false;
        const unsigned long total = count > 0 ? static_cast<unsigned long>(count) : 0;
        buffer[total] = '\0';
        for (unsigned long position = 0; position < total;)
        {
            // With "ab", NUL, "cd" in the buffer, total is 5: "ab" ends at 2 and is complete, "cd"
            // ends at 5, on the added NUL, and stays pending.
            const unsigned long n = std::strlen(buffer + position);
            delivered |= takeBytes(buffer + position, n, position + n < total, messages);
            position += n + 1;
        }
        if (delivered)
            return kPipeSuccess;
    }
}
