/*
 * Keeps settings per domain in memory and saves them as one property-list file. The first access
 * loads the file into m_values; setters change m_values and also note the key in m_changed or
 * m_removed, so nothing reaches the disk before Synchronize. Synchronize then takes a lock file,
 * reads the file again, applies the noted changes and replaces it, which keeps keys that other
 * processes wrote meanwhile. Getters convert between scalar kinds and give nullopt for an absent
 * key or an unsuitable kind. m_mutex guards one store, while domainMutex guards the domain name
 * and the table of stores.
 */
#include "plat/Defaults.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>
#include <utility>

#include "plat/AtomicFile.h"
#include "plat/StandardFolders.h"

namespace plat
{

namespace
{

constexpr const char* kFileName = "defaults.plist";
constexpr const char* kFallbackDomain = "tavu-mireal";

std::mutex& domainMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Empty until SetDomain or the first GetDomain fills it. Callers hold domainMutex for as long as
// they use the reference.
std::string& domainSetting()
{
    static std::string domain;
    return domain;
}

const char* skipBlanksSignZeros(const char* p)
{
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (*p == '+' || *p == '-')
        ++p;
    while (*p == '0')
        ++p;
    return p;
}

// Decides by one character: " -007" comes down to '7' and is true, "0" comes down to the
// terminator and is false. Text that is no boolean at all also counts as false.
bool textAsBool(const std::string& text)
{
    const char c = *skipBlanksSignZeros(text.c_str());
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// Reads the leading digits and ignores what follows, so "12abc" gives 12 and "abc" gives 0.
std::int32_t textAsInt32(const std::string& text)
{
    const char* p = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        value = value * 10 + (*p - '0');
        // The cap is 2147483648, one above INT32_MAX, because the negative side reaches that far:
        // "-99999999999" ends as INT32_MIN, the same digits without the sign as INT32_MAX. Capping
        // after each digit also keeps `value` from overflowing on long texts.
        if (value > static_cast<long long>(INT32_MAX) + 1)
        {
            value = static_cast<long long>(INT32_MAX) + 1;
        }
    }
    if (negative)
        return static_cast<std::int32_t>(-value);
    return value > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(value);
}

// Gives nullopt for containers and other kinds that have no case here. Booleans become "1" and
// "0", which textAsBool and textAsInt32 read back correctly.
std::optional<std::string> scalarAsText(const PlistValue& value)
{
    char buffer[64];
    switch (value.GetKind())
    {
    case PlistValue::Kind::String:
        return value.GetString();
    case PlistValue::Kind::Boolean:
        return std::string(value.GetBoolean() ? "1" : "0");
    case PlistValue::Kind::Integer:
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value.GetInteger()));
        return std::string(buffer);
    case PlistValue::Kind::Real:
        // Seventeen significant digits are enough to get the same double back, at the price of
        // texts such as 0.10000000000000001 for 0.1.
        std::snprintf(buffer, sizeof buffer, "%.17g", value.GetReal());
        return std::string(buffer);
    default:
        return std::nullopt;
    }
}

// Exclusive lock between processes, held for the object's lifetime. The constructor waits until
// the lock is free; callers must check Error() before relying on it.
class FileLock
{
public:
    explicit FileLock(const std::string& path)
    {
        // Close-on-exec, since a descriptor inherited by another program would keep the lock held
        // after this object is gone.
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
        {
            m_error = errno;
            return;
        }
        while (::flock(m_fd, LOCK_EX) != 0)
        {
            // A signal may interrupt the wait, which is no failure, so the call is repeated.
            if (errno != EINTR)
            {
                m_error = errno;
                break;
            }
        }
    }
    ~FileLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    int Error() const { return m_error; }

private:
    int m_fd = -1;
    int m_error = 0;
};

// Reads the dictionary of the file into `values`. A missing file is an empty dictionary.
// `unreadable` tells a file that is there but holds no property-list dictionary.
int readValues(const std::string& path, std::map<std::string, PlistValue>& values, bool& unreadable)
{
    unreadable = false;
    values.clear();
    PlistValue root;
    const PlistStatus status = ReadPropertyListFile(path.c_str(), root);
    if (status == PlistStatus::NoMemory)
        return ENOMEM;
    // If a key occurs twice in the file, emplace keeps the first value.
    if (status == PlistStatus::Ok && root.GetKind() == PlistValue::Kind::Dictionary)
    {
        // Moved: a copy would hold a large file's values twice.
        for (auto& [key, value] : *root.MutableDictionary())
            values.emplace(std::move(key), std::move(value));
        return 0;
    }
    if (status == PlistStatus::ReadFailed)
    {
        // The status does not say why reading failed, so the file is examined here. Only a missing
        // file counts as success; a regular file that may be read but still failed falls through
        // to `unreadable`.
        struct stat st;
        if (::stat(path.c_str(), &st) != 0)
            return errno == ENOENT ? 0 : errno;
        if (S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) != 0)
            return errno;
        if (!S_ISREG(st.st_mode))
            return EISDIR;
    }
    unreadable = true;
    return 0;
}

} // namespace

