// The stored form of the settings tree: XML property lists in files, in memory and on the
// pasteboard.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "XpFile.h"
#include "XpFileErrors.h"
#include "XpIniDict.h"
#include "plat/AtomicFile.h"
#include "plat/Pasteboard.h"
#include "plat/PropertyList.h"

namespace
{

// Loads deeper than the reader ever gives are refused as not a property list.
constexpr int kMaxDepth = plat::kPlistMaxDepth;

// Reals are stored at single precision. Values beyond the float range become infinite rather
// than undefined.
double NarrowToSingle(double value)
{
    // At and above this magnitude, rounding to float gives infinity.
    static const double kOverflow = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
    if (std::isnan(value))
    {
        return value;
    }
    // FLT_MAX is 2^128 - 2^104, so the limit lies halfway between it and 2^128. 1e39 becomes
    // infinity here, while a value just above FLT_MAX goes on to the cast and rounds down to
    // FLT_MAX.
    if (std::fabs(value) >= kOverflow)
    {
        return std::copysign(HUGE_VAL, value);
    }
    // The detour through float drops the extra digits: 0.1 comes back as about 0.100000001.
    return static_cast<double>(static_cast<float>(value));
}

// Frees what a loaded value holds: a large list is then not held twice, once as read and once
// as the tree.
void ReleaseValue(plat::PlistValue& value)
{
    value = plat::PlistValue::MakeBoolean(false);
}

// Packs the text's address for allocIniNode. The string must stay alive and unchanged until the
// node has copied it.
unsigned long long TextInit(const std::string& text)
{
    return static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(text.c_str()));
}

// The file layer's error for opening `path` to write, 0 when it could be opened. Nothing is
// created or truncated: an existing file is opened without either, a missing one is judged by
// its folder.
long OpenForWritingError(const char* path)
{
    if (*path == '\0')
    {
        // No system call has failed at this point, so errno is set by hand for getXpErr.
        errno = ENOENT;
        return XpFile::getXpErr(XpAbstractFile::modeWrite);
    }
    // Without O_NONBLOCK, opening a FIFO would wait for a reader. With it the call fails with
    // ENXIO, which counts as writable below.
    const int fd = ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
    {
        ::close(fd);
        return 0;
    }
    if (errno == ENXIO) // a FIFO without a reader
    {
        return 0;
    }
    if (errno != ENOENT)
    {
        return XpFile::getXpErr(XpAbstractFile::modeWrite);
    }
    std::string folder(path);
    const std::size_t slash = folder.rfind('/');
    // The slash is kept so that a file in the root folder gives "/" and not an empty name: "a/b"
    // gives "a/", "/b" gives "/", and "b" gives ".".
    folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash + 1);
    // Creating a file needs write and search permission on its folder. AT_EACCESS tests the
    // effective user, as open would, and a failure leaves its reason in errno for the call below.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0)
    {
        return 0;
    }
    return XpFile::getXpErr(XpAbstractFile::modeWrite);
}

} // namespace

// Loading ----------------------------------------------------------------------------------------

long XpIniDict::loadDateFromNSDate(XpIniElement* node, const plat::PlistValue& date)
{
    // A null node also ends here, so loadAtPath can pass on the result of a lookup without testing
    // it; loadMemChunkFromNSData works alike.
    auto* target = dynamic_cast<XpIniDate*>(node);
    if (target == nullptr)
    {
        return xperrIniNoElement;
    }
    // Whole seconds toward zero; a moment no date-time can hold leaves the date invalid.
    XpDateTime value;
    const double seconds = date.GetDate();
    // The bound keeps the cast to a 64-bit long within range. -1.5 becomes -1; an infinite value
    // leaves the default date-time in place.
    if (std::isfinite(seconds) && std::fabs(seconds) < 1e15)
    {
        const long whole = static_cast<long>(std::trunc(seconds));
        value = XpDateTime(whole);
    }
    return target->SetValue(value);
}

long XpIniDict::loadMemChunkFromNSData(XpIniElement* node, const plat::PlistValue& data)
{
    auto* target = dynamic_cast<XpIniMemChunk*>(node);
    if (target == nullptr)
    {
        return xperrIniNoElement;
    }
    const plat::PlistBytes& bytes = data.GetData();
    // A new node already holds no bytes, so there is nothing to set.
    if (bytes.empty())
    {
        return 0;
    }
    // Borrowed: the node copies the bytes.
    XpMemoryFile source(const_cast<std::uint8_t*>(bytes.data()), static_cast<long long>(bytes.size()), false);
    return target->SetValue(source);
}

