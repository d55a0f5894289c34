#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace plat
{

// A started child whose standard input and output are pipes held by the parent.
struct ChildPipes
{
    pid_t pid = -1;
    int toChild = -1;   // write end of the child's standard input
    int fromChild = -1; // read end of the child's standard output
};

enum class SpawnResult
{
    started,
    noPipe,    // a pipe could not be made
    noProcess, // the child could not be created
};

// Starts `program` (a path, never looked up in PATH nor given to a shell) with `argv`
// (argv[0] included) as its argument vector. Standard error and every other inherited
// descriptor stay as they are. A program that cannot be executed still counts as started:
// the child then ends with exit code 127.
SpawnResult SpawnWithPipes(const std::string& program, const std::vector<std::string>& argv,
                           ChildPipes& child);

// Starts `program` (an absolute path, never looked up in PATH nor given to a shell) with `argv`
// (argv[0] included) as a program of its own: a new session, standard input and output on /dev/null,
// standard error shared, no other descriptor inherited, signals at their defaults. A thread of this
// process reaps it when it ends; the caller never waits for it. The child's id, or -1 with errno set
// (EINVAL for a relative path, otherwise why it could not be started).
pid_t LaunchDetached(const std::string& program, const std::vector<std::string>& argv);

// Whether a process of this user runs the program file `path`: its /proc/<pid>/exe names that file (same
// device and inode). Reads nothing of the program's own locks or files.
bool IsProgramRunning(const std::string& path);

enum class ChildEnd
{
    exited,
    signalled,
    failed, // waitpid itself failed (no such child)
};

// Blocks until the child ends; `exitCode` receives its exit status when it exited.
ChildEnd WaitForChild(pid_t pid, int& exitCode);

enum class PipeResult
{
    ok,
    closed, // nothing transferred: end of data, or the reader went away
    failed,
};

// One read or one write, retried only when interrupted. A write to a pipe whose reader has
// gone reports `closed` instead of raising SIGPIPE in the calling process.
PipeResult ReadSome(int fd, void* buffer, size_t size, size_t& done);
PipeResult WriteSome(int fd, const void* data, size_t size, size_t& done);

} // namespace plat
