#pragma once

#include <cstdarg>
#include <cstring>
#include <cstddef>
#include <vector>

#include "XpSharedPtr.h"
#include "XpString.h"
#include "XpStringsManager.h"

// The category of an error code names the group of its message under "Errors/": bits 8 to 14 index
// the category table, and 64 (bit 14 alone) is the application's own codes. Null when the code has no
// category. Bits 6, 7 and 15 and above play no part.
const char* ErrorCodeCategory(long code);
// The message's key within its category: bits 0 to 5.
long ErrorCodeNumber(long code);

// Formats a text found by an application-wide lookup into a zero-filled 1024-byte buffer: the result is
// cut to at most 1023 bytes, on a byte boundary. Empty when the text is empty or formatting fails. The
// caller's argument list stays usable: each call formats from a copy.
XpStringT<char> FormatStringWithArgs(const XpStringT<char>& format, va_list arguments);

// The text at a path as the application-wide lookup (a framework's FindString over all its tables) gives
// it, formatted with the arguments.
template <class Lookup>
XpStringT<char> FindFormattedString(const Lookup& findString, const char* path, va_list arguments)
{
    return FormatStringWithArgs(findString(path), arguments);
}

// The message for an error code. Whether the numbered key or the category's "Other" answers is decided
// on this one table; the texts come through the application-wide lookup. A code without a category
// gives this table's generic "Other" text, unformatted.
template <class Table, class Lookup>
XpStringT<char> FindErrorMessage(const Table& table, const Lookup& findString, long code, va_list arguments)
{
    const char* category = ErrorCodeCategory(code);
    if (category == nullptr)
    {
        return table.FindString("Errors/Generic", "Other");
    }
    XpStringT<char> prefix("Errors/");
    prefix += category;
    prefix += "/";
    XpStringT<char> key(prefix);
    key.AppendFormat("%d", static_cast<int>(ErrorCodeNumber(code)));
    if (!table.IsExistsTag(key))
    {
        XpStringT<char> other(prefix);
        other += "Other";
        return FindFormattedString(findString, other, arguments);
    }
    XpStringT<char> text = FindFormattedString(findString, key, arguments);
    if (std::strncmp(text, "::/", 3) == 0)
    {
        return FindFormattedString(findString, text.GetBuffer() + 3, arguments);
    }
    if (std::strncmp(text, "::", 2) == 0)
    {
        XpStringT<char> referred(prefix);
        referred += text.GetBuffer() + 2;
        return FindFormattedString(findString, referred, arguments);
    }
    return text;
}

// An application's lookup over its string tables: asks them first to last (last to first when
// lastFirst) and gives the first non-empty answer, or the empty text.
template <class Table, class Ask>
XpStringT<char> AskStringTables(const std::vector<XpSharedPtr<Table>>& tables, Ask ask, bool lastFirst = false)
{
    for (std::size_t i = 0; i < tables.size(); ++i)
    {
        XpStringT<char> text = ask(*tables[lastFirst ? tables.size() - 1 - i : i]);
        if (!text.IsEmpty())
        {
            return text;
        }
    }
    return XpStringT<char>();
}

// The same for a lookup that formats: every table gets its own copy of the arguments.
template <class Table, class Ask>
XpStringT<char> AskStringTablesWithArgs(const std::vector<XpSharedPtr<Table>>& tables, va_list arguments, Ask ask,
                                        bool lastFirst = false)
{
    return AskStringTables(
        tables,
        [&ask, &arguments](const Table& table) {
            va_list copy;
            va_copy(copy, arguments);
            XpStringT<char> answer = ask(table, copy);
            va_end(copy);
            return answer;
        },
        lastFirst);
}

// The formatted and error-code lookups both frameworks' string tables add. Derived is the table (it
// answers IsExistsTag and FindString(group, key)); FindApplicationString is its framework's
// application-wide lookup, which gives the texts.
template <class Derived, XpStringT<char> (*FindApplicationString)(const char*)>
class XfBasicStringsManager
{
public:
    XpStringT<char> FindStringWithArgs(const char* path, va_list arguments) const
    {
        return FindFormattedString(FindApplicationString, path, arguments);
    }
    XpStringT<char> FindStringWithArgs(const char* path, ...) const
    {
        va_list arguments;
        va_start(arguments, path);
        XpStringT<char> text = FindStringWithArgs(path, arguments);
        va_end(arguments);
        return text;
    }
    XpStringT<char> FindStringWithErrorCode(long code, va_list arguments) const
    {
        return FindErrorMessage(static_cast<const Derived&>(*this), FindApplicationString, code, arguments);
    }

protected:
    ~XfBasicStringsManager() = default;
};

XpStringT<char> XfFindString(const char* path);

// One string table of the application framework. The lookup rules are the common library's table's.
class XfStringsManager : public XfBasicStringsManager<XfStringsManager, &XfFindString>
{
public:
    XfStringsManager();
    virtual ~XfStringsManager();
    XfStringsManager(const XfStringsManager&) = delete;
    XfStringsManager& operator=(const XfStringsManager&) = delete;

    long Initialize(const char* path);
    bool IsExistsTag(const char* path) const;
    XpStringT<char> FindString(const char* group, const char* key) const;
    XpStringT<char> FindString(const char* path) const;

private:
    XpStringsManager m_table;
};
