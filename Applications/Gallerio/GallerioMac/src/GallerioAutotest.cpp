/*
 * Drives the browser from a script named by the GALLERIO_AUTOTEST environment variable and writes
 * what the program then shows as JSON. GaStartAutotest parses the script into one shared Watch,
 * sets the modal and drag hooks and starts a timer. Each tick runs at most one step and starts the
 * timer again, so the program's own loop works between steps. Once the steps run out or an error
 * is recorded, finish writes the state and quits; GaEndAutotest writes it when the program ends
 * another way. Failures gather in the Watch and set the exit code, which outlives it.
 */
#include "GallerioAutotest.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "BrowserViewManager.h"
#include "GaApplication.h"
#include "GaBaseView.h"
#include "GaColorPanel.h"
#include "GaDatabaseAccessor.h"
#include "GaMilestones.h"
#include "GfConfiguration.h"
#include "GfScrollCanvas.h"
#include "HbBrowser.h"
#include "HbContents.h"
#include "HbContentsToString.h"
#include "HbUIObjectContents.h"
#include "ImageInformationController.h"
#include "MainFrame.h"
#include "MainFrameFragment.h"
#include "MainToolbar.h"
#include "Preview.h"
#include "PreviewInfoBar.h"
#include "PreviewPane.h"
#include "PreviewToolbar.h"
#include "PreviewViewManager.h"
#include "RootPanel.h"
#include "WorkspaceManager.h"
#include "XpMultiResolutionPixmap.h"
#include "plat/Application.h"
#include "plat/AtomicFile.h"
#include "plat/Automation.h"
#include "plat/DragDrop.h"
#include "plat/Panel.h"
#include "plat/Timer.h"
#include "plat/Window.h"

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int kFailureCode = 3;
constexpr long kDateTimeOriginalProperty = 36867;
// Limits both the time a wait line may ask for and the time a wait-file or steps line waits for
// its file.
constexpr long kLongestWaitMs = 60000;

std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        // Without the cast a byte from 0x80 up would be negative where char is signed, and would
        // be taken for a control character.
        if (static_cast<unsigned char>(c) < 0x20)
        {
            // The escape is six characters and a terminator, seven bytes in all.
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
    // Copies by length, so the text does not end early at an embedded null character.
    return std::string(text.GetBuffer(), static_cast<std::size_t>(text.Length()));
}

std::string flag(bool value)
{
    return value ? "true" : "false";
}

// One line of the script, ready to run. The line number serves the error messages. Parse has
// checked that numbers holds the count its kind needs, so run indexes it without looking; text
// holds the key of a key step or the resolved path of a step that names a file.
struct Step
{
    enum class Kind
    {
        waitIdle,
        wait,
        click,
        rightClick,
        doubleClick,
        drag,
        key,
        menu,
        grab,
        mark,
        waitFile,
        steps,
        snapshot,
        copy,
    };
    Kind kind = Kind::waitIdle;
    long line = 0;
    std::vector<long> numbers;
    std::string text;
};

// The answer to one expected modal run, whose builder name must match exactly. The path field
// holds a file for the path kind but an outlet's name for the button kind, and code counts for the
// code kind alone.
struct ModalAnswer
{
    enum class Kind
    {
        code,
        cancel,
        path,
        button,
    };
    std::string builder;
    Kind kind = Kind::code;
    long code = 0;
    std::string path;
};

// The whole state of one test run. The global pointer owns it, while the timer and the modal hooks
// hold weak pointers, so they find nothing once it is released.
struct Watch
{
    MainFrame* frame = nullptr;
    std::string output;
    std::vector<Step> steps;
    // The step to run next. Tick raises it before running a step, and a step that has to be taken
    // again lowers it.
    std::size_t next = 0;
    std::deque<ModalAnswer> answers;
    std::vector<std::string> errors;
    Clock::time_point launched;
    // The current wait for settled items.
    bool waiting = false;
    Clock::time_point waitStarted;
    // No real count is -1, so the first look of a wait is recorded as a change.
    long lastCount = -1;
    Clock::time_point lastChange;
    // The current wait for a file the test makes.
    bool fileWaiting = false;
    Clock::time_point fileWaitStarted;
    std::unique_ptr<plat::Timer> timer;
    bool finished = false;
    // Drags run the platform's own drag loop, for a test that moves the real pointer.
    bool realDrags = false;
    std::string body; // the state without its failures
};

// Main thread; let go once the state is written, while the loop still runs.
std::shared_ptr<Watch> g_watch;
// Kept apart from the watch, because it is still read after release has dropped the watch.
int g_exitCode = 0;

// Takes a relative name from the folder of base: with /t/run.txt, out.json becomes /t/out.json. An
// empty or absolute name comes back as it is, and so does a name whose base has no slash, which
// leaves it relative to the working directory.
std::string resolve(const std::string& base, const std::string& name)
{
    if (name.empty() || name.front() == '/')
        return name;
    const std::size_t slash = base.rfind('/');
    return slash == std::string::npos ? name : base.substr(0, slash + 1) + name;
}

// Accepts a word only if all of it is a decimal number. For "12px" stol uses 2 of 4 characters, so
// the answer is false, although value is already 12 by then; callers must go by the answer. A word
// without digits or a number too large for long makes stol throw, which also answers false.
bool number(const std::string& word, long& value)
{
    if (word.empty())
        return false;
    std::size_t used = 0;
    try
    {
        value = std::stol(word, &used, 10);
    }
    catch (...)
    {
        return false;
    }
    return used == word.size();
}

