#pragma once

// Outside applications by name. An application is an executable or a ".desktop" file; its name is the
// file name, with or without ".app" or ".desktop". Tests replace the shared workspace with a recording
// one. Main thread only.

#include <string>
#include <vector>

namespace plat
{

class ApplicationWorkspace
{
public:
    virtual ~ApplicationWorkspace() = default;

    // The full path of the application called `name`: a ".desktop" file in
    // $XDG_DATA_HOME/applications (~/.local/share/applications) or $XDG_DATA_DIRS/applications, else an
    // executable in PATH. Empty when none is found or the name is not one path component.
    virtual std::string FullPathForApplication(const std::string& name);
    // Opens `path` with the application at `application` (a path or a name): a ".desktop" file's Exec
    // line with its field codes (%f %F %u %U) replaced by the path, else the executable with the path
    // as its argument. False when nothing could be started.
    virtual bool OpenFileWithApplication(const std::string& path, const std::string& application);
    // Opens `path` with the desktop's default application.
    virtual bool OpenFile(const std::string& path);
    // Starts the application at `application` (a path or a name) without arguments.
    virtual bool LaunchApplication(const std::string& application);

    static ApplicationWorkspace& Shared();
    // Replaces the shared workspace (null: the real one again); answers the one it replaced.
    static ApplicationWorkspace* SetShared(ApplicationWorkspace* workspace);

    // The argument vector a ".desktop" file's Exec line makes for `path` (argv[0] first); empty for a
    // line without a program. Quoted words keep their blanks; "%%" is "%"; other field codes vanish.
    static std::vector<std::string> ExecArguments(const std::string& execLine, const std::string& path);
};

} // namespace plat
