// The tether program timed (run by hand, never a test): Tetherdesk on a virtual display of its own against
// tetherdesk_simcam --record, with fresh settings for every run. The program's milestone lines in its log
// ("WHAT (monotonic N ns)") and the simulator's operation record share the system's monotonic clock with
// this driver. Rows: start-up (exec -> window shown, -> controls enabled), idle CPU over 10 s connected,
// resident memory idle, the refresh cost per tick, quit; shutter -> file published for ZRW captures of
// 12 MB and 30 MB and the simulator's largest JPEG at 35 MB/s; a shutter press during a download; camera
// lost -> prompt; quit during a stalled transfer; interval gaps (12 shots at 10 s: two minutes, left out
// by --quick); memory growth over --captures captures of 12 MB. Each row: median and minimum of --runs
// after --warmup, with the load average.
//
//   remote_timing [--runs N] [--warmup N] [--cpus LIST]... [--quick] [--captures N]
//                 [--only GROUP]... [--program PATH] [--simcam PATH] [--work DIR]
// GROUP: startup, shutter, first, during, lost, stalled, interval, memory (default: every one).
// Exit codes: 0 every row measured, 1 a row failed, 2 bad arguments.

#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint64_t kLinkRate = 35000000; // bytes per second, a USB 2.0 camera
// The simulator's JPEG template (a smooth picture) stays near 4.5 MB at its largest size; captures of 12 MB
// and 30 MB are ZRW files of these sizes.
constexpr const char* kJpegSize = "12000x12000";
constexpr const char* kZrw12Size = "2450x2450";
constexpr const char* kZrwSize = "3900x3900";
constexpr const char* kSmallSize = "640x480";

struct Options
{
    // The three paths come from macros set by the build; --program, --simcam and --work replace
    // them.
    std::string program = REMOTE_TIMING_PROGRAM;
    std::string simcam = REMOTE_TIMING_SIMCAM;
    std::string work = REMOTE_TIMING_WORK;
    int runs = 5;
    int warmup = 1;
    int captures = 500;
    bool quick = false;
    // Each list gets a complete set of rows and a table of its own; without --cpus, main adds one
    // empty list that leaves the affinity as inherited.
    std::vector<std::string> cpuLists;
    std::vector<std::string> only; // groups of rows to run; empty: all
};

// On Linux steady_clock reads CLOCK_MONOTONIC, which is the same for every process, so these
// values can be subtracted from stamps that the program and the simulator wrote.
std::int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Keeps the fraction: 1,500,000 ns give 1.5. Rows in seconds divide the result by 1000 again.
double Ms(std::int64_t ns)
{
    return static_cast<double>(ns) / 1e6;
}

std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// "0-2,5" gives {0, 1, 2, 5}. Malformed text gives an empty list, which ParseArgs takes as a bad
// argument.
std::vector<int> ParseCpuList(const std::string& text)
{
    std::vector<int> cpus;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');)
    {
        int first = 0, last = 0;
        char dash = 0;
        std::stringstream range(part);
        if (!(range >> first))
            return {};
        last = first;
        // A lone number ends the stream here and stays a range of one. "4-6" reads the dash and
        // then 6, while "4x" or "4-" rejects the whole text.
        if (range >> dash && (dash != '-' || !(range >> last)))
            return {};
        for (int cpu = first; cpu <= last; ++cpu)
            cpus.push_back(cpu);
    }
    return cpus;
}

// --- Processes ---------------------------------------------------------------------------------------

pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& set,
            const std::vector<int>& cpus, const std::string& output)
{
    // Environment and argument arrays are built before the fork, which leaves the child little to
    // do before execve. The char pointers point into `argv` and `env`, so neither may change once
    // the pointers are taken.
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string line = *entry;
        const std::string name = line.substr(0, line.find('='));
        // Variables in `set` are left out here and appended below, so none appears twice. The two
        // named ones are dropped even when not replaced, so the caller's shell can neither choose
        // the Qt platform nor start a script.
        if (set.count(name) == 0 && name != "QT_QPA_PLATFORM" && name != "TETHERDESK_AUTOTEST")
            env.push_back(line);
    }
    for (const auto& [name, value] : set)
        env.push_back(name + "=" + value);
    std::vector<char*> args, envp;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // The parent leaves at once with the child's pid, or with -1 when the fork failed, which Alive
    // and WaitExit take as no process. The child does not come back from this function: execve
    // replaces it, or it exits with 127.
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // Set between fork and execve, the mask is inherited by the program and its threads while the
    // driver keeps its own cores.
    if (!cpus.empty())
    {
        cpu_set_t mask;
        CPU_ZERO(&mask);
        for (int cpu : cpus)
            CPU_SET(cpu, &mask);
        ::sched_setaffinity(0, sizeof mask, &mask);
    }
    // Standard output and error share one file in the run's folder, so the program's text does not
    // mix with the table.
    if (std::FILE* out = std::fopen(output.c_str(), "w"))
    {
        ::dup2(::fileno(out), 1);
        ::dup2(::fileno(out), 2);
    }
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
}