// What follows the first `words` words of the line, without the blanks around it (a file name keeps its
// inner spaces).
std::string tailAfter(const std::string& line, int words)
{
    std::size_t at = 0;
    for (int i = 0; i < words; ++i)
    {
        // The first search finds the start of a word, the second the blank behind it. For "modal
        // Open path  a b.txt" and three words, at ends up behind "path" and the result is "a
        // b.txt". A line with too few words gives an empty string.
        at = line.find_first_not_of(" \t", at);
        at = at == std::string::npos ? line.size() : line.find_first_of(" \t", at);
        if (at == std::string::npos)
            return std::string();
    }
    const std::size_t first = line.find_first_not_of(" \t\r", at);
    if (first == std::string::npos)
        return std::string();
    // The carriage return is trimmed as well, so scripts with Windows line ends give the same file
    // names.
    return line.substr(first, line.find_last_not_of(" \t\r") + 1 - first);
}

// Reads the script into the watch; answers the first line that cannot be read, empty when all could.
std::string parse(Watch& watch, const std::string& scriptPath)
{
    // Steps and answers read before a bad line stay in the watch. The caller has to see to it that
    // they do not run once an error has come back.
    std::ifstream in(scriptPath);
    if (!in)
        return "cannot read the script " + scriptPath;
    const std::vector<std::pair<std::string, Step::Kind>> kinds = {
        {"wait-idle", Step::Kind::waitIdle}, {"wait", Step::Kind::wait},         {"click", Step::Kind::click},
        {"right-click", Step::Kind::rightClick}, {"double-click", Step::Kind::doubleClick},
        {"drag", Step::Kind::drag},          {"key", Step::Kind::key},           {"menu", Step::Kind::menu},
        {"grab", Step::Kind::grab},          {"mark", Step::Kind::mark},         {"wait-file", Step::Kind::waitFile},
        {"steps", Step::Kind::steps},
        {"snapshot", Step::Kind::snapshot},  {"copy", Step::Kind::copy}};
    std::string line;
    long lineNumber = 0;
    while (std::getline(in, line))
    {
        // Blank and comment lines count too, so the numbers in messages match the file.
        ++lineNumber;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (line.size() > 4096)
            return where + "too long";
        std::istringstream words(line);
        std::string command;
        if (!(words >> command) || command.front() == '#')
            continue;
        std::vector<std::string> arguments;
        for (std::string word; words >> word;)
            arguments.push_back(word);
        const std::string rest = tailAfter(line, 1);

        // The output, real-drags and modal lines are settings: they take effect while the script
        // is read, wherever they stand among the steps. Of these, only modal lines depend on their
        // order, as their answers are used first to last.
        if (command == "output")
        {
            if (rest.empty())
                return where + "output needs a file";
            watch.output = resolve(scriptPath, rest);
            continue;
        }
        if (command == "real-drags")
        {
            watch.realDrags = true;
            continue;
        }
        if (command == "modal")
        {
            ModalAnswer answer;
            if (arguments.size() < 2)
                return where + "modal needs a builder and an answer";
            answer.builder = arguments[0];
            if (arguments[1] == "cancel" && arguments.size() == 2)
                answer.kind = ModalAnswer::Kind::cancel;
            else if (arguments[1] == "path" && arguments.size() >= 3)
            {
                answer.kind = ModalAnswer::Kind::path;
                // Three words come before the path: modal, the builder and the word path. The rest
                // of the line is taken whole, so a path may hold blanks.
                answer.path = resolve(scriptPath, tailAfter(line, 3));
            }
            else if (arguments[1] == "button" && arguments.size() == 3)
            {
                answer.kind = ModalAnswer::Kind::button;
                answer.path = arguments[2];
            }
            else if (arguments.size() != 2 || !number(arguments[1], answer.code))
                return where + "modal answers a code, \"cancel\", \"button OUTLET\" or \"path PATH\"";
            watch.answers.push_back(answer);
            continue;
        }
        Step step;
        step.line = lineNumber;
        bool known = false;
        for (const auto& [name, kind] : kinds)
        {
            if (name == command)
            {
                step.kind = kind;
                known = true;
            }
        }
        if (!known)
            return where + "unknown step \"" + command + "\"";
        // Kinds that take plain numbers set their count here and go on to the check below. Kinds
        // that take a text store it and leave through continue, so the count does not apply to
        // them.
        std::size_t wanted = 0;
        switch (step.kind)
        {
        case Step::Kind::waitIdle:
        case Step::Kind::copy: wanted = 0; break;
        case Step::Kind::wait:
        case Step::Kind::menu: wanted = 1; break;
        case Step::Kind::click:
        case Step::Kind::rightClick:
        case Step::Kind::doubleClick: wanted = 2; break;
        case Step::Kind::drag: wanted = 4; break;
        case Step::Kind::key:
        case Step::Kind::grab:
        case Step::Kind::mark:
        case Step::Kind::waitFile:
        case Step::Kind::steps:
        case Step::Kind::snapshot:
            if (rest.empty())
                return where + command + " needs an argument";
            // A key is kept as written, while the other texts are files and are taken from the
            // script's folder.
            step.text = step.kind == Step::Kind::key ? rest : resolve(scriptPath, rest);
            watch.steps.push_back(step);
            continue;
        }
        // Run reads the numbers by fixed positions, so the count has to be exact: a click holds x
        // and y, a drag holds the start x and y and then the end x and y.
        if (arguments.size() != wanted)
            return where + command + " takes " + std::to_string(wanted) + " numbers";
        for (const std::string& word : arguments)
        {
            long value = 0;
            if (!number(word, value))
                return where + "\"" + word + "\" is not a number";
            step.numbers.push_back(value);
        }
        // The only range check on numbers. Run turns this value into the timer's pause without
        // testing it again.
        if (step.kind == Step::Kind::wait && (step.numbers[0] < 0 || step.numbers[0] > kLongestWaitMs))
            return where + "wait takes 0 to " + std::to_string(kLongestWaitMs) + " ms";
        watch.steps.push_back(step);
    }
    return std::string();
}

// The items of the contents database.
XpSharedPtr<HbContentsVector> allItems()
{
    // Reads the global itself, because GaGetApplication asserts that the application exists and
    // this may be asked when it does not.
    GaApplication* application = g_pGaApplication;
    GaDatabaseAccessor* database = application != nullptr ? application->GetGaDatabaseAccessor() : nullptr;
    return database != nullptr ? database->ContentsGetAll() : XpSharedPtr<HbContentsVector>();
}