// Makes one node from a value and adds it to the container, under key for a dictionary or at the
// end for an array when key is null. depth is the level of the container, so nested content loads
// at depth + 1.
long XpIniDict::loadElement(XpIniElement& container, const char* key, plat::PlistValue& value, int depth,
                            XpIniElement** made)
{
    if (made != nullptr)
    {
        *made = nullptr;
    }
    // A key with a slash is taken as a path, as AddElement takes it: "a/b" adds "b" inside an
    // existing "a". appendLoaded would store it as a plain key that no lookup could reach.
    if (key != nullptr && (container.GetIniNodeType() != XpIniNodeDict || std::strchr(key, '/') != nullptr))
    {
        return loadAtPath(container, key, value, depth, made);
    }

    // The node joins its container first, then takes its value: a failed load keeps what it had
    // read, as adding by key and then setting the value would.
    using Kind = plat::PlistValue::Kind;
    // The Boolean case relies on this default and sets only init.
    XpIniNodeType type = XpIniNodeBool;
    unsigned long long init = 0;
    switch (value.GetKind())
    {
    case Kind::Boolean:
        init = value.GetBoolean() ? 1 : 0;
        break;
    case Kind::Integer:
        type = XpIniNodeInt;
        init = static_cast<unsigned long long>(value.GetInteger());
        break;
    case Kind::String:
        type = XpIniNodeString;
        init = TextInit(value.GetString());
        break;
    case Kind::Real:
        type = XpIniNodeReal;
        break;
    case Kind::Date:
        type = XpIniNodeDate;
        break;
    case Kind::Data:
        type = XpIniNodeMemChunk;
        break;
    case Kind::Array:
        type = XpIniNodeArray;
        break;
    case Kind::Dictionary:
        type = XpIniNodeDict;
        break;
    }
    XpIniElement* node = nullptr;
    if (long result = allocIniNode(type, &node, init))
    {
        return result;
    }
    if (key != nullptr)
    {
        // The cast holds because a keyed container that is no dictionary has gone to loadAtPath.
        // On failure appendLoaded has already deleted the node, so it is not deleted here.
        if (long result = static_cast<XpIniDict&>(container).appendLoaded(key, node))
        {
            return result;
        }
    }
    else
    {
        auto* array = dynamic_cast<XpIniArray*>(&container);
        if (array == nullptr)
        {
            delete node;
            return xperrIniNotApplicable;
        }
        try
        {
            array->m_elements.push_back(node);
        }
        catch (const std::bad_alloc&)
        {
            delete node;
            return xperrNoMemory;
        }
    }
    // Reported once the container owns the node and before its content loads, so the node may be
    // partly filled if an error follows.
    if (made != nullptr)
    {
        *made = node;
    }

    // Fills in what init could not carry. Booleans and strings are complete already and take the
    // default branch.
    switch (value.GetKind())
    {
    case Kind::Integer:
        // The node was made from the signed reading of the number; this replaces it with the exact
        // value and its clamped twin.
        if (value.IsUnsignedInteger())
        {
            static_cast<XpIniInt*>(node)->SetUnsignedValue(value.GetUnsignedInteger());
        }
        return 0;
    case Kind::Real:
        return node->SetValue(NarrowToSingle(value.GetReal()));
    case Kind::Date:
        return loadDateFromNSDate(node, value);
    case Kind::Data:
        return loadMemChunkFromNSData(node, value);
    case Kind::Array:
        return loadFromArrayNode(*static_cast<XpIniArray*>(node), value, depth + 1);
    case Kind::Dictionary:
        return static_cast<XpIniDict*>(node)->loadFromNode(value, depth + 1);
    default:
        return 0;
    }
}

