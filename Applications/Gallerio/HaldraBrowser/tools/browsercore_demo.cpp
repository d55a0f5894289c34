// browsercore_demo FOLDER: enumerates the folder through the browser core, reads every thumbnail on the
// decode thread and prints the table of items it built.

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "FolderAccessor.h"
#include "HbApplication.h"
#include "HbContentsNotification.h"
#include "HbCore.h"

namespace
{

std::string Text(const XpStringT<char>& text)
{
    return text.GetBuffer() != nullptr ? std::string(text.GetBuffer()) : std::string();
}

// Counts the ends of the enumeration and of the reads.
class Counter : public HbContentsObserver
{
public:
    long Update(HbContentsNotification* n) override
    {
        if (n->GetType() == CNTypeEnum && n->GetState() != CNStateStarted)
            enumerated.store(n->GetState() == CNStateFinished ? 1 : -1);
        else if (n->GetType() == CNTypeUpdate)
            updates.fetch_add(1);
        return 0;
    }
    std::atomic<int> enumerated{0};
    std::atomic<size_t> updates{0};
};

// What an item does not know is shown as a dash, not as the value that stands for "unknown".
const char kUnknown[] = "\u2014";

std::string DateText(const XpDateTime& date)
{
    if (!date.IsValid() || date.GetYear() < 0)
        return kUnknown;
    char text[32];
    std::snprintf(text, sizeof text, "%04ld:%02ld:%02ld %02ld:%02ld:%02ld", date.GetYear(), date.GetMonth(),
                  date.GetDay(), date.GetHour(), date.GetMinute(), date.GetSecond());
    return text;
}

std::string RatingText(HbRanking ranking)
{
    return ranking == hbRankingUnrated ? std::string(kUnknown) : std::to_string(ranking);
}

// Padded to `width` characters on the screen: the dash takes three bytes and one column.
std::string Cell(const std::string& text, std::size_t width, bool right = false)
{
    const std::size_t columns =
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    const std::string pad(columns < width ? width - columns : 0, ' ');
    return right ? pad + text : text + pad;
}

bool WaitUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    std::string folder = argv[1];
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    FolderApplication application(folder);
    application.initialize();
    FolderAccessor* accessor = application.Core()->accessor;
    Counter counter;
    application.GetBrowserCore()->AttachObserver(&counter);
    if (accessor->EnumContents(accessor->GetFolderCTP(), 0) != 0 ||
        !WaitUntil([&] { return counter.enumerated.load() != 0; }) || counter.enumerated.load() != 1)
    {
        std::fprintf(stderr, "%s: cannot enumerate\n", folder.c_str());
        application.GetBrowserCore()->DetachObserver(&counter);
        return 1;
    }
    XpSharedPtr<HbContentsVector> items = accessor->ContentsGetAll();
    std::sort(items->begin(), items->end(), [](const XpSharedPtr<HbContents>& a, const XpSharedPtr<HbContents>& b)
              { return Text(a->GetFilePath(0)) < Text(b->GetFilePath(0)); });
    for (const XpSharedPtr<HbContents>& item : *items)
        accessor->EnumContentsProperty(item, HbCommand::ReadThumbnail, false, false, -1);
    const bool complete = WaitUntil([&] { return counter.updates.load() >= items->size(); });
    application.GetBrowserCore()->DetachObserver(&counter);

    std::printf("%-32s %-10s %3s %4s %-14s %-24s %-19s %5s %12s\n", "path", "type", "ver", "rate", "model", "lens",
                "date", "thumb", "size");
    for (const XpSharedPtr<HbContents>& item : *items)
    {
        std::string path = Text(item->GetFilePath(0));
        path = path.substr(folder.size() + 1);
        std::printf("%-32s 0x%08lx %3lu %s %-14s %-24s %s %5ld %12lld\n", path.c_str(),
                    static_cast<unsigned long>(item->GetFileType(0)), item->GetVersionCount(),
                    Cell(RatingText(item->GetRanking()), 4, true).c_str(), Text(item->GetModel()).c_str(),
                    Text(item->GetLensName()).c_str(), Cell(DateText(item->GetDateTimeOriginal()), 19).c_str(),
                    item->GetThumbnailState(-1), static_cast<long long>(item->GetSize()));
    }
    return complete ? 0 : 1;
}
