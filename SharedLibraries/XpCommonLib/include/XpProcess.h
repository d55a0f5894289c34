#pragma once

#include <cstdint>
#include <vector>

#include "XpString.h"

// A child program whose standard input and output are pipes held by this object. The program is
// started directly with an argument vector; no shell ever sees the arguments.
class XpProcess
{
public:
    XpProcess();
    // Closes both pipes first, so that a child still reading its input or writing its output
    // comes to an end, then waits for it.
    virtual ~XpProcess();
    XpProcess(const XpProcess&) = delete;
    XpProcess& operator=(const XpProcess&) = delete;

    // `flags` is not used. A program that exists but cannot be run still launches; its Wait then
    // answers the thread family's failure with exit code 127.
    long Launch(const XpStringT<char>& program, const std::vector<XpStringT<char>>& arguments, long flags);

    // One write to the child's input / one read of its output; callers loop. `written` and `read`
    // may be null.
    long WritePipe(const void* data, long long size, long long* written);
    long ReadPipe(void* buffer, long long size, long long* read);

    // Blocks until the child ends. A second call answers what the first did.
    long Wait(long* exitCode);

    long closeAllPipes();

protected:
    int32_t m_pid;   // the child, or -1
    int m_toChild;   // write end of the child's standard input, or -1
    int m_fromChild; // read end of the child's standard output, or -1

private:
    bool m_waited;
    long m_waitResult;
    bool m_exited;
    long m_exitCode;
};
