#pragma once

// The desktop's list of recently used workspace files, kept in the program's user defaults, newest
// first. Main thread.

#include <cstddef>
#include <vector>

#include "XpString.h"

class GaRecentDocuments
{
public:
    static constexpr std::size_t kMaxCount = 10;
    static constexpr const char* kKey = "RecentDocuments";

    // Puts the path first; an entry of the same path leaves its old place.
    static void Note(const XpStringT<char>& path);
    static std::vector<XpStringT<char>> Documents();
    static void Clear();
};
