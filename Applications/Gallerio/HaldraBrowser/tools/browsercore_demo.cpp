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
const char kEllipsis[] = "\u2026";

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

// The text in exactly `width` columns (one a code point): padded, or cut with an ellipsis in its last
// column, so that a long name never pushes the columns after it.
std::string Cell(const std::string& text, std::size_t width, bool right = false)
{
    const auto starts = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
    const std::size_t columns = std::count_if(text.begin(), text.end(), starts);
    if (columns > width)
    {
        if (width == 0)
            return std::string();
        // Up to the start of the width-th code point: width - 1 of them with their continuation bytes.
        std::size_t kept = 0, end = 0;
        for (; end < text.size(); ++end)
            if (starts(text[end]) && kept++ == width - 1)
                break;
        return text.substr(0, end) + kEllipsis;
    }
    const std::string pad(width - columns, ' ');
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

    std::printf("%s %-10s %3s %4s %s %s %s %5s %12s\n", Cell("path", 32).c_str(), "type", "ver", "rate",
                Cell("model", 14).c_str(), Cell("lens", 24).c_str(), Cell("date", 19).c_str(), "thumb", "size");
    for (const XpSharedPtr<HbContents>& item : *items)
    {
        std::string path = Text(item->GetFilePath(0));
        path = path.substr(folder.size() + 1);
        std::printf("%s 0x%08lx %3lu %s %s %s %s %5ld %12lld\n", Cell(path, 32).c_str(),
                    static_cast<unsigned long>(item->GetFileType(0)), item->GetVersionCount(),
                    Cell(RatingText(item->GetRanking()), 4, true).c_str(), Cell(Text(item->GetModel()), 14).c_str(),
                    Cell(Text(item->GetLensName()), 24).c_str(), Cell(DateText(item->GetDateTimeOriginal()), 19).c_str(),
                    item->GetThumbnailState(-1), static_cast<long long>(item->GetSize()));
    }
    return complete ? 0 : 1;
}