// The monotonic time the child ended at, or none when it still runs after `limit` (then it is killed,
// unless `keep`).
std::optional<std::int64_t> WaitExit(pid_t& pid, std::chrono::milliseconds limit, int* code = nullptr,
                                     bool keep = false)
{
    // The child is polled every millisecond, so the returned time can be late by about that much,
    // little against rows counted in tenths of a second.
    const std::int64_t end = NowNs() + std::chrono::nanoseconds(limit).count();
    while (pid > 0)
    {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
        {
            // A child ended by a signal reports 128 plus its number, as shells do: SIGTERM, 15,
            // gives 143. The quit row can thus tell a clean exit 0 from a death by the signal.
            if (code != nullptr)
                *code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            // The caller's variable is cleared as soon as the child is reaped, because the system
            // may give the number to another process. Later calls see -1 and do nothing.
            pid = -1;
            return NowNs();
        }
        if (NowNs() > end)
        {
            // With `keep` the pid stays valid, so the caller can signal the process again and wait
            // once more; StalledQuitRows does so.
            if (keep)
                return std::nullopt;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            pid = -1;
            return std::nullopt;
        }
        std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
}

// waitpid with WNOHANG returns 0 only while the child still runs; a pid of -1 counts as not alive.
bool Alive(pid_t pid)
{
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, WNOHANG) == 0;
}

// In a line such as "VmRSS:   98304 kB", atol skips the blanks after the six characters of the tag
// and stops at the unit. That gives 98304, which the rows divide by 1024 to 96 MB; -1 means that
// no such line was found.
long RssKb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// CPU seconds the scheduler gave the process's threads (schedstat, exact, where the tick-sampled times of
// /proc/PID/stat overcharge threads that wake on a timer).
double CpuSeconds(pid_t pid)
{
    double total = 0;
    // With the error code, a process that is already gone gives an empty loop and a total of 0
    // instead of an exception.
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
    {
        std::ifstream in(task.path() / "schedstat");
        double ns = 0;
        // The first field of schedstat is the thread's time on a CPU in nanoseconds. The sum
        // covers the threads alive at this moment, so callers take the difference of two readings.
        if (in >> ns)
            total += ns / 1e9;
    }
    return total;
}

// --- A run: the simulator and the program with fresh folders -------------------------------------------

struct Milestone
{
    // The text between "]: " and " (monotonic " in a log line, for example "window shown"; `ns` is
    // the number after it.
    std::string what;
    std::int64_t ns = 0;
};

struct Release
{
    std::int64_t ns = 0;
};

// Owns one simulator, one program and the folder they share. The order is StartSimulator,
// StartProgram, then the queries, which read the program's log and the simulator's record from
// disk. A row function may return at any point, because the destructor ends both processes and
// removes the folder.
class Session
{
public:
    Session(const Options& options, const std::vector<int>& cpus, const std::string& name)
        : m_options(options), m_cpus(cpus), m_dir(fs::path(options.work) / name)
    {
        // Sessions reuse their names from run to run, so what an earlier one left is removed
        // first; otherwise its log lines and settings would count in this run.
        std::error_code error;
        fs::remove_all(m_dir, error);
        // These are the folders that StartProgram names in the environment, so they have to exist
        // before it is called.
        for (const char* sub : {"home/Documents", "config", "state", "tmp"})
            fs::create_directories(m_dir / sub);
    }
    ~Session()
    {
        // The program goes before the simulator, so that it does not meet a lost camera on the way
        // out, and the folder goes last, since both write into it.
        if (m_program > 0)
        {
            ::kill(m_program, SIGKILL);
            WaitExit(m_program, 5s);
        }
        StopSimulator();
        std::error_code error;
        fs::remove_all(m_dir, error);
    }

    bool StartSimulator(std::vector<std::string> args)
    {
        const std::string socket = (m_dir / "sim.sock").string();
        // The record goes to the path that Received and Releases read later; the row's own options
        // follow it.
        std::vector<std::string> argv{m_options.simcam, "--socket", socket, "--record", Record()};
        argv.insert(argv.end(), args.begin(), args.end());
        // The simulator keeps off the program's cores: its throttle is the camera, not the host.
        m_simulator = Spawn(argv, {}, {}, (m_dir / "simcam.out").string());
        // Waits up to 3000 times 10 ms, 30 seconds, for the socket file to appear, and stops
        // sooner when the simulator has ended.
        for (int i = 0; i < 3000; ++i)
        {
            struct stat st;
            if (::stat(socket.c_str(), &st) == 0)
                return true;
            if (!Alive(m_simulator))
                break;
            std::this_thread::sleep_for(10ms);
        }
        std::fprintf(stderr, "remote_timing: the simulator did not listen\n");
        return false;
    }
    // SIGKILL leaves the simulator no chance to say goodbye, which is how CameraLostRows makes the
    // camera vanish in the middle of a session.
    void KillSimulator()
    {
        if (m_simulator > 0)
            ::kill(m_simulator, SIGKILL);
        WaitExit(m_simulator, 5s);
    }
    // Asks with SIGTERM and lets WaitExit kill after 5 seconds. A second call finds the pid at -1
    // and returns at once, so the destructor may follow an explicit stop.
    void StopSimulator()
    {
        if (m_simulator > 0)
            ::kill(m_simulator, SIGTERM);
        WaitExit(m_simulator, 5s);
    }

