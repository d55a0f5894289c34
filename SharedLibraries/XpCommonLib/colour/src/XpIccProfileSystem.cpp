// The two operations of icc_profile that ask the colour-management platform. They live here,
// beside the colour matching, so that XpCommonLib itself never links Little CMS.

#include "XpFile.h"
#include "XpIccProfile.h"
#include "plat/ProfileFolders.h"

std::pair<XpStringT<char>, XpStringT<char>> icc_profile::get_OS_setting_monitor_profile()
{
    const std::string path = plat::DisplayProfilePath();
    if (path.empty())
    {
        return {XpStringT<char>(), XpStringT<char>()};
    }
    const XpStringT<char> xpPath(path.c_str());
    XpStringT<char> description;
    XpFile file(xpPath);
    // Shared: another program may be reading the same profile.
    if (file.Open(XpAbstractFile::modeRead, 2) == 0)
    {
        icc_profile profile;
        if (profile.read(file) == 0)
        {
            description = profile.get_tag("desc").get_text_description().get_ascii();
        }
        file.Close();
    }
    return {description, xpPath};
}

long icc_profile::get_registered_icc_profiles(std::vector<XpStringT<char>>& paths)
{
    paths.clear();
    for (const std::string& path : plat::InstalledProfilePaths())
    {
        paths.emplace_back(path.c_str());
    }
    return 0;
}
