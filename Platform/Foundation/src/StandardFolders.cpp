#include "plat/StandardFolders.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

namespace plat
{

namespace
{

std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// An environment variable that holds an absolute path; anything else counts as unset.
std::string absoluteEnv(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || value[0] != '/')
        return std::string();
    return withoutTrailingSlashes(value);
}

bool isDir(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p with the given mode for the folders it makes.
bool makeDirs(const std::string& path, mode_t mode)
{
    if (path.empty() || path[0] != '/')
        return false;
    for (size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1))
    {
        std::string part = pos == std::string::npos ? path : path.substr(0, pos);
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
            return false;
        if (pos == std::string::npos)
            break;
    }
    return isDir(path);
}

std::string baseDir(const char* variable, const char* underHome, bool create)
{
    std::string path = absoluteEnv(variable);
    if (path.empty())
    {
        std::string home = HomeFolder();
        if (home.empty())
            return std::string();
        path = (home == "/" ? std::string() : home) + underHome;
    }
    if (create && !isDir(path) && !makeDirs(path, 0700))
        return std::string();
    return path;
}

// One value of user-dirs.dirs: "$HOME/name" or "/absolute", double-quoted with shell escapes.
std::string parseUserDirValue(const std::string& raw, const std::string& home)
{
    std::string value;
    size_t i = 0;
    if (i < raw.size() && raw[i] == '"')
    {
        for (++i; i < raw.size() && raw[i] != '"'; ++i)
        {
            if (raw[i] == '\\' && i + 1 < raw.size())
                ++i;
            value.push_back(raw[i]);
        }
    }
    else
    {
        while (i < raw.size() && raw[i] != ' ' && raw[i] != '\t' && raw[i] != '#')
            value.push_back(raw[i++]);
    }

    static const std::string homeVar = "$HOME";
    if (value.compare(0, homeVar.size(), homeVar) == 0 &&
        (value.size() == homeVar.size() || value[homeVar.size()] == '/'))
    {
        if (home.empty())
            return std::string();
        value = (home == "/" ? std::string() : home) + value.substr(homeVar.size());
        if (value.empty())
            value = "/";
    }
    if (value.empty() || value[0] != '/')
        return std::string();
    return withoutTrailingSlashes(value);
}

// A real folder (not a link) owned by this user and closed to everyone else.
bool isPrivateFolder(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 07777) == 0700;
}

// The folder `path`, made mode 0700 when missing; empty when something else stands under the name.
std::string privateFolderAt(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return std::string();
    return isPrivateFolder(path) ? path : std::string();
}

std::mutex g_freshMutex;
// Refused folder -> the fresh one taken in its place, for the life of the process.
std::vector<std::pair<std::string, std::string>> g_freshFolders;

// A fresh folder of ours beside `refused`, under a name nobody can have made first; told on stderr.
std::string freshFolderFor(const std::string& refused)
{
    const std::lock_guard<std::mutex> lock(g_freshMutex);
    for (const auto& [name, fresh] : g_freshFolders)
        if (name == refused && isPrivateFolder(fresh))
            return fresh;
    std::string pattern = refused + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
    {
        std::fprintf(stderr, "The temporary folder \"%s\" is not this user's own private folder, and no other "
                             "could be made: %s\n",
                     refused.c_str(), std::strerror(errno));
        return std::string();
    }
    std::fprintf(stderr, "The temporary folder \"%s\" is not this user's own private folder; using \"%s\" "
                         "instead.\n",
                 refused.c_str(), pattern.c_str());
    g_freshFolders.emplace_back(refused, pattern);
    return pattern;
}

} // namespace

std::string HomeFolder()
{
    std::string home = absoluteEnv("HOME");
    if (!home.empty())
        return home;

    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir || found->pw_dir[0] != '/')
        return std::string();
    return withoutTrailingSlashes(found->pw_dir);
}

