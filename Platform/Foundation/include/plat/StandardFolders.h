#pragma once

#include <functional>
#include <string>

namespace plat
{

// Folders of the user, from the XDG base and user directories. Every function returns an
// absolute path without a trailing "/", or an empty string when it cannot be found.
// Relative values of the environment variables are ignored, as the XDG rules ask.

// $HOME, or the password database's home folder when HOME is not set.
std::string HomeFolder();

// The suite's private temporary folder: $XDG_RUNTIME_DIR + "/tavu-mireal" when the runtime folder
// is the user's own (0700), otherwise $TMPDIR (or /tmp) + "/tavu-mireal-<uid>", made mode 0700 when
// missing. A name that is not a real folder of this user's with mode 0700 (another user may have made
// it first) is refused with a message on stderr naming it, and a fresh private folder beside it (the
// name + "-" + six random characters) is used for the rest of the process; so one user's pipe and files
// never meet another's. Empty when the parent is one others may write to without the sticky bit.
std::string TemporaryFolder();

// $XDG_CONFIG_HOME (default ~/.config), $XDG_DATA_HOME (default ~/.local/share),
// $XDG_CACHE_HOME (default ~/.cache). With `create`, a missing folder is made mode 0700.
std::string ConfigHome(bool create);
std::string DataHome(bool create);
std::string CacheHome(bool create);
// $XDG_STATE_HOME (default ~/.local/state): logs and other state kept between runs.
std::string StateHome(bool create);

// The bytes a user may still write on the volume that holds `path` (statvfs: f_bavail × f_frsize), or -1
// when it cannot be asked. A test replaces the answer with SetFreeBytesOfVolumeForTesting; an empty
// function restores the real one.
long long FreeBytesOfVolume(const std::string& path);
void SetFreeBytesOfVolumeForTesting(std::function<long long(const std::string& path)> answer);

// A user directory of $XDG_CONFIG_HOME/user-dirs.dirs, such as "XDG_DOCUMENTS_DIR"; empty when
// the file does not set it.
std::string UserDirectory(const std::string& key);

// The user directory `key` when set, otherwise the home folder joined with `fallbackName`.
std::string UserDirectoryOr(const std::string& key, const char* fallbackName);

// The user's Documents folder.
std::string DocumentsFolder();

// The running program's executable.
std::string ExecutablePath();

// The folder that holds the running program (its "bundle").
std::string ProgramFolder();

// Where a program's resources (string tables, lens table, profiles, images) live: a
// "Resources" folder beside the executable (the build tree), otherwise the suite's
// <prefix>/share/tavu-mireal for an executable installed as <prefix>/bin/<program name>.
// Empty when neither exists.
std::string ResourceFolderFor(const std::string& executablePath);

// ResourceFolderFor(ExecutablePath()), or the folder set by SetResourceFolderOverride.
std::string ResourceFolder();
// For tests, which bring their own resources: ResourceFolder answers `folder` from now on; an empty
// path restores the search.
void SetResourceFolderOverride(const std::string& folder);

// The path of the entry of `folder` named `name`, compared without regard to ASCII case
// (an exact match wins); empty when there is none.
std::string FindEntryNoCase(const std::string& folder, const std::string& name);

} // namespace plat