long itemCount()
{
    const XpSharedPtr<HbContentsVector> items = allItems();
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

// A view's rectangle in window pixels, y down from the window's top left: [x, y, width, height]. The
// whole view as its parent places it, or (client) the part inside its borders that it draws its content in.
std::string viewRect(GfView* view, const plat::ViewPoint& windowOrigin, bool client = false)
{
    if (view == nullptr)
        return "null";
    // The client rectangle is in the view's own coordinates and the full rectangle in its
    // parent's, so each is turned into screen pixels by the view it belongs to. A view without a
    // parent always gives its client rectangle. A corner at (130, 90) on the screen, in a window
    // whose top left is (100, 50), is written as 30, 40.
    XpRectTemplate<long> rect = view->getClientRect();
    XpPointTemplate<long> origin = view->pointToScreen(XpPointTemplate<long>(rect.left, rect.top));
    if (GfView* parent = view->getParent(); parent != nullptr && !client)
    {
        rect = view->getFullRect();
        origin = parent->pointToScreen(XpPointTemplate<long>(rect.left, rect.top));
    }
    return "[" + std::to_string(origin.x - windowOrigin.x) + ", " + std::to_string(origin.y - windowOrigin.y) + ", " +
           std::to_string(rect.Width()) + ", " + std::to_string(rect.Height()) + "]";
}

std::string configuration(const GfConfiguration& c)
{
    const XpRectTemplate<long> window = c.m_windowRect.get();
    std::string json = "{";
    // A text longer than its opening brace already has a member, and only then is a comma put
    // before the next one.
    const auto add = [&json](const char* key, const std::string& value)
    { json += std::string(json.size() > 1 ? ", " : "") + quoted(key) + ": " + value; };
    add("WorkSpacePath", quoted(plain(c.m_workSpacePath.get())));
    add("WindowRect", "[" + std::to_string(window.left) + ", " + std::to_string(window.top) + ", " +
                          std::to_string(window.Width()) + ", " + std::to_string(window.Height()) + "]");
    add("WindowMaxMode", flag(c.m_windowMaxMode.get()));
    add("ViewMode", std::to_string(c.m_viewMode.get()));
    add("LayoutMode", flag(c.m_layoutMode.get()));
    add("ThumbnailMode", std::to_string(c.m_thumbnailMode.get()));
    add("LayoutThumbWidth", std::to_string(c.m_layoutThumbWidth.get()));
    add("ThumbnailCollapse", flag(c.m_thumbnailCollapse.get()));
    add("ShowToolbar", flag(c.m_showToolbar.get()));
    add("ShowVersion", flag(c.m_showVersion.get()));
    add("SortMode", std::to_string(c.m_sortMode.get()));
    add("PreviewMode", flag(c.m_previewMode.get()));
    add("PreviewZoomRatio", std::to_string(c.m_previewZoomRatio.get()));
    add("GridMode", std::to_string(c.m_gridMode.get()));
    add("ThumbnailDrawItem", std::to_string(c.m_thumbnailDrawItem.get()));
    add("PaletteImageInfo", flag(c.m_paletteImageInfo.get()));
    add("PaletteDevelopmentInfo", flag(c.m_paletteDevelopmentInfo.get()));
    add("PaletteHistogramInfo", flag(c.m_paletteHistogramInfo.get()));
    add("IsSelected", flag(c.m_isSelected.get()));
    add("HasActivePreview", flag(c.m_hasActivePreview.get()));
    return json + "}";
}

// Builds the JSON object but leaves it open: writeState adds the errors as its last member and the
// closing brace, so nothing here may close it. Sections whose manager, window or view is missing
// are left out, so a reader of the file cannot count on those keys.
std::string state(const Watch& watch)
{
    const XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance();
    std::string json = "{\n  \"items\": " + std::to_string(itemCount()) + ",\n  \"shown\": " + std::to_string(shownCount());
    json += ",\n  \"files\": [";
    if (const XpSharedPtr<HbContentsVector> items = allItems())
    {
        // A missing item is written as an empty string, so the list keeps the same length as the
        // database's.
        for (std::size_t i = 0; i < items->size(); ++i)
            json += (i > 0 ? ", " : "") + quoted((*items)[i] ? plain((*items)[i]->GetFilePath()) : std::string());
    }
    // The ratings that are set, by file (a few in a test; every item has its default otherwise).
    json += "],\n  \"rated\": {";
    if (const XpSharedPtr<HbContentsVector> items = allItems())
    {
        bool first = true;
        for (const XpSharedPtr<HbContents>& item : *items)
        {
            if (!item || item->GetRanking() == hbRankingUnrated)
                continue;
            json += (first ? "" : ", ") + quoted(plain(item->GetFilePath())) + ": " + std::to_string(item->GetRanking());
            first = false;
        }
    }
    // The date taken of every item as its thumbnail shows it, by file; empty for an item without one.
    json += "},\n  \"dates\": {";
    if (const XpSharedPtr<HbContentsVector> items = allItems())
    {
        const std::unique_ptr<HbContentsToString::IConverter> shown =
            HbContentsToString::CreateConverterForPropertyId(kDateTimeOriginalProperty, true);
        bool first = true;
        for (const XpSharedPtr<HbContents>& item : *items)
        {
            if (!item || !shown)
                continue;
            // A converter answers with the text as shown to the user, not with the stored value,
            // so this text depends on how the program formats dates.
            json += (first ? "" : ", ") + quoted(plain(item->GetFilePath())) + ": " +
                    quoted(plain(shown->ToString(item.get())));
            first = false;
        }
    }
    json += "},\n  \"selected\": [";
    if (const XpSharedPtr<BrowserViewManager> browser = manager ? manager->getBrowserViewManager() : XpSharedPtr<BrowserViewManager>())
    {
        HbContentsVector selection;
        browser->getSelectedContents(selection);
        for (std::size_t i = 0; i < selection.size(); ++i)
            json += (i > 0 ? ", " : "") + quoted(selection[i] ? plain(selection[i]->GetFilePath()) : std::string());
    }
    json += "]";
    // What the filter menu offers: the models and lenses of the items.
    if (const XpSharedPtr<BrowserViewManager> browser = manager ? manager->getBrowserViewManager() : XpSharedPtr<BrowserViewManager>())
    {
        std::vector<XpStringT<char>> models, lenses;
        browser->getcontentsFilterInfo(&models, &lenses);
        const auto list = [](const std::vector<XpStringT<char>>& names)
        {
            std::string out = "[";
            for (std::size_t i = 0; i < names.size(); ++i)
                out += (i > 0 ? ", " : "") + quoted(plain(names[i]));
            return out + "]";
        };
        json += ",\n  \"filterModels\": " + list(models) + ",\n  \"filterLenses\": " + list(lenses);
        // The tiles in the order the view shows them.
        BrowserViewManager::TileList tiles;
        browser->getAllContents(tiles, true);
        json += ",\n  \"tileOrder\": [";
        bool first = true;
        for (const auto& tile : tiles)
        {
            // A tile without contents still takes its place as an empty string, which keeps the
            // positions of the others right.
            const XpSharedPtr<HbContents> item = tile ? tile->GetContents() : XpSharedPtr<HbContents>();
            json += (first ? "" : ", ") + quoted(item ? plain(item->GetFilePath()) : std::string());
            first = false;
        }
        json += "]";
    }
    if (manager)
        json += ",\n  \"commandViewUpdates\": " + std::to_string(manager->CommandViewUpdates());
    if (const XpSharedPtr<HbBrowser> core = manager && manager->getBrowserViewManager() ? manager->getBrowserViewManager()->getBrowser()
                                                                                        : XpSharedPtr<HbBrowser>())
        json += ",\n  \"thumbnailZoom\": " + std::to_string(core->GetContentsViewZoomRatio());
    if (const XpSharedPtr<PreviewViewManager> previews = manager ? manager->getPreviewViewManager() : XpSharedPtr<PreviewViewManager>())
    {
        json += ",\n  \"activePane\": " + std::to_string(previews->getActivePreviewPaneID().get()) + ",\n  \"panes\": [";
        const long count = previews->getPaneCount(true);
        for (long i = 0; i < count; ++i)
        {
            const XpSharedPtr<Preview> preview = previews->getPreviewInPane(i);
            // Every pane gets an entry in order, and path and version are null for one without a
            // preview, so the index in the list is the pane's index.
            json += (i > 0 ? ", " : "") + std::string("{\"path\": ") +
                    (preview ? quoted(plain(preview->GetKey().GetFilePath())) : std::string("null")) +
                    ", \"version\": " + (preview ? std::to_string(preview->GetKey().GetVersionID()) : std::string("null"));
            // Where the last paint put the picture: its full size, the part shown (image pixels) and
            // where in the pane (pane pixels), [x, y, width, height].
            if (const XpSharedPtr<PreviewPane> pane = previews->getPane(i))
            {
                const auto box = [](const XpRectTemplate<long>& r)
                {
                    return "[" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.Width()) +
                           ", " + std::to_string(r.Height()) + "]";
                };
                const XpSharedPtr<XpMultiResolutionPixmap> pixmap = pane->GetPixmap();
                // A pane without a pixmap reports a full size of 0 by 0.
                const XpSizeTemplate<long> full = pixmap ? pixmap->GetSizeFullResolution() : XpSizeTemplate<long>(0, 0);
                json += ", \"fullSize\": [" + std::to_string(full.w) + ", " + std::to_string(full.h) + "], \"source\": " +
                        box(pane->GetSourceRect()) + ", \"destination\": " + box(pane->GetDestinationRect());
            }
            json += "}";
        }
        json += "]";
    }
    if (const XpSharedPtr<GfConfiguration> config = manager ? manager->getConfiguration() : XpSharedPtr<GfConfiguration>())
        json += ",\n  \"configuration\": " + configuration(*config);
    if (plat::Window* window = watch.frame != nullptr ? watch.frame->getMainWindow() : nullptr)
    {
        const plat::ViewRect frame = window->Frame();
        json += ",\n  \"frame\": [" + std::to_string(frame.x) + ", " + std::to_string(frame.y) + ", " +
                std::to_string(frame.width) + ", " + std::to_string(frame.height) + "]";
        json += ",\n  \"zoomed\": " + flag(window->IsZoomed());
        // The menu bar's height: the rows above the content view.
        json += ",\n  \"menuBar\": " + std::to_string(frame.height - window->ContentView().Frame().height);
        // The window's top left on the screen, y down.
        const plat::ViewRect screen = plat::MainScreenFrame();
        // The frame's y counts up from the bottom of the screen, so the distance of its top edge
        // from the screen's top is what is left over. With a screen height of 1000, y 200 and
        // height 600 the origin's y is 200. The view rectangles below are measured from this
        // point.
        const plat::ViewPoint origin{frame.x, screen.height - frame.y - frame.height};
        if (const XpSharedPtr<RootPanel> root = watch.frame->getRootPanel())
        {
            std::string views = "{\"root\": " + viewRect(root.get(), origin);
            // Missing and hidden views get no key at all, so a test can tell from the key whether
            // a view shows. The members written without this function stay in either way.
            const auto add = [&views, &origin](const char* name, GfView* view)
            {
                if (view != nullptr && !view->getHidden())
                    views += ", " + quoted(name) + ": " + viewRect(view, origin);
            };
            add("thumbnails", root->getBrowserView().get());
            views += ", \"thumbnailsClient\": " + viewRect(root->getBrowserView().get(), origin, true);
            // The size inside its scroll bars, and how far the canvas is scrolled.
            if (auto* canvas = dynamic_cast<GfScrollCanvas*>(root->getBrowserView().get()))
            {
                // Both members are left out when the thumbnail view is not a scroll canvas.
                const XpRectTemplate<long> inside = canvas->getClientRectWithSB();
                views += ", \"thumbnailsInside\": [" + std::to_string(inside.Width()) + ", " +
                         std::to_string(inside.Height()) + "], \"thumbnailsScroll\": [" +
                         std::to_string(canvas->getScrollPosX()) + ", " + std::to_string(canvas->getScrollPosY()) + "]";
            }
            add("titleBar", root->getTitlePanel().get());
            add("filterClearBar", root->getFilterClearPanel().get());
            add("filterComboBar", root->getFilterComboPanel().get());
            add("labelBar", root->getLabelPanel().get());
            add("rawStackBar", root->getRawStackPanel().get());
            add("countBar", root->getCountPanel().get());
            add("splitter", root->getSplitter().get());
            add("mainToolbar", root->getMainToolbar().get());
            add("previewToolbar", root->getPreviewToolbar().get());
            add("infoBar", root->getPreviewInfoBar().get());
            // The preview toolbar's buttons a test presses with the real pointer.
            if (const XpSharedPtr<PreviewToolbar> bar = root->getPreviewToolbar())
            {
                add("preview2Button", bar->m_preview2Button.get());
                add("preview4Button", bar->m_preview4Button.get());
                add("windowFitButton", bar->m_windowFitButton.get());
                add("pixelFitButton", bar->m_pixelFitButton.get());
            }
            // The heights the two bars ask for, which the preview column gives them.
            for (const auto& [name, bar] : {std::pair<const char*, GfView*>{"previewToolbarWants", root->getPreviewToolbar().get()},
                                            std::pair<const char*, GfView*>{"infoBarWants", root->getPreviewInfoBar().get()}})
            {
                // Written even for a hidden bar, since it is the height asked for and not a place
                // on the screen: first the preferred, then the minimum height.
                if (bar != nullptr)
                    views += ", " + quoted(name) + ": [" + std::to_string(bar->getPreferredSize().h) + ", " +
                             std::to_string(bar->getMinSize().h) + "]";
            }
            // The controls a test clicks: the toolbar's rotate and information buttons, the bar's stars.
            if (const XpSharedPtr<MainToolbar> toolbar = root->getMainToolbar();
                toolbar && !toolbar->getHidden())
            {
                add("rotateLeftButton", toolbar->m_rotateLeftButton.get());
                add("rotateRightButton", toolbar->m_rotateRightButton.get());
                add("infoButton", toolbar->m_infoButton.get());
            }
            if (const XpSharedPtr<PreviewInfoBar> bar = root->getPreviewInfoBar())
            {
                views += ", \"infoBarStars\": [";
                // One rectangle for each rating button in their order, so a test finds a star by
                // its index; a missing button gives null.
                for (std::size_t i = 0; i < bar->m_ratingButtons.size(); ++i)
                    views += (i > 0 ? ", " : "") + viewRect(bar->m_ratingButtons[i].get(), origin);
                views += "]";
            }
            views += ", \"panes\": [";
            if (const XpSharedPtr<PreviewViewManager> previews = manager ? manager->getPreviewViewManager() : XpSharedPtr<PreviewViewManager>())
            {
                const long count = previews->getPaneCount(true);
                for (long i = 0; i < count; ++i)
                    views += (i > 0 ? ", " : "") + viewRect(previews->getPane(i).get(), origin);
            }
            json += ",\n  \"views\": " + views + "]}";
            // How often the thumbnails and each pane were painted so far: a quiet window paints nothing.
            std::string paints = "{\"thumbnails\": ";
            const auto* browserView = dynamic_cast<const GaBaseView*>(root->getBrowserView().get());
            paints += std::to_string(browserView != nullptr ? browserView->PaintCount() : 0) + ", \"thumbnailTicks\": " +
                      std::to_string(browserView != nullptr ? browserView->TickCount() : 0) + ", \"panes\": [";
            if (const XpSharedPtr<PreviewViewManager> previews = manager ? manager->getPreviewViewManager() : XpSharedPtr<PreviewViewManager>())
            {
                // Goes over kPaneCount panes, so this list has a fixed length, while the list of
                // pane rectangles above follows getPaneCount.
                for (long i = 0; i < PreviewViewManager::kPaneCount; ++i)
                {
                    const XpSharedPtr<PreviewPane> pane = previews->getPane(i);
                    paints += (i > 0 ? ", " : "") + std::to_string(pane ? pane->PaintCount() : 0);
                }
            }
            json += ",\n  \"paints\": " + paints + "]}";
        }
    }
    if (MainFrameFragment* fragment = watch.frame != nullptr ? watch.frame->getFragment() : nullptr; fragment && fragment->m_pStatusText)
        json += ",\n  \"status\": " + quoted(plain(fragment->m_pStatusText->stringValue()));
    // What the information bar shows of its item's rating and label.
    if (const XpSharedPtr<RootPanel> root =
            watch.frame != nullptr ? watch.frame->getRootPanel() : XpSharedPtr<RootPanel>())
    {
        if (const XpSharedPtr<PreviewInfoBar> bar = root->getPreviewInfoBar())
        {
            json +=
                ",\n  \"infoBar\": {\"item\": " +
                (bar->m_shownItem ? quoted(plain(bar->m_shownItem->GetFilePath())) : std::string("null")) +
                ", \"rating\": " + std::to_string(bar->m_rating.get()) +
                ", \"label\": " + std::to_string(bar->m_label.get()) + ", \"stars\": [";
            for (std::size_t i = 0; i < bar->m_ratingButtons.size(); ++i)
                json += (i > 0 ? ", " : "") + flag(bar->m_ratingButtons[i]->m_value.get());
            json += "]}";
        }
    }
    // The image information palette: whether it is on screen and the rows its table reads.
    if (MainFrameFragment* fragment = watch.frame != nullptr ? watch.frame->getFragment() : nullptr)
    {
        if (ImageInformationController* palette = fragment->getImageInfoCtlr())
        {
            json +=
                ",\n  \"information\": {\"shown\": " + flag(palette->m_panel->IsVisible()) + ", \"rows\": [";
            const long rows = palette->m_view->numberOfRowsInTableView();
            for (long row = 0; row < rows; ++row)
            {
                // Reads the cells through the same functions that feed the table, so the rows are
                // those the table would show. A cell without a value becomes an empty string.
                const auto text = [&](const char* column) {
                    return quoted(
                        palette->m_view->objectValueForTableColumn(column, row).value_or(std::string()));
                };
                json += (row > 0 ? ", [" : "[") + text(ImageInformationView::kColumnName) + ", " +
                        text(ImageInformationView::kColumnValue) + "]";
            }
            json += "]}";
        }
    }
    // The menu bar's titles and the items of the menus open now, where a user's pointer finds them.
    if (plat::Window* window = watch.frame != nullptr ? watch.frame->getMainWindow() : nullptr)
    {
        json += ",\n  \"menus\": [";
        const std::vector<plat::AutomationMenuRect> menus = plat::AutomationMenuRects(*window);
        for (std::size_t i = 0; i < menus.size(); ++i)
        {
            const plat::AutomationMenuRect& m = menus[i];
            json += std::string(i > 0 ? ", " : "") + "{\"rect\": [" + std::to_string(m.rect.x) + ", " +
                    std::to_string(m.rect.y) + ", " + std::to_string(m.rect.width) + ", " +
                    std::to_string(m.rect.height) + "], \"tag\": " + std::to_string(m.tag) + ", \"tags\": [";
            for (std::size_t t = 0; t < m.tags.size(); ++t)
                json += (t > 0 ? ", " : "") + std::to_string(m.tags[t]);
            json += "]}";
        }
        json += "]";
    }
    // The modal answers not yet used: a test sees by them that a dialog it expects has come.
    json += ",\n  \"modalsLeft\": " + std::to_string(watch.answers.size());
    // The time from the launch to the last change of the item count that a wait noticed, or 0 if
    // no wait has looked yet. Each wait forgets the old count, so after a later wait-idle this is
    // at least the time of that wait's first look.
    json += ",\n  \"settledMs\": " +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(watch.lastChange - watch.launched).count());
    json += ",\n  \"milestones\": " + GaMilestones::JsonAtQuit();
    return json;
}