    // With `script`, the program's autotest hook runs it (prompts answered as it says).
    void StartProgram(const std::string& script = "")
    {
        // Home, settings, state, documents and temporary files all point into the session's
        // folder, so the user's own are neither read nor changed. The log that Milestones reads
        // lies below the XDG_STATE_HOME given here.
        std::map<std::string, std::string> env{{"HOME", (m_dir / "home").string()},
                                               {"XDG_CONFIG_HOME", (m_dir / "config").string()},
                                               {"XDG_STATE_HOME", (m_dir / "state").string()},
                                               {"XDG_DOCUMENTS_DIR", (m_dir / "home/Documents").string()},
                                               {"TMPDIR", (m_dir / "tmp").string()}};
        if (!script.empty())
        {
            // The unnamed stream closes at the end of this statement, so the script is complete on
            // disk before the program starts.
            std::ofstream(m_dir / "script") << script;
            env["TETHERDESK_AUTOTEST"] = (m_dir / "script").string();
        }
        // Read before the fork, so the start-up rows include the cost of making the process and
        // loading it.
        m_exec = NowNs();
        m_program = Spawn({m_options.program, "--simulated-camera=" + (m_dir / "sim.sock").string()}, env,
                          m_cpus, (m_dir / "program.out").string());
    }

    std::vector<Milestone> Milestones() const
    {
        // The whole log is read again on each call; nothing is remembered between calls, so a list
        // taken earlier does not grow.
        std::vector<Milestone> out;
        std::ifstream in(m_dir / "state/Tetherdesk/RemoteLog.txt");
        const std::string tag = "-> Milestone[";
        const std::string stamp = " (monotonic ";
        for (std::string line; std::getline(in, line);)
        {
            // Each search hands npos on to the next, so one test at the end catches a missing
            // part. A line ending in "-> Milestone[x]: window shown (monotonic 120 ns)" gives
            // {"window shown", 120}; the stamp is searched from the end, so the text may hold the
            // same words.
            const std::size_t at = line.find(tag);
            const std::size_t text = at == std::string::npos ? at : line.find("]: ", at);
            const std::size_t when = text == std::string::npos ? text : line.rfind(stamp);
            if (when == std::string::npos || when < text)
                continue;
            // The 3 skips "]: ", and atoll stops at the blank before "ns".
            out.push_back(
                {line.substr(text + 3, when - text - 3), std::atoll(line.c_str() + when + stamp.size())});
        }
        return out;
    }
    // The `count`-th milestone starting with `prefix`, waited for up to `limit`.
    std::optional<std::int64_t> WaitFor(const std::string& prefix, std::size_t count = 1,
                                        std::chrono::milliseconds limit = 30s) const
    {
        const std::int64_t end = NowNs() + std::chrono::nanoseconds(limit).count();
        for (;;)
        {
            // `count` starts at 1, so the wait for "published " with 6 returns the stamp of the
            // sixth file. The time comes from the log line, not from the moment it was seen, so
            // the polling does not blur the measurement.
            const auto all = Of(prefix);
            if (all.size() >= count)
                return all[count - 1].ns;
            // A program that has ended gives up the wait at once, so a crash does not cost the
            // full limit.
            if (NowNs() > end || !Alive(m_program))
                return std::nullopt;
            // Waits for many milestones poll ten times less often, because every poll reads the
            // growing log from its start and would load the machine being measured.
            std::this_thread::sleep_for(count > 1 ? 20ms : 2ms);
        }
    }
    std::vector<Milestone> Of(const std::string& prefix) const
    {
        std::vector<Milestone> out;
        // rfind from position 0 matches only at the beginning, so "published " does not find the
        // word further on in a text.
        for (const Milestone& m : Milestones())
            if (m.what.rfind(prefix, 0) == 0)
                out.push_back(m);
        return out;
    }
    // When the simulator received the operations whose record line holds `match`, oldest first.
    std::vector<std::int64_t> Received(const std::string& match) const
    {
        std::vector<std::int64_t> out;
        std::ifstream in(Record());
        for (std::string line; std::getline(in, line);)
            if (line.find(match) != std::string::npos)
                out.push_back(std::atoll(line.c_str() + line.find("\"t_ns\":") + 7));
        return out;
    }
    // The shutter releases (one-shot control 0xD2C7 = 2).
    std::vector<std::int64_t> Releases() const
    {
        std::vector<std::int64_t> out;
        std::ifstream in(Record());
        // The record writes parameters in decimal, and 53959 is 0xD2C7. Operation and parameter
        // must both match, so other controls sent with the same operation are not counted.
        for (std::string line; std::getline(in, line);)
            if (line.find("\"op\":\"0x9207\"") != std::string::npos &&
                line.find("\"params\":[53959]") != std::string::npos)
                out.push_back(std::atoll(line.c_str() + line.find("\"t_ns\":") + 7));
        return out;
    }
    // The transfers' costs the program logged, in milliseconds, oldest first.
    std::vector<double> TransferCosts() const
    {
        // Rows pair entry i of this list with entry i of the GetObject times from Received, so
        // both have to stay in the order of the transfers.
        std::vector<double> out;
        std::ifstream in(m_dir / "state/Tetherdesk/RemoteLog.txt");
        const std::string tag = "Finish getting image object. (cost ";
        for (std::string line; std::getline(in, line);)
            if (const std::size_t at = line.find(tag); at != std::string::npos)
                out.push_back(std::atof(line.c_str() + at + tag.size()));
        return out;
    }
    std::uintmax_t PublishedSize(const std::string& name) const
    {
        // The milestone gives only a file name, so the whole home folder is searched for it and
        // the first match counts. Nothing found gives 0.
        for (const auto& entry : fs::recursive_directory_iterator(m_dir / "home"))
            if (entry.path().filename() == name)
                return entry.file_size();
        return 0;
    }