std::string TemporaryFolder()
{
    // The session's runtime folder is the user's alone by its rules: nobody else can take a name in it.
    const std::string runtime = absoluteEnv("XDG_RUNTIME_DIR");
    if (!runtime.empty() && isPrivateFolder(runtime))
    {
        const std::string path = privateFolderAt((runtime == "/" ? std::string() : runtime) + "/tavu-mireal");
        if (!path.empty())
            return path;
    }

    std::string base = absoluteEnv("TMPDIR");
    if (base.empty())
        base = "/tmp";
    // Others who may write to the parent could rename our folder away and put theirs in its
    // place; the sticky bit keeps them from touching what is not theirs.
    struct stat parent;
    if (::stat(base.c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode) ||
        ((parent.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (parent.st_mode & S_ISVTX) == 0))
        return std::string();
    const std::string path = (base == "/" ? std::string() : base) + "/tavu-mireal-" + std::to_string(::getuid());
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return std::string();
    // In a shared folder someone else may have made the name first, or left it open to others: it is
    // never used, and a fresh name takes its place.
    if (isPrivateFolder(path))
        return path;
    return freshFolderFor(path);
}

std::string ConfigHome(bool create)
{
    return baseDir("XDG_CONFIG_HOME", "/.config", create);
}

std::string DataHome(bool create)
{
    return baseDir("XDG_DATA_HOME", "/.local/share", create);
}

std::string CacheHome(bool create)
{
    return baseDir("XDG_CACHE_HOME", "/.cache", create);
}

std::string StateHome(bool create)
{
    return baseDir("XDG_STATE_HOME", "/.local/state", create);
}

namespace
{
std::mutex g_freeBytesMutex;
std::function<long long(const std::string&)> g_freeBytesAnswer;
} // namespace

long long FreeBytesOfVolume(const std::string& path)
{
    {
        std::lock_guard<std::mutex> lock(g_freeBytesMutex);
        if (g_freeBytesAnswer)
            return g_freeBytesAnswer(path);
    }
    struct statvfs volume;
    if (::statvfs(path.c_str(), &volume) != 0)
        return -1;
    return static_cast<long long>(volume.f_bavail) * static_cast<long long>(volume.f_frsize);
}

void SetFreeBytesOfVolumeForTesting(std::function<long long(const std::string& path)> answer)
{
    std::lock_guard<std::mutex> lock(g_freeBytesMutex);
    g_freeBytesAnswer = std::move(answer);
}

std::string UserDirectory(const std::string& key)
{
    std::string config = ConfigHome(false);
    if (config.empty() || key.empty())
        return std::string();
    std::ifstream file(config + "/user-dirs.dirs");
    if (!file)
        return std::string();

    const std::string home = HomeFolder();
    std::string result;
    std::string line;
    while (std::getline(file, line))
    {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        if (line.compare(start, key.size(), key) != 0 || line.size() <= start + key.size() ||
            line[start + key.size()] != '=')
            continue;
        // Later lines win, as when the shell reads the file.
        result = parseUserDirValue(line.substr(start + key.size() + 1), home);
    }
    return result;
}

std::string UserDirectoryOr(const std::string& key, const char* fallbackName)
{
    std::string path = UserDirectory(key);
    if (!path.empty())
        return path;
    std::string home = HomeFolder();
    if (home.empty())
        return std::string();
    return (home == "/" ? std::string() : home) + "/" + fallbackName;
}

std::string DocumentsFolder()
{
    return UserDirectoryOr("XDG_DOCUMENTS_DIR", "Documents");
}

std::string ExecutablePath()
{
    std::vector<char> buffer(4096);
    for (;;)
    {
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return std::string();
        if (static_cast<size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

std::string ProgramFolder()
{
    std::string exe = ExecutablePath();
    size_t slash = exe.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

namespace
{
std::mutex g_resourceOverrideLock;
std::string g_resourceOverride;
} // namespace

std::string ResourceFolderFor(const std::string& executablePath)
{
    size_t slash = executablePath.rfind('/');
    if (executablePath.empty() || executablePath[0] != '/' || slash == std::string::npos ||
        slash + 1 == executablePath.size())
        return std::string();
    const std::string folder = executablePath.substr(0, slash);

    std::string beside = folder + "/Resources";
    if (isDir(beside))
        return beside;

    // Installed, the programs of the suite share one folder: <prefix>/bin/x finds <prefix>/share/….
    size_t parentSlash = folder.rfind('/');
    if (parentSlash != std::string::npos && folder.compare(parentSlash + 1, std::string::npos, "bin") == 0)
    {
        std::string installed = folder.substr(0, parentSlash) + "/" + XP_INSTALLED_RESOURCE_DIR;
        if (isDir(installed))
            return installed;
    }
    return std::string();
}

std::string ResourceFolder()
{
    {
        std::lock_guard<std::mutex> lock(g_resourceOverrideLock);
        if (!g_resourceOverride.empty())
            return g_resourceOverride;
    }
    return ResourceFolderFor(ExecutablePath());
}

void SetResourceFolderOverride(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(g_resourceOverrideLock);
    g_resourceOverride = folder;
}

std::string FindEntryNoCase(const std::string& folder, const std::string& name)
{
    if (folder.empty() || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return std::string();
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";

    struct stat st;
    if (::lstat((prefix + name).c_str(), &st) == 0)
        return prefix + name;

    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return std::string();
    // Of several spellings the byte-wise smallest wins, so the answer does not hang on the
    // order in which the folder lists them.
    std::string found;
    while (const dirent* entry = ::readdir(dir))
    {
        if (::strcasecmp(entry->d_name, name.c_str()) == 0 && (found.empty() || found > entry->d_name))
            found = entry->d_name;
    }
    ::closedir(dir);
    return found.empty() ? found : prefix + found;
}

} // namespace plat
