/*
 * Finds the helper programs that lie beside this one, each lookup passing through one check that
 * gives an empty path on any failure.
 */
#include "WorkspaceManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include "XpPathUtil.h"

namespace
{

using Text = XpStringT<char>;

// A sibling program beside this one: a regular executable file of this user or of root.
Text siblingProgram(const char* name)
{
    const Text folder = WorkspaceManager::getAppPath();
    if (folder.IsEmpty())
        return Text();
    const Text path = XpPathUtil::Concatenate(folder, name);
    struct stat info
    {
    };
    // stat follows links, so type and owner are those of the link's target; a program owned by
    // another ordinary user is refused even when it is executable.
    if (::stat(path.GetBuffer(), &info) != 0 || !S_ISREG(info.st_mode) || ::access(path.GetBuffer(), X_OK) != 0 ||
        (info.st_uid != ::getuid() && info.st_uid != 0))
        return Text();
    return path;
}

} // namespace

Text WorkspaceManager::getAppPath()
{
    Text folder = XpPathUtil::GetPath(XpPathUtil::PathBundle, false);
    if (!folder.IsEmpty())
        XpPathUtil::AppendTailPathDelimiter(folder);
    return folder;
}

Text WorkspaceManager::getMRCKXPath()
{
    return siblingProgram("MirealConverterKX");
}

Text WorkspaceManager::getRemotePath()
{
    return siblingProgram("Tetherdesk");
}
