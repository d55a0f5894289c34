/*
 * Gives tests disposable surroundings and helpers: folders, environment settings, threads, shell
 * commands and a second process. The classes tie each resource to an object's life, so a test that
 * returns early from a failed assertion still cleans up. HangGuard shares a flag under a mutex
 * with its watching thread, while HoldingProcess talks to its child through two pipes, one for the
 * answer and one whose closing lets the child go.
 */
#include "XpTestSupport.h"

namespace xptest
{

namespace
{

// Links are not followed: a link out of the folder must not change what it points at.
void MakeRemovable(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // Rights come before listing, as a folder its owner can't read or search can't be walked or
    // emptied. Plain files keep their mode, since deleting one needs rights on its folder only.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, error);
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    {
        std::error_code ignored;
        if (it->symlink_status(ignored).type() == fs::file_type::directory)
        {
            MakeRemovable(it->path());
        }
    }
}

void PutEnv(const std::string& name, const std::optional<std::string>& value)
{
    if (value)
    {
        ::setenv(name.c_str(), value->c_str(), 1);
    }
    else
    {
        ::unsetenv(name.c_str());
    }
}

} // namespace

bool WriteFile(const std::string& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Buffered bytes may reach the file only here, so the stream is closed before it is asked
    // about failure.
    out.close();
    return !out.fail();
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> Names(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TempFolder::TempFolder(const std::string& prefix, std::string parent)
{
    if (parent.empty())
    {
        const char* base = std::getenv("TMPDIR");
        parent = base != nullptr && *base == '/' ? base : "/tmp";
    }
    std::string pattern = parent + "/" + prefix + "-XXXXXX";
    // mkdtemp replaces the six X in place, so pattern then holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr)
    {
        throw std::runtime_error("cannot make a temporary folder from " + pattern + ": " + std::strerror(errno));
    }
    m_root = pattern;
}

TempFolder::~TempFolder()
{
    MakeRemovable(m_root);
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
}

ScopedEnv::ScopedEnv(std::initializer_list<Setting> settings)
{
    for (const Setting& setting : settings)
    {
        Apply(setting.first, setting.second);
    }
}

ScopedEnv::~ScopedEnv()
{
    bool timeZone = false;
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
    {
        PutEnv(it->first, it->second);
        timeZone = timeZone || it->first == "TZ";
    }
    if (timeZone)
    {
        ::tzset();
    }
}

void ScopedEnv::Apply(const std::string& name, const std::optional<std::string>& value)
{
    bool known = false;
    for (const Setting& saved : m_saved)
    {
        known = known || saved.first == name;
    }
    // Only the first touch of a name is saved: with TZ unset at first, setting it to A and then B
    // keeps one nullopt, and the destructor unsets it. The old text is copied before PutEnv, which
    // may make getenv's pointer stale.
    if (!known)
    {
        const char* old = std::getenv(name.c_str());
        m_saved.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    }
    PutEnv(name, value);
    if (name == "TZ")
    {
        ::tzset();
    }
}

void RunThreads(int count, const std::function<void(int)>& body)
{
    std::vector<std::thread> threads;
    for (int index = 0; index < count; ++index)
    {
        threads.emplace_back(body, index);
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
}

// The thread starts while the object is still being built; m_watch is declared last so that the
// mutex, condition and flag exist by then.
HangGuard::HangGuard(std::string what, int seconds)
    : m_watch(
          [this, what = std::move(what), seconds]
          {
              std::unique_lock<std::mutex> lock(m_lock);
              if (!m_changed.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_over; }))
              {
                  std::fprintf(stderr, "%s: still running after %d s\n", what.c_str(), seconds);
                  std::abort();
              }
          })
{
}

HangGuard::~HangGuard()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_over = true;
    }
    m_changed.notify_all();
    m_watch.join();
}

bool HaveTool(const char* name)
{
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::string CommandOutput(const std::string& command, bool* ok)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
    {
        if (ok != nullptr)
            *ok = false;
        return out;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int status = ::pclose(pipe);
    // A command killed by a signal has a nonzero wait status too, so it counts as not ok.
    if (ok != nullptr)
        *ok = status == 0;
    return out;
}

HoldingProcess::HoldingProcess(const std::function<bool()>& make)
{
    int ready[2];
    int release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return;
    if (::pipe2(release, O_CLOEXEC) != 0)
    {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    std::fflush(nullptr);
    m_pid = ::fork();
    // The child sends make's answer as one byte, then blocks reading release until no process
    // holds the write end, which is why it closes its own copy first.
    if (m_pid == 0)
    {
        ::close(release[1]);
        const char made = make() ? 'y' : 'n';
        char c = 0;
        if (::write(ready[1], &made, 1) == 1)
            (void)!::read(release[0], &c, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    m_release = release[1];
    char made = 0;
    // A child that dies before answering leaves the pipe without a writer, so the read returns 0
    // and m_made stays false.
    m_made = m_pid > 0 && ::read(ready[0], &made, 1) == 1 && made == 'y';
    ::close(ready[0]);
}

void HoldingProcess::Release()
{
    if (m_release >= 0)
        ::close(m_release);
    // With both members back at -1, a second call does nothing, as when the destructor follows
    // Kill.
    m_release = -1;
    if (m_pid > 0)
        ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

void HoldingProcess::Kill()
{
    // The signal must precede Release, which reaps the child and so frees its pid for reuse.
    if (m_pid > 0)
        ::kill(m_pid, SIGKILL);
    Release();
}

} // namespace xptest
