/*
 * Holds a tree of typed settings values, in which arrays keep their children by position and
 * dictionaries keep theirs in one block sorted by key. A path such as "a/2/b" is resolved level by
 * level: a container uses the part before the first slash and passes the rest to that child.
 * Containers own their children and delete them. What a node type does not support falls through
 * to the base class, which answers with an error, null or zero. Loading may append dictionary
 * entries out of order, and settle must then run before the next lookup by key, because lookups
 * are binary searches.
 */
#include "XpIniDict.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "XpFileErrors.h"

// XpIniText ---------------------------------------------------------------------------------------

bool XpIniText::Assign(const char* text, std::size_t length)
{
    // The old block is noted before the bytes holding its address are overwritten, and freed only
    // after the copy, because the new text may point into it. If the allocation fails, the old
    // text stays as it was.
    char* old = m_bytes[kTag] == kLong ? const_cast<char*>(CStr()) : nullptr;
    // A text of exactly kTag characters still fits: its terminator falls on the tag byte, where
    // the zero both ends the text and marks the short form.
    if (length <= kTag)
    {
        // The text may be this one's own.
        std::memmove(m_bytes, text, length);
        m_bytes[length] = '\0';
        m_bytes[kTag] = '\0';
    }
    else
    {
        auto* block = static_cast<char*>(std::malloc(length + 1));
        if (block == nullptr)
        {
            return false;
        }
        std::memcpy(block, text, length);
        block[length] = '\0';
        // The address is stored as plain bytes, and CStr copies it back the same way, so the
        // character array is not accessed as if it were a pointer.
        std::memcpy(m_bytes, &block, sizeof block);
        m_bytes[kTag] = kLong;
    }
    std::free(old);
    return true;
}

const char* XpIniText::CStr() const
{
    if (m_bytes[kTag] != kLong)
    {
        return m_bytes;
    }
    const char* block;
    std::memcpy(&block, m_bytes, sizeof block);
    return block;
}

// Owners must call this themselves. Dictionary entries are moved about as raw bytes, so copying an
// XpIniText shares its block and dropping one does not free it.
void XpIniText::Free()
{
    if (m_bytes[kTag] == kLong)
    {
        std::free(const_cast<char*>(CStr()));
    }
    Init();
}

// XpIniElement: every operation of the base refuses -----------------------------------------------

XpIniElement::~XpIniElement() = default;

long XpIniElement::GetSize() const
{
    return 0;
}

XpIniElement* XpIniElement::operator[](int) const
{
    return nullptr;
}

XpIniElement* XpIniElement::operator[](XpStringT<char>)
{
    return nullptr;
}

long XpIniElement::RemoveElement(int)
{
    return xperrIniNotApplicable;
}

// A path that runs on below a leaf ends here, so removing "flag/x" under a boolean reports not
// applicable, whereas a missing "flag" reports no element.
long XpIniElement::RemoveElement(XpStringT<char>)
{
    return xperrIniNotApplicable;
}

long XpIniElement::LoadFromFile(const char*)
{
    return xperrIniNotApplicable;
}

long XpIniElement::SaveToFile(const char*)
{
    return xperrIniNotApplicable;
}

long XpIniElement::AddElement(int, XpIniNodeType, unsigned long long)
{
    return xperrIniNotApplicable;
}

long XpIniElement::AddElement(XpStringT<char>, XpIniNodeType, unsigned long long)
{
    return xperrIniNotApplicable;
}

long XpIniElement::GetValue(bool*) const
{
    return xperrIniNotApplicable;
}

long XpIniElement::GetValue(long*) const
{
    return xperrIniNotApplicable;
}

long XpIniElement::GetValue(long long*) const
{
    return xperrIniNotApplicable;
}

long XpIniElement::GetValue(double*) const
{
    return xperrIniNotApplicable;
}

long XpIniElement::GetValue(XpStringT<char>*) const
{
    return xperrIniNotApplicable;
}

long XpIniElement::GetValue(XpDateTime*) const
{
    return xperrIniNotApplicable;
}

long XpIniElement::GetValue(XpMemoryFile*) const
{
    return xperrIniNotApplicable;
}

long XpIniElement::SetValue(long long)
{
    return xperrIniNotApplicable;
}

