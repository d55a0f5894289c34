#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "plat/PropertyList.h"

namespace plat
{

// The per-user defaults of one program ("domain"): flat keys with a boolean, an integer, a text
// or an array of texts, kept in the XML property list
//     $XDG_CONFIG_HOME/<domain>/defaults.plist   ($XDG_CONFIG_HOME defaults to ~/.config).
// The file is read on first use. Changes are seen at once by this object and reach the file on
// Synchronize, which merges them over what other processes wrote meanwhile (under an flock on
// "defaults.plist.lock" beside the file) and replaces the file atomically.
// All operations may be called from any thread.
class Defaults
{
public:
    // A store of its own for `domain`; the file's path is decided on first use.
    explicit Defaults(std::string domain);
    Defaults(const Defaults&) = delete;
    Defaults& operator=(const Defaults&) = delete;

    // The store of the current domain, one per domain and process, alive until exit.
    static Defaults& Standard();

    // The program's domain: the one set, else the executable's file name.
    static std::string GetDomain();
    // False, and nothing changes, for a name that is not one path component (empty, ".", "..",
    // holding "/" or longer than 255 bytes).
    static bool SetDomain(const std::string& domain);
    static bool IsValidDomain(const std::string& domain);

    const std::string& Domain() const { return m_domain; }
    // The property-list file; empty when no configuration folder can be found or the domain is
    // not valid.
    std::string FilePath() const;

    bool Contains(const std::string& key) const;

    // Each answers nothing when the key is missing or its value has no such reading. Numbers and
    // texts convert into each other: a text reads as true when it starts (after blanks, a sign and
    // zeros) with Y, y, T, t or a digit 1 to 9, and as an integer by its leading decimal digits
    // (0 without any, saturated to 32 bits); an integer reads as the low 32 bits of its value.
    std::optional<bool> GetBool(const std::string& key) const;
    std::optional<std::int32_t> GetInt32(const std::string& key) const;
    std::optional<std::string> GetString(const std::string& key) const;
    std::optional<std::vector<std::string>> GetStringArray(const std::string& key) const;

    void SetBool(const std::string& key, bool value);
    void SetInteger(const std::string& key, std::int64_t value);
    void SetString(const std::string& key, const std::string& value);
    void SetStringArray(const std::string& key, const std::vector<std::string>& value);
    // Takes the key out; on Synchronize out of the file too, whatever another process wrote under it.
    void Remove(const std::string& key);

    // Writes this object's changes to the file and takes in what others wrote. 0, or an errno
    // value; on failure the file is as it was and the changes stay pending. A value that XML
    // cannot carry (a control character, invalid UTF-8) is dropped, the others are written, and
    // the answer is EILSEQ.
    int Synchronize();

private:
    void ensureLoaded() const;
    const PlistValue* find(const std::string& key) const;
    void set(const std::string& key, PlistValue value);
    int lockedMerge(const std::string& path);

    const std::string m_domain;
    mutable std::mutex m_mutex;
    mutable bool m_loaded = false;
    mutable std::string m_path;
    // The file's content as last read or written, with this object's changes applied.
    mutable std::map<std::string, PlistValue> m_values;
    // Changes not yet written.
    std::map<std::string, PlistValue> m_changed;
    // Keys removed and not yet written.
    std::set<std::string> m_removed;
};

} // namespace plat
