// The headless converter session: the program's own work on a generated camera file, from the open of
// four tabs through edits, versions, a tab switch, exports and saves to the close of every tab, with
// what the views were handed, the history's shape and the display's pixels recorded per step. The end-
// to-end test and the cfsession driver run the same code; neither needs a window.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HfDocument.h"
#include "HfNotification.h"

class HfExportParameters;

namespace cfsession
{

struct Options
{
    std::string folder;   // the run's work folder: files, home, settings, temporaries
    long workers = 0;     // conversion workers, 0 for one per processor
    long width = 6000;    // the generated camera file's size
    long height = 4000;
    bool log = false;     // each step's line on the standard error
    std::string resources; // the program's profiles and converters; empty: beside the executable
};

// One notification a view handed to its user interface.
struct Seen
{
    long code = 0;
    long type = 0;
    bool applied = false;
};

// One entry of the undo list: the command's code, and whether it is an adjustment still in progress.
struct Entry
{
    long code = 0;
    bool unfinished = false;
    bool operator==(const Entry&) const = default;
};

struct Step
{
    std::string name;
    std::map<std::string, std::vector<Seen>> views; // by view name
    std::vector<std::vector<Entry>> undo;           // the undo list after each action of the step
    int comparisons = 0;                             // display compared with a fresh development
    int mismatches = 0;
    double seconds = 0;
};

// A file the session wrote, for the independent checks.
struct Written
{
    std::string path;
    std::string kind; // "jpeg", "tiff", "raw"
    long bits = 8;
    long width = -1;  // the expected picture size, -1 when not fixed
    long height = -1;
    bool profile = false;
};

// The figures of the performance goals, in seconds (peak RSS in MiB); -1 when not measured.
struct Figures
{
    double editToVisible = -1;
    double tabSwitch = -1;
    double thinningSwitch = -1;
    double rawSave = -1;
    double jpegExport = -1;
    double tiffExport = -1;
    double peakRssMiB = -1;
};

class Session
{
public:
    explicit Session(Options options);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The eight steps in order; false once a step could not go on (the failures say why).
    bool Run();

    bool Start();          // 1
    bool OpenTabs();       // 2
    bool Edit();           // 3
    bool History();        // 4
    bool SwitchTabs();     // 5
    bool ExportAndSave();  // 6
    bool SaveBeforeClose(); // 7
    bool CloseAll();       // 8

    // The camera file shown alone, written once: into target as kind 1 (raw) or 2 (JPEG); the
    // writer's code. Ends only with the save: what a kill from outside interrupts.
    long SaveOnce(long kind, const std::string& target);
    // A save whose output pixmap never comes: the writer is aborted while it waits. The writer's code;
    // the codes of the notifications the document's save posted, in order.
    long AbortWhileWaiting(const std::string& target, std::vector<long>& posted);
    // The shown tab written into target by the writer of kind 1 (raw), 2 (JPEG) or 3 (TIFF); its code.
    long ExportShown(long kind, const std::string& target);
    // As ExportShown, with the main pane scrolled every 15 ms, up to `scrolls` times while the writer
    // runs: each scroll asks for the display again, which replaces a running conversion of another kind.
    long ExportWhileScrolling(long kind, const std::string& target, int scrolls);
    // The user's answer to a prompt with this message, and how often one was asked.
    void Script(const std::string& message, long button);
    int Asked(const std::string& message) const;
    // The figures the driver prints.
    Figures Bench();

    const std::vector<Step>& Steps() const { return m_steps; }
    const std::vector<std::string>& Failures() const { return m_failures; }
    const std::vector<Written>& WrittenFiles() const { return m_written; }
    // The files of the work folder's tabs and outputs, and the temporaries left in its temporary folder.
    std::string Path(const std::string& name) const;
    std::string TabPath(const std::string& name) const;
    long RssAtStartKiB() const { return m_rssAtStart; }
    long RssAtEndKiB() const { return m_rssAtEnd; }
    // What the program's allocations hold. Resident pages also count the free memory a worker's arena
    // keeps at its top for reuse (trimming leaves it), which varies with the thread that freed last.
    long HeapAtStartKiB() const { return m_heapAtStart; }
    long HeapAtEndKiB() const { return m_heapAtEnd; }
    static long CurrentRssKiB();
    static long HeapInUseKiB();
    static long PeakRssKiB();

private:
    struct Views;
    struct Recorder;

    bool check(bool condition, const std::string& what);
    Step& begin(const std::string& name);
    void end(Step& step);
    void settle();
    void settleOnce();
    XpSharedPtr<HfDocument> show(const std::string& path);
    long thinning(const XpSharedPtr<HfDocument>& document, long mode);
    void closeShown(const XpSharedPtr<HfDocument>& document);
    std::vector<Entry> undoList(const XpSharedPtr<HfDocument>& document);
    // Runs the edit, then compares the display with a fresh development of the same settings.
    void editAndCompare(Step& step, const XpSharedPtr<HfDocument>& document, const std::string& name,
                        const std::function<void()>& edit, long expectedCode);
    std::vector<std::vector<unsigned char>> display(const XpSharedPtr<HfDocument>& document, long effects);
    long waitForWriter(const XpSharedPtr<HfDocument>& document);
    long exportFile(const XpSharedPtr<HfDocument>& document, long kind, const std::string& target,
                    long colourSpace, long quality, long bits, const long* size);
    void writeResources();
    void warmUp();
    void measureStart();

    Options m_options;
    std::unique_ptr<Views> m_views;
    std::unique_ptr<Recorder> m_recorder;
    std::vector<Step> m_steps;
    std::vector<std::string> m_failures;
    std::vector<Written> m_written;
    std::map<std::string, std::string> m_tabs; // "zrw", "kx2", "jpeg", "old" → path
    std::vector<std::string> m_temporariesBefore;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_environment; // as it was before Start
    std::vector<XpWeakPtr<HfDocument>> m_shown; // every document a tab was shown through
    long m_rssAtStart = 0;
    long m_rssAtEnd = 0;
    long m_heapAtStart = 0;
    long m_heapAtEnd = 0;
    bool m_started = false;
    std::chrono::steady_clock::time_point m_stepStart;
};

} // namespace cfsession
