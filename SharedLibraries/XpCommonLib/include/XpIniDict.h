#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "XpDateTime.h"
#include "XpIniErrors.h"
#include "XpMemoryFile.h"
#include "XpString.h"

namespace plat
{
class PlistValue;
}

// The typed settings tree: dictionaries keyed by text and arrays indexed by position, with
// leaves holding a boolean, a 64-bit integer, a real, a text, a block of bytes or a date-time.
// Nodes are addressed by key paths whose levels are separated by "/". A container owns its
// children. No locking: one thread at a time uses a tree.

enum XpIniNodeType : int32_t
{
    XpIniNodeBool = 0,
    XpIniNodeInt = 1,
    XpIniNodeReal = 2,
    XpIniNodeString = 3,
    XpIniNodeMemChunk = 4,
    XpIniNodeDate = 5,
    XpIniNodeArray = 6,
    XpIniNodeDict = 7,
};

// A NUL-terminated text in 16 bytes: up to 15 bytes in place, a longer one in a block of its own.
// A settings file may hold a great many short keys and texts; each then costs no allocation.
// Copied bit for bit when its owner moves it; the owner frees it.
class XpIniText
{
public:
    // The empty text.
    void Init()
    {
        m_bytes[0] = '\0';
        m_bytes[kTag] = '\0';
    }
    // Replaces the text with the `length` bytes at `text`; false when memory runs out, the old
    // text then stays.
    bool Assign(const char* text, std::size_t length);
    const char* CStr() const;
    // Frees a longer text's block; the text is then to be given again.
    void Free();

private:
    static constexpr std::size_t kTag = 15;
    // Byte kTag: NUL while the text is in place, kLong when the first bytes hold its block's address.
    static constexpr char kLong = '\x01';

    alignas(8) char m_bytes[16];
};

// The abstract node. Every operation a node kind does not support answers xperrIniNotApplicable
// (null for the element look-ups), leaving out-values untouched. There are no conversions
// between kinds.
class XpIniElement
{
public:
    XpIniElement() = default;
    XpIniElement(const XpIniElement&) = delete;
    XpIniElement& operator=(const XpIniElement&) = delete;
    virtual ~XpIniElement();

    // Number of children.
    virtual long GetSize() const;
    // The child at a position; null when out of range.
    virtual XpIniElement* operator[](int index) const;
    // The same on a non-const node, so that a literal 0 is a position rather than a null path.
    XpIniElement* operator[](int index) { return static_cast<const XpIniElement&>(*this)[index]; }
    // The node at a key path below this one; null when there is none.
    virtual XpIniElement* operator[](XpStringT<char> path);
    virtual long RemoveElement(int index);
    virtual long RemoveElement(XpStringT<char> path);
    virtual long LoadFromFile(const char* path);
    virtual long SaveToFile(const char* path);
    // `init` gives the first value: Bool, true when its low 32 bits are non-zero; Int, the whole
    // value; String, the address of a NUL-terminated text to copy (0 for the empty text). Other
    // kinds ignore it and start at 0.0, the invalid date-time or empty.
    virtual long AddElement(int index, XpIniNodeType type, unsigned long long init);
    virtual long AddElement(XpStringT<char> path, XpIniNodeType type, unsigned long long init);
    virtual XpIniNodeType GetIniNodeType() const = 0;

    virtual long GetValue(bool* value) const;
    // The low 32 bits of an Int, sign-extended; xperrIniIntOutOfRange when the value does not fit.
    virtual long GetValue(long* value) const;
    virtual long GetValue(long long* value) const;
    virtual long GetValue(double* value) const;
    virtual long GetValue(XpStringT<char>* value) const;
    virtual long GetValue(XpDateTime* value) const;
    virtual long GetValue(XpMemoryFile* value) const;
    virtual long SetValue(long long value);
    virtual long SetValue(double value);
    virtual long SetValue(const char* value);
    // Bool, Date and MemChunk nodes are set only through their own class: through this base these
    // two answer xperrIniNotApplicable on every node.
    virtual long SetValue(XpDateTime& value);
    virtual long SetValue(XpMemoryFile& value);
};

// The setters that Bool, MemChunk and Date add hide the base's on purpose: held as their own
// class these nodes take their own setter for any argument, held as XpIniElement they refuse.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverloaded-virtual"

class XpIniBool : public XpIniElement
{
public:
    explicit XpIniBool(unsigned long value = 0);

    XpIniNodeType GetIniNodeType() const override { return XpIniNodeBool; }
    long GetValue(bool* value) const override;
    // Stores whether `value` is non-zero.
    virtual long SetValue(long value);

protected:
    bool m_value;
};

