// The timed driver of the browser's start-up and quit (not a test): runs the real program on a virtual
// display with its autotest hook, over a folder of camera files, and reports the median and spread of
// exec -> window mapped, -> first screenful of tiles painted, -> enumeration idle, quit request -> exit
// and the peak resident memory, for each CPU pinning, with the load average.
//
//   gallerio_timing [--folder DIR] [--jpeg N] [--zrw N] [--list] [--runs N] [--warmup N] [--cpus LIST]...
//                   [--timeout S] [--quit-timeout S] [--program PATH] [--sample PATH]
// Without --folder a card of --jpeg (950) JPEG and --zrw (49) ZRW files is generated once into the build
// folder and kept (the browser asks before it reads 1000 pictures or more; the hook answers yes).
// --cpus may be given more than once (default
// 0-7, then 0). --list hands the folder's files over through a file list instead of naming the folder.
// Exit codes: 0 every run measured, 1 a run or the set-up failed, 2 bad arguments.

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TimingCore.h"
#include "plat/AtomicFile.h"

extern char** environ;

namespace
{

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace gallerio_timing;

constexpr long kAskedFromPictures = 1000;
// The browser holds this many items; it warns about each handed-over file beyond them.
constexpr long kItemLimit = 2000;

struct Options
{
    std::string program = GALLERIO_PROGRAM;
    std::string sample = GALLERIO_SAMPLE;
    std::string folder;
    std::string work = GALLERIO_TIMING_WORK;
    int jpegs = 950;
    int zrws = 49;
    int runs = 5;
    int warmup = 1;
    bool list = false;
    int timeoutSeconds = 120;
    int quitSeconds = 15;
    std::vector<std::string> cpuLists;
};

double Ms(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    if (!(in >> one >> five >> fifteen))
        return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
    return text;
}

std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The parent's environment with `set` replacing (or adding) its names and `drop` left out.
std::vector<std::string> Environment(const std::map<std::string, std::string>& set, const std::vector<std::string>& drop)
{
    std::vector<std::string> out;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string line = *entry;
        const std::string name = line.substr(0, line.find('='));
        if (set.count(name) == 0 && std::find(drop.begin(), drop.end(), name) == drop.end())
            out.push_back(line);
    }
    for (const auto& [name, value] : set)
        out.push_back(name + "=" + value);
    return out;
}

// Forks a child pinned to `cpus` that runs `argv` with `envp`, its output into `log` (empty: /dev/null).
// `keepFd` stays open across the exec. -1 when the fork failed.
pid_t Spawn(std::vector<std::string> argv, std::vector<std::string> envp, const std::vector<int>& cpus,
            const std::string& log, int keepFd = -1)
{
    std::vector<char*> args = Pointers(argv);
    std::vector<char*> env = Pointers(envp);
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus)
        CPU_SET(cpu, &set);
    const int out = ::open(log.empty() ? "/dev/null" : log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        if (!cpus.empty() && ::sched_setaffinity(0, sizeof set, &set) != 0)
            ::_exit(126);
        if (out >= 0)
        {
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
        }
        if (keepFd >= 0)
            ::fcntl(keepFd, F_SETFD, 0);
        ::execve(args[0], args.data(), env.data());
        ::_exit(127);
    }
    if (out >= 0)
        ::close(out);
    return pid;
}

// Waits for the child, killing it once `limit` has passed. The exit time is taken as wait4 returns.
struct Ended
{
    int status = 0;
    rusage usage{};
    Clock::time_point at;
    bool killed = false;
};

