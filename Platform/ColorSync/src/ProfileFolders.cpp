/*
 * Keeps the path of the chosen display profile in a defaults domain and lists the profile files in
 * the system's and the user's colour folders. The listing gathers the folders, drops repeats by
 * canonical path and has collect walk each of the rest, keeping files whose extension and header
 * signature both fit.
 */
#include "plat/ProfileFolders.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "plat/Defaults.h"
#include "plat/StandardFolders.h"

namespace plat
{

namespace
{

constexpr const char* kDomain = "tavu-mireal-colour";
constexpr const char* kDisplayProfileKey = "DisplayProfile";

bool hasProfileExtension(const std::filesystem::path& path)
{
    std::string extension = path.extension().string();
    // Only A to Z are lowered, by adding 32, so the locale plays no part: ".ICM" becomes ".icm".
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return extension == ".icc" || extension == ".icm";
}

// The file signature "acsp" at byte 36 of the header.
bool hasProfileSignature(const std::filesystem::path& path)
{
    FILE* file = std::fopen(path.c_str(), "rbe");
    if (file == nullptr)
    {
        return false;
    }
    unsigned char header[40];
    // A file shorter than 40 bytes fails the count, so the comparison never reads bytes that were
    // not filled.
    const bool ok = std::fread(header, 1, sizeof header, file) == sizeof header &&
                    std::memcmp(header + 36, "acsp", 4) == 0;
    std::fclose(file);
    return ok;
}

void collect(const std::filesystem::path& folder, std::vector<std::string>& paths)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // Links to folders are not followed, so a loop of links cannot trap the walk.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    std::vector<std::string> found;
    // A missing folder sets `error` in the constructor above, so the loop does not run and nothing
    // is added.
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error))
    {
        // Kept apart from `error`, which ends the walk: an entry whose type cannot be read is only
        // skipped.
        std::error_code typeError;
        if (it->is_regular_file(typeError) && hasProfileExtension(it->path()) &&
            hasProfileSignature(it->path()))
        {
            found.push_back(it->path().string());
        }
    }
    // Directory order is unspecified, so each folder's finds are sorted before they are appended;
    // the folders keep their own order.
    std::sort(found.begin(), found.end());
    paths.insert(paths.end(), found.begin(), found.end());
}

} // namespace

std::string DisplayProfilePath()
{
    // A store read afresh, so a choice made meanwhile by another program is seen.
    Defaults store(kDomain);
    return store.GetString(kDisplayProfileKey).value_or(std::string());
}

int SetDisplayProfilePath(const std::string& path)
{
    Defaults store(kDomain);
    store.SetString(kDisplayProfileKey, path);
    return store.Synchronize();
}

std::vector<std::string> InstalledProfilePaths()
{
    std::vector<std::string> folders = {"/usr/share/color/icc"};
    const std::string dataHome = DataHome(false);
    if (!dataHome.empty())
    {
        folders.push_back(dataHome + "/icc");
    }
    const std::string home = HomeFolder();
    if (!home.empty())
    {
        folders.push_back(home + "/.color/icc");
    }

    std::vector<std::string> paths;
    std::set<std::filesystem::path> seen;
    try
    {
        for (const std::string& folder : folders)
        {
            std::error_code error;
            // Resolves links and accepts a folder that does not exist, so two spellings of one
            // folder are walked once.
            const std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, error);
            if (error || !seen.insert(canonical).second)
            {
                continue;
            }
            collect(folder, paths);
        }
    }
    catch (const std::exception&)
    {
        // Out of memory while listing: what was found so far.
    }
    return paths;
}

} // namespace plat
