#include "plat/Process.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace plat
{

namespace
{

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Pipe ends are close-on-exec so that a child started by another thread never inherits them
// (it would keep our pipes open and the end of data would never come). They are also kept
// away from 0, 1 and 2, so the child's dup2 calls cannot overwrite one end with the other.
bool makePipe(int ends[2])
{
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    for (int i = 0; i < 2; ++i)
    {
        if (ends[i] > 2)
            continue;
        int moved = ::fcntl(ends[i], F_DUPFD_CLOEXEC, 3);
        ::close(ends[i]);
        ends[i] = moved;
    }
    if (ends[0] < 0 || ends[1] < 0)
    {
        closeFd(ends[0]);
        closeFd(ends[1]);
        return false;
    }
    return true;
}

} // namespace

SpawnResult SpawnWithPipes(const std::string& program, const std::vector<std::string>& argv,
                           ChildPipes& child)
{
    // Everything the child needs is prepared before fork: between fork and exec only
    // async-signal-safe calls are allowed.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    int input[2];
    int output[2];
    if (!makePipe(input))
        return SpawnResult::noPipe;
    if (!makePipe(output))
    {
        closeFd(input[0]);
        closeFd(input[1]);
        return SpawnResult::noPipe;
    }

    struct sigaction defaultXfsz = {};
    defaultXfsz.sa_handler = SIG_DFL;
    sigemptyset(&defaultXfsz.sa_mask);

    pid_t pid = ::fork();
    if (pid < 0)
    {
        closeFd(input[0]);
        closeFd(input[1]);
        closeFd(output[0]);
        closeFd(output[1]);
        return SpawnResult::noProcess;
    }
    if (pid == 0)
    {
        // dup2 clears close-on-exec on the copies; the originals close at exec.
        if (::dup2(input[0], 0) < 0 || ::dup2(output[1], 1) < 0)
            ::_exit(127);
        // The suite ignores SIGXFSZ for its own saves; an ignored signal survives exec, and the
        // program we start should get the usual default.
        ::sigaction(SIGXFSZ, &defaultXfsz, nullptr);
        ::execv(program.c_str(), args.data());
        ::_exit(127);
    }

    closeFd(input[0]);
    closeFd(output[1]);
    child.pid = pid;
    child.toChild = input[1];
    child.fromChild = output[0];
    return SpawnResult::started;
}

ChildEnd WaitForChild(pid_t pid, int& exitCode)
{
    int status = 0;
    for (;;)
    {
        pid_t r = ::waitpid(pid, &status, 0);
        if (r == pid)
            break;
        if (r < 0 && errno == EINTR)
            continue;
        return ChildEnd::failed;
    }
    if (WIFEXITED(status))
    {
        exitCode = WEXITSTATUS(status);
        return ChildEnd::exited;
    }
    return ChildEnd::signalled;
}

PipeResult ReadSome(int fd, void* buffer, size_t size, size_t& done)
{
    done = 0;
    for (;;)
    {
        ssize_t n = ::read(fd, buffer, size);
        if (n > 0)
        {
            done = static_cast<size_t>(n);
            return PipeResult::ok;
        }
        if (n == 0)
            return PipeResult::closed;
        if (errno != EINTR)
            return PipeResult::failed;
    }
}

PipeResult WriteSome(int fd, const void* data, size_t size, size_t& done)
{
    done = 0;

    // Block SIGPIPE for this thread during the write, and take back a SIGPIPE that the write
    // raised, so a child that stopped reading cannot end the whole program.
    sigset_t pipeSet;
    sigset_t previous;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    sigset_t pendingBefore;
    sigemptyset(&pendingBefore);
    sigpending(&pendingBefore);
    const bool wasPending = sigismember(&pendingBefore, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSet, &previous);

    PipeResult result = PipeResult::failed;
    for (;;)
    {
        ssize_t n = ::write(fd, data, size);
        if (n > 0)
        {
            done = static_cast<size_t>(n);
            result = PipeResult::ok;
            break;
        }
        if (n == 0)
        {
            result = PipeResult::closed;
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno == EPIPE)
        {
            if (!wasPending)
            {
                const timespec zero{0, 0};
                while (::sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR)
                {
                }
            }
            result = PipeResult::closed;
        }
        break;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return result;
}

bool IsProgramRunning(const std::string& path)
{
    struct stat program;
    if (::stat(path.c_str(), &program) != 0)
        return false;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return false;
    const uid_t me = ::getuid();
    bool found = false;
    while (!found)
    {
        const dirent* entry = ::readdir(proc);
        if (entry == nullptr)
            break;
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        const std::string base = std::string("/proc/") + entry->d_name;
        struct stat owner;
        if (::stat(base.c_str(), &owner) != 0 || owner.st_uid != me)
            continue;
        // stat on the link reaches the file the process runs, also when that name was replaced since.
        struct stat running;
        if (::stat((base + "/exe").c_str(), &running) != 0)
            continue;
        found = running.st_dev == program.st_dev && running.st_ino == program.st_ino;
    }
    ::closedir(proc);
    return found;
}

} // namespace plat