// Does the work of loadElement through the public path operations. AddElement does not hand back
// the node it made, so values that need a second step look the path up again. made is set only for
// arrays and dictionaries.
long XpIniDict::loadAtPath(XpIniElement& container, const char* key, plat::PlistValue& value, int depth,
                           XpIniElement** made)
{
    // The path is looked up level by level: the dictionary must be in order.
    auto* dict = dynamic_cast<XpIniDict*>(&container);
    // Entries loaded so far may be out of order, and a binary search could then miss an existing
    // parent. Duplicates found here end the load.
    if (dict != nullptr && !dict->settle())
    {
        return xperrIniKeyExists;
    }
    const XpStringT<char> path(key);
    auto add = [&](XpIniNodeType type, unsigned long long init) { return container.AddElement(path, type, init); };
    auto fetch = [&]() { return container[path]; };

    using Kind = plat::PlistValue::Kind;
    switch (value.GetKind())
    {
    case Kind::Boolean:
        return add(XpIniNodeBool, value.GetBoolean() ? 1 : 0);
    case Kind::Integer:
    {
        if (long result = add(XpIniNodeInt, static_cast<unsigned long long>(value.GetInteger())))
        {
            return result;
        }
        if (value.IsUnsignedInteger())
        {
            auto* node = dynamic_cast<XpIniInt*>(fetch());
            if (node == nullptr)
            {
                return xperrIniNoElement;
            }
            node->SetUnsignedValue(value.GetUnsignedInteger());
        }
        return 0;
    }
    case Kind::String:
        return add(XpIniNodeString, TextInit(value.GetString()));
    case Kind::Real:
    {
        if (long result = add(XpIniNodeReal, 0))
        {
            return result;
        }
        XpIniElement* node = fetch();
        return node ? node->SetValue(NarrowToSingle(value.GetReal())) : xperrIniNoElement;
    }
    case Kind::Date:
    {
        if (long result = add(XpIniNodeDate, 0))
        {
            return result;
        }
        return loadDateFromNSDate(fetch(), value);
    }
    case Kind::Data:
    {
        if (long result = add(XpIniNodeMemChunk, 0))
        {
            return result;
        }
        return loadMemChunkFromNSData(fetch(), value);
    }
    case Kind::Array:
    {
        if (long result = add(XpIniNodeArray, 0))
        {
            return result;
        }
        auto* node = dynamic_cast<XpIniArray*>(fetch());
        if (made != nullptr)
        {
            *made = node;
        }
        return node ? loadFromArrayNode(*node, value, depth + 1) : xperrIniNoElement;
    }
    case Kind::Dictionary:
    {
        if (long result = add(XpIniNodeDict, 0))
        {
            return result;
        }
        auto* node = dynamic_cast<XpIniDict*>(fetch());
        if (made != nullptr)
        {
            *made = node;
        }
        return node ? node->loadFromNode(value, depth + 1) : xperrIniNoElement;
    }
    }
    return 0;
}

// Moves the elements into the array in order and releases each one once it is stored. On an error,
// the elements already added stay. A source that is not an array adds nothing and succeeds.
long XpIniDict::loadFromArrayNode(XpIniArray& array, plat::PlistValue& source, int depth)
{
    if (depth > kMaxDepth)
    {
        return xperrIniNotPropertyList;
    }
    plat::PlistArray* elements = source.MutableArray();
    if (elements == nullptr)
    {
        return 0;
    }
    for (plat::PlistValue& element : *elements)
    {
        if (long result = loadElement(array, nullptr, element, depth))
        {
            return result;
        }
        ReleaseValue(element);
    }
    ReleaseValue(source);
    return 0;
}

// Appends the entries in the order read and puts them in key order once at the end, instead of
// searching for a place for each.
long XpIniDict::loadFromNode(plat::PlistValue& dict, int depth)
{
    if (depth > kMaxDepth)
    {
        return xperrIniNotPropertyList;
    }
    plat::PlistDictionary* entries = dict.MutableDictionary();
    if (entries == nullptr)
    {
        return 0;
    }
    long result = 0;
    for (auto& [name, value] : *entries)
    {
        result = loadElement(*this, name.c_str(), value, depth);
        if (result != 0)
        {
            // Leaves the loop instead of returning, so that settle still runs and later lookups
            // find the entries in order.
            break;
        }
        ReleaseValue(value);
        // Swapping with a temporary gives back the key's memory; clear() could keep the buffer
        // allocated.
        std::string().swap(name);
    }
    // Also after a failure: what was read stays, in order.
    if (!settle() && result == 0)
    {
        // Duplicates are reported only if nothing failed earlier, so the first error is the one
        // returned.
        result = xperrIniKeyExists;
    }
    if (result == 0)
    {
        ReleaseValue(dict);
    }
    return result;
}