Defaults::Defaults(std::string domain) : m_domain(std::move(domain))
{
}

Defaults& Defaults::Standard()
{
    // Never destroyed: threads may still use their store while the process exits.
    static auto* stores = new std::map<std::string, std::unique_ptr<Defaults>>();
    // Must come before the lock: GetDomain takes the same mutex, which is not recursive. A later
    // SetDomain makes Standard return another store, while references to earlier ones stay valid
    // because the table is never emptied.
    const std::string domain = GetDomain();
    std::lock_guard<std::mutex> lock(domainMutex());
    std::unique_ptr<Defaults>& store = (*stores)[domain];
    if (!store)
        store = std::make_unique<Defaults>(domain);
    return *store;
}

std::string Defaults::GetDomain()
{
    std::lock_guard<std::mutex> lock(domainMutex());
    if (domainSetting().empty())
    {
        const std::string executable = ExecutablePath();
        // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is taken as
        // the name.
        const std::string name = executable.substr(executable.rfind('/') + 1);
        domainSetting() = IsValidDomain(name) ? name : kFallbackDomain;
    }
    return domainSetting();
}

bool Defaults::SetDomain(const std::string& domain)
{
    if (!IsValidDomain(domain))
        return false;
    std::lock_guard<std::mutex> lock(domainMutex());
    domainSetting() = domain;
    return true;
}

// The domain becomes a single folder name in the path, hence no slash, no "." or ".." and no more
// than 255 bytes.
bool Defaults::IsValidDomain(const std::string& domain)
{
    return !domain.empty() && domain.size() <= 255 && domain != "." && domain != ".." &&
           domain.find('/') == std::string::npos && domain.find('\0') == std::string::npos;
}

std::string Defaults::FilePath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ensureLoaded();
    return m_path;
}

// Call with m_mutex held. m_path stays empty when the domain is invalid or there is no
// configuration folder; the store then works in memory only and Synchronize returns ENOENT.
void Defaults::ensureLoaded() const
{
    if (m_loaded)
        return;
    // Set before the work, so loading is tried once, whatever the outcome.
    m_loaded = true;
    if (IsValidDomain(m_domain))
    {
        const std::string config = ConfigHome(false);
        if (!config.empty())
            m_path = config + "/" + m_domain + "/" + kFileName;
    }
    if (m_path.empty())
        return;
    bool unreadable = false;
    std::map<std::string, PlistValue> values;
    if (readValues(m_path, values, unreadable) == 0)
        m_values = std::move(values);
}

// Call with m_mutex held, and use the pointer only under that lock, since a setter or Synchronize
// may replace the value.
const PlistValue* Defaults::find(const std::string& key) const
{
    ensureLoaded();
    const auto it = m_values.find(key);
    return it == m_values.end() ? nullptr : &it->second;
}

void Defaults::set(const std::string& key, PlistValue value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ensureLoaded();
    m_values[key] = value;
    // A key is in at most one of m_changed and m_removed, so the last call for it decides what is
    // saved.
    m_removed.erase(key);
    m_changed[key] = std::move(value);
}

void Defaults::Remove(const std::string& key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ensureLoaded();
    m_values.erase(key);
    m_changed.erase(key);
    // Noted even if the key is not in m_values, because another process may have added it to the
    // file since it was loaded.
    m_removed.insert(key);
}

bool Defaults::Contains(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return find(key) != nullptr;
}

std::optional<bool> Defaults::GetBool(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const PlistValue* value = find(key);
    if (!value)
        return std::nullopt;
    switch (value->GetKind())
    {
    case PlistValue::Kind::Boolean:
        return value->GetBoolean();
    case PlistValue::Kind::Integer:
        return value->GetInteger() != 0;
    case PlistValue::Kind::Real:
        return value->GetReal() != 0.0;
    case PlistValue::Kind::String:
        return textAsBool(value->GetString());
    default:
        return std::nullopt;
    }
}

std::optional<std::int32_t> Defaults::GetInt32(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const PlistValue* value = find(key);
    if (!value)
        return std::nullopt;
    switch (value->GetKind())
    {
    case PlistValue::Kind::Boolean:
        return value->GetBoolean() ? 1 : 0;
    case PlistValue::Kind::Integer:
        // Keeps the low 32 bits instead of clamping: 4294967297 gives 1.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value->GetInteger()));
    case PlistValue::Kind::Real:
    {
        const double real = value->GetReal();
        // Only NaN differs from itself. It and the values outside the range are handled first,
        // since converting them to an integer is undefined; the final cast drops the fraction, so
        // 2.9 gives 2.
        if (!(real == real))
            return 0;
        if (real >= static_cast<double>(INT32_MAX))
            return INT32_MAX;
        if (real <= static_cast<double>(INT32_MIN))
            return INT32_MIN;
        return static_cast<std::int32_t>(real);
    }
    case PlistValue::Kind::String:
        return textAsInt32(value->GetString());
    default:
        return std::nullopt;
    }
}

