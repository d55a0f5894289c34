/*
 * Writes a small sample folder and draws such a folder as a thumbnail grid through the real
 * application. Drawing is a chain of steps that must stay in order: enumerate, wait, request
 * thumbnails, wait, sort, arrange, then paint. The two waits bridge the gap to work the
 * application finishes on its own, the first through an observer's counter and the second by
 * polling the items' thumbnail states.
 */
#include "FolderPicture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "FolderAccessor.h"
#include "HbContentsNotification.h"
#include "HbTestDrawVisitor.h"
#include "HbTestStyle.h"
#include "HbUIScreen.h"
#include "HistoryFixture.h"
#include "NailFixture.h"
#include "ZrwFixture.h"

namespace folderpicture
{
namespace
{

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before anything reads it.
void write(const std::string& path, const rawfixture::Bytes& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Polls every 2 ms for up to 60 seconds. The condition is tested before the deadline, so one that
// already holds returns at once, and the steady clock keeps the limit independent of changes to
// the system time.
bool waitFor(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class EnumObserver : public HbContentsObserver
{
public:
    long Update(HbContentsNotification* notification) override
    {
        if (notification->GetType() == CNTypeEnum && notification->GetState() == CNStateFinished)
            finished.fetch_add(1);
        return 0;
    }
    // Atomic because Draw polls it while notifications may be delivered on another thread.
    std::atomic<int> finished{0};
};

// The path is held in a local so that its buffer outlives the null test and the copy.
std::string name(const XpSharedPtr<HbContents>& item)
{
    const XpStringT<char> path = item->GetFilePath(0);
    return path.GetBuffer() != nullptr ? std::string(path.GetBuffer()) : std::string();
}

} // namespace

// Letter prefixes fix the grid order from a to f, and the differing shapes and colours make each
// picture recognisable.
void WriteFolder(const std::string& folder)
{
    struct Picture
    {
        const char* name;
        int width;
        int height;
        rawfixture::Rgb colour;
    };
    const Picture pictures[] = {
        {"a_wide.jpg", 320, 160, {200, 40, 40}},       {"b_tall.jpg", 120, 200, {40, 150, 60}},
        {"c_square.jpg", 160, 160, {40, 70, 190}},     {"d_small.jpg", 40, 30, {230, 190, 40}},
        {"e_landscape.jpg", 300, 200, {120, 60, 160}},
    };
    for (const Picture& picture : pictures)
        write(folder + "/" + picture.name,
              rawfixture::SolidJpeg(picture.width, picture.height, picture.colour));

    rawfixture::ZrwFile desc = rawfixture::Model257Zrw(64, 48);
    rawfixture::HistoryDesc history;
    for (int i = 0; i < 3; ++i)
    {
        rawfixture::HistoryVersion version;
        version.tags = rawfixture::SaneVersionTags(i);
        // Red rises with the version, 60, 120 and 180, so the three screennails can be told apart
        // and the value stays within a byte.
        version.screennail = rawfixture::SolidJpeg(96, 64, rawfixture::Rgb{uint8_t(60 + 60 * i), 120, 120});
        history.versions.push_back(version);
    }
    desc.history = rawfixture::MakeHistoryBlock(history);
    write(folder + "/f_versions.ZRW", rawfixture::MakeZrwFile(desc));
}

// On failure the error text is set and captions is left untouched.
bool Draw(const std::string& folder, GfTextManager& textManager, HbUIScreen& screen,
          std::vector<XpRectTemplate<long>>& captions, std::string& error)
{
    FolderApplication application(folder);
    application.SetTextManager(&textManager);
    application.initialize();
    EnumObserver observer;
    // Attached before the enumeration is requested, so its finish cannot be missed.
    application.Core()->AttachObserver(&observer);
    FolderAccessor* accessor = application.Accessor();
    // The observer is declared after the application and so is destroyed first; every return from
    // here on has to detach it, or the application would keep a pointer to a dead object.
    const auto detach = [&] { application.Core()->DetachObserver(&observer); };

    accessor->EnumContents(accessor->GetFolderCTP(), 0);
    if (!waitFor([&] { return observer.finished.load() > 0; }))
    {
        detach();
        error = "the folder was not enumerated in time";
        return false;
    }
    // This vector is a copy of the folder's child list, so sorting it below does not reorder the
    // folder.
    const XpSharedPtr<HbContentsVector> items = accessor->ContentsGetAll();
    for (const XpSharedPtr<HbContents>& item : *items)
        accessor->EnumContentsProperty(item, HbCommand::ReadThumbnail, false, false, -1);
    // Any nonzero state ends the wait for an item, and an empty folder passes immediately.
    if (!waitFor(
            [&]
            {
                return std::all_of(items->begin(), items->end(),
                                   [](const XpSharedPtr<HbContents>& item)
                                   { return item->GetThumbnailState(-1) != 0; });
            }))
    {
        detach();
        error = "the thumbnails were not read in time";
        return false;
    }
    // The table's order is the hash's: lay the items out by name.
    std::sort(items->begin(), items->end(),
              [](const XpSharedPtr<HbContents>& a, const XpSharedPtr<HbContents>& b)
              { return name(a) < name(b); });

    HbTestGridArranger::Layout layout;
    // Each cell leaves 8 units of width and 26 of height outside the thumbnail area.
    layout.cell = XpSizeTemplate<long>(120, 112);
    layout.thumbnail = XpSizeTemplate<long>(112, 86);
    HbTestStyle style(HbTestStyle::gridStyleType, layout);
    style.Initialize(items);
    style.Activate(true);
    const XpRectTemplate<long> client(0, 0, kWidth, kHeight);
    XpRectTemplate<long> canvas;
    XpRectTemplate<long> visible;
    style.Arrange(client, client, canvas, visible, nullptr);
    // Runs the style's movement until it reports nothing more to do, so the items are drawn where
    // they come to rest.
    while (style.Move())
    {
    }

    if (const long code = screen.SetSize(kWidth, kHeight); code != 0)
    {
        detach();
        error = "the screen could not be sized: " + std::to_string(code);
        return false;
    }
    HbTestDrawVisitor visitor;
    visitor.DrawTree(screen, *style.GetRoot());
    captions = visitor.GetCaptionRects();
    detach();
    return true;
}

} // namespace folderpicture