// `quitLimit` counts from the moment `stateFile` (when given) appears: the program asks to quit as soon
// as it has written its state.
Ended WaitWithLimit(pid_t pid, std::chrono::seconds limit, const std::string& stateFile = std::string(),
                    std::chrono::seconds quitLimit = std::chrono::seconds(0))
{
    std::mutex lock;
    std::condition_variable wake;
    bool done = false;
    bool killed = false;
    std::thread watchdog([&] {
        const Clock::time_point start = Clock::now();
        std::optional<Clock::time_point> stateSeen;
        std::unique_lock<std::mutex> hold(lock);
        while (!wake.wait_for(hold, std::chrono::milliseconds(20), [&] { return done; }))
        {
            const Clock::time_point now = Clock::now();
            std::error_code error;
            if (!stateSeen && !stateFile.empty() && fs::exists(stateFile, error))
                stateSeen = now;
            if (now - start > limit || (stateSeen && now - *stateSeen > quitLimit))
            {
                killed = true;
                ::kill(pid, SIGKILL);
                return;
            }
        }
    });
    Ended ended;
    while (::wait4(pid, &ended.status, 0, &ended.usage) < 0 && errno == EINTR)
    {
    }
    ended.at = Clock::now();
    {
        std::lock_guard<std::mutex> hold(lock);
        done = true;
    }
    wake.notify_one();
    watchdog.join();
    ended.killed = killed;
    return ended;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A virtual display of its own, pinned like the program, as xvfb-run -a would make it.
class VirtualDisplay
{
public:
    bool Start(const std::vector<int>& cpus, std::string& failure)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
        {
            failure = "pipe: " + std::string(std::strerror(errno));
            return false;
        }
        m_pid = Spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x1200x24",
                       "-nolisten", "tcp", "-noreset"},
                      Environment({}, {}), cpus, std::string(), fds[1]);
        ::close(fds[1]);
        std::string number;
        const auto end = Clock::now() + std::chrono::seconds(30);
        while (m_pid > 0 && Clock::now() < end && number.find('\n') == std::string::npos)
        {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0)
                continue;
            char buffer[32];
            const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            number.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(fds[0]);
        if (number.find('\n') == std::string::npos)
        {
            failure = "the virtual display did not start (/usr/bin/Xvfb)";
            Stop();
            return false;
        }
        m_display = ":" + number.substr(0, number.find('\n'));
        return true;
    }
    void Stop()
    {
        if (m_pid > 0)
        {
            ::kill(m_pid, SIGTERM);
            WaitWithLimit(m_pid, std::chrono::seconds(10));
        }
        m_pid = -1;
    }
    ~VirtualDisplay() { Stop(); }
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

