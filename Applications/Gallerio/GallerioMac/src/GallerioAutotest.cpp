#include "GallerioAutotest.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "BrowserViewManager.h"
#include "GaApplication.h"
#include "GaDatabaseAccessor.h"
#include "GaMilestones.h"
#include "GAWorkspace.h"
#include "GfConfiguration.h"
#include "HbBrowser.h"
#include "HbContents.h"
#include "MainFrame.h"
#include "MainFrameFragment.h"
#include "WorkspaceManager.h"
#include "plat/Application.h"
#include "plat/AtomicFile.h"
#include "plat/Timer.h"
#include "plat/Window.h"

namespace
{

using Clock = std::chrono::steady_clock;

std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        if (static_cast<unsigned char>(c) < 0x20)
        {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
            out += escape;
            continue;
        }
        out += c;
    }
    return out + "\"";
}

std::string plain(const XpStringT<char>& text)
{
    return std::string(text.GetBuffer(), static_cast<std::size_t>(text.Length()));
}

struct Watch
{
    MainFrame* frame = nullptr;
    std::string output;
    Clock::time_point launched;
    long lastCount = -1;
    Clock::time_point lastChange;
    std::unique_ptr<plat::Timer> timer;
};

long shownCount();

// Main thread; let go once the state is written, while the loop still runs.
std::shared_ptr<Watch> g_watch;

std::string state(const Watch& watch, long items)
{
    const XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance();
    std::string json = "{\n  \"items\": " + std::to_string(items) + ",\n  \"shown\": " + std::to_string(shownCount()) +
                       ",\n  \"selected\": [";
    if (const XpSharedPtr<BrowserViewManager> browser = manager ? manager->getBrowserViewManager() : XpSharedPtr<BrowserViewManager>())
    {
        HbContentsVector selection;
        browser->getSelectedContents(selection);
        for (std::size_t i = 0; i < selection.size(); ++i)
            json += (i > 0 ? ", " : "") + quoted(selection[i] ? plain(selection[i]->GetFilePath()) : std::string());
    }
    json += "]";
    if (plat::Window* window = watch.frame->getMainWindow())
    {
        const plat::ViewRect frame = window->Frame();
        json += ",\n  \"frame\": [" + std::to_string(frame.x) + ", " + std::to_string(frame.y) + ", " +
                std::to_string(frame.width) + ", " + std::to_string(frame.height) + "]";
        json += ",\n  \"zoomed\": " + std::string(window->IsZoomed() ? "true" : "false");
    }
    if (MainFrameFragment* fragment = watch.frame->getFragment(); fragment && fragment->m_pStatusText)
        json += ",\n  \"status\": " + quoted(plain(fragment->m_pStatusText->stringValue()));
    json += ",\n  \"settledMs\": " +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(watch.lastChange - watch.launched).count());
    json += ",\n  \"milestones\": " + GaMilestones::JsonAtQuit();
    return json + "\n}\n";
}

// The items of the contents database.
long itemCount()
{
    GaApplication* application = g_pGaApplication;
    GaDatabaseAccessor* database = application != nullptr ? application->GetGaDatabaseAccessor() : nullptr;
    const XpSharedPtr<HbContentsVector> items = database != nullptr ? database->ContentsGetAll() : XpSharedPtr<HbContentsVector>();
    return items ? static_cast<long>(items->size()) : 0;
}

// The items the thumbnail view holds.
long shownCount()
{
    const XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance();
    const XpSharedPtr<BrowserViewManager> browser = manager ? manager->getBrowserViewManager() : XpSharedPtr<BrowserViewManager>();
    const XpSharedPtr<HbBrowser> core = browser ? browser->getBrowser() : XpSharedPtr<HbBrowser>();
    return core ? core->GetAllContentsCount(true, true) : 0;
}

void check(const std::shared_ptr<Watch>& watch)
{
    const long count = itemCount();
    const Clock::time_point now = Clock::now();
    if (count != watch->lastCount)
    {
        watch->lastCount = count;
        watch->lastChange = now;
    }
    // Settled: no new item for a second (or nothing came for ten).
    const bool settled = now - watch->lastChange > std::chrono::seconds(1) && (count > 0 || now - watch->launched > std::chrono::seconds(10));
    if (!settled)
    {
        watch->timer->Start(std::chrono::milliseconds(100));
        return;
    }
    const std::string json = state(*watch, count);
    plat::WriteFileAtomically(watch->output.c_str(), json.data(), json.size());
    plat::Application::Terminate();
    g_watch.reset();
}

} // namespace

void GaStartAutotest(MainFrame* mainFrame)
{
    const char* output = std::getenv("GALLERIO_AUTOTEST");
    if (output == nullptr || *output == '\0' || mainFrame == nullptr)
        return;
    g_watch = std::make_shared<Watch>();
    const std::shared_ptr<Watch>& watch = g_watch;
    watch->frame = mainFrame;
    watch->output = output;
    watch->launched = Clock::now();
    watch->lastChange = watch->launched;
    std::weak_ptr<Watch> weak = watch;
    watch->timer = plat::Timer::Create([weak] {
        if (const std::shared_ptr<Watch> held = weak.lock())
            check(held);
    });
    watch->timer->Start(std::chrono::milliseconds(100));
}