long XpIniElement::SetValue(double)
{
    return xperrIniNotApplicable;
}

long XpIniElement::SetValue(const char*)
{
    return xperrIniNotApplicable;
}

long XpIniElement::SetValue(XpDateTime&)
{
    return xperrIniNotApplicable;
}

long XpIniElement::SetValue(XpMemoryFile&)
{
    return xperrIniNotApplicable;
}

// Leaves -----------------------------------------------------------------------------------------

XpIniBool::XpIniBool(unsigned long value) : m_value(value != 0)
{
}

long XpIniBool::GetValue(bool* value) const
{
    if (value == nullptr)
    {
        return xperrGeneric;
    }
    *value = m_value;
    return 0;
}

long XpIniBool::SetValue(long value)
{
    m_value = value != 0;
    return 0;
}

XpIniInt::XpIniInt(long long value) : m_value(value)
{
}

// The low 32 bits are stored even when the number does not fit, and the error tells the caller so:
// 4294967297 stores 1 and returns xperrIniIntOutOfRange.
long XpIniInt::GetValue(long* value) const
{
    if (value == nullptr)
    {
        return xperrGeneric;
    }
    *value = static_cast<int32_t>(static_cast<uint32_t>(m_value));
    if (m_value < INT32_MIN || m_value > INT32_MAX)
    {
        return xperrIniIntOutOfRange;
    }
    return 0;
}

// For a number above the signed range this succeeds with LLONG_MAX. A caller that needs the exact
// number must ask GetUnsignedValue first.
long XpIniInt::GetValue(long long* value) const
{
    if (value == nullptr)
    {
        return xperrGeneric;
    }
    *value = m_value;
    return 0;
}

long XpIniInt::SetValue(long long value)
{
    m_value = value;
    // Without this, GetUnsignedValue would go on reporting the earlier large number after a plain
    // set.
    m_aboveSigned = 0;
    return 0;
}

// Keeps a number above LLONG_MAX twice: clamped for signed readers and exact in m_aboveSigned.
// 9223372036854775808 gives m_value 9223372036854775807 and m_aboveSigned 9223372036854775808,
// while 5 gives m_value 5 and m_aboveSigned 0.
void XpIniInt::SetUnsignedValue(unsigned long long value)
{
    const bool fits = value <= static_cast<unsigned long long>(LLONG_MAX);
    m_value = fits ? static_cast<long long>(value) : LLONG_MAX;
    m_aboveSigned = fits ? 0 : value;
}

// Zero can mean "no such number" because m_aboveSigned otherwise holds only values beyond
// LLONG_MAX. False sends the caller to GetValue; a null pointer just asks the question.
bool XpIniInt::GetUnsignedValue(unsigned long long* value) const
{
    if (m_aboveSigned == 0)
    {
        return false;
    }
    if (value != nullptr)
    {
        *value = m_aboveSigned;
    }
    return true;
}

XpIniReal::XpIniReal() : m_value(0.0)
{
}

long XpIniReal::GetValue(double* value) const
{
    if (value == nullptr)
    {
        return xperrGeneric;
    }
    *value = m_value;
    return 0;
}

long XpIniReal::SetValue(double value)
{
    m_value = value;
    return 0;
}

XpIniString::XpIniString(const char* value)
{
    // Init has to come first, since Assign reads the tag byte to decide whether there is an old
    // block to free.
    m_value.Init();
    if (value != nullptr && !m_value.Assign(value, std::strlen(value)))
    {
        // A constructor cannot return an error, so it throws; allocIniNode turns the exception
        // into xperrNoMemory.
        throw std::bad_alloc();
    }
}

XpIniString::~XpIniString()
{
    m_value.Free();
}

long XpIniString::GetValue(XpStringT<char>* value) const
{
    if (value == nullptr)
    {
        return xperrGeneric;
    }
    try
    {
        *value = XpStringT<char>(m_value.CStr());
    }
    catch (const std::bad_alloc&)
    {
        return xperrNoMemory;
    }
    return 0;
}

long XpIniString::SetValue(const char* value)
{
    // Null is stored as the empty text and is no error.
    const char* text = value ? value : "";
    return m_value.Assign(text, std::strlen(text)) ? 0 : static_cast<long>(xperrNoMemory);
}