std::string XmlEscaped(const std::string& text)
{
    std::string out;
    for (const char c : text)
    {
        switch (c)
        {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// The folder's pictures as a file list, which hands them over one by one as the suite's other programs
// do (no question however many they are). Written beside the run's settings.
bool WriteList(const std::string& folder, const std::string& path, std::string& failure)
{
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
    {
        if (entry.is_regular_file())
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    std::string list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                       "<key>ContentsGroupList</key>\n<array>\n<dict>\n<key>ContentsList</key>\n<array>\n"
                       "<dict>\n<key>Files</key>\n<array>\n";
    for (const std::string& file : files)
        list += "<string>" + XmlEscaped(file) + "</string>\n";
    list += "</array>\n</dict>\n</array>\n</dict>\n</array>\n</dict>\n</plist>\n";
    if (const int code = plat::WriteFileAtomically(path.c_str(), list.data(), list.size()))
    {
        failure = "cannot write " + path + ": " + std::strerror(code);
        return false;
    }
    return true;
}

// Start-up figures in milliseconds from the exec; empty where the program did not get there (or, for the
// quit, did not end within the limit: a question left open, say).
struct Run
{
    std::optional<double> mapped, screenful, idle, quitToExit;
    double peakRssMb = 0;
    long items = 0;
};

// One start of the program over the folder with fresh settings, caches and temporary folder (the
// one-browser lock lives there too). Empty when it wrote no state; `failure` set, and the run's folder
// kept, when a milestone is missing.
std::optional<Run> RunOnce(const Options& options, const std::string& folder, long pictures, const std::string& display,
                           const std::vector<int>& cpus, std::string& failure)
{
    std::error_code error;
    fs::create_directories(options.work, error);
    std::string templ = options.work + "/run-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr)
    {
        failure = "cannot make a folder in " + options.work;
        return std::nullopt;
    }
    const std::string dir = templ;
    for (const char* name : {"tmp", "home", "config", "cache", "data"})
        fs::create_directories(dir + "/" + name, error);
    const std::string state = dir + "/state.json";
    // The hook's script: the browser asks before it reads a folder of 1000 pictures or more (yes), warns
    // when the folder holds files it cannot read, and asks whether to keep the unnamed workspace at the
    // quit (no). The code of No (8) answers the warning and the question alike, whether the warning
    // comes or not; an answer left over does no harm.
    std::string script = "output state.json\n";
    if (pictures >= kAskedFromPictures && !options.list)
        script += "modal MessageDialog button m_buttonYes\n";
    // Each file of a list beyond the browser's limit is refused with a warning of its own: one answer each.
    if (options.list)
        for (long refused = pictures - kItemLimit; refused > 0; --refused)
            script += "modal MessageDialog 8\n";
    script += "modal MessageDialog 8\nmodal MessageDialog 8\n";
    if (const int code = plat::WriteFileAtomically((dir + "/script.txt").c_str(), script.data(), script.size()))
    {
        failure = "cannot write the script: " + std::string(std::strerror(code));
        return std::nullopt;
    }
    const std::vector<std::string> env =
        Environment({{"DISPLAY", display},
                     {"QT_QPA_PLATFORM", "xcb"},
                     {"HOME", dir + "/home"},
                     {"XDG_CONFIG_HOME", dir + "/config"},
                     {"XDG_CACHE_HOME", dir + "/cache"},
                     {"XDG_DATA_HOME", dir + "/data"},
                     {"TMPDIR", dir + "/tmp"},
                     {"GALLERIO_AUTOTEST", dir + "/script.txt"}},
                    {"WAYLAND_DISPLAY", "XAUTHORITY"});

    const Clock::time_point exec = Clock::now();
    std::vector<std::string> argv{options.program, folder};
    if (options.list)
    {
        if (!WriteList(folder, dir + "/list.xml", failure))
            return std::nullopt;
        argv = {options.program, "/input", dir + "/list.xml"};
    }
    const pid_t pid = Spawn(argv, env, cpus, dir + "/program.log");
    if (pid < 0)
    {
        failure = "fork: " + std::string(std::strerror(errno));
        return std::nullopt;
    }
    const Ended ended = WaitWithLimit(pid, std::chrono::seconds(options.timeoutSeconds), state,
                                      std::chrono::seconds(options.quitSeconds));
    const std::string json = ReadFile(state);
    const std::optional<Milestones> milestones = ParseMilestones(json);
    if (!milestones)
    {
        failure = ended.killed ? "no state within " + std::to_string(options.timeoutSeconds) + " s"
                               : "no milestones in the state, exit status " + std::to_string(ended.status);
        failure += " (kept " + dir + ")";
        return std::nullopt;
    }
    const double start = Ms(exec);
    const auto since = [](const std::optional<double>& at, double from) {
        return at ? std::optional<double>(*at - from) : std::nullopt;
    };
    Run run;
    run.mapped = since(milestones->mapped, start);
    run.screenful = since(milestones->firstScreenful, start);
    run.idle = since(milestones->idle, start);
    const bool exitedWell = !ended.killed && WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == 0;
    if (exitedWell && milestones->quitRequested)
        run.quitToExit = Ms(ended.at) - *milestones->quitRequested;
    // Kilobytes on Linux; a killed child's figure is as good.
    run.peakRssMb = static_cast<double>(ended.usage.ru_maxrss) / 1024.0;
    run.items = ParseItems(json).value_or(-1);
    if (run.mapped && run.screenful && run.idle && run.quitToExit)
        fs::remove_all(dir, error);
    else
        failure = "kept " + dir + (exitedWell ? "" : ended.killed ? ", killed: it did not end" : ", exit status " + std::to_string(ended.status));
    return run;
}

// The pictures of a folder and its subfolders, as the browser counts them before it reads a folder.
long PictureCount(const std::string& folder)
{
    static const char* const kExtensions[] = {".jpg", ".jpeg", ".jpe", ".tif", ".tiff", ".kxf", ".kx2", ".zrw"};
    long count = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
    {
        if (!it->is_regular_file(error))
            continue;
        const std::string extension = it->path().extension().string();
        for (const char* known : kExtensions)
        {
            if (::strcasecmp(extension.c_str(), known) == 0)
            {
                ++count;
                break;
            }
        }
    }
    return count;
}

// The folder to open: one's own, or the card generated once (a run stopped half way leaves fewer files,
// each written whole, and the card is written again).
bool PrepareFolder(const Options& options, std::string& folder, std::string& failure)
{
    if (!options.folder.empty())
    {
        if (!fs::is_directory(options.folder))
        {
            failure = options.folder + " is not a folder";
            return false;
        }
        folder = fs::absolute(options.folder).string();
        return true;
    }
    folder = options.work + "/photos-" + std::to_string(options.jpegs) + "-" + std::to_string(options.zrws);
    if (PictureCount(folder) == options.jpegs + options.zrws)
        return true;
    std::error_code error;
    fs::remove_all(folder, error);
    std::printf("writing %d JPEG and %d ZRW files into %s\n", options.jpegs, options.zrws, folder.c_str());
    std::fflush(stdout);
    const pid_t pid = Spawn({options.sample, "--jpeg", std::to_string(options.jpegs), "--zrw",
                             std::to_string(options.zrws), folder},
                            Environment({}, {}), {}, std::string());
    if (pid < 0)
    {
        failure = "fork: " + std::string(std::strerror(errno));
        return false;
    }
    const Ended ended = WaitWithLimit(pid, std::chrono::seconds(3600));
    if (!WIFEXITED(ended.status) || WEXITSTATUS(ended.status) != 0 || PictureCount(folder) != options.jpegs + options.zrws)
    {
        failure = "gallerio_sample failed to write " + folder;
        return false;
    }
    return true;
}

void PrintRow(const char* what, const std::vector<double>& values, const char* unit, double goal)
{
    const std::optional<Spread> spread = Summarise(values);
    if (!spread)
    {
        std::printf("  %-24s not reached in any run\n", what);
        return;
    }
    std::printf("  %-24s median %8.1f %s  (min %.1f, max %.1f, n %zu)  goal %.0f %s: %s\n", what, spread->median,
                unit, spread->min, spread->max, spread->count, goal, unit, spread->median <= goal ? "met" : "MISSED");
}

bool ParseInt(const char* text, int low, int high, int& out)
{
    if (text == nullptr || *text == '\0')
        return false;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high)
        return false;
    out = static_cast<int>(value);
    return true;
}

int Usage()
{
    std::fprintf(stderr, "usage: gallerio_timing [--folder DIR] [--jpeg N] [--zrw N] [--list] [--runs N] [--warmup N] "
                         "[--cpus LIST]... [--timeout S] [--quit-timeout S] [--program PATH] [--sample PATH]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool good = value != nullptr;
        if (option == "--list")
        {
            options.list = true;
            continue;
        }
        if (option == "--folder" && good)
            options.folder = value;
        else if (option == "--program" && good)
            options.program = value;
        else if (option == "--sample" && good)
            options.sample = value;
        else if (option == "--jpeg")
            good = good && ParseInt(value, 0, 100000, options.jpegs);
        else if (option == "--zrw")
            good = good && ParseInt(value, 0, 100000, options.zrws);
        else if (option == "--runs")
            good = good && ParseInt(value, 1, 1000, options.runs);
        else if (option == "--warmup")
            good = good && ParseInt(value, 0, 100, options.warmup);
        else if (option == "--timeout")
            good = good && ParseInt(value, 1, 3600, options.timeoutSeconds);
        else if (option == "--quit-timeout")
            good = good && ParseInt(value, 1, 3600, options.quitSeconds);
        else if (option == "--cpus")
            good = good && !ParseCpuList(value).empty() && (options.cpuLists.push_back(value), true);
        else
            good = false;
        if (!good)
            return Usage();
        ++i;
    }
    if (options.cpuLists.empty())
        options.cpuLists = {"0-7", "0"};
    if (options.folder.empty() && options.jpegs + options.zrws == 0)
        return Usage();

    std::string folder, failure;
    if (!PrepareFolder(options, folder, failure))
    {
        std::fprintf(stderr, "gallerio_timing: %s\n", failure.c_str());
        return 1;
    }
    const long pictures = PictureCount(folder);
    std::printf("gallerio_timing: %ld pictures in %s, %d runs after %d warm-up\n", pictures, folder.c_str(), options.runs,
                options.warmup);
    bool allGood = true;
    for (const std::string& list : options.cpuLists)
    {
        const std::vector<int> cpus = ParseCpuList(list);
        std::printf("cpus %s, load before %s\n", list.c_str(), LoadAverage().c_str());
        std::fflush(stdout);
        VirtualDisplay display;
        if (!display.Start(cpus, failure))
        {
            std::fprintf(stderr, "gallerio_timing: %s\n", failure.c_str());
            return 1;
        }
        std::vector<double> mapped, screenful, idle, quit, rss;
        std::optional<long> items;
        for (int i = 0; i < options.warmup + options.runs; ++i)
        {
            failure.clear();
            const std::optional<Run> run = RunOnce(options, folder, pictures, display.Display(), cpus, failure);
            if (!run)
            {
                std::fprintf(stderr, "  run %d: %s\n", i, failure.c_str());
                allGood = false;
                continue;
            }
            const auto shown = [](const std::optional<double>& value) {
                return value ? std::to_string(static_cast<long>(*value + 0.5)) : std::string("-");
            };
            std::printf("  run %d%s: mapped %s, screenful %s, idle %s, quit %s ms, peak RSS %.0f MB, %ld items%s%s\n", i,
                        i < options.warmup ? " (warm-up)" : "", shown(run->mapped).c_str(), shown(run->screenful).c_str(),
                        shown(run->idle).c_str(), shown(run->quitToExit).c_str(), run->peakRssMb, run->items,
                        failure.empty() ? "" : "; ", failure.c_str());
            std::fflush(stdout);
            if (!failure.empty())
                allGood = false;
            if (i < options.warmup)
                continue;
            const auto keep = [](std::vector<double>& into, const std::optional<double>& value) {
                if (value)
                    into.push_back(*value);
            };
            keep(mapped, run->mapped);
            keep(screenful, run->screenful);
            keep(idle, run->idle);
            keep(quit, run->quitToExit);
            rss.push_back(run->peakRssMb);
        }
        PrintRow("exec -> window mapped", mapped, "ms", 800);
        PrintRow("exec -> first screenful", screenful, "ms", 1500);
        PrintRow("exec -> enumeration idle", idle, "ms", 4000);
        PrintRow("quit request -> exit", quit, "ms", 1000);
        PrintRow("peak RSS", rss, "MB", 350);
        std::printf("  load after %s\n", LoadAverage().c_str());
        std::fflush(stdout);
    }
    return allGood ? 0 : 1;
}
