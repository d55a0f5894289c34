#ifndef CONVERTERFRAMEWORK_HMPROFILEDATA_H
#define CONVERTERFRAMEWORK_HMPROFILEDATA_H

#include "XpIccProfile.h"
#include "XpString.h"

#include <vector>

// One row of the profile chooser: a profile read from disk and the texts the chooser shows and filters
// by. A plain value: rows are copied into the chooser's list, profile included.
class HmProfileData
{
public:
    // Reads the profile file and appends its row; a file that does not read as a profile is skipped
    // (false, rows unchanged).
    static bool AppendFromFile(const XpStringT<char>& path, std::vector<HmProfileData>& rows);

    icc_profile m_profile;
    XpStringT<char> m_path;
    // The "desc" tag's text; empty without one.
    XpStringT<char> m_name;
    // The header's device class, four characters.
    XpStringT<char> m_type;
    // The header's profile creator, four characters.
    XpStringT<char> m_maker;
};

#endif