    std::string Record() const { return (m_dir / "record.jsonl").string(); }
    // A reference, so that WaitExit can set the session's own pid to -1 and the destructor then
    // leaves the ended program alone.
    pid_t& Program() { return m_program; }
    std::int64_t ExecNs() const { return m_exec; }

private:
    // Held by reference, so the options must outlive the session; main keeps them for the whole
    // run.
    const Options& m_options;
    std::vector<int> m_cpus;
    fs::path m_dir;
    pid_t m_simulator = -1;
    pid_t m_program = -1;
    std::int64_t m_exec = 0;
};

// --- The table ---------------------------------------------------------------------------------------

struct Row
{
    std::string name;
    // One entry for each measured run, without the warm-up. An empty list is printed as FAILED.
    std::vector<double> values;
    double goal = 0; // met when the median is at most this (0: only reported)
    std::string unit;
    std::string note;
};

// Add fills the rows, and PrintRows prints and clears them for each CPU list. `g_failed` is not
// cleared, so a failure under one list still shows in the exit code after the others.
std::vector<Row> g_rows;
bool g_failed = false;

void Add(const std::string& name, std::vector<double> values, double goal, const std::string& unit,
         const std::string& note = "")
{
    g_rows.push_back({name, std::move(values), goal, unit, note});
}

// Records the failure and returns nothing, so that a row function can leave with `return
// Fail(...)`. Its rows are then missing from the table while the other groups still run.
void Fail(const std::string& what)
{
    std::fprintf(stderr, "remote_timing: %s\n", what.c_str());
    g_failed = true;
}

// Sorts its own copy, so the caller's values keep the order of the runs. {3, 1, 2} gives 2 and {1,
// 2, 3, 4} gives 2.5; an empty list gives NAN, which printf can show in a note.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? NAN : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void PrintRows(const std::string& cpus)
{
    std::printf("%-44s %12s %12s %12s  %-6s %s\n", "row", "median", "minimum", "goal", "", "runs, notes");
    for (const Row& row : g_rows)
    {
        // Handled before the figures, since min_element on an empty list gives nothing that may be
        // read.
        if (row.values.empty())
        {
            std::printf("%-44s %12s %12s %12s  %-6s %s\n", row.name.c_str(), "-", "-", "-", "FAILED",
                        row.note.c_str());
            continue;
        }
        const double median = Median(row.values);
        const double least = *std::min_element(row.values.begin(), row.values.end());
        char goal[32] = "-";
        if (row.goal > 0)
            std::snprintf(goal, sizeof goal, "%.3g %s", row.goal, row.unit.c_str());
        // A median equal to the goal still meets it. With a goal of 0 the verdict stays blank, so
        // the row is only reported.
        std::printf("%-44s %9.2f %-2s %9.2f %-2s %12s  %-6s %zu%s%s\n", row.name.c_str(), median,
                    row.unit.c_str(), least, row.unit.c_str(), goal,
                    row.goal <= 0        ? ""
                    : median <= row.goal ? "met"
                                         : "MISSED",
                    row.values.size(), row.note.empty() ? "" : ", ", row.note.c_str());
    }
    std::printf("cpus %s; load average at the end %s\n\n", cpus.empty() ? "(inherited)" : cpus.c_str(),
                LoadAverage().c_str());
    g_rows.clear();
}

// Each press waits until the total of chosen files has grown, so a capture is finished before the
// next one begins. Clicks(2, "") waits for 1 file and then for 2; `firstFile` is the total
// expected after the first press.
std::string Clicks(int count, const std::string& between, int firstFile = 1)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out +=
            "click m_buttonShutter\nwait files chosen " + std::to_string(firstFile + i) + " 120\n" + between;
    return out;
}

// Start-up, idle CPU and memory, refresh cost and quit, one program start per run.
void StartUpRows(const Options& o, const std::vector<int>& cpus)
{
    std::vector<double> shown, enabled, cpu, rss, quit, updates, updateMax, paints, paintMax;
    // Warm-up runs do the same work and are left out only when the values are stored. The session
    // lives inside the loop, so every run starts with new processes and settings.
    for (int run = 0; run < o.warmup + o.runs; ++run)
    {
        Session s(o, cpus, "startup");
        if (!s.StartSimulator({"--size", kSmallSize, "--delay", "0"}))
            return Fail("start-up: no simulator");
        s.StartProgram();
        const auto window = s.WaitFor("window shown");
        const auto ready = s.WaitFor("controls enabled");
        if (!window || !ready)
            return Fail("start-up: no window or no enabled controls");
        // A second to settle, so that the tail of the start-up is not charged to the idle figures.
        std::this_thread::sleep_for(1s);
        const double before = CpuSeconds(s.Program());
        std::this_thread::sleep_for(10s);
        // The difference of two readings leaves out what the start-up used. With 0.15 s used in
        // the 10 s, the row shows 1.5 % of one core.
        const double used = CpuSeconds(s.Program()) - before;
        const long kb = RssKb(s.Program());
        ::kill(s.Program(), SIGTERM);
        const std::int64_t asked = NowNs();
        int code = -1;
        const auto ended = WaitExit(s.Program(), 10s, &code);
        if (run < o.warmup)
            continue;
        shown.push_back(Ms(*window - s.ExecNs()) / 1000);
        enabled.push_back(Ms(*ready - s.ExecNs()) / 1000);
        cpu.push_back(used / 10.0 * 100.0);
        rss.push_back(static_cast<double>(kb) / 1024.0);
        // Only an exit with code 0 within the limit counts as a quit. Otherwise the run adds no
        // value, and when no run does, the row is printed as FAILED.
        if (ended && code == 0)
            quit.push_back(Ms(*ended - asked) / 1000);
        // Read after the program has ended, and the last summary is taken when there are several.
        const auto refresh = s.Of("refresh: ");
        if (!refresh.empty())
        {
            long n = 0, m = 0;
            double mean = 0, max = 0, pmean = 0, pmax = 0;
            // All six numbers must be read; a line of another form adds nothing instead of leaving
            // zeros in the four lists.
            if (std::sscanf(refresh.back().what.c_str(),
                            "refresh: %ld updates, mean %lf ms, max %lf ms; %ld panel paints, mean %lf ms, "
                            "max %lf ms",
                            &n, &mean, &max, &m, &pmean, &pmax) == 6)
            {
                updates.push_back(mean);
                updateMax.push_back(max);
                paints.push_back(pmean);
                paintMax.push_back(pmax);
            }
        }
    }
    // The goals are in each row's unit. The two rows with a goal of 0 hold single worst cases and
    // are only reported.
    Add("start-up: exec -> window shown", shown, 0.6, "s");
    Add("start-up: exec -> controls enabled", enabled, 1.2, "s");
    Add("idle CPU over 10 s connected", cpu, 3, "%", "of one core");
    Add("resident memory connected, idle", rss, 110, "MB");
    Add("refresh: updateUI per tick (mean)", updates, 3, "ms");
    Add("refresh: updateUI per tick (max)", updateMax, 0, "ms");
    Add("refresh: panel paint (mean)", paints, 3, "ms");
    Add("refresh: panel paint (max)", paintMax, 0, "ms");
    Add("quit (SIGTERM -> exit 0), idle", quit, 1, "s");
}