// Writes a state with the failures known now.
void writeState(const Watch& watch, const std::string& body, const std::string& path)
{
    // Closes the object that state left open. The errors are added here and not in state, so that
    // one body can be written again with failures that came later.
    std::string json = body + ",\n  \"errors\": [";
    for (std::size_t i = 0; i < watch.errors.size(); ++i)
        json += (i > 0 ? ", " : "") + quoted(watch.errors[i]);
    json += "]\n}\n";
    if (plat::WriteFileAtomically(path.c_str(), json.data(), json.size()) != 0)
    {
        std::fprintf(stderr, "GALLERIO_AUTOTEST: cannot write %s\n", path.c_str());
        // Sets the exit code directly: an error added to the watch now could not reach the file
        // that has just failed to be written.
        g_exitCode = kFailureCode;
    }
}

// Writes the state last taken.
void writeState(Watch& watch)
{
    writeState(watch, watch.body, watch.output);
}

// Records a failure without stopping anything itself. Tick sees the error before it takes another
// step and finishes the run, so the state written is the one near the failure.
void fail(Watch& watch, const std::string& message)
{
    std::fprintf(stderr, "GALLERIO_AUTOTEST: %s\n", message.c_str());
    watch.errors.push_back(message);
    g_exitCode = kFailureCode;
}

