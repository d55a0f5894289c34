#pragma once

// File-tree helpers shared by the module's sources.

namespace plat::detail
{

// Removes the entry `name` of the folder open as `dirFd`, and all it holds when it is a folder,
// without following links. True when it is gone (also when it was not there).
bool RemoveTreeAt(int dirFd, const char* name);

} // namespace plat::detail
