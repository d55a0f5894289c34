#pragma once

#include <vector>

#include "XpIniDict.h"
#include "XpString.h"

// One string table: a property-list file whose root holds group dictionaries that map keys (or
// key paths) to texts. A group's entry "Other" answers for its missing keys, and a dictionary's
// entry "Name" is its text when a path names it. A text "::/path" refers to the text at that
// path from the root, a text "::key" to another key of the same group; references are followed
// to their end, and a chain longer than kMaxReferenceDepth (a cycle) gives the empty text.
// Lookups only read the table: they may run on several threads while nobody loads it.
class XpStringsManager
{
public:
    static constexpr int kMaxReferenceDepth = 32;

    XpStringsManager();
    virtual ~XpStringsManager();
    XpStringsManager(const XpStringsManager&) = delete;
    XpStringsManager& operator=(const XpStringsManager&) = delete;

    // Replaces the table with the file's content; the load's code (0x8401 when the table could
    // not be made at construction).
    long Initialize(const char* path);

    // Whether any node, of any kind, is at the key path.
    bool IsExistsTag(const char* path) const;

    // The resolved text of a key in a group (both may be paths), falling back to the group's
    // "Other"; empty when there is none.
    XpStringT<char> FindString(const char* group, const char* key) const;
    // The resolved text at a key path, without a fallback; empty when there is none.
    XpStringT<char> FindString(const char* path) const;

protected:
    XpIniDict* m_table;

private:
    XpStringT<char> findInGroup(const char* group, const char* key, int depth) const;
    XpStringT<char> findAtPath(const char* path, int depth) const;
    XpIniElement* node(const char* path) const;
    static bool textOf(const XpIniElement* node, XpStringT<char>& text);
};

// Tables searched in order; the first non-empty text wins. The list does not own its tables.
class XpStringsManagerList
{
public:
    virtual ~XpStringsManagerList() = default;

    // Appends a table to the search order; 0 (0x8401 only when memory runs out).
    long Entry(XpStringsManager* manager);

    XpStringT<char> FindString(const char* group, const char* key) const;
    XpStringT<char> FindString(const char* path) const;
    // Whether some table has a non-empty text at the path (a group without "Name" has none).
    bool IsExistsTag(const char* path) const;

protected:
    std::vector<XpStringsManager*> m_managers;
};