// Shutter press -> final name published, the link throttled to 35 MB/s.
void ShutterRows(const Options& o, const std::vector<int>& cpus, const char* quality, const char* size,
                 const std::string& name)
{
    // One program start serves all the presses of this row; the first `warmup` presses are dropped
    // below, not whole runs.
    Session s(o, cpus, "shutter");
    if (!s.StartSimulator(
            {"--quality", quality, "--size", size, "--delay", "0", "--rate", std::to_string(kLinkRate)}))
        return Fail(name + ": no simulator");
    const int presses = o.warmup + o.runs;
    s.StartProgram("answer ok\nwait enabled 30\nwait time 1\n" + Clicks(presses, "wait time 0.5\n") +
                   "quit\n");
    // The script quits by itself after the last press, and `presses` is the number of published
    // files to wait for.
    if (!s.WaitFor("published ", presses, 300s))
        return Fail(name + ": not every capture was published");
    const auto downs = s.Of("shutter down");
    const auto published = s.Of("published ");
    const auto transfers = s.Received("\"op\":\"0x1009\"");
    const auto costs = s.TransferCosts();
    std::vector<double> values, waits, moves, rests;
    double megabytes = 0, goal = 0;
    // Entry i of every list belongs to the same capture, because Clicks lets no press begin before
    // the last file is there. Presses that overlapped would break this pairing.
    for (int i = o.warmup; i < presses && i < static_cast<int>(downs.size()); ++i)
    {
        values.push_back(Ms(published[i].ns - downs[i].ns) / 1000);
        // The 10 characters cut off are "published ", which leaves the file name.
        const double bytes = static_cast<double>(s.PublishedSize(published[i].what.substr(10)));
        megabytes = bytes / 1e6;
        // The goal is the pure link time plus 0.2 s for everything else: 30,000,000 bytes take
        // 0.86 s at the link's rate, so the goal is 1.06 s. The last capture's size sets it for
        // the row.
        goal = 0.2 + bytes / static_cast<double>(kLinkRate);
        if (static_cast<std::size_t>(i) < transfers.size() && static_cast<std::size_t>(i) < costs.size())
        {
            // Where the time goes: until the camera is asked for the object, the transfer, the rest (the
            // file written, flushed and published).
            waits.push_back(Ms(transfers[i] - downs[i].ns));
            moves.push_back(costs[i]);
            // What remains between the GetObject and the published file once the logged transfer
            // is taken off: 900 ms with a transfer of 860 ms leave 40 ms.
            rests.push_back(Ms(published[i].ns - transfers[i]) - costs[i]);
        }
    }
    // Lets the script's own quit finish; otherwise the session's destructor would kill the program
    // while it closes.
    WaitExit(s.Program(), 20s);
    char note[160];
    std::snprintf(note, sizeof note,
                  "%.1f MB, simulator's delay 0; median press -> GetObject %.0f ms, transfer %.0f ms, "
                  "write and publish %.0f ms",
                  megabytes, Median(waits), Median(moves), Median(rests));
    Add(name, values, goal, "s", note);
}

