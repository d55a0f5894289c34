/*
 * Finds installed applications and starts them detached, with or without a file to open. A bare
 * application name is looked up first as a .desktop entry in the XDG data folders and then as an
 * executable on PATH, while a name holding a slash is taken as a path as it stands. A .desktop
 * file has its Exec line expanded into arguments, anything else is run directly, and both ways end
 * in launch(). Callers reach the object through Shared(), which SetShared() can redirect to
 * another instance.
 */
#include "plat/ApplicationWorkspace.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "plat/Process.h"

namespace plat
{

namespace
{

// Not owned: SetShared() only stores the pointer, so the object must outlive its use here. Null
// selects the built-in instance.
ApplicationWorkspace* g_shared = nullptr;

// Empty parts are dropped: "/a::/b:" gives "/a" and "/b".
std::vector<std::string> splitColons(const std::string& list)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (start <= list.size())
    {
        const auto end = list.find(':', start);
        const std::string part = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty())
            parts.push_back(part);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return parts;
}

// An unset variable and an empty one look alike, so callers need only test for empty text.
std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Takes off one extension, but keeps a name that is nothing else: "Foo.app" becomes "Foo", ".app"
// stays ".app".
std::string stem(const std::string& name)
{
    for (const char* extension : {".app", ".desktop"})
        if (endsWith(name, extension) && name.size() > std::string(extension).size())
            return name.substr(0, name.size() - std::string(extension).size());
    return name;
}

// The regular-file test is needed because X_OK also succeeds on folders that may be searched. With
// the error_code, a missing path answers false instead of throwing.
bool isExecutableFile(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// The Exec line of the [Desktop Entry] group; empty without one. Only the first 64 KiB are read.
std::string desktopExecLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    bool inEntry = false;
    std::size_t read = 0;
    while (read < 65536 && std::getline(in, line))
    {
        read += line.size() + 1;
        // Every group header resets the state, so an Exec key of a later group is not taken for
        // the main one.
        if (!line.empty() && line[0] == '[')
            inEntry = line == "[Desktop Entry]";
        else if (inEntry && line.rfind("Exec=", 0) == 0)
            return line.substr(5);
    }
    return {};
}

// A name with a slash is returned unchecked; a bare one gives the first executable match in PATH
// order, or empty text.
std::string resolveProgram(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return program;
    for (const std::string& folder : splitColons(env("PATH")))
        if (isExecutableFile(folder + "/" + program))
            return folder + "/" + program;
    return {};
}

bool launch(std::vector<std::string> argv)
{
    if (argv.empty())
        return false;
    const std::string program = resolveProgram(argv[0]);
    return !program.empty() && LaunchDetached(program, argv) > 0;
}

} // namespace

// Quotes group words and a backslash inside them takes the next character literally. The path is
// appended to the current word after splitting, so its spaces never divide it: app "a b" %f with
// /t/c d gives app, a b and /t/c d. Unlisted field codes add nothing, and a % inside quotes stays
// literal.
std::vector<std::string> ApplicationWorkspace::ExecArguments(const std::string& execLine, const std::string& path)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (std::size_t i = 0; i < execLine.size(); ++i)
    {
        const char c = execLine[i];
        if (quoted)
        {
            if (c == '"')
                quoted = false;
            else if (c == '\\' && i + 1 < execLine.size())
                word += execLine[++i];
            else
                word += c;
        }
        else if (c == '"')
        {
            quoted = inWord = true;
        }
        else if (c == ' ' || c == '\t')
        {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        }
        else if (c == '%' && i + 1 < execLine.size())
        {
            const char code = execLine[++i];
            if (code == '%')
                word += '%';
            else if (code == 'f' || code == 'F' || code == 'u' || code == 'U')
                word += path;
            inWord = true;
        }
        else
        {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    // A field code that stood alone and vanished leaves an empty word behind.
    std::vector<std::string> argv;
    for (auto& w : words)
        if (!w.empty())
            argv.push_back(std::move(w));
    return argv;
}

std::string ApplicationWorkspace::FullPathForApplication(const std::string& name)
{
    // The name gets joined to folder names below, so anything that could lead out of them is
    // refused.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return {};
    const std::string base = stem(name);
    std::vector<std::string> folders;
    const std::string dataHome = env("XDG_DATA_HOME");
    folders.push_back((dataHome.empty() ? env("HOME") + "/.local/share" : dataHome) + "/applications");
    const std::string dataDirs = env("XDG_DATA_DIRS");
    for (const std::string& folder : splitColons(dataDirs.empty() ? "/usr/local/share:/usr/share" : dataDirs))
        folders.push_back(folder + "/applications");
    std::error_code error;
    // The user's own folder was pushed first, so its entry wins over a system one of the same
    // name.
    for (const std::string& folder : folders)
    {
        const std::string candidate = folder + "/" + base + ".desktop";
        if (std::filesystem::is_regular_file(candidate, error))
            return candidate;
    }
    for (const std::string& folder : splitColons(env("PATH")))
        for (const std::string& candidate : {folder + "/" + name, folder + "/" + base})
            if (isExecutableFile(candidate))
                return candidate;
    return {};
}

bool ApplicationWorkspace::OpenFileWithApplication(const std::string& path, const std::string& application)
{
    const std::string full =
        application.find('/') == std::string::npos ? FullPathForApplication(application) : application;
    if (full.empty())
        return false;
    if (endsWith(full, ".desktop"))
    {
        // Without an Exec line the list is empty and launch() answers false.
        std::vector<std::string> argv = ExecArguments(desktopExecLine(full), path);
        return launch(std::move(argv));
    }
    return launch({full, path});
}

bool ApplicationWorkspace::OpenFile(const std::string& path)
{
    return launch({"xdg-open", path});
}

bool ApplicationWorkspace::LaunchApplication(const std::string& application)
{
    const std::string full =
        application.find('/') == std::string::npos ? FullPathForApplication(application) : application;
    if (full.empty())
        return false;
    // With an empty path, a lone %f leaves an empty word, which ExecArguments drops.
    if (endsWith(full, ".desktop"))
        return launch(ExecArguments(desktopExecLine(full), ""));
    return launch({full});
}

ApplicationWorkspace& ApplicationWorkspace::Shared()
{
    static ApplicationWorkspace real;
    return g_shared ? *g_shared : real;
}

// Returns the earlier pointer, possibly null, so that the caller can put it back later.
ApplicationWorkspace* ApplicationWorkspace::SetShared(ApplicationWorkspace* workspace)
{
    ApplicationWorkspace* previous = g_shared;
    g_shared = workspace;
    return previous;
}

} // namespace plat
