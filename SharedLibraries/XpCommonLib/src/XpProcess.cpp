/*
 * Runs one child program per object and exchanges bytes with it over two pipes, one in each
 * direction. Launch records the child's id and both descriptors, WritePipe and ReadPipe then make
 * one transfer per call, and Wait reaps the child and keeps the outcome for later calls.
 * Destroying the object closes the pipes and waits, so it can block until the child ends.
 */
#include "XpProcess.h"

#include "XpErrors.h"
#include "XpFileErrors.h"
#include "XpFileOperation.h"
#include "XpPathUtil.h"
#include "XpThreadErrors.h"
#include "plat/Process.h"

#include <unistd.h>

#include <climits>
#include <new>
#include <string>

XpProcess::XpProcess()
    : m_pid(-1), m_toChild(-1), m_fromChild(-1), m_waited(false), m_waitResult(0), m_exited(false),
      m_exitCode(0)
{
}

XpProcess::~XpProcess()
{
    // The pipes must go first: a child that reads until end of file would not finish while this
    // end is open, and the wait would not return.
    closeAllPipes();
    Wait(nullptr);
}

long XpProcess::Launch(const XpStringT<char>& program, const std::vector<XpStringT<char>>& arguments,
                       long /*flags*/)
{
    if (m_pid > 0)
        return xperrGeneric; // one child per object

    // Checking beforehand gives a missing program its own error code.
    if (!XpFileOperation::IsFileAvailable(program))
        return xperrFileNotFound;

    plat::ChildPipes child;
    plat::SpawnResult result;
    try
    {
        // By convention the first entry is the program's own name, so the caller's arguments start
        // at index 1.
        std::vector<std::string> argv;
        argv.reserve(arguments.size() + 1);
        argv.emplace_back(XpPathUtil::GetFileFullName(program).GetBuffer());
        for (const XpStringT<char>& argument : arguments)
            argv.emplace_back(argument.GetBuffer());
        result = plat::SpawnWithPipes(program.GetBuffer(), argv, child);
    }
    catch (const std::bad_alloc&)
    {
        return xperrNoMemory;
    }

    switch (result)
    {
    case plat::SpawnResult::noPipe:
        return xperrNoMemory;
    case plat::SpawnResult::noProcess:
        return xperrGeneric;
    case plat::SpawnResult::started:
        break;
    }
    // The members change only after a successful start, so a failed Launch can be tried again on
    // the same object.
    m_pid = child.pid;
    m_toChild = child.toChild;
    m_fromChild = child.fromChild;
    m_waited = false;
    return xperrNone;
}

// One call may take fewer bytes than offered, so the caller must compare written with size and
// send the rest itself. On an error, written is left alone.
long XpProcess::WritePipe(const void* data, long long size, long long* written)
{
    if (!data || size <= 0 || m_toChild < 0)
        return xperrInvalidArgument;
    size_t done = 0;
    const size_t ask = size > SSIZE_MAX ? static_cast<size_t>(SSIZE_MAX) : static_cast<size_t>(size);
    switch (plat::WriteSome(m_toChild, data, ask, done))
    {
    case plat::PipeResult::closed:
        return xperrFileEndOfFile; // the child no longer reads
    case plat::PipeResult::failed:
        return xperrFileWriteFailed;
    case plat::PipeResult::ok:
        break;
    }
    if (written)
        *written = static_cast<long long>(done);
    return xperrNone;
}

long XpProcess::ReadPipe(void* buffer, long long size, long long* read)
{
    if (!buffer || size <= 0 || m_fromChild < 0)
        return xperrInvalidArgument;
    size_t done = 0;
    // The system call reports its count as a signed ssize_t, so a larger request is cut down to
    // what that can express.
    const size_t ask = size > SSIZE_MAX ? static_cast<size_t>(SSIZE_MAX) : static_cast<size_t>(size);
    switch (plat::ReadSome(m_fromChild, buffer, ask, done))
    {
    case plat::PipeResult::closed:
        return xperrFileEndOfFile;
    case plat::PipeResult::failed:
        return xperrFileReadFailed;
    case plat::PipeResult::ok:
        break;
    }
    if (read)
        *read = static_cast<long long>(done);
    return xperrNone;
}

// Success means that the child ended by itself, even with a non-zero code, so callers must look at
// exitCode too. If it was ended by a signal, exitCode is not written.
long XpProcess::Wait(long* exitCode)
{
    if (m_pid <= 0)
        return xperrThreadFailure;

    // The child is reaped once; asking waitpid again could reap an unrelated child that was
    // given the same id since.
    if (!m_waited)
    {
        int code = 0;
        switch (plat::WaitForChild(m_pid, code))
        {
        case plat::ChildEnd::exited:
            m_exited = true;
            m_exitCode = code;
            // Shells use 127 for a command that could not be found, so it is reported as a
            // failure, though the code itself is still handed out.
            m_waitResult = code == 127 ? long{xperrThreadFailure} : long{xperrNone};
            break;
        case plat::ChildEnd::signalled:
        case plat::ChildEnd::failed:
            m_waitResult = xperrThreadFailure;
            break;
        }
        m_waited = true;
    }
    if (m_exited && exitCode)
        *exitCode = m_exitCode;
    return m_waitResult;
}

long XpProcess::closeAllPipes()
{
    if (m_toChild >= 0)
        ::close(m_toChild);
    if (m_fromChild >= 0)
        ::close(m_fromChild);
    // Resetting to -1 keeps a second call from closing a number that has since been reused, and
    // makes later transfers fail as invalid.
    m_toChild = -1;
    m_fromChild = -1;
    return xperrNone;
}