// The first capture after start against the later ones: one program start per run, two 30 MB ZRW
// captures, press -> published for each.
void FirstCaptureRows(const Options& o, const std::vector<int>& cpus)
{
    std::vector<double> first, second;
    // Where each one's time goes: press -> GetObject, the transfer, the write and publish.
    std::vector<double> waits[2], moves[2], rests[2];
    // A new session for each run, since a program start has only one first capture to measure.
    for (int run = 0; run < o.warmup + o.runs; ++run)
    {
        Session s(o, cpus, "first");
        if (!s.StartSimulator({"--quality", "raw", "--size", kZrwSize, "--delay", "0", "--rate",
                               std::to_string(kLinkRate)}))
            return Fail("first capture: no simulator");
        s.StartProgram("answer ok\nwait enabled 30\nwait time 1\n" + Clicks(2, "wait time 0.5\n") + "quit\n");
        if (!s.WaitFor("published ", 2, 120s))
            return Fail("first capture: not both captures were published");
        const auto downs = s.Of("shutter down");
        const auto published = s.Of("published ");
        WaitExit(s.Program(), 20s);
        // Both lists are checked before entries 0 and 1 are read, and the pair is stored together
        // or not at all.
        if (run < o.warmup || downs.size() < 2 || published.size() < 2)
            continue;
        first.push_back(Ms(published[0].ns - downs[0].ns) / 1000);
        second.push_back(Ms(published[1].ns - downs[1].ns) / 1000);
        const auto transfers = s.Received("\"op\":\"0x1009\"");
        const auto costs = s.TransferCosts();
        // The split is optional: when the record or the log has fewer entries, only the notes lose
        // a value, not the rows.
        for (std::size_t i = 0; i < 2 && i < transfers.size() && i < costs.size(); ++i)
        {
            waits[i].push_back(Ms(transfers[i] - downs[i].ns));
            moves[i].push_back(costs[i]);
            rests[i].push_back(Ms(published[i].ns - transfers[i]) - costs[i]);
        }
    }
    char notes[2][160];
    for (int i = 0; i < 2; ++i)
        std::snprintf(notes[i], sizeof notes[i],
                      "median press -> GetObject %.0f ms, transfer %.0f ms, write and publish %.0f ms",
                      Median(waits[i]), Median(moves[i]), Median(rests[i]));
    std::vector<double> extra;
    // `first` and `second` have the same length and order, so each difference comes from one
    // program start. The row shows the median of these differences, which need not equal the
    // difference of the two medians.
    for (std::size_t i = 0; i < first.size(); ++i)
        extra.push_back(first[i] - second[i]);
    Add("first 30 MB ZRW after start -> published", first, 0, "s", notes[0]);
    Add("  the second one", second, 0, "s", notes[1]);
    Add("  first minus second", extra, 0, "s");
}

// A shutter press while a 30 MB download runs: press -> release sent, against what was left of the transfer.
void PressDuringDownloadRows(const Options& o, const std::vector<int>& cpus)
{
    Session s(o, cpus, "during");
    if (!s.StartSimulator(
            {"--quality", "raw", "--size", kZrwSize, "--delay", "0", "--rate", std::to_string(kLinkRate)}))
        return Fail("press during download: no simulator");
    // Each pair is two captures: press 2i starts a download and press 2i + 1 falls into it.
    const int pairs = o.warmup + o.runs;
    std::string script = "answer ok\nwait enabled 30\nwait time 1\n";
    // The second press comes 0.2 s after receiving began, early in a transfer of about 0.86 s. The
    // pair then waits for both files, 2i + 2 in all, so that the next pair starts with an idle
    // link.
    for (int i = 0; i < pairs; ++i)
        script += "click m_buttonShutter\nwait receiving 20\nwait time 0.2\nclick m_buttonShutter\nwait "
                  "files chosen " +
                  std::to_string(2 * i + 2) + " 120\nwait time 0.5\n";
    s.StartProgram(script + "quit\n");
    if (!s.WaitFor("published ", 2 * pairs, 300s))
        return Fail("press during download: not every capture was published");
    const auto downs = s.Of("shutter down");
    const auto sent = s.Of("release sent");
    const auto transfers = s.Received("\"op\":\"0x1009\"");
    const auto costs = s.TransferCosts();
    std::vector<double> late, remaining;
    for (int i = o.warmup; i < pairs; ++i)
    {
        const std::size_t press = 2 * i + 1;
        const std::size_t first = 2 * i;
        // A list that is too short ends the loop; the pairs counted so far still make the rows.
        if (press >= downs.size() || press >= sent.size() || first >= transfers.size() ||
            first >= costs.size())
            break;
        // `toRelease` and `left` are both measured from the second press, so they can be
        // subtracted.
        const double toRelease = Ms(sent[press].ns - downs[press].ns);
        // The transfer's end as the camera began it plus the time the program logged for it.
        const double left = Ms(transfers[first] - downs[press].ns) + costs[first];
        late.push_back(toRelease - left);
        remaining.push_back(toRelease);
    }
    WaitExit(s.Program(), 20s);
    Add("press during a 30 MB download -> release sent", remaining, 0, "ms");
    Add("  the same, minus the transfer left at the press", late, 20, "ms");
}

// The simulator killed -> the camera-lost prompt; Cancel quits.
void CameraLostRows(const Options& o, const std::vector<int>& cpus)
{
    std::vector<double> values;
    for (int run = 0; run < o.warmup + o.runs; ++run)
    {
        Session s(o, cpus, "lost");
        if (!s.StartSimulator({"--size", kSmallSize, "--delay", "0"}))
            return Fail("camera lost: no simulator");
        // The script answers the prompt with Cancel, which ends the program; the long wait only
        // keeps it running until then.
        s.StartProgram("answer cancel\nwait enabled 30\nwait time 3600\n");
        if (!s.WaitFor("controls enabled"))
            return Fail("camera lost: controls not enabled");
        std::this_thread::sleep_for(1s);
        // Read before the kill, so the whole time the program needs to notice the loss is counted.
        const std::int64_t killed = NowNs();
        s.KillSimulator();
        const auto prompt = s.WaitFor("prompt ", 1, 20s);
        // The program is given its time to quit before a missing prompt is reported.
        WaitExit(s.Program(), 10s);
        if (!prompt)
            return Fail("camera lost: no prompt");
        if (run >= o.warmup)
            values.push_back(Ms(*prompt - killed) / 1000);
    }
    Add("camera lost (simulator killed) -> prompt", values, 5.2, "s");
}