class XpIniMemChunk : public XpIniElement
{
public:
    XpIniMemChunk();
    XpIniMemChunk(const XpIniMemChunk&) = delete;
    XpIniMemChunk& operator=(const XpIniMemChunk&) = delete;

    XpIniNodeType GetIniNodeType() const override { return XpIniNodeMemChunk; }
    // Empties the target, then writes the bytes into it from its start; the result is the write's
    // (0 for an empty node).
    long GetValue(XpMemoryFile* value) const override;
    // Replaces the bytes with the source's whole buffer; the old bytes stay when memory runs out.
    virtual long SetValue(const XpMemoryFile& value);
    ~XpIniMemChunk() override;

protected:
    // Exactly the bytes, in a block of their own: a memory file would take several times the size
    // of the node, and a settings file may hold thousands of small blocks.
    unsigned char* m_bytes = nullptr;
    std::size_t m_size = 0;
};

class XpIniDate : public XpIniElement
{
public:
    XpIniDate();

    XpIniNodeType GetIniNodeType() const override { return XpIniNodeDate; }
    long GetValue(XpDateTime* value) const override;
    virtual long SetValue(const XpDateTime& value);

protected:
    XpDateTime m_value;
};

#pragma GCC diagnostic pop

class XpIniInt : public XpIniElement
{
public:
    explicit XpIniInt(long long value = 0);

    XpIniNodeType GetIniNodeType() const override { return XpIniNodeInt; }
    long GetValue(long* value) const override;
    long GetValue(long long* value) const override;
    long SetValue(long long value) override;

    // Property lists hold integers up to 2^64 - 1. Such a value above 2^63 - 1 reads as 2^63 - 1
    // through GetValue and is kept exactly for the next save; SetValue replaces it.
    void SetUnsignedValue(unsigned long long value);
    // False when the node holds no value above 2^63 - 1.
    bool GetUnsignedValue(unsigned long long* value) const;

protected:
    long long m_value;

private:
    unsigned long long m_aboveSigned = 0; // 0: none, as no such value is 0
};

class XpIniReal : public XpIniElement
{
public:
    XpIniReal();

    XpIniNodeType GetIniNodeType() const override { return XpIniNodeReal; }
    long GetValue(double* value) const override;
    long SetValue(double value) override;

protected:
    double m_value;
};

class XpIniString : public XpIniElement
{
public:
    // A null text gives the empty text.
    explicit XpIniString(const char* value = nullptr);

    XpIniNodeType GetIniNodeType() const override { return XpIniNodeString; }
    long GetValue(XpStringT<char>* value) const override;
    long SetValue(const char* value) override;

    ~XpIniString() override;

protected:
    XpIniText m_value;
};

// Children by position, without holes. A path's first level is the position that atoi gives for
// the whole path ("3/x" is position 3, "x/Name" position 0).
class XpIniArray : public XpIniElement
{
public:
    XpIniArray();
    // Deletes the children from the front.
    ~XpIniArray() override;

    using XpIniElement::operator[];

    XpIniNodeType GetIniNodeType() const override { return XpIniNodeArray; }
    long GetSize() const override;
    XpIniElement* operator[](int index) const override;
    XpIniElement* operator[](XpStringT<char> path) override;
    // xperrIniNoElement when `index` is outside 0 to size - 1.
    long RemoveElement(int index) override;
    long RemoveElement(XpStringT<char> path) override;
    // Inserts before `index`; -1 or the size appends; another index outside 0 to size gives
    // xperrIniNoElement.
    long AddElement(int index, XpIniNodeType type, unsigned long long init) override;
    long AddElement(XpStringT<char> path, XpIniNodeType type, unsigned long long init) override;

protected:
    friend class XpIniDict;
    // Converts the children, in position order, into `array`.
    long saveToNSArray(plat::PlistValue& array, int depth) const;

    std::vector<XpIniElement*> m_elements;
};

// Children keyed by text, in strcmp order. A key never holds "/": a key given with "/" is a path.
// Missing levels of a path are never created.
class XpIniDict : public XpIniElement
{
public:
    XpIniDict();
    // Deletes the children from the first key on.
    ~XpIniDict() override;

    // The position forms stay the base's.
    using XpIniElement::AddElement;
    using XpIniElement::operator[];
    using XpIniElement::RemoveElement;

    XpIniNodeType GetIniNodeType() const override { return XpIniNodeDict; }
    long GetSize() const override;
    XpIniElement* operator[](XpStringT<char> path) override;
    // xperrIniNoElement for a missing key or path level.
    long RemoveElement(XpStringT<char> path) override;
    // xperrIniKeyExists when the key is there already (the old node stays).
    long AddElement(XpStringT<char> path, XpIniNodeType type, unsigned long long init) override;

