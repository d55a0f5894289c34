#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace plat
{

// The answer of the functions below, in place of an errno value, when the target exists and is neither a
// regular file nor a symbolic link to one (a FIFO, a device, a socket, a link that leads nowhere): the
// rename would put a regular file in the node's place, so nothing is written. Above every errno value.
inline constexpr int kErrorNotRegularFile = 4096;

// Whether a writer may replace what `path` names, looked at without following it first: 0 when there is
// nothing there yet, a regular file or a symbolic link to one; EISDIR for a folder or a link to one;
// kErrorNotRegularFile for anything else; otherwise the errno value that stopped the look.
int CheckReplaceableTarget(const std::string& path);

// Replaces the file at `path` with `size` bytes: they go to a new temporary file in the same
// folder, which is flushed to disk and then renamed over the target, so a reader sees the old
// content or the new, never a mix. An existing target's permission bits carry over; a new file
// gets 0666 less the umask. Returns 0, or the errno value of the step that failed; then the old
// file is untouched and no temporary file is left behind.
int WriteFileAtomically(const char* path, const void* data, std::size_t size);

// The two ends of such a replacement for writers that produce the content themselves.
// CreateTemporaryBeside first asks CheckReplaceableTarget and makes nothing when it refuses; then it
// makes a new, empty file under a temporary name (below) in the folder of `path`, open for writing: 0
// with `fd` and `temporary` set, or an errno value. It is never more
// open than the file it replaces: it starts with the target's permission bits, or owner-only when
// there is no target yet. The writer holds a lock on it while `fd` is open. Before it makes one,
// it removes the temporaries that killed writers left in that folder.
// Once the caller has written, flushed and closed it, RenameIntoPlace renames it over `path` and
// lets the rename reach the disk with the folder; a temporary that makes a new file is first given
// 0666 less the umask. It asks CheckReplaceableTarget again just before, for a node put there while the
// caller wrote. 0, or the errno of the refusal or the rename (the temporary is then the caller's to
// remove).
int CreateTemporaryBeside(const std::string& path, std::string& temporary, int& fd);
int RenameIntoPlace(const std::string& temporary, const std::string& path);

// Gives a written, flushed and closed temporary of CreateTemporaryBeside the name `path` without ever
// replacing anything there (a file, a link, a link that leads nowhere): an atomic no-replace rename, else a
// hard link and the temporary's removal, else (file systems with neither) a copy into a name created
// exclusively, removed again when the copy fails. 0 with the temporary gone; EEXIST when the name is
// taken, or another errno value, with the temporary left for the caller.
int PublishNoReplace(const std::string& temporary, const std::string& path);

// For tests: which of the three ways PublishNoReplace may use (1 rename, 2 link, 4 copy); 7 restores all.
void SetPublishMethodsForTesting(int methods);

// For a program ending on a signal, from a thread (not from the handler): removes the temporaries
// that CreateTemporaryBeside and CreateLockedFile made in this process and that are still under their
// names (saves cut short), and makes them and RenameIntoPlace fail with ECANCELED from then on.
void AbandonTemporaries();

// Temporary names are hidden and of one fixed length whatever the target's name, so a target whose
// name fills the file system's limit still gets one: ".xptmp-", the writer's process id in 8 hex
// digits, "-" and 16 random hex digits. O_EXCL settles the clashes that remain.
std::string TemporaryNameIn(const std::string& folder);
bool IsTemporaryName(std::string_view name);

// Removes from `folder` the temporaries (files, links or whole folders) of this user whose writer
// is gone: no process on this system has its id and no one holds its lock. Every save into a
// folder calls this, so what a killed save left is removed by the next save there.
void RemoveDeadTemporaries(const std::string& folder);

// For writers whose temporaries have names of their own, without a process id: the lock alone tells
// a live one from a dead one. CreateLockedFile creates `path` exclusively with `mode` (less the
// umask), open for reading and writing in `fd` and locked. The writer keeps `fd` open for as long as
// the file exists under that name, however often it opens the file again, and removes or renames
// it before it closes `fd`. 0, EEXIST when the name is taken, or another errno value.
int CreateLockedFile(const std::string& path, mode_t mode, int& fd);

// Removes from `folder` the regular files of this user whose names `isTemporary` accepts and that
// no one holds locked: what such writers left when they were killed.
void RemoveDeadTemporaries(const std::string& folder,
                           const std::function<bool(std::string_view name)>& isTemporary);

} // namespace plat