// Quit while a transfer stalls in the camera.
void StalledQuitRows(const Options& o, const std::vector<int>& cpus)
{
    std::vector<double> values;
    int refused = 0;
    for (int run = 0; run < o.warmup + o.runs; ++run)
    {
        Session s(o, cpus, "stalled");
        // The fault applies to operation 0x1009, GetObject, so connecting and releasing work as
        // usual and only the download hangs.
        if (!s.StartSimulator({"--size", "3000x2000", "--delay", "0", "--fault", "stall:data:65536@0x1009"}))
            return Fail("stalled quit: no simulator");
        s.StartProgram("answer ok\nwait enabled 30\nwait time 1\nclick m_buttonShutter\nwait time 3600\n");
        if (!s.WaitFor("shutter down"))
            return Fail("stalled quit: no press");
        // Time for the capture to reach its download and hang there before the program is asked to
        // quit.
        std::this_thread::sleep_for(1500ms);
        ::kill(s.Program(), SIGTERM);
        std::int64_t asked = NowNs();
        // With `keep` a program that still runs after 1.5 s is not killed, so that it can be asked
        // a second time.
        auto ended = WaitExit(s.Program(), 1500ms, nullptr, true);
        // The pid is still set only when the program is running, so the second signal cannot go to
        // a process that has been reaped.
        if (!ended && s.Program() > 0)
        {
            // Refused while a capture waits in the camera; asked again, it goes through.
            ++refused;
            ::kill(s.Program(), SIGTERM);
            // The clock starts again here, so the value is the time from the request that was
            // granted.
            asked = NowNs();
            ended = WaitExit(s.Program(), 5s);
        }
        if (!ended)
            return Fail("stalled quit: still running after a second SIGTERM");
        if (run >= o.warmup)
            values.push_back(Ms(*ended - asked) / 1000);
    }
    Add("quit during a stalled transfer", values, 1, "s",
        refused ? "the first request refused in " + std::to_string(refused) + " runs, timed from the second"
                : "");
}

// Twelve shots 10 s apart: the gaps between the simulator's releases, and shot k against start + k x 10 s.
void IntervalRows(const Options& o, const std::vector<int>& cpus)
{
    Session s(o, cpus, "interval");
    if (!s.StartSimulator({"--size", kSmallSize, "--delay", "0"}))
        return Fail("interval: no simulator");
    s.StartProgram(
        "answer ok\nwait enabled 30\nwait time 1\ninterval 10 12\nwait interval 180\nclose interval\nquit\n");
    // The shots span 11 gaps of 10 s, 110 seconds, well inside the limit. The script quits at the
    // end, so this wait is for the whole series.
    WaitExit(s.Program(), 240s);
    // Stopped before the record is read, so that no more lines are added to it.
    s.StopSimulator();
    const auto releases = s.Releases();
    // A missing or extra release would shift every later shot against its due time, so the figures
    // are taken only from exactly 12.
    if (releases.size() != 12)
        return Fail("interval: " + std::to_string(releases.size()) + " releases");
    std::vector<double> gapError, drift;
    for (std::size_t k = 1; k < releases.size(); ++k)
    {
        // Gap error looks at neighbours, drift at the distance from the first shot. Releases at 0,
        // 10010 and 20020 ms give gap errors of 10 and 10 but drifts of 10 and 20, so small delays
        // that add up show only in the drift.
        gapError.push_back(std::fabs(Ms(releases[k] - releases[k - 1]) - 10000.0));
        drift.push_back(std::fabs(Ms(releases[k] - releases[0]) - 10000.0 * static_cast<double>(k)));
    }
    // Sorted so that the last entry is the largest, which the next row takes.
    std::sort(gapError.begin(), gapError.end());
    // With 11 gaps the 99th percentile is the largest.
    Add("interval 10 s x 12: gap error (p99 = max)", {gapError.back()}, 50, "ms",
        "median gap error " + std::to_string(Median(gapError)).substr(0, 5) + " ms");
    Add("interval 10 s x 12: drift (max |shot k - start - k x 10 s|)",
        {*std::max_element(drift.begin(), drift.end())}, 50, "ms");
}

// Resident memory after the first 12 MB capture and after `captures` of them.
void MemoryRows(const Options& o, const std::vector<int>& cpus)
{
    Session s(o, cpus, "memory");
    // No --rate here: the row measures memory, not time, so the link is left unthrottled over the
    // many captures.
    if (!s.StartSimulator({"--quality", "raw", "--size", kZrw12Size, "--delay", "0"}))
        return Fail("memory: no simulator");
    // The presses follow each other without a pause, and the long wait at the end keeps the
    // program alive for the last reading.
    s.StartProgram("answer ok\nwait enabled 30\nwait time 2\n" + Clicks(o.captures, "") + "wait time 3600\n");
    if (!s.WaitFor("controls enabled"))
        return Fail("memory: controls not enabled");
    // The script still waits 2 s after the controls are enabled, so this reading falls before the
    // first press.
    std::this_thread::sleep_for(1500ms);
    const long idle = RssKb(s.Program());
    if (!s.WaitFor("published ", 1, 60s))
        return Fail("memory: no capture");
    // The captures go on during this pause, so the first reading is taken early in the series and
    // not in a quiet program.
    std::this_thread::sleep_for(300ms);
    const long first = RssKb(s.Program());
    if (!s.WaitFor("published ", static_cast<std::size_t>(o.captures), std::chrono::minutes(30)))
        return Fail("memory: not every capture was published");
    std::this_thread::sleep_for(1s);
    const long last = RssKb(s.Program());
    ::kill(s.Program(), SIGTERM);
    WaitExit(s.Program(), 10s);
    // One value for each row, so median and minimum are the same.
    Add("resident memory before the first capture", {static_cast<double>(idle) / 1024}, 110, "MB");
    Add("resident memory after " + std::to_string(o.captures) + " ZRW captures of 12 MB",
        {static_cast<double>(last) / 1024}, 110, "MB");
    // Measured from after the first capture, so what the program sets up once for capturing does
    // not count as growth. The value is negative when the memory shrank.
    Add("  growth from the first capture to the last", {static_cast<double>(last - first) / 1024}, 5, "MB");
}