XpIniMemChunk::XpIniMemChunk() = default;

XpIniMemChunk::~XpIniMemChunk()
{
    std::free(m_bytes);
}

long XpIniMemChunk::GetValue(XpMemoryFile* value) const
{
    if (value == nullptr)
    {
        return xperrGeneric;
    }
    // A target without a buffer has nothing to empty; SetSize says so and that is fine.
    value->SetSize(0);
    // Emptied and rewound, the target takes the bytes from its start, so they replace earlier
    // content instead of following it.
    value->Seek(0, XpAbstractFile::seekBegin);
    if (m_size == 0)
    {
        return 0;
    }
    return value->Write(m_bytes, static_cast<long long>(m_size), nullptr);
}

// Copies the bytes, so the source may go away afterwards. The new block is filled before the old
// one is freed, and a failed allocation therefore leaves the earlier content in place. An empty
// source clears the node.
long XpIniMemChunk::SetValue(const XpMemoryFile& value)
{
    auto& source = const_cast<XpMemoryFile&>(value);
    const long long size = source.GetSize();
    if (size <= 0)
    {
        std::free(m_bytes);
        m_bytes = nullptr;
        m_size = 0;
        return 0;
    }
    auto* bytes = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(size)));
    if (bytes == nullptr)
    {
        // The error depends on what the node held: xperrNoMemory if it already had bytes,
        // xperrFileNoSpace if it had none.
        return m_bytes != nullptr ? static_cast<long>(xperrNoMemory) : static_cast<long>(xperrFileNoSpace);
    }
    std::memcpy(bytes, source.GetBuffer(), static_cast<std::size_t>(size));
    std::free(m_bytes);
    m_bytes = bytes;
    m_size = static_cast<std::size_t>(size);
    return 0;
}

XpIniDate::XpIniDate() = default;

long XpIniDate::GetValue(XpDateTime* value) const
{
    if (value == nullptr)
    {
        return xperrGeneric;
    }
    *value = m_value;
    return 0;
}

long XpIniDate::SetValue(const XpDateTime& value)
{
    m_value = value;
    return 0;
}

// Paths ------------------------------------------------------------------------------------------

namespace
{

// The position atoi reads from the start of a path, saturated: an overlong number is out of
// range instead of undefined.
int PathIndex(const char* path)
{
    // The white space that atoi skips in the C locale: the blank and the characters from tab to
    // carriage return.
    while (*path == ' ' || (*path >= '\t' && *path <= '\r'))
    {
        ++path;
    }
    bool negative = false;
    if (*path == '+' || *path == '-')
    {
        negative = *path == '-';
        ++path;
    }
    long long value = 0;
    for (; *path >= '0' && *path <= '9'; ++path)
    {
        // Once past INT_MAX the value stops growing but the digits are still consumed, so it
        // cannot overflow. "99999999999" stops at 9999999999 after ten digits and returns INT_MAX.
        // A path with no digits returns 0 and so names the first element.
        if (value <= INT_MAX)
        {
            value = value * 10 + (*path - '0');
        }
    }
    if (negative)
    {
        value = -value;
    }
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

// For "a/b/c" and slash 1 this gives "b/c". For "a/" it gives an empty path, which a dictionary
// looks up as an empty key and an array reads as position 0.
XpStringT<char> PathRest(const XpStringT<char>& path, long slash)
{
    return XpStringT<char>(path.GetBuffer() + slash + 1);
}

} // namespace

// XpIniArray -------------------------------------------------------------------------------------

XpIniArray::XpIniArray() = default;

XpIniArray::~XpIniArray()
{
    for (XpIniElement* element : m_elements)
    {
        delete element;
    }
}

long XpIniArray::GetSize() const
{
    return static_cast<long>(m_elements.size());
}

XpIniElement* XpIniArray::operator[](int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_elements.size())
    {
        return nullptr;
    }
    return m_elements[static_cast<std::size_t>(index)];
}