// Takes out the hooks and lets go of the watch. Both callers work on a shared pointer held further
// up or by themselves, so the watch lives until they return. After this, drags and modal runs are
// no longer steered by the script.
void release()
{
    plat::DragSource::SetRunner(nullptr);
    plat::ModalScript::Clear();
    plat::ModalScript::Disarm();
    g_watch.reset();
}

// Writes the state and quits by the normal path; a refused quit ends the loop all the same, so that the
// hook never leaves the program waiting for a person.
void finish(const std::shared_ptr<Watch>& watch)
{
    if (watch->finished)
        return;
    // Set before the quit, so that GaEndAutotest, if the quit leads to it, neither takes nor
    // writes the state a second time.
    watch->finished = true;
    watch->timer->Stop();
    watch->body = state(*watch);
    writeState(*watch);
    // From here the main frame may be gone: a failure of the quit is added to the state taken above.
    watch->frame = nullptr;
    // The modal hooks stay in place during the quit, so a dialog it raises is still answered from
    // the script or recorded as a failure. Comparing the counts tells whether the file has to be
    // written again.
    const std::size_t known = watch->errors.size();
    if (!plat::Application::Terminate())
    {
        fail(*watch, "the quit was refused");
        // Terminate may be refused, so the loop is ended directly with the failure code.
        plat::Application::Quit(kFailureCode);
    }
    if (watch->errors.size() != known)
        writeState(*watch);
    release();
}

