#pragma once

#include <sys/types.h>

#include <atomic>

#include "XpString.h"

// Result codes of the pipe classes (plain numbers, not the common error codes).
enum : long
{
    kPipeSuccess = 0,
    kPipeNotOpen = 1, // for MessageReader::ReadMessage: the reader is stopped
    kPipeNoData = 3,  // the writer closed without sending more; the end has been closed
    kPipeFailure = 4,
};

// One end of the FIFO. The reading end creates the FIFO, opens it without blocking and waits for
// data in poll, beside an optional stop descriptor (an eventfd), so a stop reaches it whatever it is
// doing. Both ends refuse anything at the path but a FIFO of this user: the reader replaces it, a
// writer writes nothing into it.
class NamedPipe
{
public:
    // How long a connection may stay silent once its writer has taken the FIFO off the path; the
    // reader then closes it (pending bytes stay with the reader) and makes a new FIFO.
    static constexpr int kIdleConnectionMilliseconds = 2000;

    explicit NamedPipe(const XpStringT<char>& name);
    ~NamedPipe();
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    // Reading end: `fd` readable means stop (never drained, so a stop is never missed). -1: none.
    void SetStopDescriptor(int fd) { m_stopFd = fd; }

    long halfOpenPipe();
    // The one call allowed from another thread than the reading end's own: takes the FIFO away and
    // wakes an open in progress.
    long halfClosePipe();
    long openPipe(bool writer);
    long readPipe(void* buffer, unsigned long size, long& count);
    long writePipe(const void* data, unsigned long size);
    long closePipe();

    bool IsValid() const { return m_open; }
    bool IsHalfOpen() const { return m_halfOpen.load(); }
    const XpStringT<char>& GetPath() const { return m_path; }
    int GetDescriptor() const { return m_fd; }

private:
    bool stopRequested() const;
    long openReadingEnd();
    // True when the path still names the FIFO this end has open.
    bool pathIsOurs() const;
    void unlinkIfOurs() const;

    XpStringT<char> m_name;
    XpStringT<char> m_path;
    bool m_open = false;
    std::atomic<bool> m_halfOpen{false};
    int m_fd = 0;
    int m_stopFd = -1;
    // The reading end's FIFO, and whether its current writer has sent anything yet.
    dev_t m_device = 0;
    ino_t m_inode = 0;
    bool m_connected = false;
    // An idle period ended with the FIFO off the path: the next one ends the connection.
    bool m_takenIdle = false;
};

// The reading end.
class NamedPipeServer
{
public:
    explicit NamedPipeServer(const XpStringT<char>& name) : m_pipe(name) {}

    long Open() { return m_pipe.halfOpenPipe(); }
    // Opens the end when needed (4 when that fails), then reads; 3, with the end closed, when the
    // writer closed without sending more.
    long Read(void* buffer, unsigned long size, long& count);
    long Close() { return m_pipe.closePipe(); }
    bool IsValid() const { return m_pipe.IsValid(); }
    NamedPipe& GetPipe() { return m_pipe; }

private:
    NamedPipe m_pipe;
};

// The writing end: one message per opening.
class NamedPipeClient
{
public:
    explicit NamedPipeClient(const XpStringT<char>& name) : m_pipe(name) {}

    long Open();
    long Write(const void* data, unsigned long size);
    long Close() { return m_pipe.closePipe(); }
    bool IsValid() const { return m_pipe.IsValid(); }

private:
    NamedPipe m_pipe;
};

// The FIFO path of `pipeName`: the user's temporary folder joined with it; empty when there is no
// temporary folder.
XpStringT<char> PipePathFor(const XpStringT<char>& pipeName);
