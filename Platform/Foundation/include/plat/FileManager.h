#pragma once

#include <string>

namespace plat
{

// Copies and moves of files, symbolic links and whole folders, without user interface.
// Each returns 0 or an errno value.
//
// A copy is built under a hidden temporary name in the target's folder (see AtomicFile.h), its
// files flushed to disk, and only then renamed to the target, so the target name never holds a
// half-written copy; on failure the temporary is removed, and what a killed copy left there is
// removed by the next copy into that folder. Permissions, access and modification times and
// extended attributes (where the file systems allow) go with the copy; symbolic links are copied
// as links and never followed. Other kinds of file (devices, pipes, sockets) give ENOTSUP.
//
// Without `replace` an existing target gives EEXIST and is left alone. With it the target is
// replaced in one rename, as rename(2) allows (a file over a file, a folder over an empty folder).
int CopyItem(const std::string& source, const std::string& target, bool replace = false);

// A rename where possible; across file systems a copy as above followed by the removal of the
// source. When that removal fails part-way the complete target is kept and the error returned.
int MoveItem(const std::string& source, const std::string& target, bool replace = false);

// Forces a written file's data to disk, before it is renamed into place.
int SyncFile(const std::string& path);

} // namespace plat
