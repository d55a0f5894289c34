/*
 * Drives the converter in-process through a scripted session, doing what a window and its user
 * would do: opening tabs, editing, undoing, exporting, saving and closing. Start puts the
 * process-wide settings, environment and string table in place and installs a Recorder that
 * answers prompts from a script. The steps that Run chains after it work on the tab the step
 * before left active, so their order matters. settle is the meeting point with the worker and
 * notification threads: results are read after it. Failed checks are collected in m_failures and
 * mostly do not stop a step. SaveOnce and Bench start their own session, while AbortWhileWaiting,
 * ExportShown and ExportWhileScrolling need one with a tab shown.
 */
#include "CfSession.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "FirstGenFixture.h"
#include "HfApplication.h"
#include "HfCommand.h"
#include "HfConfiguration.h"
#include "HfConvertManager.h"
#include "HfConverterCommands.h"
#include "HfDevelopmentParameters.h"
#include "HfDocSummary.h"
#include "HfDocumentCommands.h"
#include "HfDocumentController.h"
#include "HfDocumentManager.h"
#include "HfDocumentWriter.h"
#include "HfExportParameters.h"
#include "HfImage.h"
#include "HfNotificationCodes.h"
#include "HfObject.h"
#include "HfPixmap.h"
#include "HfProgramKind.h"
#include "HfTransaction.h"
#include "HfVersion.h"
#include "HfViewDevelopment.h"
#include "HfViewFrame.h"
#include "HfViewHistogram.h"
#include "HfViewImage.h"
#include "HfViewInformation.h"
#include "support/HfStringTable.h"
#include "HfViewNavigator.h"
#include "HfViewSettings.h"
#include "KxfContext.h"
#include "NailFixture.h"
#include "PictureVersion.h"
#include "XfWholeView.h"
#include "XpImageConverterZKVToKX2.h"
#include "XpPathUtil.h"
#include "plat/Defaults.h"
#include "plat/MainThreadQueue.h"
#include "plat/StandardFolders.h"
#include "support/HfTestFiles.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' own allocator keeps the count (declared here: the compiler does not always ship the
// header that declares it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace cfsession
{
namespace
{

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A code no notification of the framework uses: posted to learn that everything before it was delivered.
constexpr hfNotificationCode kSettleCode = 99907;
// The upper limit, in seconds, of the waits made here for notifications, transactions and writers.
// Reaching it in settleOnce, display or waitForWriter becomes a failed check instead of a hanging
// run.
constexpr unsigned long kWaitSeconds = 300;

// The prompt texts serve twice: writeResources puts them into the string table and the Recorder
// looks them up as the keys of its script. A prompt is matched by its whole text, so both uses
// must stay the same constant.
const char kColourModeQuestion[] = "Change the colour mode?";
const char kThinnedWarning[] = "The thinned preview shows at most 100 %.";
const char kJpegFirstOpen[] = "JPEG opened";
// Goes into the string table alone. The answer is scripted under the longer text below, because
// that is what the prompt finally says.
const char kConvertQuestion[] = "Save as ZRW1.0?";
// The manager names both kinds of the new file in the question.
const char kConvertAsked[] = "Save as ZRW1.0/ZRW2.0?";

// A null buffer becomes an empty string, since building a std::string from a null pointer is
// undefined.
std::string Text(const XpStringT<char>& text)
{
    return text.GetBuffer() != nullptr ? std::string(text.GetBuffer()) : std::string();
}

// Replaces what the file held. If the file cannot be opened, the stream is already failed, the
// write does nothing and the result is false.
bool WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool WriteBytes(const std::string& path, const rawfixture::Bytes& bytes)
{
    return WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// A file that is missing gives the same empty string as an empty file, so callers that care about
// the difference have to test for existence themselves.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

using hftest::StringTable;

// The error-code form of the iterator makes a missing folder an empty set instead of an exception.
// The set sorts the names, which lets CloseAll compare two listings of the temporary folder
// element by element.
std::set<std::string> Names(const std::string& folder)
{
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.insert(entry.path().filename().string());
    return names;
}

// waitable is handed on to the notification; settleOnce posts one of either sort.
XpSharedPtr<HfNotification> Internal(XpSharedPtr<HfDocument> document, hfNotificationCode code,
                                     XpSharedPtr<HfObject> object = XpSharedPtr<HfObject>(), bool waitable = false)
{
    return XpSharedPtr<HfNotification>(
        new HfNotificationInternal(std::move(document), code, std::move(object), waitable, false));
}

HfDocumentController& Controller()
{
    return *HfGetDocumentController();
}

} // namespace

// What the program's notification manager delivers, and the scripted answers of the user.
struct Session::Recorder : public IHfNotificationObserver
{
    // Held for each access to the fields below: the session reads and resets them while
    // notifications and prompts may be arriving on other threads.
    std::mutex lock;
    // Signalled for each settle code. settleOnce waits on it with a short timeout, so a signal
    // missed between its test and its wait costs a moment, not a hang.
    std::condition_variable changed;
    // Settle codes delivered since the recorder was made. It is not reset; settleOnce works out
    // its target relative to the present count.
    int settled = 0;
    long effects = 0;     // the effect flags of the 20010s since the last reset
    // Set by a develop-again notification even if that carries no flags, so editAndCompare can
    // tell "told nothing" from "told without flags".
    bool developed = false;
    // Message text to button. Scripting a text a second time replaces the earlier answer.
    std::map<std::string, long> script;
    // The prompts in the order they came, scripted or not. warmUp empties this list so that the
    // counts checked later start at zero.
    std::vector<std::string> asked;
    // Prompts that had no scripted answer. CloseAll turns them into failures; those met during the
    // warm-up are kept and count too.
    std::vector<std::string> unexpected;
    XpSharedPtr<HfDocument> saving;  // the document whose save codes are kept
    // In order of delivery, and gathered only while saving is set.
    std::vector<long> saveCodes;

    // Settle codes return early and touch nothing but the counter. The other two tests are
    // independent of each other: one gathers what an edit told the panes, the other the codes of a
    // watched save.
    void Update(XpSharedPtr<HfNotification> notification) override
    {
        std::lock_guard<std::mutex> guard(lock);
        const long id = notification->GetId();
        if (id == kSettleCode)
        {
            ++settled;
            changed.notify_all();
            return;
        }
        if (id == hfNotifyDevelopAgain)
        {
            developed = true;
            // Flags are combined, as one edit may send several of these notifications: 1 and then
            // 4 leaves 5. A notification with another kind of object, or none, adds nothing.
            if (const auto* flags = dynamic_cast<const HfData<hfDevelopmentEffectFlags>*>(notification->GetObject().get()))
                effects |= flags->m_value;
        }
        // Progress notifications are left out even where their id matches, so the list holds the
        // turning points of the save and not its progress.
        if (saving && notification->GetDocument() == saving && notification->GetNotificationType() != xfNotificationTypeProgress &&
            (id == hfNotifyWrite || id == hfNotifyPixmapsChanged || id == hfNotifyDocumentSaved || id == hfNotifyWriteAborted))
            saveCodes.push_back(id);
    }

    // Called back with the Recorder as context. A notification that is not a prompt is refused
    // with false; a prompt is logged, answered from the script and reported as handled.
    static bool Answer(XpSharedPtr<HfNotification> notification, void* context)
    {
        auto* self = static_cast<Recorder*>(context);
        auto* prompt = dynamic_cast<HfNotificationWithPrompt*>(notification.get());
        if (prompt == nullptr)
            return false;
        const std::string message = Text(prompt->GetMessage());
        // Cancel is the answer to an unscripted prompt: the caller is released instead of waiting
        // for a user, and the prompt is noted as unexpected.
        long button = xfPromptButtonCancel;
        {
            std::lock_guard<std::mutex> guard(self->lock);
            self->asked.push_back(message);
            const auto found = self->script.find(message);
            if (found != self->script.end())
                button = found->second;
            else
                self->unexpected.push_back(std::to_string(notification->GetId()) + ": \"" + message + "\"");
        }
        // Completed after the lock's scope has closed. The mutex is not recursive, so if
        // completing the prompt led back into Update or Answer on this thread with the lock held,
        // the thread would block itself.
        prompt->Complete(button);
        return true;
    }
    // Has the form of the application-created hook, so that prompts raised while the application
    // is still starting already reach Answer.
    static void Attach(HfApplication* application, void* context)
    {
        application->SetAdapterPointers(&Answer, nullptr, context);
    }
    void Script(const std::string& message, long button)
    {
        std::lock_guard<std::mutex> guard(lock);
        script[message] = button;
    }
    // Counts whole-text matches, so a prompt with a file name in it must be asked for with that
    // name filled in.
    int Asked(const std::string& message)
    {
        std::lock_guard<std::mutex> guard(lock);
        return static_cast<int>(std::count(asked.begin(), asked.end(), message));
    }
};

// The views a converter window holds, each with a recorder in place of its user interface.
struct Session::Views
{
    // Stands in for one view's user interface and keeps what the view posts. The view holds a
    // plain pointer to it, so its address must not change while it is attached.
    struct Plug
    {
        std::mutex lock;
        std::vector<XpSharedPtr<HfNotification>> posted;
        // Keeps the notification itself, and with it the document it refers to, until the next
        // Take.
        static bool Post(XpSharedPtr<HfNotification> notification, void* context)
        {
            auto* self = static_cast<Plug*>(context);
            std::lock_guard<std::mutex> guard(self->lock);
            self->posted.push_back(notification);
            return true;
        }
        static void Updated(void*) {}
        // What was handed over since the last call; the notifications themselves are let go, since
        // they hold their documents.
        std::vector<Seen> Take()
        {
            std::lock_guard<std::mutex> guard(lock);
            std::vector<Seen> seen;
            // Id, type and applied state are copied out before the list is cleared, so the result
            // holds no reference to a document.
            for (const XpSharedPtr<HfNotification>& n : posted)
                seen.push_back({n->GetId(), n->GetNotificationType(), n->WasApplied()});
            posted.clear();
            return seen;
        }
    };

    XfWhole<HfViewDevelopment> development;
    XfWhole<HfViewImage> image;       // the main pane
    XfWhole<HfViewImage> secondImage; // the two-pane preview's second pane
    XfWhole<HfViewNavigator> navigator;
    XfWhole<HfViewFrame> frame;
    XfWhole<HfViewHistogram> histogram;
    XfWhole<HfViewInformation> information;
    // Keyed by the names given in the constructor; a step's recorded views are looked up by the
    // same names.
    std::map<std::string, std::unique_ptr<Plug>> plugs;

    Views()
    {
        // The type is set before the view is attached and before show gives it a document, so that
        // it stands for the second pane from its first document on.
        secondImage.SetImageType(hfImageTypeDualPreview);
        histogram.CreateHistogramImage(258, 64);
        attach("development", development);
        attach("image", image);
        attach("second image", secondImage);
        attach("navigator", navigator);
        attach("frame", frame);
        attach("histogram", histogram);
        attach("information", information);
    }
    // Any drawing on the histogram's white picture.
    bool HistogramDrawn()
    {
        // Without a picture there is nothing drawn, which is the state before a document is shown.
        HfPixmapCache* picture = histogram.GetPixmapCache();
        if (picture == nullptr || !picture->GetPixmap())
            return false;
        const auto* plane = picture->GetPixmap()->GetPlane0();
        for (long y = 0; y < plane->m_height; ++y)
        {
            const auto* pixel = reinterpret_cast<const unsigned char*>(plane->GetLine(y));
            // Pixels are four bytes apart and the first three are compared; the fourth is ignored.
            // One byte below 255, as in 255, 255, 254, already counts as drawing. Lines are
            // fetched through GetLine, so padding between rows does not matter.
            for (long x = 0; x < plane->m_width; ++x, pixel += 4)
                if (pixel[0] != 255 || pixel[1] != 255 || pixel[2] != 255)
                    return true;
        }
        return false;
    }
    // The plug lives on the heap and only its owning pointer moves into the map, so the address
    // given to the view stays good. A name must not be used twice: the second plug would destroy
    // the first, to which a view still points.
    template <class View>
    void attach(const std::string& name, View& view)
    {
        auto plug = std::make_unique<Plug>();
        view.SetAdapterPointers(&Plug::Post, &Plug::Updated, plug.get());
        plugs[name] = std::move(plug);
    }
    // Empties the plugs and gives an entry for each attached view, an empty one if it posted
    // nothing.
    std::map<std::string, std::vector<Seen>> Take()
    {
        std::map<std::string, std::vector<Seen>> all;
        for (auto& [name, plug] : plugs)
            all[name] = plug->Take();
        return all;
    }
};

Session::Session(Options options) : m_options(std::move(options)) {}

// Takes down what Start built, roughly in reverse: the document is let go by the views and closed,
// conversions run out, the views go, the observer goes, and then the application. The process-wide
// settings follow, so that a later session in the same process does not inherit them.
Session::~Session()
{
    // Before Start has set this there is no application to end, and the settings below are not
    // touched.
    if (!m_started)
        return;
    // The application may be missing although Start ran, if it failed to come up. The settings
    // below still have to be put back then.
    if (HfGetApplication() != nullptr)
    {
        if (const XpSharedPtr<HfDocument> shown = HfGetDocumentManager()->GetActiveDocument())
            closeShown(shown);
        // Conversions still running are waited for before the views they may be working for are
        // destroyed.
        HfGetConvertManager()->WaitUntilIdle();
        m_views.reset();
        // Removed before the recorder is destroyed with the session, since the manager was given a
        // plain pointer to it.
        HfGetNotificationManager()->RemoveObserver(m_recorder.get());
    }
    HfUninitializeApplication();
    HfSetApplicationCreatedHook(nullptr, nullptr);
    XpImageConverterZKVToKX2::SetConverterPathForTesting("");
    plat::SetResourceFolderOverride("");
    HfSetProgramKind(HfProgramKind::Browser);
    HfConvertManager::SetWorkerCountForTesting(0);
    g_readOnOpen = 1;
    // A variable that did not exist before is removed again instead of being left behind with an
    // empty value.
    for (const auto& [name, value] : m_environment)
    {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

// Plain joining: the name is relative to the work folder and comes without a leading slash.
std::string Session::Path(const std::string& name) const
{
    return m_options.folder + "/" + name;
}

// Gives an empty string for an unknown key, and for the known ones until OpenTabs has filled the
// map.
std::string Session::TabPath(const std::string& key) const
{
    const auto found = m_tabs.find(key);
    return found != m_tabs.end() ? found->second : std::string();
}

// The second number in statm is the resident set in pages. With pages of 4096 bytes, 25600 pages ×
// 4 give 102400 KiB. If the file cannot be read the result is 0.
long Session::CurrentRssKiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

long Session::HeapInUseKiB()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    // uordblks counts what is in use inside the arenas and hblkhd what was mapped on its own. Both
    // are needed, because Start sets the threshold so that buffers of a megabyte and more go the
    // second way.
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
#endif
}

// Free pages are given back first, so the figures show what is held and not what the allocator has
// kept in reserve. CloseAll measures the end in the same way; the two are comparable only while
// both trim. A second call replaces the first figures, which Run relies on after the warm-up.
void Session::measureStart()
{
    malloc_trim(0);
    m_rssAtStart = CurrentRssKiB();
    m_heapAtStart = HeapInUseKiB();
}

// Linux reports ru_maxrss in KiB. It is the high-water mark of the process and does not fall, so
// earlier work in the same process is part of it.
long Session::PeakRssKiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Records a failure and carries on. The condition is handed back so that a caller can stop where
// the rest of a step would make no sense without it.
bool Session::check(bool condition, const std::string& what)
{
    if (!condition)
    {
        // The name is that of the step begun last, even if it has ended: a failure during warmUp
        // is listed under "start".
        const std::string where = m_steps.empty() ? std::string("start") : m_steps.back().name;
        m_failures.push_back(where + ": " + what);
        if (m_options.log)
            std::fprintf(stderr, "cfsession: FAILED %s: %s\n", where.c_str(), what.c_str());
    }
    return condition;
}

// Notifications left over from before are thrown away, so that a step's record holds its own.
// Steps are not nested: the reference returned is used until the step is finished, and no other
// step is added meanwhile.
Step& Session::begin(const std::string& name)
{
    if (m_views)
        m_views->Take();
    m_steps.push_back(Step{});
    m_steps.back().name = name;
    m_stepStart = Clock::now();
    return m_steps.back();
}

// Settles before it collects, so late notifications belong to the step that caused them; the time
// measured therefore includes that wait. Results in step.views can be read only after this call.
void Session::end(Step& step)
{
    settle();
    if (m_views)
        step.views = m_views->Take();
    step.seconds = std::chrono::duration<double>(Clock::now() - m_stepStart).count();
    if (m_options.log)
        std::fprintf(stderr, "cfsession: %s: %.2f s, %d display comparisons, %d differ, RSS %ld KiB\n",
                     step.name.c_str(), step.seconds, step.comparisons, step.mismatches, CurrentRssKiB());
}

// Everything posted so far was delivered, what the panes asked the main thread for has run and the
// conversions it started have ended.
void Session::settle()
{
    // One pass is not enough, as the stages feed each other: a delivered notification can queue
    // work for the main thread, that work can start a conversion, and a finished conversion can
    // post again. The closing settleOnce delivers what the last wait brought about.
    for (int round = 0; round < 3; ++round)
    {
        settleOnce();
        while (plat::MainThreadQueue::Instance().DispatchOne())
        {
        }
        // There is no convert manager to ask when the application is not there.
        if (HfGetApplication() != nullptr)
            HfGetConvertManager()->WaitUntilIdle();
    }
    settleOnce();
}

// Everything posted so far was delivered; the main thread's queue is served meanwhile.
void Session::settleOnce()
{
    // Two codes are posted below, so both must have come back: with 4 settled so far the target is
    // 6. The count is taken before posting, or a quick delivery would be counted into the start
    // value and the wait would not end.
    int target = 0;
    {
        std::lock_guard<std::mutex> guard(m_recorder->lock);
        target = m_recorder->settled + 2;
    }
    // One code that is not waitable and one that is, so neither sort of notification is left out
    // of the wait.
    for (const bool waitable : {false, true})
        HfPostNotify(Internal(XpSharedPtr<HfDocument>(), kSettleCode, XpSharedPtr<HfObject>(), waitable));
    const auto limit = Clock::now() + std::chrono::seconds(kWaitSeconds);
    for (;;)
    {
        {
            std::unique_lock<std::mutex> guard(m_recorder->lock);
            if (m_recorder->settled >= target)
                break;
            // Being late is recorded as a failure and the session goes on; the caller is not told.
            if (Clock::now() > limit)
            {
                guard.unlock();
                check(false, "a notification was never delivered");
                return;
            }
        }
        // The main thread must keep serving its queue here, since a delivery may depend on work
        // queued for it. It sleeps only when the queue is empty, and for 2 ms at most, because new
        // queue entries do not signal this condition.
        if (!plat::MainThreadQueue::Instance().DispatchOne())
        {
            std::unique_lock<std::mutex> guard(m_recorder->lock);
            m_recorder->changed.wait_for(guard, std::chrono::milliseconds(2));
        }
    }
}

// Writes the small resource folder the session runs on. The program's own files come from
// m_options.resources, or, if that is empty, from the resource folder belonging to the running
// executable.
void Session::writeResources()
{
    const std::string resources = Path("Resources");
    fs::create_directories(resources);
    WriteFile(resources + "/Strings_GA.xml", StringTable({}));
    // The texts are short and known, so the Recorder can match them exactly. "Overwrite %s?"
    // becomes "Overwrite IMG_0002.ZRW?" in SaveBeforeClose, which scripts its answer under that
    // finished text.
    WriteFile(resources + "/Strings.xml",
              StringTable({{"Strings/ApplicationName", "Converter Session"},
                           {"Strings/Quality/LowValue", "50"},
                           {"Strings/Quality/MiddleValue", "70"},
                           {"Strings/Quality/HighValue", "85"},
                           {"Strings/Quality/MaxValue", "95"},
                           {"Messages/NotDisplayedAgain", "Do not show again"},
                           {"Messages/DocumentRead/OpenJPEGFileAtFirst", kJpegFirstOpen},
                           {"Messages/Develop/ChangeColorMode", kColourModeQuestion},
                           {"Warnings/Development/ScalingAsMabiki", kThinnedWarning},
                           {"Warnings/DocumentWrite/ConvertKXFtoKX2", kConvertQuestion},
                           {"Messages/Batch/OverWrite", "Overwrite %s?"},
                           {"Errors/File/17", "Cannot write %s."}}));
    // The program's own profiles and first-generation converter, from where the program keeps them.
    const std::string program =
        m_options.resources.empty() ? plat::ResourceFolderFor(plat::ExecutablePath()) : m_options.resources;
    // A profile that cannot be copied is a failed check naming the folder searched, but the
    // session still starts.
    for (const char* name : {"WideGamutRGB.icc", "Tavu_AdobeRGB_1998.icc"})
    {
        std::error_code error;
        fs::copy_file(program + "/" + name, resources + "/" + name, fs::copy_options::overwrite_existing, error);
        check(!error, std::string("the program's profile ") + name + " is missing from " + program);
    }
    // The converter is used from where it lies and is not copied, unlike the profiles.
    XpImageConverterZKVToKX2::SetConverterPathForTesting((program + "/mrcmrconv").c_str());
}

// ---- 1. The converter, its settings in the work folder, its views -----------------------------------

bool Session::Start()
{
    // The order here matters: folders and environment first, then resources, recorder and
    // process-wide settings, and only then the application, which reads them as it starts. Views
    // and baselines come last, as they need a running application.
    Step& step = begin("start");
    for (const char* folder : {"", "/home", "/home/config", "/tmp", "/tabs", "/out"})
        fs::create_directories(m_options.folder + folder);
    // Home, configuration and temporary folder all point into the work folder, so the session
    // neither reads nor changes the user's own settings and its temporaries can be counted. The
    // old values are kept for the destructor.
    for (const auto& [name, value] : {std::pair<const char*, std::string>{"HOME", Path("home")},
                                      {"XDG_CONFIG_HOME", Path("home/config")},
                                      {"TMPDIR", Path("tmp")}})
    {
        const char* before = std::getenv(name);
        // An absent variable is stored as no value, which is different from an empty one when it
        // is restored.
        m_environment.emplace_back(name, before != nullptr ? std::optional<std::string>(before) : std::nullopt);
        ::setenv(name, value.c_str(), 1);
    }
    plat::Defaults::SetDomain("cfsession");
    // Written before the override points at the folder, so the program does not meet it half
    // filled.
    writeResources();
    plat::SetResourceFolderOverride(Path("Resources"));

    // Picture buffers of a megabyte and more are mapped and unmapped on their own: left to its sliding
    // threshold, the allocator keeps a closed tab's buffers in its arenas, which no trim gives back.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // Made and scripted before the application exists, since the hook installed below hands out
    // its address and a prompt could come at once.
    m_recorder = std::make_unique<Recorder>();
    m_recorder->Script(kJpegFirstOpen, xfPromptButtonOK);
    m_recorder->Script(kColourModeQuestion, xfPromptButtonYes);
    m_recorder->Script(kThinnedWarning, xfPromptButtonOK);
    HfConvertManager::SetWorkerCountForTesting(m_options.workers);
    // The calling thread becomes the main thread. The session's other methods should be called on
    // it too, as they serve its queue while they wait.
    plat::MainThreadQueue::Instance().SetMainThread();
    HfSetProgramKind(HfProgramKind::Converter);
    // Must be set before HfInitializeApplication, which is when the hook gets its chance to attach
    // the prompt handler.
    HfSetApplicationCreatedHook(&Recorder::Attach, m_recorder.get());
    HfInitializeApplication();
    // Set before the result is tested: even if the application did not come up, the destructor has
    // settings and environment to put back.
    m_started = true;
    if (!check(HfGetApplication() != nullptr, "the converter did not start"))
        return false;
    HfGetNotificationManager()->AddObserver(m_recorder.get());
    // No settings file yet: the half-size preview and an empty export folder, which means Pictures.
    check(HfGetApplication()->GetCurrentMabikiMode() == 1, "a first start shows the half-size preview");
    check(Text(HfGetApplication()->GetConfiguration()->GetExportDirPath()) ==
              Text(XpPathUtil::GetPath(XpPathUtil::PathPictures, false)),
          "the export folder is the Pictures folder");
    // The hand-off in ExportAndSave writes into this folder, which a fresh home does not have yet.
    fs::create_directories(Text(XpPathUtil::GetPath(XpPathUtil::PathPictures, false)));
    m_views = std::make_unique<Views>();
    settle();
    // The baseline for CloseAll's search for left-over temporaries. warmUp takes it anew.
    m_temporariesBefore.clear();
    for (const std::string& name : Names(plat::TemporaryFolder()))
        m_temporariesBefore.push_back(name);
    // The start figures for sessions without a warm-up; Run replaces them.
    measureStart();
    end(step);
    return true;
}

// The program's lasting state made before the memory is measured: the colour tables of both colour
// modes and of every output space, the encoders' and the code paths' first allocations, the allocator's
// arenas of every worker. A camera file of the session's size shown, turned to the other colour mode and
// back, exported and saved once, and closed.
void Session::warmUp()
{
    const std::string path = Path("tmp/warm-up.ZRW");
    const std::vector<std::string> outputs = {Path("tmp/warm-up.jpg"), Path("tmp/warm-up.tif"), Path("tmp/warm-up-saved.ZRW")};
    // The other kinds of tab the session shows, each read once, then the camera file last, as the
    // session ends with it.
    const std::vector<std::pair<std::string, rawfixture::Bytes>> others = {
        {Path("tmp/warm-up.KX2"), hftest::ThreeVersionZrw(600, 400, 160, 120)},
        {Path("tmp/warm-up.JPG"), rawfixture::SolidJpeg(640, 480, {40, 160, 90})},
        {Path("tmp/warm-up-old.ZRW"), rawfixture::MakeFirstGen(rawfixture::FirstGenFile{}, nullptr)}};
    for (const auto& [other, bytes] : others)
    {
        // A file that cannot be written is passed over: the warm-up is preparation, and its own
        // results are not judged here.
        if (!WriteBytes(other, bytes))
            continue;
        if (const XpSharedPtr<HfDocument> document = show(other))
        {
            display(document, 7);
            closeShown(document);
        }
    }
    // Uses the session's picture size, so that the buffers and tables made now are of the size
    // needed later.
    if (!WriteBytes(path, hftest::ThreeVersionZrw(static_cast<int>(m_options.width), static_cast<int>(m_options.height))))
        return;
    if (const XpSharedPtr<HfDocument> document = show(path))
    {
        display(document, 7);
        HfDevelopmentParameters& parameters = document->GetImage(hfImageTypeMain)->GetDevelopmentParameters();
        const hfColorMode present = parameters.GetCurrentColorMode();
        // The other mode comes first and the present one last, so the document ends as it began:
        // from vivid it goes to real and back to vivid.
        for (const hfColorMode mode : {present == xpColorModeVivid ? xpColorModeReal : xpColorModeVivid, present})
        {
            document->GetCommandProcessor()->ExecuteCommand(XpSharedPtr<HfCommand>(new HfCommandColorMode(document, mode)));
            display(document, 7);
        }
        // The JPEG and TIFF exports run at full size and the raw save in the half-size mode, the
        // same pairing that ExportAndSave uses. The application is thereby back in the mode in
        // which OpenTabs expects it.
        thinning(document, 0);
        const long size[2] = {1600, 1200};
        exportFile(document, 2, outputs[0], hfColorSpaceSRGB, HfDocumentController::JpegQualityNumber(hfQualityMaximum), 8, size);
        exportFile(document, 3, outputs[1], hfColorSpaceWideGamutRGBD50, 0, 16, nullptr);
        thinning(document, 1);
        exportFile(document, 1, outputs[2], hfColorSpaceSRGB, 0, 8, nullptr);
        closeShown(document);
    }
    HfDocumentManager& manager = *HfGetDocumentManager();
    // Closing the document leaves its tab in the list. The first entry is erased until the list is
    // empty, because OpenTabs expects exactly its own four tabs.
    while (manager.GetNumberOfDocSummaries() > 0)
        manager.EraseDocSummary(manager.GetDocSummary(0));
    HfGetConvertManager()->WaitUntilIdle();
    settle();
    // The recorded notifications hold their documents; without this the warm-up's documents would
    // stay alive and be counted in the starting memory.
    m_views->Take();
    fs::remove(path);
    for (const std::string& output : outputs)
        fs::remove(output);
    for (const auto& other : others)
        fs::remove(other.first);
    {
        // The warm-up shows a JPEG and changes modes too. Clearing the list keeps its prompts out
        // of counts such as the one first-open message that SwitchTabs expects.
        std::lock_guard<std::mutex> guard(m_recorder->lock);
        m_recorder->asked.clear();
    }
    // Taken after the warm-up's files are removed, so names that are still in the folder now are
    // not held against the session later.
    m_temporariesBefore.clear();
    for (const std::string& name : Names(plat::TemporaryFolder()))
        m_temporariesBefore.push_back(name);
}

// Undoes show: the three views that were given the document there are emptied first, then the
// controller closes it, so no pane is still set to a document that is being closed.
void Session::closeShown(const XpSharedPtr<HfDocument>& document)
{
    if (m_views)
    {
        m_views->frame.SetDocument(XpSharedPtr<HfDocument>());
        m_views->image.SetDocument(XpSharedPtr<HfDocument>());
        m_views->secondImage.SetDocument(XpSharedPtr<HfDocument>());
    }
    Controller().CloseDocument(document);
}

// The thinning mode as the program's switch changes it: the application's mode first, then the document.
long Session::thinning(const XpSharedPtr<HfDocument>& document, long mode)
{
    // Mode 1 is the half-size preview and 0 the full size, as the checks in OpenTabs and
    // ExportAndSave confirm. The document is read again for the change; the result is the
    // controller's code, 0 on success.
    HfGetApplication()->SetCurrentMabikiMode(mode);
    return Controller().ChangeMabikiMode(document, mode);
}

// Opens the path as the active tab and returns once views and conversions have come to rest. A
// failure is recorded with its code, and a null document is handed back for the caller to test.
XpSharedPtr<HfDocument> Session::show(const std::string& path)
{
    // Starts at a value that is not success, so an open that leaves it untouched does not pass for
    // a good one.
    long error = -1;
    XpSharedPtr<HfDocument> document = Controller().OpenDocument(path.c_str(), error, nullptr);
    check(document && error == 0, "open " + path + " gives 0x" + [&] {
        char hex[24];
        std::snprintf(hex, sizeof hex, "%lX", static_cast<unsigned long>(error));
        return std::string(hex);
    }());
    if (document)
    {
        // Kept as a weak pointer, so that CloseAll can ask whether the document has really gone.
        // Showing a tab again adds another entry.
        m_shown.emplace_back(document);
        // As the window does when it shows a tab: its frame and both panes on the document, the main
        // pane drawn.
        if (m_views)
        {
            m_views->frame.SetDocument(document);
            m_views->image.SetDocument(document);
            m_views->secondImage.SetDocument(document);
            m_views->image.NeedPixmap();
        }
    }
    settle();
    return document;
}

// Lists the commands that can be undone, oldest first, so the latest edit is at the back. Commands
// already undone are not part of it.
std::vector<Entry> Session::undoList(const XpSharedPtr<HfDocument>& document)
{
    std::vector<Entry> entries;
    HfCommandHistory& history = *document->GetCommandHistory();
    for (long i = 0; i < history.GetUndoCommandCount(); ++i)
    {
        const XpSharedPtr<HfCommand> command = history.GetCommandByIndex(i);
        // An unfinished command is wrapped in another one. The entry gets the inner command's id,
        // so it compares by what was edited, and the flag tells that it was still open.
        const auto* wrapper = dynamic_cast<HfCommandUnfinished*>(command.get());
        entries.push_back({wrapper != nullptr ? wrapper->GetCommand()->GetId() : command->GetId(), wrapper != nullptr});
    }
    return entries;
}

// ---- 2. Four tabs: a camera file, a KX2, a JPEG and a first-generation file -----------------------

bool Session::OpenTabs()
{
    Step& step = begin("open tabs");
    // From a width of 3000 on, the camera file gets the larger second size: 6000 wide gives 1616 ×
    // 1080, 2400 wide gives 800 × 536.
    const bool large = m_options.width >= 3000;
    m_tabs["zrw"] = Path("tabs/DSC00001.ZRW");
    m_tabs["kx2"] = Path("tabs/IMG_0002.KX2");
    m_tabs["jpeg"] = Path("tabs/IMG_0003.JPG");
    m_tabs["old"] = Path("tabs/OLD_0004.ZRW");
    // Writing stops at the first file that fails, and the step ends, since the later steps rely on
    // these tabs.
    if (!check(WriteBytes(m_tabs["zrw"], hftest::ThreeVersionZrw(static_cast<int>(m_options.width),
                                                                  static_cast<int>(m_options.height),
                                                                  large ? 1616 : 800, large ? 1080 : 536)) &&
                   WriteBytes(m_tabs["kx2"], hftest::ThreeVersionZrw(600, 400, 160, 120)) &&
                   WriteBytes(m_tabs["jpeg"], rawfixture::SolidJpeg(640, 480, {40, 160, 90})) &&
                   WriteBytes(m_tabs["old"], rawfixture::MakeFirstGen(rawfixture::FirstGenFile{}, nullptr)),
               "the tabs' files cannot be written"))
        return false;

    // The tabs first, without reading any: nothing is shown yet.
    g_readOnOpen = 0;
    // With reading switched off, a successful open gives no document and the code 0. Both are
    // tested, as a null document alone could also mean a failure.
    for (const char* key : {"zrw", "kx2", "jpeg", "old"})
    {
        long error = -1;
        const XpSharedPtr<HfDocument> none = Controller().OpenDocument(m_tabs[key].c_str(), error, nullptr);
        check(!none && error == 0, std::string("a tab made without reading: ") + key);
    }
    // Must be on again before show, which expects a document back.
    g_readOnOpen = 1;
    HfDocumentManager& manager = *HfGetDocumentManager();
    check(manager.GetNumberOfDocSummaries() == 4, "four tabs");
    check(!manager.GetActiveDocument(), "no tab shown yet");
    const XpSharedPtr<HfDocSummary> old = manager.GetDocSummaryByPath(m_tabs["old"].c_str());
    if (check(bool(old), "the first-generation tab"))
    {
        check(!old->m_convertedTemporary.IsEmpty(), "the first-generation file is read through a converted copy");
        check(Text(old->m_path) == Text(old->m_convertedTemporary), "the tab's path names the converted copy");
    }

    const XpSharedPtr<HfDocument> document = show(m_tabs["zrw"]);
    if (!document)
        return false;
    settle();
    check(m_views->development.GetDocument().get() == document.get(), "the development view takes up the shown tab");
    // The pane of 1920 × 1080 at the top left of the preview level: converted where it looks.
    HfViewImage& pane = m_views->image;
    // The pane is measured from the corner of the valid rectangle, which need not be at zero, and
    // cut to it. A valid area from (100, 50) to (3100, 2050) gives (100, 50) to (2020, 1130); one
    // smaller than 1920 × 1080 is taken whole.
    const XpRectTemplate<long> valid = pane.GetValidImageRect();
    const XpRectTemplate<long> visible(valid.left, valid.top, valid.left + std::min<long>(1920, valid.right - valid.left),
                                       valid.top + std::min<long>(1080, valid.bottom - valid.top));
    check(!valid.IsEmpty(), "the main pane takes up the shown tab");
    pane.SetVisibleRect(visible);
    // The pane's conversion runs elsewhere; the tile check below would be too early without this.
    settle();
    const XpSharedPtr<HfPixmapCache> shown = pane.GetDisplayPixmap();
    check(shown && shown->GetResolution() == hfImageResolutionConverterFull, "the pane shows the preview's full level");
    check(shown && shown->GetTileArray().IsValidRect(pane.GetVisibleRect()), "the visible rectangle is converted");
    check(m_views->navigator.GetPixmap() && m_views->navigator.GetResolution() == hfImageResolutionIcon,
          "the navigator shows the smallest level");
    check(HfGetApplication()->GetCurrentMabikiMode() == 1 && document->GetKXF() && document->GetKXF()->IsHalfSize(),
          "the camera file is read at half size");
    step.undo.push_back(undoList(document));
    // The checks after this read step.views, which end fills; they cannot move above it.
    end(step);
    check(m_views->navigator.GetDocument().get() == document.get(), "the navigator takes up the shown tab");
    check(m_views->HistogramDrawn(), "the histogram is drawn");
    check(!m_views->information.GetTagData().empty(), "the information view has the shown tab's rows");
    for (const char* name : {"development"})
    {
        // The name must be one of those given in the Views constructor; another one would silently
        // give an empty list and fail the check.
        const std::vector<Seen>& seen = step.views[name];
        check(std::any_of(seen.begin(), seen.end(), [](const Seen& s) { return s.code == hfNotifyDocumentLoaded; }),
              std::string("the ") + name + " view forwards the load");
    }
    return true;
}

// Converts the document's display pictures for the given effect flags and returns copies of the
// icon and thumbnail levels, in that order. The copies let editAndCompare keep one result while
// the next overwrites the cache.
std::vector<std::vector<unsigned char>> Session::display(const XpSharedPtr<HfDocument>& document, long effects)
{
    HfDocumentController::hfNeedPixmapParameters request;
    request.m_pixmapType = hfPixmapTypeCache7;
    request.m_imageType = hfImageTypeMain;
    request.m_colorSpace = hfColorSpaceSRGB;
    request.m_resolution = hfImageResolutionThumbnail;
    // Not limited to the one level asked for, because the smaller icon level is read below as
    // well.
    request.m_singleResolution = false;
    request.m_effectFlags = static_cast<hfDevelopmentEffectFlags>(effects);
    request.m_oobFlags = 0;
    // No transaction is accepted without complaint; settle then does the waiting alone.
    const XpSharedPtr<HfTransaction> transaction = Controller().NeedPixmap(document, request, false);
    if (transaction)
        check(transaction->WaitComplete(kWaitSeconds) == 0, "the display conversion completes");
    settle();
    std::vector<std::vector<unsigned char>> pixels;
    // The cache is locked while its bytes are copied. Lock and unlock are separate calls, so a
    // return added between them would leave the document locked.
    document->ReadLock();
    for (const hfImageResolution level : {hfImageResolutionIcon, hfImageResolutionThumbnail})
    {
        // A level that is missing, not fully converted or without a buffer gives an empty vector.
        // The result keeps its two entries, and the caller can see that there was nothing to
        // compare.
        const XpSharedPtr<HfPixmap> cache = document->GetImage(hfImageTypeMain)->GetPixmap(hfPixmapTypeCache7, level);
        const bool valid = cache && cache->GetTileArray().IsValid() && cache->GetBuffer() != nullptr;
        const auto* bytes = static_cast<const unsigned char*>(valid ? cache->GetBuffer() : nullptr);
        pixels.emplace_back(bytes, bytes != nullptr ? bytes + cache->GetBufferBytes() : bytes);
    }
    document->ReadUnlock();
    return pixels;
}

// Runs one edit and tests its consequences: the panes are told, the history grows by one finished
// entry, and the display made from the reported effect flags equals one developed from scratch. An
// expectedCode of 0 leaves the entry's code open.
void Session::editAndCompare(Step& step, const XpSharedPtr<HfDocument>& document, const std::string& name,
                             const std::function<void()>& edit, long expectedCode)
{
    // Notifications of earlier work must be delivered before the flags are reset, or they would be
    // counted as effects of this edit.
    settle();
    const std::vector<Entry> before = undoList(document);
    {
        std::lock_guard<std::mutex> guard(m_recorder->lock);
        m_recorder->effects = 0;
        m_recorder->developed = false;
    }
    edit();
    // The flags and the history are complete only once the edit's notifications have come through.
    settle();
    long effects = 0;
    bool developed = false;
    {
        std::lock_guard<std::mutex> guard(m_recorder->lock);
        effects = m_recorder->effects;
        developed = m_recorder->developed;
    }
    const std::vector<Entry> after = undoList(document);
    step.undo.push_back(after);
    check(developed, name + ": the panes are told to convert again");
    // A drag pushes several values but must leave one entry: five exposure values on a history of
    // 3 give 4 entries, not 8. The size test also makes the calls to back() below valid.
    if (check(after.size() == before.size() + 1, name + ": one new history entry"))
    {
        check(!after.back().unfinished, name + ": the entry is finished");
        check(expectedCode == 0 || after.back().code == expectedCode,
              name + ": entry code " + std::to_string(after.back().code));
    }
    // What the pane shows after converting what it was told, against a development from scratch.
    const auto shown = display(document, effects != 0 ? effects : 7);
    // Here lies the point of the comparison: if the edit reported too few effect flags, the first
    // display kept old pixels that this second, full development replaces, and the two differ.
    check(Controller().DevelopAgain(document) == 0, name + ": developed again");
    const auto fresh = display(document, 7);
    ++step.comparisons;
    // Two empty results would be equal as well, so the first level must hold pixels for the
    // comparison to count.
    const bool equal = shown == fresh && !shown.empty() && !shown[0].empty();
    if (!equal)
        ++step.mismatches;
    check(equal, name + ": the display equals a fresh development");
}

// ---- 3. Edits through the development view ---------------------------------------------------------

bool Session::Edit()
{
    Step& step = begin("edits");
    const XpSharedPtr<HfDocument> document = HfGetDocumentManager()->GetActiveDocument();
    if (!check(bool(document), "a shown tab"))
        return false;
    HfViewDevelopment& view = m_views->development;

    // A copy of the settings before the edits, made 20 darker in exposure and 15 stronger in
    // saturation. It goes into the pool now and is applied by the last edit as entry 0.
    HfDevelopmentParameters look(document->GetImage(hfImageTypeMain)->GetDevelopmentParameters());
    look.GetCurrentAdjuster()->userExposure -= 20;
    look.GetCurrentAdjuster()->userSaturation += 15;
    HfGetApplication()->GetConfiguration()->AddParameterPool(look);
    const hfColorMode present = document->GetImage(hfImageTypeMain)->GetDevelopmentParameters().GetCurrentColorMode();
    // Whichever of the two modes is not in use, so that the colour-mode edit below really changes
    // something.
    const hfColorMode other = present == xpColorModeVivid ? xpColorModeReal : xpColorModeVivid;

    // Imitates a slider: the values go from start + 8 to start + 40 in steps of 8, and
    // ApplyDevelopment ends the drag. The five pushes have to end up as one history entry.
    editAndCompare(step, document, "exposure drag", [&] {
        const long start = view.GetExposure();
        for (long value = 1; value <= 5; ++value)
            view.SetExposure(start + 8 * value);
        view.ApplyDevelopment();
    }, hfCommandIdExposure);
    editAndCompare(step, document, "tone curve drag", [&] {
        for (const double y : {0.55, 0.62, 0.7})
        {
            // A curve is the view's until the next call to it: taken anew for every push.
            XpToneCurve* curve = view.GetCurrentToneCurve();
            if (!check(curve != nullptr, "a tone curve to edit"))
                return;
            // The old points go first, so each push holds just the one point at its new height
            // instead of gathering the points of the drag.
            curve->RemoveAllControlPoints();
            curve->AddControlPoint(XpPointTemplate<double>(0.5, y));
            view.UpdateToneCurves();
        }
        // Pushing changes the curve during the drag; applying and finishing come once at its end,
        // which is what makes it a single entry.
        view.ApplyToneCurves();
        view.FinishToneCurveEditing();
    }, hfCommandIdToneCurves);
    editAndCompare(step, document, "white-balance preset", [&] { view.SetWhiteBalancePreset(6); }, 0);
    editAndCompare(step, document, "grey point", [&] {
        // An area dragged in the main pane; its picked rectangle becomes the grey point.
        m_views->image.PickUpColor(XpRectTemplate<long>(10, 10, 60, 40));
    }, hfCommandIdWhiteBalancePicked);
    editAndCompare(step, document, "noise reduction", [&] {
        view.SetNoiseReduction(1, view.GetNRGain() + 20, view.GetNRChroma(), view.GetNRRange());
        view.ApplyDevelopment();
    }, 0);
    editAndCompare(step, document, "dynamic range", [&] {
        view.SetTRE(2, 40, 30, 20);
        view.ApplyDevelopment();
    }, 0);
    // Raises the colour-mode question, which Start has scripted with Yes; a Cancel would leave
    // nothing to compare.
    editAndCompare(step, document, "colour mode", [&] { check(view.SetColorMode(other) == 0, "colour mode set"); },
                   hfCommandIdColorMode);
    editAndCompare(step, document, "parameter pool", [&] { view.ApplyParameterPool(0); }, 0);
    // Counted over the whole step, so it also shows that applying the pool's entry did not ask
    // again.
    check(m_recorder->Asked(kColourModeQuestion) == 1, "the colour-mode question asked once");
    end(step);
    return true;
}

// ---- 4. Undo and redo, versions, rotation, trimming, zoom --------------------------------------------

bool Session::History()
{
    Step& step = begin("history and versions");
    const XpSharedPtr<HfDocument> document = HfGetDocumentManager()->GetActiveDocument();
    if (!check(bool(document), "a shown tab"))
        return false;
    HfCommandHistory& history = *document->GetCommandHistory();
    HfVersionManager& versions = *document->GetVersionManager();
    // The number of entries is read before the undoing, as it drives both loops and is the measure
    // for both counts afterwards.
    const long edits = history.GetUndoCommandCount();
    const unsigned long edited = versions.GetEditingVersionID();
    check(history.IsDirty() && history.IsDirtyVersion(edited), "edits mark the tab and the edited version");
    // Undoes as many times as there were entries. The undo list must then be empty and the redo
    // list must hold that same number, which shows that nothing was lost or merged on the way.
    for (long i = 0; i < edits; ++i)
        check(Controller().Undo(document) == 0, "undo");
    settle();
    step.undo.push_back(undoList(document));
    check(history.GetUndoCommandCount() == 0 && history.GetRedoCommandCount() == edits, "everything undone");
    check(!history.IsDirty(), "nothing left to save once everything is undone");
    for (long i = 0; i < edits; ++i)
        check(Controller().Redo(document) == 0, "redo");
    settle();
    step.undo.push_back(undoList(document));
    check(history.GetUndoCommandCount() == edits && history.IsDirty() && history.IsDirtyVersion(edited),
          "everything redone");

    // Versions: a new one from B, back to A, the new one deleted and the deletion undone.
    HfViewDevelopment& view = m_views->development;
    // Collects the ids present now. Indexes without a version are passed over.
    const auto identifiers = [&versions] {
        std::set<unsigned long> ids;
        for (unsigned long index = 0; index < versions.GetVersionCount(); ++index)
            if (const XpSharedPtr<HfVersionData> version = versions.GetVersionByIndex(index))
                ids.insert(version->GetVersionID());
        return ids;
    };
    const std::set<unsigned long> before = identifiers();
    const unsigned long count = versions.GetVersionCount();
    const unsigned long b = versions.GetCurrentVersionID();
    view.AddVersion(b);
    settle();
    step.undo.push_back(undoList(document));
    unsigned long added = 0;
    // The new version is found as the id that was not there before: {1, 2} growing to {1, 2, 3}
    // gives 3. If none is new, added stays 0 and the check below fails.
    for (const unsigned long id : identifiers())
        if (!before.count(id))
            added = id;
    check(versions.GetVersionCount() == count + 1 && added != 0, "a version added from the current one");
    unsigned long a = 0;
    for (unsigned long index = 0; index < versions.GetVersionCount(); ++index)
    {
        // The first version after the one as shot.
        const XpSharedPtr<HfVersionData> version = versions.GetVersionByIndex(index);
        if (version && version->GetVersionID() != versions.GetAsShotVersionID())
        {
            a = version->GetVersionID();
            break;
        }
    }
    view.EditVersion(a);
    settle();
    check(versions.GetEditingVersionID() == a, "version A edited");
    step.undo.push_back(undoList(document));
    view.DeleteVersion(added);
    settle();
    check(versions.GetVersionCount() == count, "the new version deleted");
    step.undo.push_back(undoList(document));
    // Deleting is a history entry like the others, so one undo must bring the version back and the
    // count to one more than at the start.
    check(Controller().Undo(document) == 0, "the deletion undone");
    settle();
    check(versions.GetVersionCount() == count + 1, "the deleted version back");
    step.undo.push_back(undoList(document));

    // A right turn, a trimming under it, a selection, the zoom ladder, 100 % with the thinned warning.
    HfCommandProcessor& commands = *document->GetCommandProcessor();
    check(commands.ExecuteCommand(XpSharedPtr<HfCommand>(new HfCommandRotateRight90(document))) == 0, "turned right");
    const XpSharedPtr<HfPixmap> original = document->GetImage(hfImageTypeMain)->GetOriginalPixmap(HfFullSizeResolution());
    if (check(bool(original), "the full-size original"))
    {
        // The trimming is given on the turned picture: its sides swapped.
        const long w = original->Height();
        const long h = original->Width();
        // An eighth is cut from each side. An original 6000 wide and 4000 high gives w = 4000 and
        // h = 6000 after the turn, and so a trimming from (500, 750) to (3500, 5250).
        check(commands.ExecuteCommand(XpSharedPtr<HfCommand>(new HfCommandTrimming(
                  document, XpRectTemplate<long>(w / 8, h / 8, w - w / 8, h - h / 8)))) == 0,
              "trimmed under the turn");
        // With the same numbers the selection runs from (1000, 1500) to (2000, 3000) and lies
        // inside the trimming.
        check(Controller().SetSelection(document, hfImageTypeMain, XpRectTemplate<long>(w / 4, h / 4, w / 2, h / 2)) == 0,
              "selected");
    }
    settle();
    step.undo.push_back(undoList(document));
    const double ratio = document->GetViewSettings()->GetZoomRatio();
    check(Controller().ZoomIn(document) == 0, "zoom in");
    check(Controller().ZoomOut(document) == 0, "zoom out");
    // Counted just before, so the check asks for one more warning and does not depend on how many
    // came earlier.
    const int warned = m_recorder->Asked(kThinnedWarning);
    check(Controller().Zoom100Percent(document) == 0, "100 %");
    settle();
    check(m_recorder->Asked(kThinnedWarning) == warned + 1, "the thinned preview warns at 100 %");
    // If the ratio was 1.0 to begin with, going to 100 % has nothing to change, and that is
    // accepted.
    check(document->GetViewSettings()->GetZoomRatio() != ratio || ratio == 1.0, "the zoom changed");
    end(step);
    return true;
}

// ---- 5. Another tab shown and this one again --------------------------------------------------------

bool Session::SwitchTabs()
{
    Step& step = begin("tab switch");
    XpSharedPtr<HfDocument> document = HfGetDocumentManager()->GetActiveDocument();
    if (!check(bool(document), "a shown tab"))
        return false;
    // What a tab must keep while another one is shown. The values are copied out, so they outlast
    // the document they were read from, and they are compared one by one below to let a failure
    // name what was lost.
    struct State
    {
        long rotation;
        XpRectTemplate<long> trimmed; // the valid rectangle of the preview's full level
        XpRectTemplate<long> selection;
        long exposure;
        std::vector<Entry> undo;
        unsigned long versions, current;
        bool operator==(const State&) const = default;
    };
    const auto state = [this](const XpSharedPtr<HfDocument>& d) {
        HfImage* image = d->GetImage(hfImageTypeMain);
        return State{static_cast<long>(d->GetImageInformation()->GetRotateDirection()),
                     image->GetValidImageRect(hfPixmapTypeCache7, hfImageResolutionConverterFull),
                     d->GetImageSelection()->GetSelection(),
                     static_cast<long>(image->GetDevelopmentParameters().GetCurrentAdjuster()->userExposure),
                     undoList(d), d->GetVersionManager()->GetVersionCount(), d->GetVersionManager()->GetCurrentVersionID()};
    };
    // Read before the other tab is shown; History has left the turn, trimming, selection and edits
    // that make the comparison worth something.
    const State before = state(document);
    const XpSharedPtr<HfDocument> jpeg = show(m_tabs["jpeg"]);
    check(bool(jpeg) && m_views->development.GetDocument().get() == jpeg.get(), "the JPEG tab shown");
    // Exactly one since the warm-up cleared the record; a second showing below must not raise it.
    check(m_recorder->Asked(kJpegFirstOpen) == 1, "the JPEG's first-open message");
    document = show(m_tabs["zrw"]);
    if (!check(bool(document), "the camera file shown again"))
        return false;
    const State after = state(document);
    check(after.rotation == before.rotation, "the turn comes back");
    check(after.trimmed == before.trimmed, "the trimming comes back");
    check(after.selection == before.selection, "the selection comes back");
    check(after.exposure == before.exposure, "the settings come back");
    check(after.undo == before.undo, "the history comes back");
    check(after.versions == before.versions && after.current == before.current, "the versions come back");
    // Guards the test itself: without a turn, finding the same rotation afterwards would prove
    // nothing.
    check(before.rotation != hfRotateNone, "the tab was turned");
    check(show(m_tabs["jpeg"]) && m_recorder->Asked(kJpegFirstOpen) == 1, "the first-open message is asked once");
    // Leaves the camera file active, because ExportAndSave takes the active document.
    document = show(m_tabs["zrw"]);
    step.undo.push_back(document ? undoList(document) : std::vector<Entry>());
    end(step);
    return bool(document);
}

// Waits for the document's present writer and returns its completion code, 0 for success. -1
// stands for no writer or one that did not end in time.
long Session::waitForWriter(const XpSharedPtr<HfDocument>& document)
{
    const XpSharedPtr<HfDocumentWriter> writer = document->GetDocumentWriter();
    if (!writer)
        return -1;
    const auto limit = Clock::now() + std::chrono::seconds(kWaitSeconds);
    // The main thread's queue is served during the wait, as the writer's progress may depend on
    // it; the thread sleeps only when the queue is empty.
    while (!writer->WasCompleted() && Clock::now() < limit)
        if (!plat::MainThreadQueue::Instance().DispatchOne())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!check(writer->WasCompleted(), "the writer ends"))
        return -1;
    // Its last words (an error's message among them) delivered too.
    settle();
    return writer->GetCompleteCode();
}

// The converter's writer started as the controller's saves start it; 0 once written.
long Session::exportFile(const XpSharedPtr<HfDocument>& document, long kind, const std::string& target,
                         long colourSpace, long quality, long bits, const long* size)
{
    // Kind 1 is the raw file, 2 JPEG and 3 TIFF, as the callers use them. A null size passes no
    // output size to the writer. The call returns after the writer has ended, so callers can open
    // the target at once.
    XpSizeTemplate<long> outputSize;
    if (size != nullptr)
    {
        outputSize.w = size[0];
        outputSize.h = size[1];
    }
    const XpSharedPtr<HfDocumentWriter> writer(new HfDocumentWriter(kind, kind == 1, static_cast<hfColorSpace>(colourSpace),
                                                                    hfStoreImageAreaWhole, quality, bits,
                                                                    size != nullptr ? &outputSize : nullptr));
    // The writer is given to the document before it starts, and waitForWriter finds it there.
    document->SetDocumentWriter(writer);
    const long started = writer->Store(document, target.c_str());
    // A refusal at the start is returned as it is; there is no writing to wait for.
    if (started != 0)
        return started;
    return waitForWriter(document);
}

// ---- 6. Exports around the full-size preview, the raw file saved, a hand-off -------------------------

bool Session::ExportAndSave()
{
    Step& step = begin("exports and saves");
    const XpSharedPtr<HfDocument> document = HfGetDocumentManager()->GetActiveDocument();
    if (!check(bool(document), "a shown tab"))
        return false;
    // The exports are made from the full-size picture, so the document is read again at that size
    // first. The checks that follow test that the re-read left it usable.
    check(thinning(document, 0) == 0, "full size for the exports");
    check(document->IsValid(), "valid again after the switch to full size");
    check(document->GetKXF() && !document->GetKXF()->IsHalfSize(), "read again at full size");
    const long jpegSize[2] = {1600, 1200};
    const std::string jpeg = Path("out/export.jpg");
    const std::string tiff = Path("out/export.tif");
    // Only a successful export is added to m_written, the list of files to look at afterwards. -1
    // there stands for a width or height that was not set by the session.
    if (check(exportFile(document, 2, jpeg, hfColorSpaceSRGB, HfDocumentController::JpegQualityNumber(hfQualityMaximum), 8,
                         jpegSize) == 0,
              "the JPEG export"))
        m_written.push_back({jpeg, "jpeg", 8, 1600, 1200, false});
    if (check(exportFile(document, 3, tiff, hfColorSpaceWideGamutRGBD50, 0, 16, nullptr) == 0, "the TIFF export"))
        m_written.push_back({tiff, "tiff", 16, -1, -1, true});
    check(thinning(document, 1) == 0, "back to the half-size preview");
    check(document->IsValid() && document->GetKXF() && document->GetKXF()->IsHalfSize(), "read again at half size");

    const std::string own = m_tabs["zrw"];
    // The target is the tab's own file, so the writer replaces the file the document was read
    // from.
    if (check(exportFile(document, 1, own, hfColorSpaceSRGB, 0, 8, nullptr) == 0, "the raw file saved into itself"))
        m_written.push_back({own, "raw", 16, -1, -1, false});
    tavu_ostrel_utility::KXF reopened(false);
    // The file is read back by a reader of its own and not through the open tab, whose state in
    // memory could hide what is missing on disk.
    if (check(reopened.Open(own.c_str(), true) == tavu_morvane::ErrorNone, "the saved raw file reads"))
    {
        tavu_ostrel_utility::PicVersionMgr* saved = reopened.GetPicVersionMgr();
        check(saved != nullptr && saved->GetNumPicVersion() == document->GetVersionManager()->GetVersionCount(),
              "the saved raw file keeps the tab's versions");
    }

    HfExportParameters parameters;
    parameters.SetType(hfDocumentTypeJPEG);
    parameters.SetColorSpace(hfColorSpaceSRGB);
    parameters.SetQuality(hfQualityHigh);
    parameters.SetBitCount(8);
    const std::string pictures = Text(XpPathUtil::GetPath(XpPathUtil::PathPictures, false));
    // The same hand-off twice: the first finds the name free, the second meets the first one's
    // file and must go on to "(1)" instead of overwriting it.
    for (const char* expected : {"DSC00001.JPG", "DSC00001(1).JPG"})
    {
        XpStringT<char> chosen;
        const long code = Controller().SaveDocumentForRegisteredApplication(document, parameters, chosen);
        check(code == 0 && Text(chosen) == pictures + "/" + expected, std::string("the hand-off names ") + expected +
                                                                         ", not " + Text(chosen));
        // The hand-off returns the chosen name while the writing goes on; it has to end before the
        // next round, which depends on the file being there.
        const long written = code == 0 ? waitForWriter(document) : code;
        if (check(written == 0, "the hand-off is written: " + std::to_string(written)))
            m_written.push_back({Text(chosen), "jpeg", 8, -1, -1, false});
    }
    step.undo.push_back(undoList(document));
    end(step);
    return true;
}

// ---- 7. A modified KX2 closed: saved beside it as a ZRW, then the overwrite question -------------------

bool Session::SaveBeforeClose()
{
    Step& step = begin("save before close");
    HfDocumentManager& manager = *HfGetDocumentManager();
    const std::string kx2 = m_tabs["kx2"];
    const std::string zrw = Path("tabs/IMG_0002.ZRW");
    // The whole content is kept, so the check after closing shows that the KX2 itself was not
    // written to.
    const std::string before = ReadFile(kx2);
    // Shows the KX2, turns it left and shows the camera file again. That switch parks the KX2 with
    // its change unsaved, which is the state in which closing its tab has to ask. Null is returned
    // if it could not be shown.
    const auto modifyAndPark = [&]() -> XpSharedPtr<HfDocSummary> {
        const XpSharedPtr<HfDocument> document = show(kx2);
        if (!document)
            return XpSharedPtr<HfDocSummary>();
        check(document->GetCommandProcessor()->ExecuteCommand(XpSharedPtr<HfCommand>(new HfCommandRotateLeft90(document))) == 0,
              "the KX2 turned");
        show(m_tabs["zrw"]);
        const XpSharedPtr<HfDocSummary> summary = manager.GetDocSummaryByPath(kx2.c_str());
        check(summary && summary->m_isModified && summary->m_isParked, "the KX2 tab modified and parked");
        return summary;
    };
    XpSharedPtr<HfDocSummary> summary = modifyAndPark();
    if (!summary)
        return false;
    m_recorder->Script(kConvertAsked, xfPromptButtonOK);
    // Closing a modified tab asks first. With OK scripted, the file is saved under the new name
    // and then the tab goes.
    check(manager.RemoveDocSummary(summary, nullptr) == 0, "saved and closed");
    check(fs::exists(zrw), "a ZRW beside the KX2");
    check(ReadFile(kx2) == before, "the KX2 unchanged");
    check(!manager.GetDocSummaryByPath(kx2.c_str()), "the KX2 tab closed");
    if (fs::exists(zrw))
        m_written.push_back({zrw, "raw", 16, -1, -1, false});

    // Once more: the ZRW is there now, and Cancel at the overwrite question keeps the tab.
    const std::string overwrite = "Overwrite IMG_0002.ZRW?";
    m_recorder->Script(overwrite, xfPromptButtonCancel);
    const std::string written = ReadFile(zrw);
    summary = modifyAndPark();
    if (!summary)
        return false;
    // The cancelled save is reported through this code. The checks below make sure that it had no
    // effect: the tab is still there and the ZRW's content is the same.
    check(manager.RemoveDocSummary(summary, nullptr) == 0x8607, "Cancel at the overwrite question");
    check(m_recorder->Asked(overwrite) == 1, "the overwrite question names the ZRW");
    check(bool(manager.GetDocSummaryByPath(kx2.c_str())), "the tab stays");
    check(ReadFile(zrw) == written, "the ZRW beside it unchanged");
    end(step);
    return true;
}

// ---- 8. Every tab closed ----------------------------------------------------------------------------

bool Session::CloseAll()
{
    Step& step = begin("close all");
    HfDocumentManager& manager = *HfGetDocumentManager();
    // Weak pointers, so that this list does not keep alive the summaries whose disappearance it is
    // meant to show.
    std::vector<XpWeakPtr<HfDocSummary>> summaries;
    std::string converted;
    for (long i = 0; i < manager.GetNumberOfDocSummaries(); ++i)
    {
        const XpSharedPtr<HfDocSummary> summary = manager.GetDocSummary(static_cast<unsigned long>(i));
        summaries.emplace_back(summary);
        // Noted while the tab still exists, because its summary is the only place here that names
        // the converted copy.
        if (!summary->m_convertedTemporary.IsEmpty())
            converted = Text(summary->m_convertedTemporary);
    }
    check(!converted.empty() && fs::exists(converted), "the converted copy is there while its tab is");
    if (const XpSharedPtr<HfDocument> shown = manager.GetActiveDocument())
    {
        // The window lets go of its panes' document as it closes the tab.
        closeShown(shown);
    }
    // The list shrinks with each call, so the first entry is taken until none is left.
    while (manager.GetNumberOfDocSummaries() > 0)
        manager.EraseDocSummary(manager.GetDocSummary(0));
    HfGetConvertManager()->WaitUntilIdle();
    settle();
    // Notifications recorded by the plugs hold documents; left there, they would make the checks
    // below report documents that are still alive.
    m_views->Take();
    for (const XpWeakPtr<HfDocSummary>& summary : summaries)
        check(summary.expired(), "every tab's summary is gone");
    // Covers the documents shown in the warm-up as well, since show records them in the same list.
    long alive = 0;
    for (const XpWeakPtr<HfDocument>& document : m_shown)
        alive += document.expired() ? 0 : 1;
    check(alive == 0, std::to_string(alive) + " of " + std::to_string(m_shown.size()) + " shown documents are still alive");
    check(converted.empty() || !fs::exists(converted), "the converted copy went with its tab");
    check(m_views->information.GetTagData().empty(), "no information rows once every tab is closed");
    std::vector<std::string> temporaries;
    for (const std::string& name : Names(plat::TemporaryFolder()))
        temporaries.push_back(name);
    // Both lists come sorted out of Names, so comparing them in order is enough. A name that has
    // vanished fails the check just as a new one does.
    check(temporaries == m_temporariesBefore, "nothing new in the temporary folder");
    // Looks through the folders written to for names that contain ".tmp" or begin with "tmp_",
    // which would be the remains of an unfinished write.
    for (const Written& file : m_written)
    {
        const std::string folder = fs::path(file.path).parent_path().string();
        for (const std::string& name : Names(folder))
            check(name.find(".tmp") == std::string::npos && !name.starts_with("tmp_") && !name.starts_with(".tmp"),
                  "a temporary left beside " + file.path + ": " + name);
    }
    // Trimmed as in measureStart, and only after tabs, documents and recorded notifications are
    // gone, so that the difference shows what the session kept.
    malloc_trim(0);
    m_rssAtEnd = CurrentRssKiB();
    m_heapAtEnd = HeapInUseKiB();
    end(step);
    {
        // Prompts nobody scripted become failures here at the end, so a session that stops before
        // this step does not report them.
        std::lock_guard<std::mutex> guard(m_recorder->lock);
        for (const std::string& prompt : m_recorder->unexpected)
            m_failures.push_back("unexpected prompt " + prompt);
        m_recorder->unexpected.clear();
    }
    return true;
}

// Stops at the first step that returns false. True means that the steps were gone through, not
// that their checks held: the failures are found in m_failures.
bool Session::Run()
{
    if (!Start())
        return false;
    warmUp();
    // Measured once the warm-up's own files have been let go.
    measureStart();
    return OpenTabs() && Edit() && History() && SwitchTabs() && ExportAndSave() && SaveBeforeClose() &&
           CloseAll();
}

// ---- For the kill and abort runs ----------------------------------------------------------------------

long Session::SaveOnce(long kind, const std::string& target)
{
    // Brings up its own session without a warm-up. -1 means the save was not reached; other values
    // come from exportFile.
    if (!Start() || !OpenTabs())
        return -1;
    const XpSharedPtr<HfDocument> document = HfGetDocumentManager()->GetActiveDocument();
    if (!document)
        return -1;
    // Only the JPEG is switched to full size first; the other kinds are written in the half-size
    // mode that OpenTabs leaves.
    if (kind == 2)
        thinning(document, 0);
    return exportFile(document, kind, target, hfColorSpaceSRGB, HfDocumentController::JpegQualityNumber(hfQualityMaximum),
                      8, nullptr);
}

long Session::AbortWhileWaiting(const std::string& target, std::vector<long>& posted)
{
    const XpSharedPtr<HfDocument> document = HfGetDocumentManager()->GetActiveDocument();
    if (!document)
        return -1;
    {
        // Set before the writer starts, so the first code of the save is not missed. Codes of an
        // earlier save are dropped.
        std::lock_guard<std::mutex> guard(m_recorder->lock);
        m_recorder->saving = document;
        m_recorder->saveCodes.clear();
    }
    const XpSharedPtr<HfDocumentWriter> writer(
        new HfDocumentWriter(2, false, hfColorSpaceSRGB, hfStoreImageAreaWhole, 85, 8, nullptr));
    document->SetDocumentWriter(writer);
    const long started = writer->Store(document, target.c_str());
    if (started != 0)
        return started;
    // Gives the writer time to start. The check after it fails if the document is not being
    // written at that moment, as an abort would then test nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    check(document->IsWriting(), "the writer waits for its pixmap");
    writer->Abort();
    const long code = waitForWriter(document);
    settle();
    // The lock is held to the end of the method, so the codes are copied and the watching ends in
    // one go. Letting go of the document matters too: the recorder's pointer would keep it alive
    // after its tab is closed.
    std::lock_guard<std::mutex> guard(m_recorder->lock);
    posted = m_recorder->saveCodes;
    m_recorder->saving = XpSharedPtr<HfDocument>();
    return code;
}

// Exports in whatever thinning mode the shown tab is in; unlike SaveOnce it neither starts a
// session nor changes the mode.
long Session::ExportShown(long kind, const std::string& target)
{
    const XpSharedPtr<HfDocument> document = HfGetDocumentManager()->GetActiveDocument();
    if (!document)
        return -1;
    return exportFile(document, kind, target, hfColorSpaceSRGB, HfDocumentController::JpegQualityNumber(hfQualityHigh),
                      8, nullptr);
}

long Session::ExportWhileScrolling(long kind, const std::string& target, int scrolls)
{
    const XpSharedPtr<HfDocument> document = HfGetDocumentManager()->GetActiveDocument();
    if (!document)
        return -1;
    // Started here and not through exportFile, which would wait for the end and leave no time for
    // scrolling.
    const XpSharedPtr<HfDocumentWriter> writer(new HfDocumentWriter(kind, false, hfColorSpaceSRGB, hfStoreImageAreaWhole,
                                                                    HfDocumentController::JpegQualityNumber(hfQualityHigh),
                                                                    8, nullptr));
    document->SetDocumentWriter(writer);
    const long started = writer->Store(document, target.c_str());
    if (started != 0)
        return started;
    HfViewImage& pane = m_views->image;
    const XpRectTemplate<long> valid = pane.GetValidImageRect();
    // A third of the valid area each way. The lower bound of 1 keeps the remainders below from
    // dividing by zero when that area is empty.
    const long width = std::max<long>(1, (valid.right - valid.left) / 3);
    const long height = std::max<long>(1, (valid.bottom - valid.top) / 3);
    const auto limit = Clock::now() + std::chrono::seconds(kWaitSeconds);
    // Ends early once the writer is done or the time is up; waitForWriter below covers what is
    // left of the writing.
    for (long step = 0; step < scrolls && !writer->WasCompleted() && Clock::now() < limit; ++step)
    {
        // The corner wanders by 37 and 23 and wraps at two thirds, which keeps the rectangle
        // inside. In an area 1500 wide the pane is 500: step 28 gives 1036 % 1000 = 36, and the
        // largest offset, 999, still ends at 1499.
        const long left = valid.left + (step * 37) % (2 * width);
        const long top = valid.top + (step * 23) % (2 * height);
        pane.SetVisibleRect(XpRectTemplate<long>(left, top, left + width, top + height));
        pane.NeedPixmap();
        // About 15 ms between two scrolls, spent serving the main thread's queue so that the
        // pane's requests get through.
        const auto next = Clock::now() + std::chrono::milliseconds(15);
        while (Clock::now() < next)
            if (!plat::MainThreadQueue::Instance().DispatchOne())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return waitForWriter(document);
}

// The recorder is made by Start, so answers can be scripted only after it.
void Session::Script(const std::string& message, long button)
{
    m_recorder->Script(message, button);
}

int Session::Asked(const std::string& message) const
{
    return m_recorder->Asked(message);
}

// ---- Figures -----------------------------------------------------------------------------------------

Figures Session::Bench()
{
    // Starts its own session and returns early if a stage fails; figures not reached, and those of
    // failed exports, keep their initial values.
    Figures figures;
    if (!Start() || !OpenTabs())
        return figures;
    // The helpers below capture this variable by reference, so they follow it when the camera file
    // is shown again later.
    XpSharedPtr<HfDocument> document = HfGetDocumentManager()->GetActiveDocument();
    if (!document)
        return figures;
    const auto seconds = [](Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); };
    // The pane's 1920×1080 in the middle of the preview level.
    const auto visible = [&]() {
        const XpSharedPtr<HfPixmap> original =
            document->GetImage(hfImageTypeMain)->GetOriginalPixmap(HfFullSizeResolution());
        // Centred and cut to the picture: an original of 3000 × 2000 gives left 540 and top 460,
        // so (540, 460) to (2460, 1540). Without an original the rectangle is empty.
        const long w = original ? std::min<long>(1920, original->Width()) : 0;
        const long h = original ? std::min<long>(1080, original->Height()) : 0;
        const long left = original ? (original->Width() - w) / 2 : 0;
        const long top = original ? (original->Height() - h) / 2 : 0;
        return XpRectTemplate<long>(left, top, left + w, top + h);
    };
    // Asks for the full level and measures from start until the visible rectangle is converted,
    // not until the whole picture is. The result is -1 if that does not happen within the limit.
    const auto shown = [&](long effects, Clock::time_point start) {
        HfDocumentController::hfNeedPixmapParameters request;
        request.m_pixmapType = hfPixmapTypeCache7;
        request.m_imageType = hfImageTypeMain;
        request.m_colorSpace = hfColorSpaceSRGB;
        request.m_resolution = HfFullSizeResolution();
        request.m_singleResolution = true;
        request.m_visibleRect = visible();
        request.m_effectFlags = static_cast<hfDevelopmentEffectFlags>(effects);
        request.m_oobFlags = 0;
        const XpSharedPtr<HfTransaction> transaction = Controller().NeedPixmap(document, request, false);
        double taken = -1;
        const auto limit = Clock::now() + std::chrono::seconds(kWaitSeconds);
        while (Clock::now() < limit)
        {
            const XpSharedPtr<HfPixmap> cache =
                document->GetImage(hfImageTypeMain)->GetPixmap(hfPixmapTypeCache7, HfFullSizeResolution());
            if (cache && cache->GetTileArray().IsValidRect(request.m_visibleRect))
            {
                taken = seconds(start);
                break;
            }
            // Short sleeps, since their length is the error of the measurement.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // The rest of the picture is finished after the time was taken, so that it does not slow
        // down whatever is measured next.
        if (transaction)
            transaction->WaitComplete(kWaitSeconds);
        HfGetConvertManager()->WaitUntilIdle();
        settle();
        return taken;
    };
    // Result unused: the first conversion brings the picture up, so that the edit below is
    // measured on a tab already displayed.
    shown(7, Clock::now());

    HfViewDevelopment& view = m_views->development;
    const long exposure = view.GetExposure();
    // The clock starts before the edit is made, so the figure covers the edit itself as well as
    // the conversion.
    Clock::time_point start = Clock::now();
    view.SetExposure(exposure + 20);
    view.ApplyDevelopment();
    figures.editToVisible = shown(HfCommandDevelopment::EffectFlagsOf(hfCommandIdExposure), start);

    // Leaving the camera file is not timed; coming back to it is, and that includes the settling
    // inside show.
    show(m_tabs["jpeg"]);
    start = Clock::now();
    document = show(m_tabs["zrw"]);
    if (!document)
        return figures;
    figures.tabSwitch = shown(7, start);

    start = Clock::now();
    thinning(document, 0);
    figures.thinningSwitch = seconds(start);
    // Back to the half size outside the timing, and idle before the next measurement, so that each
    // one starts from the same state.
    thinning(document, 1);
    HfGetConvertManager()->WaitUntilIdle();

    start = Clock::now();
    // Inside the timing, because an export from the half-size preview has to switch to full size
    // first. The TIFF figure below is taken in the same way.
    thinning(document, 0);
    long code = exportFile(document, 2, Path("out/bench.jpg"), hfColorSpaceSRGB,
                           HfDocumentController::JpegQualityNumber(hfQualityMaximum), 8, nullptr);
    if (check(code == 0, "the JPEG export: " + std::to_string(code)))
        figures.jpegExport = seconds(start);
    thinning(document, 1);
    HfGetConvertManager()->WaitUntilIdle();

    start = Clock::now();
    thinning(document, 0);
    code = exportFile(document, 3, Path("out/bench.tif"), hfColorSpaceWideGamutRGBD50, 0, 16, nullptr);
    if (check(code == 0, "the TIFF export: " + std::to_string(code)))
        figures.tiffExport = seconds(start);
    thinning(document, 1);
    HfGetConvertManager()->WaitUntilIdle();

    // No switch here: the raw save runs in the half-size mode, as it does in ExportAndSave.
    start = Clock::now();
    code = exportFile(document, 1, Path("out/bench.ZRW"), hfColorSpaceSRGB, 0, 8, nullptr);
    if (check(code == 0, "the raw save: " + std::to_string(code)))
        figures.rawSave = seconds(start);
    // Taken last, so that the peak includes the exports; KiB divided by 1024 gives MiB.
    figures.peakRssMiB = double(PeakRssKiB()) / 1024.0;
    return figures;
}

} // namespace cfsession