// Reads the file if path is not null, otherwise the bytes in data, which must then not be null.
// Callers empty the dictionary first, because streaming adds to what it holds. Errors come only
// from the second, full load; a refused stream just leads to it.
long XpIniDict::loadFromFileImpl(const char* path, const std::vector<std::uint8_t>* data)
{
    // Builds the tree as the list is read, without holding the list, as the full load below would
    // build it. Whatever that load decides otherwise (a failed addition, a key given twice, a list
    // that is not a dictionary, a document the streaming reader leaves to the parser) the sink
    // refuses, and the full load starts again from an empty tree.
    class TreeSink : public plat::PlistSink
    {
    public:
        explicit TreeSink(XpIniDict& root) : m_root(root) {}

        bool Begin(const std::string* key, plat::PlistValue::Kind kind) override
        {
            if (m_containers.empty())
            {
                // With no container open, only the first dictionary may begin, and it is mapped
                // onto the existing root. m_begun keeps a second top-level value from being
                // accepted after the root has closed.
                if (m_begun || kind != plat::PlistValue::Kind::Dictionary)
                {
                    return false;
                }
                m_begun = true;
                m_containers.push_back(&m_root);
                return true;
            }
            // An empty container goes through the full load's own path; its content follows.
            plat::PlistValue empty = kind == plat::PlistValue::Kind::Dictionary
                                         ? plat::PlistValue::MakeDictionary()
                                         : plat::PlistValue::MakeArray();
            XpIniElement* node = nullptr;
            if (!Load(key, empty, &node) || node == nullptr)
            {
                return false;
            }
            // Later events add their values to this node until End removes it from the stack.
            m_containers.push_back(node);
            return true;
        }

        bool Leaf(const std::string* key, plat::PlistValue& value) override { return Load(key, value); }

        bool End() override
        {
            if (m_containers.empty())
            {
                return false;
            }
            // A closing dictionary is put in order at once, which also brings a repeated key to
            // light before the parent goes on.
            XpIniElement* ended = m_containers.back();
            m_containers.pop_back();
            // A key given twice: the full load decides which value stays.
            return ended->GetIniNodeType() != XpIniNodeDict || static_cast<XpIniDict*>(ended)->settle();
        }

    private:
        bool Load(const std::string* key, plat::PlistValue& value, XpIniElement** made = nullptr)
        {
            if (m_containers.empty())
            {
                return false;
            }
            // The root alone on the stack gives depth 1, the same as loadFromNode(root, 1) below,
            // so both ways of loading refuse nesting at the same level.
            const auto depth = static_cast<int>(m_containers.size());
            return loadElement(*m_containers.back(), key ? key->c_str() : nullptr, value, depth, made) == 0;
        }

        XpIniDict& m_root;
        // The chain of open containers from the root down to the current one. The tree owns the
        // nodes; the pointers stay valid when entries are moved, because each node has its own
        // allocation.
        std::vector<XpIniElement*> m_containers;
        bool m_begun = false;
    };

    TreeSink sink(*this);
    if (path ? plat::StreamPropertyListFile(path, sink)
             : plat::StreamPropertyList(data->data(), data->size(), sink))
    {
        return 0;
    }
    // The refused stream may have left part of a tree behind, and its keys would clash with those
    // of the full load.
    clear();

    plat::PlistValue root;
    const plat::PlistStatus status = path ? plat::ReadPropertyListFile(path, root)
                                          : plat::ReadPropertyList(data->data(), data->size(), root);
    if (status == plat::PlistStatus::NoMemory)
    {
        return xperrNoMemory;
    }
    if (status == plat::PlistStatus::TooLarge)
    {
        return xperrIniFileTooLarge;
    }
    if (status != plat::PlistStatus::Ok || root.GetKind() != plat::PlistValue::Kind::Dictionary)
    {
        if (path == nullptr)
        {
            // Bytes in memory that cannot be read as a dictionary are reported with this same
            // code, whatever the reason.
            return xperrFileNotFound;
        }
        // Opening a FIFO to read would wait for a writer; it is there and it is no property list.
        struct stat st;
        if (::stat(path, &st) == 0 && S_ISFIFO(st.st_mode))
        {
            return xperrIniNotPropertyList;
        }
        XpFile file;
        // Opened only to learn why the reading failed. If this fails too, the file layer's error
        // is the answer; if it succeeds, the content is at fault.
        if (long result = file.Open(XpStringT<char>(path), XpAbstractFile::modeRead, 2))
        {
            return result;
        }
        file.Close();
        return xperrIniNotPropertyList;
    }
    return loadFromNode(root, 1);
}