bool ParseArgs(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // Steps to the next argument only when there is one. It stands behind the name's
        // comparison with &&, so only the matching option takes a value, and a missing one leads
        // to `return false`.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        // Numbers below the least useful value are raised: --runs 0 or --runs x gives 1, and
        // --captures gives at least 2, so that growth has a first and a last capture.
        if (arg == "--quick")
            o.quick = true;
        else if (arg == "--runs" && (v = value()))
            o.runs = std::max(1, std::atoi(v));
        else if (arg == "--warmup" && (v = value()))
            o.warmup = std::max(0, std::atoi(v));
        else if (arg == "--captures" && (v = value()))
            o.captures = std::max(2, std::atoi(v));
        else if (arg == "--cpus" && (v = value()) && !ParseCpuList(v).empty())
            o.cpuLists.push_back(v);
        else if (arg == "--only" && (v = value()))
            o.only.push_back(v);
        else if (arg == "--program" && (v = value()))
            o.program = v;
        else if (arg == "--simcam" && (v = value()))
            o.simcam = v;
        else if (arg == "--work" && (v = value()))
            o.work = v;
        else
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    // Checked before the display is started, so a bad argument ends at once. The arguments are
    // parsed a second time after the program has started itself again below.
    if (!ParseArgs(argc, argv, options))
    {
        std::fprintf(
            stderr, "usage: remote_timing [--runs N] [--warmup N] [--cpus LIST]... [--quick] [--captures N]\n"
                    "                     [--only GROUP]... [--program PATH] [--simcam PATH] [--work DIR]\n");
        return 2;
    }
    // One virtual display for every run: its start is no part of the program's.
    if (std::getenv("REMOTE_TIMING_OWN_DISPLAY") == nullptr)
    {
        ::setenv("REMOTE_TIMING_OWN_DISPLAY", "1", 1);
        // The display tool is started in place of this process, with this program and its
        // arguments as its own. The variable set above is inherited, so the second start skips
        // this block instead of looping.
        std::vector<char*> args{const_cast<char*>(REMOTE_TIMING_OWN_DISPLAY_TOOL)};
        char self[4096];
        // readlink does not terminate its result, so one byte is kept free for the null added
        // below.
        const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (length <= 0)
            return 1;
        self[length] = '\0';
        args.push_back(self);
        for (int i = 1; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        // execv returns only on failure, so this point means that the tool could not be started.
        std::perror("remote_timing: own-display");
        return 1;
    }
    // Writing to a closed pipe then gives an error instead of ending the driver. An ignored signal
    // stays ignored through execve, so the started processes inherit this too.
    std::signal(SIGPIPE, SIG_IGN);
    if (options.cpuLists.empty())
        options.cpuLists.push_back("");
    for (const std::string& list : options.cpuLists)
    {
        const std::vector<int> cpus = list.empty() ? std::vector<int>() : ParseCpuList(list);
        std::printf(
            "Tetherdesk against tetherdesk_simcam; %d runs after %d warm-up; load average at the start %s\n",
            options.runs, options.warmup, LoadAverage().c_str());
        // Shows the heading before the minutes of measuring, even when the output goes to a pipe
        // or a file.
        std::fflush(stdout);
        // No --only at all selects every group; otherwise the name has to match exactly.
        const auto wanted = [&](const char* group)
        {
            return options.only.empty() ||
                   std::find(options.only.begin(), options.only.end(), group) != options.only.end();
        };
        if (wanted("startup"))
            StartUpRows(options, cpus);
        if (wanted("shutter"))
        {
            ShutterRows(options, cpus, "jpeg", kJpegSize, "shutter -> largest JPEG published, 35 MB/s");
            ShutterRows(options, cpus, "raw", kZrw12Size, "shutter -> 12 MB ZRW published, 35 MB/s");
            ShutterRows(options, cpus, "raw", kZrwSize, "shutter -> 30 MB ZRW published, 35 MB/s");
        }
        if (wanted("first"))
            FirstCaptureRows(options, cpus);
        if (wanted("during"))
            PressDuringDownloadRows(options, cpus);
        if (wanted("lost"))
            CameraLostRows(options, cpus);
        if (wanted("stalled"))
            StalledQuitRows(options, cpus);
        // --quick wins over --only: with both, the interval rows are still left out.
        if (!options.quick && wanted("interval"))
            IntervalRows(options, cpus);
        if (wanted("memory"))
            MemoryRows(options, cpus);
        PrintRows(list);
        std::fflush(stdout);
    }
    // A missed goal does not change the exit code; a call of Fail under any of the CPU lists does.
    return g_failed ? 1 : 0;
}
