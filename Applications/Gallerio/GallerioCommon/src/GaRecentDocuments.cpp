/*
 * Keeps a list of recently used document paths in the user defaults, newest first. Each call reads
 * the stored list afresh, so there is no copy in memory to go stale.
 */
#include "GaRecentDocuments.h"

#include <algorithm>
#include <string>

#include "plat/Defaults.h"

void GaRecentDocuments::Note(const XpStringT<char>& path)
{
    if (path.IsEmpty())
        return;
    plat::Defaults& defaults = plat::Defaults::Standard();
    std::vector<std::string> entries = defaults.GetStringArray(kKey).value_or(std::vector<std::string>());
    const std::string entry(path.GetBuffer());
    // Removing the path first prevents duplicates: noting C in A, B, C gives C, A, B.
    entries.erase(std::remove(entries.begin(), entries.end(), entry), entries.end());
    entries.insert(entries.begin(), entry);
    // Trimmed after the insertion, so the oldest entry drops out and not the new one.
    if (entries.size() > kMaxCount)
        entries.resize(kMaxCount);
    defaults.SetStringArray(kKey, entries);
    defaults.Synchronize();
}

std::vector<XpStringT<char>> GaRecentDocuments::Documents()
{
    std::vector<XpStringT<char>> documents;
    for (const std::string& entry : plat::Defaults::Standard().GetStringArray(kKey).value_or(std::vector<std::string>()))
        documents.emplace_back(entry.c_str());
    return documents;
}

void GaRecentDocuments::Clear()
{
    plat::Defaults& defaults = plat::Defaults::Standard();
    defaults.SetStringArray(kKey, {});
    defaults.Synchronize();
}