// The old content is gone even if the load then fails, and entries read before an error may
// remain. A null path is treated as an empty one.
long XpIniDict::LoadFromFile(const char* path)
{
    clear();
    try
    {
        return loadFromFileImpl(path ? path : "", nullptr);
    }
    catch (const std::bad_alloc&)
    {
        return xperrNoMemory;
    }
}

long XpIniDict::LoadFromMemFile(const std::vector<std::uint8_t>& data)
{
    clear();
    try
    {
        return loadFromFileImpl(nullptr, &data);
    }
    catch (const std::bad_alloc&)
    {
        return xperrNoMemory;
    }
}

long XpIniDict::LoadFromClipboard(const char* type)
{
    if (type == nullptr)
    {
        return xperrIniNoPasteboardData;
    }
    try
    {
        const std::shared_ptr<plat::Pasteboard> pasteboard = plat::GeneralPasteboard();
        const std::optional<std::string> available = pasteboard->AvailableType({type});
        if (!available || *available != type)
        {
            return xperrIniNoPasteboardData;
        }
        const std::optional<std::vector<std::uint8_t>> bytes = pasteboard->Data(type);
        if (!bytes)
        {
            return xperrIniNoPasteboardData;
        }
        // Cleared only now, so that a pasteboard without the wanted type leaves the current
        // settings as they are. LoadFromFile and LoadFromMemFile clear before they look at their
        // source.
        clear();
        return loadFromFileImpl(nullptr, &*bytes);
    }
    catch (const std::bad_alloc&)
    {
        return xperrNoMemory;
    }
    catch (...)
    {
        return xperrGeneric;
    }
}

// Saving -----------------------------------------------------------------------------------------

long XpIniDict::createNSObjFromXpIniElem(const XpIniElement& element, plat::PlistValue& object, int depth)
{
    switch (element.GetIniNodeType())
    {
    case XpIniNodeBool:
    {
        bool value = false;
        element.GetValue(&value);
        object = plat::PlistValue::MakeBoolean(value);
        return 0;
    }
    case XpIniNodeInt:
    {
        const auto* node = dynamic_cast<const XpIniInt*>(&element);
        unsigned long long exact = 0;
        // Asked first, because GetValue would give LLONG_MAX for such a number and the exact one
        // would be lost on saving.
        if (node != nullptr && node->GetUnsignedValue(&exact))
        {
            object = plat::PlistValue::MakeUnsignedInteger(exact);
            return 0;
        }
        long long value = 0;
        element.GetValue(&value);
        object = plat::PlistValue::MakeInteger(value);
        return 0;
    }
    case XpIniNodeReal:
    {
        double value = 0.0;
        element.GetValue(&value);
        // Narrowed here as well, since a value set after loading may have double precision; what
        // is saved then equals what a later load gives.
        object = plat::PlistValue::MakeReal(NarrowToSingle(value));
        return 0;
    }
    case XpIniNodeString:
    {
        XpStringT<char> value;
        element.GetValue(&value);
        object = plat::PlistValue::MakeString(
            std::string(value.GetBuffer(), static_cast<std::size_t>(value.Length())));
        return 0;
    }
    case XpIniNodeMemChunk:
    {
        XpMemoryFile value;
        if (long result = element.GetValue(&value))
        {
            return result;
        }
        const unsigned char* bytes = value.GetBuffer();
        // A chunk without bytes may leave the memory file without a buffer, and it is then saved
        // as empty data.
        object = plat::PlistValue::MakeData(bytes ? plat::PlistBytes(bytes, bytes + value.GetSize())
                                                  : plat::PlistBytes());
        return 0;
    }
    case XpIniNodeDate:
    {
        XpDateTime value;
        element.GetValue(&value);
        // Invalid date-times give -1, the last second of 1969.
        object = plat::PlistValue::MakeDate(static_cast<double>(static_cast<long>(value)));
        return 0;
    }
    case XpIniNodeArray:
    {
        const auto* array = dynamic_cast<const XpIniArray*>(&element);
        return array ? array->saveToNSArray(object, depth + 1) : xperrIniNotApplicable;
    }
    case XpIniNodeDict:
    {
        const auto* dict = dynamic_cast<const XpIniDict*>(&element);
        return dict ? dict->saveToNSDict(object, depth + 1) : xperrIniNotApplicable;
    }
    }
    return xperrIniUnknownNodeType;
}