// Only the leading number counts at this level: "2/name" takes element 2 and asks it for "name". A
// missing element gives null, as does a lack of memory while the rest of the path is copied.
XpIniElement* XpIniArray::operator[](XpStringT<char> path)
{
    try
    {
        const int index = PathIndex(path.GetBuffer());
        const long slash = path.Find('/', 0);
        if (slash < 0)
        {
            return (*this)[index];
        }
        XpIniElement* child = (*this)[index];
        return child ? (*child)[PathRest(path, slash)] : nullptr;
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

long XpIniArray::RemoveElement(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_elements.size())
    {
        return xperrIniNoElement;
    }
    const auto position = m_elements.begin() + index;
    // The element leaves the array before it is deleted, so the array holds no dangling pointer
    // while the destructor runs. Later elements move down by one position.
    XpIniElement* element = *position;
    m_elements.erase(position);
    delete element;
    return 0;
}

long XpIniArray::RemoveElement(XpStringT<char> path)
{
    try
    {
        const int index = PathIndex(path.GetBuffer());
        const long slash = path.Find('/', 0);
        if (slash < 0)
        {
            return RemoveElement(index);
        }
        XpIniElement* child = (*this)[index];
        return child ? child->RemoveElement(PathRest(path, slash)) : xperrIniNoElement;
    }
    catch (const std::bad_alloc&)
    {
        return xperrNoMemory;
    }
}

// Inserts before index and moves later elements up. With three elements, 0 to 3 are accepted, -1
// is turned into 3 and appends, and 4 is refused with xperrIniNoElement.
long XpIniArray::AddElement(int index, XpIniNodeType type, unsigned long long init)
{
    const long size = GetSize();
    if (index == -1)
    {
        index = static_cast<int>(size);
    }
    if (index < 0 || index > size)
    {
        return xperrIniNoElement;
    }
    XpIniElement* element = nullptr;
    if (long result = XpIniDict::allocIniNode(type, &element, init))
    {
        return result;
    }
    try
    {
        m_elements.insert(m_elements.begin() + index, element);
    }
    catch (const std::bad_alloc&)
    {
        // The array did not take the node, so it still belongs to this method.
        delete element;
        return xperrNoMemory;
    }
    return 0;
}

long XpIniArray::AddElement(XpStringT<char> path, XpIniNodeType type, unsigned long long init)
{
    try
    {
        const int index = PathIndex(path.GetBuffer());
        const long slash = path.Find('/', 0);
        if (slash < 0)
        {
            return AddElement(index, type, init);
        }
        XpIniElement* child = (*this)[index];
        return child ? child->AddElement(PathRest(path, slash), type, init) : xperrIniNoElement;
    }
    catch (const std::bad_alloc&)
    {
        return xperrNoMemory;
    }
}

// XpIniDict --------------------------------------------------------------------------------------

XpIniDict::XpIniDict() : m_allocated(false)
{
}

XpIniDict::~XpIniDict()
{
    clear();
}

// Leaves an empty dictionary ready for reuse: with a null block and no capacity, the next realloc
// acts as a first allocation. The keys need their own Free, because releasing the block runs no
// destructors.
void XpIniDict::clear()
{
    for (std::size_t k = 0; k < m_size; ++k)
    {
        delete m_entries[k].m_node;
        m_entries[k].m_key.Free();
    }
    std::free(m_entries);
    m_entries = nullptr;
    m_size = 0;
    m_capacity = 0;
    m_unsorted = false;
}

long XpIniDict::GetSize() const
{
    return static_cast<long>(m_size);
}

// Returns the first position whose key is not below the given one, or m_size if there is none,
// comparing bytes with strcmp. Among "a", "c", "e" the key "d" moves low to 2, then high to 2, and
// returns 2, the place to insert it. The entries must be in order.
std::size_t XpIniDict::lowerBound(const char* key) const
{
    std::size_t low = 0;
    std::size_t high = m_size;
    while (low < high)
    {
        const std::size_t middle = low + (high - low) / 2;
        if (std::strcmp(m_entries[middle].m_key.CStr(), key) < 0)
        {
            low = middle + 1;
        }
        else
        {
            high = middle;
        }
    }
    return low;
}

// The position is tested first, because lowerBound returns m_size for a key beyond the last one.
bool XpIniDict::isAt(std::size_t position, const char* key) const
{
    return position < m_size && std::strcmp(m_entries[position].m_key.CStr(), key) == 0;
}

// Capacity grows 4, 6, 9, 13 and so on. If it fails, the old block and its entries remain valid.
// Pointers to entries do not survive a call, but the nodes they point to stay where they are.
bool XpIniDict::reserveOneMore()
{
    if (m_size < m_capacity)
    {
        return true;
    }
    // Half as much again: a large array grows in place or by remapping, and its slack stays small.
    const std::size_t capacity = m_capacity < 4 ? 4 : m_capacity + m_capacity / 2;
    if (capacity > SIZE_MAX / sizeof(Entry))
    {
        return false;
    }
    void* grown = std::realloc(static_cast<void*>(m_entries), capacity * sizeof(Entry));
    if (grown == nullptr)
    {
        return false;
    }
    m_entries = static_cast<Entry*>(grown);
    m_capacity = capacity;
    return true;
}

// Everything that can fail happens before entries are shifted, so false means the dictionary is
// unchanged. The node then still belongs to the caller, unlike in appendLoaded.
bool XpIniDict::insertAt(std::size_t position, const char* key, XpIniElement* node)
{
    if (!reserveOneMore())
    {
        return false;
    }
    Entry entry;
    entry.m_key.Init();
    if (!entry.m_key.Assign(key, std::strlen(key)))
    {
        return false;
    }
    entry.m_node = node;
    std::memmove(static_cast<void*>(m_entries + position + 1), static_cast<const void*>(m_entries + position),
                 (m_size - position) * sizeof(Entry));
    m_entries[position] = entry;
    ++m_size;
    return true;
}

// Adds at the end without a search, which keeps loading a large dictionary fast. The node is taken
// over in either case: on failure it is deleted here, and the caller must not delete it again.
long XpIniDict::appendLoaded(const char* key, XpIniElement* node)
{
    if (!reserveOneMore())
    {
        delete node;
        return xperrNoMemory;
    }
    Entry& entry = m_entries[m_size];
    entry.m_key.Init();
    if (!entry.m_key.Assign(key, std::strlen(key)))
    {
        delete node;
        return xperrNoMemory;
    }
    entry.m_node = node;
    // An equal key also sets the flag, so that settle finds the duplicate. Keys that arrive in
    // rising order leave it clear and need no sort.
    if (m_size > 0 && std::strcmp(m_entries[m_size - 1].m_key.CStr(), key) >= 0)
    {
        m_unsorted = true;
    }
    ++m_size;
    return 0;
}

// Sorts what appendLoaded added and keeps one entry for each key. It returns false if duplicates
// were dropped: "b", "a", "b" becomes "a", "b", with kept 2 against m_size 3.
bool XpIniDict::settle()
{
    if (!m_unsorted)
    {
        return true;
    }
    // Cleared at once, so only the call that drops duplicates returns false; a later one returns
    // true.
    m_unsorted = false;
    std::sort(m_entries, m_entries + m_size, [](const Entry& a, const Entry& b)
              { return std::strcmp(a.m_key.CStr(), b.m_key.CStr()) < 0; });
    std::size_t kept = 0;
    for (std::size_t k = 0; k < m_size; ++k)
    {
        if (kept > 0 && std::strcmp(m_entries[kept - 1].m_key.CStr(), m_entries[k].m_key.CStr()) == 0)
        {
            delete m_entries[k].m_node;
            m_entries[k].m_key.Free();
            continue;
        }
        m_entries[kept++] = m_entries[k];
    }
    const bool unique = kept == m_size;
    m_size = kept;
    return unique;
}

// A key is looked up only when the path has no slash, so an entry whose own key contained one
// could not be reached. The recursive call for the first part therefore ends in the plain lookup.
XpIniElement* XpIniDict::operator[](XpStringT<char> path)
{
    try
    {
        const long slash = path.Find('/', 0);
        if (slash < 0)
        {
            const char* key = path.GetBuffer();
            const std::size_t position = lowerBound(key);
            return isAt(position, key) ? m_entries[position].m_node : nullptr;
        }
        XpIniElement* child = (*this)[path.Left(slash)];
        return child ? (*child)[PathRest(path, slash)] : nullptr;
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

long XpIniDict::RemoveElement(XpStringT<char> path)
{
    try
    {
        const long slash = path.Find('/', 0);
        if (slash < 0)
        {
            const char* key = path.GetBuffer();
            const std::size_t position = lowerBound(key);
            if (!isAt(position, key))
            {
                return xperrIniNoElement;
            }
            // The entry is copied out and the gap closed before the node is deleted, so the
            // dictionary is whole again when the node's destructor runs.
            Entry entry = m_entries[position];
            std::memmove(static_cast<void*>(m_entries + position),
                         static_cast<const void*>(m_entries + position + 1),
                         (m_size - position - 1) * sizeof(Entry));
            --m_size;
            entry.m_key.Free();
            delete entry.m_node;
            return 0;
        }
        XpIniElement* child = (*this)[path.Left(slash)];
        return child ? child->RemoveElement(PathRest(path, slash)) : xperrIniNoElement;
    }
    catch (const std::bad_alloc&)
    {
        return xperrNoMemory;
    }
}

// An existing key is refused, not replaced, and missing levels are not created: "a/b" returns
// xperrIniNoElement unless "a" is already there.
long XpIniDict::AddElement(XpStringT<char> path, XpIniNodeType type, unsigned long long init)
{
    try
    {
        const long slash = path.Find('/', 0);
        if (slash >= 0)
        {
            XpIniElement* child = (*this)[path.Left(slash)];
            return child ? child->AddElement(PathRest(path, slash), type, init) : xperrIniNoElement;
        }
        const char* key = path.GetBuffer();
        const std::size_t position = lowerBound(key);
        if (isAt(position, key))
        {
            return xperrIniKeyExists;
        }
        XpIniElement* element = nullptr;
        if (long result = allocIniNode(type, &element, init))
        {
            return result;
        }
        if (!insertAt(position, key, element))
        {
            delete element;
            return xperrNoMemory;
        }
        return 0;
    }
    catch (const std::bad_alloc&)
    {
        return xperrNoMemory;
    }
}

// The type decides how init is read: its low 32 bits as true or false, its bits as a signed
// integer, or the address of a text, which the node copies. Other types ignore it. On any error
// *node is null.
long XpIniDict::allocIniNode(XpIniNodeType type, XpIniElement** node, unsigned long long init)
{
    if (node == nullptr)
    {
        return xperrGeneric;
    }
    *node = nullptr;
    XpIniElement* made = nullptr;
    try
    {
        switch (type)
        {
        case XpIniNodeBool:
            made = new (std::nothrow) XpIniBool(static_cast<uint32_t>(init));
            break;
        case XpIniNodeInt:
            made = new (std::nothrow) XpIniInt(static_cast<long long>(init));
            break;
        case XpIniNodeReal:
            made = new (std::nothrow) XpIniReal();
            break;
        case XpIniNodeString:
            made = new (std::nothrow)
                XpIniString(reinterpret_cast<const char*>(static_cast<std::uintptr_t>(init)));
            break;
        case XpIniNodeMemChunk:
            made = new (std::nothrow) XpIniMemChunk();
            break;
        case XpIniNodeDate:
            made = new (std::nothrow) XpIniDate();
            break;
        case XpIniNodeArray:
            made = new (std::nothrow) XpIniArray();
            break;
        case XpIniNodeDict:
            made = new (std::nothrow) XpIniDict();
            break;
        default:
            return xperrIniUnknownNodeType;
        }
    }
    catch (const std::bad_alloc&)
    {
        // The nothrow form covers only the node's own allocation; the constructor of XpIniString
        // can still throw when its text does not fit in memory.
        made = nullptr;
    }
    if (made == nullptr)
    {
        return xperrNoMemory;
    }
    *node = made;
    return 0;
}

XpIniDict* XpIniDictAlloc()
{
    XpIniDict* dict = new (std::nothrow) XpIniDict();
    if (dict != nullptr)
    {
        dict->m_allocated = true;
    }
    return dict;
}

// Deletes only what XpIniDictAlloc made. A dictionary that is a local variable or belongs to a
// tree has m_allocated false and is left alone.
void XpIniDictFree(XpIniDict* dict)
{
    if (dict != nullptr && dict->m_allocated)
    {
        delete dict;
    }
}
