#pragma once

#include <cstddef>

namespace plat
{

// Replaces the file at `path` with `size` bytes: they go to a new temporary file in the same
// folder, which is flushed to disk and then renamed over the target, so a reader sees the old
// content or the new, never a mix. An existing target's permission bits carry over; a new file
// gets 0666 less the umask. Returns 0, or the errno value of the step that failed; then the old
// file is untouched and no temporary file is left behind.
int WriteFileAtomically(const char* path, const void* data, std::size_t size);

} // namespace plat