// The list is built in a local and handed over only when every element has been converted, so an
// error leaves the output untouched. The depth limit matches the one for loading, which keeps a
// saved tree loadable; exceeding it returns xperrNoMemory here.
long XpIniArray::saveToNSArray(plat::PlistValue& array, int depth) const
{
    if (depth > kMaxDepth)
    {
        return xperrNoMemory;
    }
    plat::PlistArray elements;
    elements.reserve(m_elements.size());
    for (const XpIniElement* element : m_elements)
    {
        plat::PlistValue object;
        if (long result = XpIniDict::createNSObjFromXpIniElem(*element, object, depth))
        {
            return result;
        }
        elements.push_back(std::move(object));
    }
    array = plat::PlistValue::MakeArray(std::move(elements));
    return 0;
}

// Walks the sorted block, so entries are handed over in byte order of their keys, whatever order
// they were added in. Nested levels and errors are treated as in saveToNSArray.
long XpIniDict::saveToNSDict(plat::PlistValue& dict, int depth) const
{
    if (depth > kMaxDepth)
    {
        return xperrNoMemory;
    }
    plat::PlistDictionary entries;
    entries.reserve(m_size);
    for (std::size_t k = 0; k < m_size; ++k)
    {
        plat::PlistValue object;
        if (long result = createNSObjFromXpIniElem(*m_entries[k].m_node, object, depth))
        {
            return result;
        }
        entries.emplace_back(m_entries[k].m_key.CStr(), std::move(object));
    }
    dict = plat::PlistValue::MakeDictionary(std::move(entries));
    return 0;
}

// The whole text is made in memory before the target is touched. With a null path the result goes
// to data, which must then not be null.
long XpIniDict::saveToFileImpl(const char* path, std::vector<std::uint8_t>* data)
{
    plat::PlistValue root;
    if (long result = saveToNSDict(root, 1))
    {
        return result;
    }
    std::string xml;
    const plat::PlistStatus status = plat::WritePropertyList(root, xml);
    if (path == nullptr)
    {
        if (status != plat::PlistStatus::Ok)
        {
            return xperrNoMemory;
        }
        data->assign(xml.begin(), xml.end());
        return 0;
    }
    // A list that could not be turned into XML takes the same way out as a failed write, through
    // the checks below.
    if (status == plat::PlistStatus::Ok && plat::WriteFileAtomically(path, xml.data(), xml.size()) == 0)
    {
        return 0;
    }
    // The failure above does not say why, so the path is examined afterwards. If it looks
    // writable, as with a full disk, the general xperrIniSaveFailed is returned.
    if (long result = OpenForWritingError(path))
    {
        return result;
    }
    return xperrIniSaveFailed;
}

long XpIniDict::SaveToFile(const char* path)
{
    try
    {
        // An empty path in place of null makes OpenForWritingError report the ENOENT case.
        return saveToFileImpl(path ? path : "", nullptr);
    }
    catch (const std::bad_alloc&)
    {
        return xperrNoMemory;
    }
}

// The caller's bytes are replaced only at the end of a successful conversion; after a failed one
// they are still the old ones.
long XpIniDict::SaveToMemFile(std::vector<std::uint8_t>* data)
{
    if (data == nullptr)
    {
        return xperrGeneric;
    }
    try
    {
        return saveToFileImpl(nullptr, data);
    }
    catch (const std::bad_alloc&)
    {
        return xperrNoMemory;
    }
}

long XpIniDict::SaveToClipboard(const char* type)
{
    if (type == nullptr)
    {
        return xperrGeneric;
    }
    try
    {
        std::vector<std::uint8_t> bytes;
        // Converted before the pasteboard is touched, so a tree that cannot be saved leaves its
        // present content alone.
        if (long result = saveToFileImpl(nullptr, &bytes))
        {
            return result;
        }
        const std::shared_ptr<plat::Pasteboard> pasteboard = plat::GeneralPasteboard();
        // The type is declared before its data is set, so that the data is given for a type the
        // pasteboard already lists.
        pasteboard->DeclareTypes({type});
        pasteboard->SetData(type, std::move(bytes));
        return 0;
    }
    catch (const std::bad_alloc&)
    {
        return xperrNoMemory;
    }
    catch (...)
    {
        return xperrGeneric;
    }
}