    // Clears this dictionary, then reads the property-list file at `path` into it. A missing file
    // answers xperrFileNotFound, a file that is not a property list xperrIniNotPropertyList, one
    // too large to be a settings file xperrIniFileTooLarge. A failed load keeps what it had read so far.
    long LoadFromFile(const char* path) override;
    // Writes the tree as an XML property list, replacing the file in one step: a failed save
    // leaves the old file as it was. An unwritable path gives the file layer's open error; a write
    // that failed though the path is writable, xperrIniSaveFailed.
    long SaveToFile(const char* path) override;

    // When the general pasteboard holds data of the pasteboard type named `type`, clears this
    // dictionary and reads the data as a property list; otherwise xperrIniNoPasteboardData and
    // the content stays.
    virtual long LoadFromClipboard(const char* type);
    // Serialises the tree as for SaveToMemFile and puts the bytes on the general pasteboard as
    // its only type, `type`.
    virtual long SaveToClipboard(const char* type);
    // Clears this dictionary, then reads a property list from the bytes; bytes that are not a
    // property list answer xperrFileNotFound.
    virtual long LoadFromMemFile(const std::vector<std::uint8_t>& data);
    // Replaces `*data` with the tree as XML property-list bytes.
    virtual long SaveToMemFile(std::vector<std::uint8_t>* data);

    // Deletes every child, key by key from the first.
    void clear();

    // Makes a node of `type` with the first value that `init` gives (see AddElement). On failure
    // (xperrIniUnknownNodeType, xperrNoMemory) `*node` is null.
    static long allocIniNode(XpIniNodeType type, XpIniElement** node, unsigned long long init);

protected:
    friend XpIniDict* XpIniDictAlloc();
    friend void XpIniDictFree(XpIniDict* dict);
    friend class XpIniArray;

    // Loads the entries of a property-list dictionary into this one; the first failure ends it.
    // Each value is released once it is loaded, so that the list and the tree are not held whole
    // at once.
    long loadFromNode(plat::PlistValue& dict, int depth);
    // Appends the elements of a property-list array; the first failure ends it. Releases each
    // element once it is loaded.
    static long loadFromArrayNode(XpIniArray& array, plat::PlistValue& source, int depth);
    // Adds one value to `container`: under the key path `key`, or appended when `key` is null.
    // `*made`, when asked for, is the node added (null when none was).
    static long loadElement(XpIniElement& container, const char* key, plat::PlistValue& value, int depth,
                            XpIniElement** made = nullptr);
    // The same for a key that is a path, or a container that is no dictionary: through AddElement.
    static long loadAtPath(XpIniElement& container, const char* key, plat::PlistValue& value, int depth,
                           XpIniElement** made);
    // Reads the file at `path`, or `data` when `path` is null.
    long loadFromFileImpl(const char* path, const std::vector<std::uint8_t>* data);
    // Writes to `path`, or into `*data` when `path` is null.
    long saveToFileImpl(const char* path, std::vector<std::uint8_t>* data);
    long saveToNSDict(plat::PlistValue& dict, int depth) const;
    static long createNSObjFromXpIniElem(const XpIniElement& element, plat::PlistValue& object, int depth);
    static long loadDateFromNSDate(XpIniElement* node, const plat::PlistValue& date);
    static long loadMemChunkFromNSData(XpIniElement* node, const plat::PlistValue& data);

    // One child: 24 bytes in one array of them, where a map would take a block of 80 for each.
    struct Entry
    {
        XpIniText m_key;
        XpIniElement* m_node;
    };

    // The position of `key`, or where it would go.
    std::size_t lowerBound(const char* key) const;
    bool isAt(std::size_t position, const char* key) const;
    // Inserts a new entry at `position`; false when memory runs out (nothing changed then).
    bool insertAt(std::size_t position, const char* key, XpIniElement* node);
    bool reserveOneMore();
    // A loaded child, appended whatever its key's place: a list is read in its document's order and
    // sorting once beats inserting in place. On failure the node is deleted.
    long appendLoaded(const char* key, XpIniElement* node);
    // Puts children that appendLoaded left out of order in place. A key given twice keeps one of its
    // children and gives false: the loader then reads the whole list, which decides.
    bool settle();

    // In strcmp order of the keys, unless a load is under way (m_unsorted). Grown with realloc,
    // which moves a large array without copying it.
    Entry* m_entries = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    // Set only on the roots that XpIniDictAlloc made.
    bool m_allocated;
    bool m_unsorted = false;
};

// A new empty root dictionary; null when memory runs out.
XpIniDict* XpIniDictAlloc();
// Deletes a dictionary that XpIniDictAlloc made, with its whole tree; does nothing for any other
// dictionary or null.
void XpIniDictFree(XpIniDict* dict);