// Items whose reading-in has not ended yet: the view takes the selection and the panes once none is left.
long insertsPending()
{
    GaApplication* application = g_pGaApplication;
    GaDatabaseAccessor* database = application != nullptr ? application->GetGaDatabaseAccessor() : nullptr;
    return database != nullptr ? database->GetInsertContentsCount() : 0;
}

// Commands waiting for the end of an enumeration (a handed-over file's selection).
std::size_t commandsPending()
{
    const XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance();
    return manager ? manager->GetDelayCmdCount() : 0;
}

// Settled: no new item for a second, every item read in and every waiting command run (or nothing came
// for ten).
bool settled(Watch& watch)
{
    const long count = itemCount();
    const Clock::time_point now = Clock::now();
    // Every change starts the quiet second anew: a database that grows from 0 to 40 to 90 items
    // settles no sooner than a second after the 90 were seen.
    if (count != watch.lastCount)
    {
        watch.lastCount = count;
        watch.lastChange = now;
    }
    // An empty database looks the same as one whose items have not begun to arrive, so a count of
    // 0 is believed only after ten seconds from the start of the wait. The other conditions hold
    // in both cases.
    return now - watch.lastChange > std::chrono::seconds(1) && insertsPending() == 0 && commandsPending() == 0 &&
           (count > 0 || now - watch.waitStarted > std::chrono::seconds(10));
}

