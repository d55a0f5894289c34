#pragma once

// The files the converter opened lately, newest first, kept in the program's user defaults for the
// Open Recent menu. Main thread.

#include <cstddef>
#include <string>
#include <vector>

class HmRecentDocuments
{
public:
    static constexpr std::size_t kMaxCount = 10;
    static constexpr const char* kKey = "RecentDocuments";

    // Puts the path first; an entry of the same path leaves its old place, the oldest beyond the bound go.
    static void Note(const std::string& path);
    // The same at once for this program, with the file written by a thread of its own (or by an earlier
    // write of the defaults): a file's open then does not wait for the disk.
    static void NoteSoon(const std::string& path);
    static void Remove(const std::string& path);
    static std::vector<std::string> Documents();
    static void Clear();
};
