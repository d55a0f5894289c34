#pragma once

#include <string>
#include <vector>

namespace plat
{

// The profile the user chose for the display: a setting of ours ("DisplayProfile" in the
// defaults of the domain "tavu-mireal-colour"), shared by the three programs. Empty when unset.
std::string DisplayProfilePath();
// An empty path clears the choice. 0, or an errno value when the setting cannot be stored.
int SetDisplayProfilePath(const std::string& path);

// The profile files (".icc" or ".icm", any case, with the profile signature) in
// /usr/share/color/icc, $XDG_DATA_HOME/icc and ~/.color/icc and their subfolders, folder by
// folder, each sorted. Folders that are missing or unreadable are passed over.
std::vector<std::string> InstalledProfilePaths();

} // namespace plat