void startWait(Watch& watch)
{
    watch.waiting = true;
    watch.waitStarted = Clock::now();
    // Makes the next look take the present count for a change, so a wait lasts more than a second
    // even when nothing moves.
    watch.lastCount = -1;
}

// Runs one step; false when it could not be done.
bool run(Watch& watch, const Step& step, std::chrono::milliseconds& pause)
{
    // The frame is there whenever a step runs, because it is cleared only after finished is set,
    // and tick stops at that. A false answer makes tick record a general failure; the cases that
    // record their own message answer true, so that one fault is not reported twice.
    plat::Window* window = watch.frame->getMainWindow();
    if (window == nullptr)
        return false;
    // Reads a point from two neighbouring numbers: at(0) is the first point of the step and at(2)
    // the second one of a drag.
    const auto at = [&step](std::size_t i) { return plat::ViewPoint{step.numbers[i], step.numbers[i + 1]}; };
    switch (step.kind)
    {
    case Step::Kind::waitIdle:
        startWait(watch);
        return true;
    case Step::Kind::wait:
        // The step itself does not block. Tick hands the pause to the timer, and the program's
        // loop runs on meanwhile.
        pause = std::chrono::milliseconds(step.numbers[0]);
        return true;
    case Step::Kind::click: return plat::AutomationClick(*window, at(0), plat::AutomationButton::left);
    case Step::Kind::rightClick: return plat::AutomationClick(*window, at(0), plat::AutomationButton::right);
    case Step::Kind::doubleClick: return plat::AutomationClick(*window, at(0), plat::AutomationButton::leftDouble);
    case Step::Kind::drag: return plat::AutomationDrag(*window, at(0), at(2));
    case Step::Kind::key: return plat::AutomationKey(*window, step.text);
    case Step::Kind::menu: return plat::AutomationMenu(*window, step.numbers[0]);
    case Step::Kind::copy:
    {
        // None of the browser's own commands calls its copy-and-paste source.
        const XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance();
        const XpSharedPtr<BrowserViewManager> browser =
            manager ? manager->getBrowserViewManager() : XpSharedPtr<BrowserViewManager>();
        std::vector<PreviewKey> keys;
        if (browser)
            browser->getSelectedContents(keys);
        if (keys.empty())
            return false;
        browser->contentsBeginCopyPaste(keys);
        return true;
    }
    // Creates an empty file, whose mere existence tells the test that the run has come this far.
    case Step::Kind::mark: return plat::WriteFileAtomically(step.text.c_str(), "", 0) == 0;
    case Step::Kind::snapshot:
        // Takes a fresh state with the errors so far and goes on. The body kept for the final
        // output is not touched.
        writeState(watch, state(watch), step.text);
        return true;
    case Step::Kind::waitFile:
    case Step::Kind::steps:
    {
        // The test answers a mark by making the file; the step is taken again until it exists.
        const Clock::time_point now = Clock::now();
        if (::access(step.text.c_str(), F_OK) == 0)
        {
            watch.fileWaiting = false;
            if (step.kind == Step::Kind::steps)
            {
                // Steps the test could only write once it saw the state: they run next.
                Watch more;
                if (const std::string error = parse(more, step.text); !error.empty())
                {
                    fail(watch, step.text + ": " + error);
                    return true;
                }
                // The index already points behind the steps line, so the new steps go before the
                // rest: A, steps, B with a file holding C and D runs as A, C, D, B. The new steps
                // keep the line numbers of their own file in messages.
                watch.steps.insert(watch.steps.begin() + static_cast<std::ptrdiff_t>(watch.next), more.steps.begin(),
                                   more.steps.end());
                // The answers go to the end instead, behind those not yet used, since modal runs
                // take them strictly from the front.
                watch.answers.insert(watch.answers.end(), more.answers.begin(), more.answers.end());
            }
            return true;
        }
        // The step comes back here every 100 ms, so the clock starts at the first look only;
        // otherwise the limit would never be reached.
        if (!watch.fileWaiting)
        {
            watch.fileWaiting = true;
            watch.fileWaitStarted = now;
        }
        if (now - watch.fileWaitStarted > std::chrono::milliseconds(kLongestWaitMs))
        {
            watch.fileWaiting = false;
            fail(watch, "line " + std::to_string(step.line) + ": no " + step.text);
            return true;
        }
        // Tick has already moved past this step. Stepping back makes it the next one again after
        // the pause, and the loop runs in between so that the program does not freeze while the
        // test works.
        --watch.next;
        pause = std::chrono::milliseconds(100);
        return true;
    }
    case Step::Kind::grab:
        // The grab answers with an error text, which is empty when it worked.
        if (const std::string error = plat::AutomationGrab(*window, step.text); !error.empty())
        {
            fail(watch, "line " + std::to_string(step.line) + ": grab: " + error);
            return true;
        }
        return true;
    }
    return false;
}

