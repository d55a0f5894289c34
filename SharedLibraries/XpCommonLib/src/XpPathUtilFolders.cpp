/*
 * Finds the folders the program uses and turns paths into text for display. GetPath is the centre:
 * it maps a folder kind to a path and, when asked, creates the folder, while an empty string
 * reports failure to the callers. The preference path is built on top of it.
 * GetEllipsisDisplayPath keeps a table of five folders, filled once per process through the same
 * function.
 */
#include "XpFileOperation.h"
#include "XpPathUtil.h"
#include "plat/StandardFolders.h"

#include <strings.h>

#include <mutex>
#include <string>

namespace
{

XpStringT<char> toXp(const std::string& text)
{
    return XpStringT<char>(text.c_str());
}

// Kinds without a case of their own, PathHome among them, end at the home folder; a new kind does
// so too until it gets a case here or in GetPath.
std::string homeSubfolder(XpPathUtil::pathtype type)
{
    switch (type)
    {
    case XpPathUtil::PathPictures:
        return plat::UserDirectoryOr("XDG_PICTURES_DIR", "Pictures");
    case XpPathUtil::PathMovies:
        return plat::UserDirectoryOr("XDG_VIDEOS_DIR", "Movies");
    case XpPathUtil::PathMusic:
        return plat::UserDirectoryOr("XDG_MUSIC_DIR", "Music");
    case XpPathUtil::PathDesktop:
        return plat::UserDirectoryOr("XDG_DESKTOP_DIR", "Desktop");
    default:
        return plat::HomeFolder();
    }
}

} // namespace

// The bundle, resource and preference kinds return straight from the switch; the others go on to
// the shared empty test and folder creation below.
XpStringT<char> XpPathUtil::GetPath(pathtype type, bool create)
{
    std::string folder;
    switch (type)
    {
    case PathTemporary:
        // Always made and checked, also without `create`: a name in a shared folder that nobody
        // verified could belong to another user.
        folder = plat::TemporaryFolder();
        break;
    case PathBundle:
        return toXp(plat::ProgramFolder());
    case PathResources:
        return toXp(plat::ResourceFolder());
    case PathPreferences:
        return toXp(plat::ConfigHome(create));
    default:
        folder = homeSubfolder(type);
        break;
    }
    if (folder.empty())
        return XpStringT<char>();

    XpStringT<char> path = toXp(folder);
    // MakeDirRecursively answers 0 on success. On failure the path is withheld, so a caller that
    // asked for creation does not get a folder that is not there.
    if (create && !XpFileOperation::IsDirAvailable(path) && XpFileOperation::MakeDirRecursively(path) != 0)
        return XpStringT<char>();
    return path;
}

XpStringT<char> XpPathUtil::GetPathForDisplay(pathtype type)
{
    return GetPath(type, false);
}

XpStringT<char> XpPathUtil::GetAppPreferencePath(const XpStringT<char>&, const XpStringT<char>& application,
                                                 const XpStringT<char>& subfolder, bool create)
{
    // Without a preferences folder the result would be a relative path, and the settings would
    // land in whatever the working folder happens to be.
    XpStringT<char> path = GetPath(PathPreferences, create);
    if (path.IsEmpty())
        return path;
    path = Concatenate(path, application);
    // An empty subfolder is skipped because joining it would leave a trailing slash.
    if (!subfolder.IsEmpty())
        path = Concatenate(path, subfolder);
    if (create && !XpFileOperation::IsDirAvailable(path))
        XpFileOperation::MakeDirRecursively(path);
    return path;
}

// SplitPath drops any folder, so "x/logo.png" is looked up as "logo.png" in the resource folder,
// ignoring case. A name such as "/" leaves nothing to look for and gives an empty result.
XpStringT<char> XpPathUtil::FindApplicationSpecifiedFile(const XpStringT<char>& name)
{
    XpStringT<char> base;
    XpStringT<char> extension;
    SplitPath(name, nullptr, &base, &extension);
    std::string wanted = std::string(base.GetBuffer()) + extension.GetBuffer();
    if (wanted.empty() || wanted.find('/') != std::string::npos)
        return XpStringT<char>();

    const std::string resources = plat::ResourceFolder();
    if (resources.empty())
        return XpStringT<char>();
    return toXp(plat::FindEntryNoCase(resources, wanted));
}

// The text is not altered, but the path must exist as a file or folder; otherwise the result is
// empty, and GetFileFullNameForDisplay passes that on.
XpStringT<char> XpPathUtil::ConvertSystemPathToDisplayPath(const XpStringT<char>& path)
{
    if (path.IsEmpty() || !(XpFileOperation::IsFileAvailable(path) || XpFileOperation::IsDirAvailable(path)))
        return XpStringT<char>();
    return path;
}

XpStringT<char> XpPathUtil::ConvertDisplayPathToSystemPath(const XpStringT<char>& display)
{
    return display;
}

XpStringT<char> XpPathUtil::GetFileFullNameForDisplay(const XpStringT<char>& path)
{
    XpStringT<char> display = ConvertSystemPathToDisplayPath(path);
    if (display.IsEmpty())
        return display;
    // The name is cut out before the exchange; a ':' turned into '/' earlier would be taken for a
    // separator.
    return ConvertSystemNameToDisplayName(GetFileFullName(display));
}

XpStringT<char> XpPathUtil::GetEllipsisDisplayPath(const XpStringT<char>& path)
{
    constexpr int count = 5;
    static XpStringT<char> folders[count];
    static XpStringT<char> displays[count];
    static std::once_flag built;
    // Built on the first call and then kept, so folders that move while the program runs are not
    // noticed. call_once also makes concurrent first calls wait until the table is filled.
    std::call_once(
        built,
        []
        {
            const pathtype kinds[count] = {PathPictures, PathMovies, PathMusic, PathHome, PathDesktop};
            for (int i = 0; i < count; ++i)
            {
                folders[i] = GetPath(kinds[i], false);
                CutTailPathDelimiter(folders[i]);
                displays[i] = GetPathForDisplay(kinds[i]);
            }
        });

    // The first match wins, so the picture, movie and music folders are tried before the home
    // folder that may hold them.
    for (int i = 0; i < count; ++i)
    {
        const long length = folders[i].Length();
        if (length == 0 || path.Length() < length)
            continue;
        if (::strncasecmp(path.GetBuffer(), folders[i].GetBuffer(), static_cast<size_t>(length)) != 0)
            continue;
        // The match must end at a whole name: "/home/u/Pictures2" is not below "/home/u/Pictures".
        // The length test above keeps this read within the text or on its terminator.
        const char next = path.GetBuffer()[length];
        if (next != '/' && next != '\0')
            continue;
        XpStringT<char> result = displays[i];
        result += path.GetBuffer() + length;
        return result;
    }
    return path;
}
