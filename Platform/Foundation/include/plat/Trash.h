#pragma once

#include <cstddef>
#include <ctime>
#include <string>

namespace plat
{

// The user's trash as the freedesktop.org trash rules lay it out: $XDG_DATA_HOME/Trash with a
// "files" folder holding the trashed items and an "info" folder holding, for every item,
// "<name>.trashinfo" with its original path and deletion date.

// $XDG_DATA_HOME/Trash/files (default ~/.local/share/Trash/files), without making it; empty when
// neither XDG_DATA_HOME nor a home folder is known.
std::string TrashFilesFolder();

// Makes the trash and its "files" and "info" folders (mode 0700) when missing.
bool PrepareTrash();

// The original path as written in a .trashinfo: every byte other than letters, digits, "-", ".",
// "_", "~" and "/" percent-encoded.
std::string EncodeTrashInfoPath(const std::string& absolutePath);

// The whole .trashinfo text, with the deletion date in local time (YYYY-MM-DDThh:mm:ss).
std::string TrashInfoText(const std::string& absolutePath, std::time_t deletedAt);

enum class TrashSlot
{
    reserved,
    taken, // files/<name> or info/<name>.trashinfo is in use
    failed,
};

// Claims `name` for an item whose original (absolute) path is given: writes
// info/<name>.trashinfo, which appears complete or not at all and never replaces another.
// The trash must have been prepared.
TrashSlot ReserveTrashName(const std::string& name, const std::string& originalPath);

// The longest name an item may have in the trash: its "<name>.trashinfo" must fit the file
// system's limit for a name.
std::size_t TrashNameLimit();

// Gives up a claimed name (its .trashinfo is removed) when the item could not be moved in.
void ReleaseTrashName(const std::string& name);

} // namespace plat