void tick(const std::shared_ptr<Watch>& watch)
{
    if (watch->finished)
        return;
    if (watch->waiting)
    {
        if (!settled(*watch))
        {
            // Looks again in 100 ms. No step is taken until the wait is over.
            watch->timer->Start(std::chrono::milliseconds(100));
            return;
        }
        watch->waiting = false;
    }
    // An error ends the run before the next step, so no later step acts on a state the script did
    // not expect.
    if (watch->next >= watch->steps.size() || !watch->errors.empty())
    {
        finish(watch);
        return;
    }
    // A copy, because a steps line inserts into the vector, which may move its elements while run
    // still uses this one.
    const Step step = watch->steps[watch->next++];
    std::chrono::milliseconds pause(0);
    if (!run(*watch, step, pause))
        fail(*watch, "line " + std::to_string(step.line) + ": the step could not be done");
    // The step may have ended the program's loop (a quit through a menu or a key).
    if (g_watch != watch || watch->finished)
        return;
    // Even a pause of 0 goes through the timer, so the next step starts from the loop and not from
    // within this one.
    watch->timer->Start(pause);
}

// Ends a modal run as the script says. A run either has a panel, which takes a code or the press
// of a button, or has none and takes a path; cancel fits both. An answer of the wrong kind leaves
// the switch and is reported at the end, where the run is still cancelled, so that the program
// does not wait for a person.
void answerModal(ModalAnswer answer, plat::ModalRun& run)
{
    plat::Panel* panel = run.GetPanel();
    switch (answer.kind)
    {
    case ModalAnswer::Kind::cancel:
        if (panel != nullptr)
            panel->AbortModal();
        else
            run.Cancel();
        return;
    case ModalAnswer::Kind::path:
        if (panel == nullptr)
        {
            run.AnswerPaths({answer.path});
            return;
        }
        break;
    case ModalAnswer::Kind::button:
        // Presses the control itself instead of stopping the run with a code, so the dialog's own
        // action decides what follows. A name without an outlet, or a press that does not work,
        // counts as an answer that does not fit.
        if (plat::NativeView* outlet = panel != nullptr ? panel->Outlet(answer.path) : nullptr)
        {
            if (plat::AutomationPress(*outlet))
                return;
        }
        break;
    case ModalAnswer::Kind::code:
        if (panel != nullptr)
        {
            panel->StopModal(answer.code);
            return;
        }
        break;
    }
    plat::ModalScript::Fail("modal answer does not fit: " + run.Builder());
    if (panel != nullptr)
        panel->AbortModal();
    else
        run.Cancel();
}

} // namespace

// Does nothing unless the variable names a script and there is a main frame. The frame is kept as
// a plain pointer and read at every step, so it has to live until finish or GaEndAutotest has
// cleared it.
void GaStartAutotest(MainFrame* mainFrame)
{
    const char* variable = std::getenv("GALLERIO_AUTOTEST");
    if (variable == nullptr || *variable == '\0' || mainFrame == nullptr)
        return;
    const std::string name = variable;
    g_watch = std::make_shared<Watch>();
    const std::shared_ptr<Watch>& watch = g_watch;
    watch->frame = mainFrame;
    watch->launched = Clock::now();
    watch->lastChange = watch->launched;
    // Set before parsing, so that an output line in the script replaces it and a script that
    // cannot be read still has a file for its error: /t/run.txt writes to /t/run.txt.json.
    watch->output = name + ".json";
    if (const std::string error = parse(*watch, name); !error.empty())
        fail(*watch, error);
    // Modal runs follow the script, never a person; a drag never waits for a real pointer.
    std::weak_ptr<Watch> weak = watch;
    // The hook may outlive the watch; then there is no list left to add the message to, and the
    // exit code alone tells of the failure.
    plat::ModalScript::Arm([weak](const std::string& message) {
        if (const std::shared_ptr<Watch> held = weak.lock())
            fail(*held, message);
        else
            g_exitCode = kFailureCode;
    });
    plat::ModalScript::Set([weak](plat::ModalRun& run) {
        const std::shared_ptr<Watch> held = weak.lock();
        // Modal runs have to come in the order of the script. An unexpected one is cancelled
        // without using up the front answer, so modalsLeft in the output still counts it.
        if (!held || held->answers.empty() || held->answers.front().builder != run.Builder())
        {
            plat::ModalScript::Fail("unexpected modal: " + run.Builder());
            if (run.GetPanel() != nullptr)
                run.GetPanel()->AbortModal();
            else
                run.Cancel();
            return;
        }
        const ModalAnswer answer = held->answers.front();
        // Taken off before it is used, so that a dialog opened while this one is being answered
        // finds the next answer in front.
        held->answers.pop_front();
        answerModal(answer, run);
    });
    if (!watch->realDrags)
        plat::DragSource::SetRunner([](const plat::DragSource&, const plat::Pasteboard&) { return 0u; });
    // A script that cannot be read ends the program at once.
    if (watch->errors.empty())
        startWait(*watch);
    // The timer belongs to the watch, so its callback holds a weak pointer; a shared one would
    // keep the watch alive through its own timer. A readable script begins with a wait for settled
    // items even without a wait-idle line. After a parse error no wait is set, and the first tick
    // goes straight to finish.
    watch->timer = plat::Timer::Create([weak] {
        if (const std::shared_ptr<Watch> held = weak.lock())
            tick(held);
    });
    watch->timer->Start(std::chrono::milliseconds(100));
}

// Ends a run that finish has not ended, such as after a quit through a menu step. It has to be
// called while the main frame still exists, because state reads its window and views. Steps left
// over add no error. If finish is already under way, the state has been written and only the
// release remains.
void GaEndAutotest()
{
    // A copy of the pointer, since release resets the global one while the watch is still in use
    // here.
    const std::shared_ptr<Watch> watch = g_watch;
    if (!watch)
        return;
    if (!watch->finished)
    {
        watch->finished = true;
        watch->timer->Stop();
        watch->body = state(*watch);
        writeState(*watch);
        watch->frame = nullptr;
    }
    release();
}

// Answers 0 unless a failure was recorded. It is to be read after the run has ended, because
// writing the final state can still set the failure code.
int GaAutotestExitCode()
{
    return g_exitCode;
}
