#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// Property lists in memory and in their XML form (version 1.0 of the published format).

namespace plat
{

class PlistValue;

using PlistBytes = std::vector<std::uint8_t>;
using PlistArray = std::vector<PlistValue>;
// Keys are unique; the order is the document's (or the order of insertion).
using PlistDictionary = std::vector<std::pair<std::string, PlistValue>>;

// Containers nested deeper than this are refused by the reader and the writer, so neither walks
// a document deeper than the stack can take.
constexpr int kPlistMaxDepth = 512;

// Files larger than this are refused before they are read, with a line on stderr naming the file.
// The files read from disk are settings, which stay a few kilobytes in use; a file far past that is
// damaged or hostile, and reading it would cost several times its size.
constexpr std::size_t kPlistMaxFileSize = std::size_t{16} << 20;

// One node of a property list. Numbers keep the scalar kind they were read or made with.
class PlistValue
{
public:
    enum class Kind : std::uint8_t
    {
        Boolean,
        Integer,
        Real,
        String,
        Date,
        Data,
        Array,
        Dictionary,
    };

    // An empty dictionary.
    PlistValue();

    static PlistValue MakeBoolean(bool value);
    static PlistValue MakeInteger(std::int64_t value);
    // The format's integers reach 2^64 - 1. A value up to 2^63 - 1 gives the same node as
    // MakeInteger; a larger one is kept exactly and reads as 2^63 - 1 through GetInteger.
    static PlistValue MakeUnsignedInteger(std::uint64_t value);
    static PlistValue MakeReal(double value);
    // UTF-8.
    static PlistValue MakeString(std::string value);
    // Seconds since 1970-01-01 00:00:00 UTC.
    static PlistValue MakeDate(double secondsSince1970);
    static PlistValue MakeData(PlistBytes value);
    static PlistValue MakeArray(PlistArray elements = {});
    static PlistValue MakeDictionary(PlistDictionary entries = {});

    Kind GetKind() const { return static_cast<Kind>(m_storage.index()); }

    // Each accessor answers false, 0 or empty for a value of another kind.
    bool GetBoolean() const;
    std::int64_t GetInteger() const;
    // True for an integer above 2^63 - 1.
    bool IsUnsignedInteger() const;
    // Such an integer's exact value; for the others the two's complement of GetInteger.
    std::uint64_t GetUnsignedInteger() const;
    double GetReal() const;
    const std::string& GetString() const;
    double GetDate() const;
    const PlistBytes& GetData() const;
    const PlistArray& GetArray() const;
    const PlistDictionary& GetDictionary() const;

    // Null for a value of another kind.
    PlistArray* MutableArray();
    PlistDictionary* MutableDictionary();

    // Dictionaries: the value under `key`, or null (also for other kinds).
    const PlistValue* Find(std::string_view key) const;
    // Dictionaries: replaces the value under `key` in place, or appends the entry. False for
    // other kinds.
    bool Set(std::string key, PlistValue value);

    friend bool operator==(const PlistValue& a, const PlistValue& b);
    friend bool operator!=(const PlistValue& a, const PlistValue& b) { return !(a == b); }

private:
    struct Integer
    {
        std::uint64_t m_bits; // two's complement unless m_aboveSigned
        bool m_aboveSigned;
        bool operator==(const Integer&) const = default;
    };
    struct DateSeconds
    {
        double m_seconds;
        bool operator==(const DateSeconds&) const = default;
    };
    // The alternatives are in the order of Kind.
    using Storage = std::variant<bool, Integer, double, std::string, DateSeconds, PlistBytes, PlistArray,
                                 PlistDictionary>;

    template <std::size_t Index, typename T>
    PlistValue(std::in_place_index_t<Index> index, T&& value) : m_storage(index, std::forward<T>(value))
    {
    }

    Storage m_storage;
};

enum class PlistStatus
{
    Ok,
    ReadFailed, // the file cannot be opened or read, or is not a regular file
    TooLarge,   // the file exceeds kPlistMaxFileSize
    Malformed,  // not an XML property list
    TooDeep,    // containers nested beyond kPlistMaxDepth
    NoMemory,
    Unrepresentable, // writing: text that XML cannot carry, a date outside the years 1 to 9999
};

// Parses an XML property list (any root kind). On failure `root` is left as it was.
//
// Besides the form the writer produces, the reader takes: any or no XML declaration and document
// type, comments, processing instructions, CDATA sections, a UTF-8 byte-order mark, self-closing
// and empty elements (<true/>, <string/>, <dict></dict>), whitespace around
// numbers, dates and data, integers in hexadecimal ("0x1F"), reals as "nan" and "inf"/"infinity"
// with a sign, dates shortened from the right ("2006-05-17T13Z") or with a fraction of a second.
// It refuses other encodings than UTF-8, integers outside -2^63 to 2^64 - 1, text that is not XML characters
// (a NUL byte, most control characters, invalid UTF-8), entities
// other than the five predefined ones and character references, invalid base64, dictionary
// entries whose key is not a <key>, and any unknown element. A key given twice keeps its first
// position and its last value.
PlistStatus ReadPropertyList(const void* bytes, std::size_t size, PlistValue& root);
PlistStatus ReadPropertyListFile(const char* path, PlistValue& root);

// Takes a property list's values as they are read, in document order, instead of a tree of them.
// A false answer ends the reading.
class PlistSink
{
public:
    virtual ~PlistSink();
    // A dictionary or an array starts: under `key` in a dictionary, null in an array and at the top.
    virtual bool Begin(const std::string* key, PlistValue::Kind kind) = 0;
    // A value of another kind, which the sink may take.
    virtual bool Leaf(const std::string* key, PlistValue& value) = 0;
    // The container begun last ends.
    virtual bool End() = 0;
};

// Reads straight into `sink` without holding the values, so that a large list costs little more
// than what the sink keeps. True when the whole document was read and the sink took every value.
// False when the sink refused, when the document is not in the common form this reader takes (the
// writer's, and most written by hand) or not a property list at all, or when the file cannot be
// read or is too large: then what the sink took is to be dropped and ReadPropertyList or
// ReadPropertyListFile decide. A key given twice reaches the sink twice.
bool StreamPropertyList(const void* bytes, std::size_t size, PlistSink& sink);
bool StreamPropertyListFile(const char* path, PlistSink& sink);

// The XML form: UTF-8, the format's document type, tab indentation, reals in their shortest
// exact decimal form, dates in UTC with whole seconds (rounded down), data in base64 lines.
// On failure `xml` is left as it was.
PlistStatus WritePropertyList(const PlistValue& root, std::string& xml);

} // namespace plat
