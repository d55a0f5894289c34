/*
 * Reads one ICC profile file into a row with its path, name, device class and creator, and appends
 * the row once reading has succeeded, so a failed open or read returns false and leaves the list
 * as it was.
 */
#include "HmProfileData.h"

#include "XpFile.h"

namespace
{
constexpr long kShareNone = 2; // no advisory lock: profiles are only read
} // namespace

bool HmProfileData::AppendFromFile(const XpStringT<char>& path, std::vector<HmProfileData>& rows)
{
    icc_profile profile;
    {
        XpFile file(path);
        if (file.Open(XpAbstractFile::modeRead | XpAbstractFile::modeUntrusted, kShareNone) != 0)
        {
            return false;
        }
        const long read = profile.read(file);
        file.Close();
        if (read != 0)
        {
            return false;
        }
    }
    HmProfileData row;
    row.m_profile = profile;
    row.m_path = path;
    // A profile without this tag is still listed, with the name a new row starts with.
    if (profile.is_registered("desc"))
    {
        row.m_name = profile.get_tag("desc").get_text_description().get_ascii();
    }
    const icc_profile_header header = profile.get_header();
    row.m_type = icc_tools::string_signature(header.get_device_class());
    row.m_maker = icc_tools::string_signature(header.get_profile_creator());
    rows.push_back(row);
    return true;
}
