#pragma once

#include <cstddef>
#include <string>

namespace plat
{

// Replaces the file at `path` with `size` bytes: they go to a new temporary file in the same
// folder, which is flushed to disk and then renamed over the target, so a reader sees the old
// content or the new, never a mix. An existing target's permission bits carry over; a new file
// gets 0666 less the umask. Returns 0, or the errno value of the step that failed; then the old
// file is untouched and no temporary file is left behind.
int WriteFileAtomically(const char* path, const void* data, std::size_t size);

// The two ends of such a replacement for writers that produce the content themselves.
// CreateTemporaryBeside makes a new, empty file under a hidden name no other writer picks, in the
// folder of `path`, open for writing with mode 0666 less the umask: 0 with `fd` and `temporary`
// set, or an errno value. Once the caller has written, flushed and closed it, RenameIntoPlace
// renames it over `path` and lets the rename reach the disk with the folder: 0, or the errno of
// the rename (the temporary is then the caller's to remove).
int CreateTemporaryBeside(const std::string& path, std::string& temporary, int& fd);
int RenameIntoPlace(const std::string& temporary, const std::string& path);

} // namespace plat
