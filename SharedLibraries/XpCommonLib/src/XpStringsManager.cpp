/*
 * Looks up texts in a table loaded from a file and follows references from one text to another. A
 * lookup goes by group and key or by a single path, and the two forms call each other when a text
 * turns out to be a reference. A depth counter passed along the calls ends circular references.
 * The list asks its managers in the order they were entered and returns the first text that is not
 * empty.
 */
#include "XpStringsManager.h"

#include <cstring>
#include <new>

#include "XpErrors.h"

namespace
{

constexpr const char kAbsoluteReference[] = "::/";
constexpr const char kGroupReference[] = "::";

bool startsWith(const XpStringT<char>& text, const char* prefix)
{
    return std::strncmp(text.GetBuffer(), prefix, std::strlen(prefix)) == 0;
}

} // namespace

XpStringsManager::XpStringsManager() : m_table(XpIniDictAlloc())
{
}

XpStringsManager::~XpStringsManager()
{
    XpIniDictFree(m_table);
}

long XpStringsManager::Initialize(const char* path)
{
    if (!m_table)
        return xperrNoMemory;
    return m_table->LoadFromFile(path);
}

XpIniElement* XpStringsManager::node(const char* path) const
{
    if (!m_table || !path)
        return nullptr;
    return (*m_table)[XpStringT<char>(path)];
}

bool XpStringsManager::IsExistsTag(const char* path) const
{
    return node(path) != nullptr;
}

bool XpStringsManager::textOf(const XpIniElement* node, XpStringT<char>& text)
{
    return node && node->GetIniNodeType() == XpIniNodeString && node->GetValue(&text) == xperrNone;
}

XpStringT<char> XpStringsManager::FindString(const char* group, const char* key) const
{
    return findInGroup(group, key, 0);
}

XpStringT<char> XpStringsManager::FindString(const char* path) const
{
    return findAtPath(path, 0);
}

XpStringT<char> XpStringsManager::findInGroup(const char* group, const char* key, int depth) const
{
    XpIniElement* groupNode = node(group);
    if (!groupNode || groupNode->GetIniNodeType() != XpIniNodeDict || !key)
        return XpStringT<char>();

    XpStringT<char> text;
    // A key that is missing or not a string falls back to the group's "Other" entry. An empty
    // string counts as found, so it does not fall back.
    if (!textOf((*groupNode)[XpStringT<char>(key)], text) &&
        !textOf((*groupNode)[XpStringT<char>("Other")], text))
        return XpStringT<char>();

    // Tested before "::", because a text starting with "::/" also matches the shorter prefix.
    // "::/A/B" continues at path "A/B".
    if (startsWith(text, kAbsoluteReference))
    {
        return depth < kMaxReferenceDepth ? findAtPath(text.At(3), depth + 1) : XpStringT<char>();
    }
    if (startsWith(text, kGroupReference))
    {
        // "::C" looks up key C in the same group. At the depth limit the result is empty, not the
        // raw reference.
        return depth < kMaxReferenceDepth ? findInGroup(group, text.At(2), depth + 1) : XpStringT<char>();
    }
    return text;
}

XpStringT<char> XpStringsManager::findAtPath(const char* path, int depth) const
{
    XpIniElement* found = node(path);
    XpStringT<char> text;
    // A path that names a dictionary stands for that dictionary's "Name" entry.
    if (found && found->GetIniNodeType() == XpIniNodeDict)
        found = (*found)[XpStringT<char>("Name")];
    if (!textOf(found, text))
        return XpStringT<char>();

    if (startsWith(text, kAbsoluteReference))
    {
        return depth < kMaxReferenceDepth ? findAtPath(text.At(3), depth + 1) : XpStringT<char>();
    }
    if (startsWith(text, kGroupReference))
    {
        // The group is the path up to its last slash: a text "::C" found at "A/B" leads to key C
        // in group "A". A path without a slash has no group, so the text is returned as it stands.
        // A null path has already returned above, since node() gives null for it.
        const char* lastSlash = std::strrchr(path, '/');
        if (!lastSlash)
            return text;
        const XpStringT<char> group = XpStringT<char>(path).Left(static_cast<long>(lastSlash - path));
        return depth < kMaxReferenceDepth ? findInGroup(group, text.At(2), depth + 1) : XpStringT<char>();
    }
    return text;
}

long XpStringsManagerList::Entry(XpStringsManager* manager)
{
    try
    {
        // A null manager is accepted here and skipped by the lookups.
        m_managers.push_back(manager);
    }
    catch (const std::bad_alloc&)
    {
        return xperrNoMemory;
    }
    return xperrNone;
}

XpStringT<char> XpStringsManagerList::FindString(const char* group, const char* key) const
{
    for (const XpStringsManager* manager : m_managers)
    {
        if (!manager)
            continue;
        XpStringT<char> text = manager->FindString(group, key);
        if (!text.IsEmpty())
            return text;
    }
    return XpStringT<char>();
}

XpStringT<char> XpStringsManagerList::FindString(const char* path) const
{
    for (const XpStringsManager* manager : m_managers)
    {
        if (!manager)
            continue;
        XpStringT<char> text = manager->FindString(path);
        if (!text.IsEmpty())
            return text;
    }
    return XpStringT<char>();
}

bool XpStringsManagerList::IsExistsTag(const char* path) const
{
    // Stricter than the manager's own test, which needs only a node: a tag whose text is empty
    // counts as missing here.
    return !FindString(path).IsEmpty();
}