std::optional<std::string> Defaults::GetString(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const PlistValue* value = find(key);
    if (!value)
        return std::nullopt;
    return scalarAsText(*value);
}

std::optional<std::vector<std::string>> Defaults::GetStringArray(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const PlistValue* value = find(key);
    if (!value || value->GetKind() != PlistValue::Kind::Array)
        return std::nullopt;
    std::vector<std::string> texts;
    texts.reserve(value->GetArray().size());
    // An element without a text form becomes an empty string, so positions match those of the
    // stored array.
    for (const PlistValue& element : value->GetArray())
        texts.push_back(scalarAsText(element).value_or(std::string()));
    return texts;
}

void Defaults::SetBool(const std::string& key, bool value)
{
    set(key, PlistValue::MakeBoolean(value));
}

void Defaults::SetInteger(const std::string& key, std::int64_t value)
{
    set(key, PlistValue::MakeInteger(value));
}

void Defaults::SetString(const std::string& key, const std::string& value)
{
    set(key, PlistValue::MakeString(value));
}

void Defaults::SetStringArray(const std::string& key, const std::vector<std::string>& value)
{
    PlistArray elements;
    elements.reserve(value.size());
    for (const std::string& text : value)
        elements.push_back(PlistValue::MakeString(text));
    set(key, PlistValue::MakeArray(std::move(elements)));
}

// Returns 0 or an errno value. With changes pending it merges them into the file; without any it
// only refreshes m_values, and keeps them if the file turns out unreadable.
int Defaults::Synchronize()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ensureLoaded();
    if (m_path.empty())
        return ENOENT;
    if (m_changed.empty() && m_removed.empty())
    {
        // Nothing to write: take in what other processes wrote. A rename replaces the file in
        // one step, so reading needs no lock.
        bool unreadable = false;
        std::map<std::string, PlistValue> values;
        const int error = readValues(m_path, values, unreadable);
        if (error == 0 && !unreadable)
            m_values = std::move(values);
        return error;
    }
    return lockedMerge(m_path);
}

// Call with m_mutex held and m_path set. Any error return before the final assignments leaves the
// remaining changes pending for the next Synchronize.
int Defaults::lockedMerge(const std::string& path)
{
    const std::string folder = path.substr(0, path.rfind('/'));
    if (ConfigHome(true).empty())
        return ENOENT;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;

    // The lock is on a file of its own because saving replaces the settings file by a rename; a
    // lock on the old file would not hold off a process that opens the new one.
    FileLock fileLock(path + ".lock");
    if (fileLock.Error() != 0)
        return fileLock.Error();

    // Read again under the lock: if A=1 was loaded, another process added B=2 and A was set to 3
    // here, the result holds A=3 and B=2.
    bool unreadable = false;
    std::map<std::string, PlistValue> values;
    if (const int error = readValues(path, values, unreadable); error != 0)
        return error;

    // A change that XML cannot carry (a control character, invalid UTF-8) is dropped, so that it
    // does not block every later save.
    bool dropped = false;
    for (auto it = m_changed.begin(); it != m_changed.end();)
    {
        std::string ignored;
        // Each change is tried alone in a dictionary of one entry, so a bad one can be told from
        // the good ones.
        if (WritePropertyList(PlistValue::MakeDictionary({{it->first, it->second}}), ignored) ==
            PlistStatus::Unrepresentable)
        {
            m_values.erase(it->first);
            it = m_changed.erase(it);
            dropped = true;
        }
        else
        {
            ++it;
        }
    }
    for (const auto& [key, value] : m_changed)
        values[key] = value;
    for (const std::string& key : m_removed)
        values.erase(key);

    // Copied, not moved, because `values` becomes m_values after the save.
    PlistDictionary entries;
    entries.reserve(values.size());
    for (const auto& [key, value] : values)
        entries.emplace_back(key, value);
    std::string xml;
    const PlistStatus status = WritePropertyList(PlistValue::MakeDictionary(std::move(entries)), xml);
    if (status != PlistStatus::Ok)
        return status == PlistStatus::NoMemory ? ENOMEM : EINVAL;

    // A file that cannot be read is kept aside for the user to look at, not written over.
    const std::string aside = path + ".unreadable";
    if (unreadable && ::rename(path.c_str(), aside.c_str()) != 0)
        return errno;
    if (const int error = WriteFileAtomically(path.c_str(), xml.data(), xml.size()); error != 0)
    {
        // Puts the old file back, so a failed save does not leave the path empty.
        if (unreadable)
            ::rename(aside.c_str(), path.c_str());
        return error;
    }
    // Only now is the file known to hold the changes, so they may be forgotten.
    m_values = std::move(values);
    m_changed.clear();
    m_removed.clear();
    // EILSEQ tells the caller that the save succeeded except for the dropped changes.
    return dropped ? EILSEQ : 0;
}

} // namespace plat
