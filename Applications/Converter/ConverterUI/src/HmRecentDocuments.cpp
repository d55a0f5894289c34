#include "HmRecentDocuments.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "plat/Defaults.h"
#include "plat/MainThreadQueue.h"

namespace
{

void Store(std::vector<std::string> entries, bool writeNow = true)
{
    if (entries.size() > HmRecentDocuments::kMaxCount)
        entries.resize(HmRecentDocuments::kMaxCount);
    plat::Defaults& defaults = plat::Defaults::Standard();
    defaults.SetStringArray(HmRecentDocuments::kKey, entries);
    if (writeNow)
    {
        defaults.Synchronize();
        return;
    }
    // The write's flushes to disk take the main thread's time as a file opens: a thread of its own does
    // them (the store is locked and outlives the process's end; the file is replaced in one step).
    try
    {
        std::thread([] { plat::Defaults::Standard().Synchronize(); }).detach();
    }
    catch (const std::system_error&)
    {
        plat::MainThreadQueue::Instance().Post([] { plat::Defaults::Standard().Synchronize(); });
    }
}

std::vector<std::string> WithFirst(const std::string& path)
{
    std::vector<std::string> entries = HmRecentDocuments::Documents();
    entries.erase(std::remove(entries.begin(), entries.end(), path), entries.end());
    entries.insert(entries.begin(), path);
    return entries;
}

} // namespace

void HmRecentDocuments::Note(const std::string& path)
{
    if (path.empty())
        return;
    Store(WithFirst(path));
}

void HmRecentDocuments::NoteSoon(const std::string& path)
{
    if (path.empty())
        return;
    // A file's open notes it when its tab is made and again when it is read: the second would only write
    // the same list to disk once more.
    std::vector<std::string> entries = WithFirst(path);
    if (entries == Documents())
        return;
    Store(std::move(entries), false);
}

void HmRecentDocuments::Remove(const std::string& path)
{
    std::vector<std::string> entries = Documents();
    const auto end = std::remove(entries.begin(), entries.end(), path);
    if (end == entries.end())
        return;
    entries.erase(end, entries.end());
    Store(std::move(entries));
}

std::vector<std::string> HmRecentDocuments::Documents()
{
    std::vector<std::string> entries = plat::Defaults::Standard().GetStringArray(kKey).value_or(std::vector<std::string>());
    // A list another hand made longer than the bound shows only its newest.
    if (entries.size() > kMaxCount)
        entries.resize(kMaxCount);
    return entries;
}

void HmRecentDocuments::Clear()
{
    Store({});
}
