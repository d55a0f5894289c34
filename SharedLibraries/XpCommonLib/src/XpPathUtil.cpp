/*
 * Splits, joins, checks and compares path strings by their text, with '/' as the separator. Most
 * functions look at the string through View, a window onto its buffer, and make a new string only
 * for the part they return. GetFileDir and GetFileName are SplitPath with one output asked for,
 * and CheckPathRelationship relies on AppendTailPathDelimiter to compare whole folder names. No
 * state is kept between calls.
 */
#include "XpPathUtil.h"

#include "plat/TextCompare.h"

#include <cctype>
#include <string>
#include <string_view>
#include <strings.h>

namespace
{

// The view borrows the buffer of s, so s must outlive it and stay unchanged meanwhile.
std::string_view View(const XpStringT<char>& s)
{
    return std::string_view(s.GetBuffer(), static_cast<size_t>(s.Length()));
}

// count characters from start; Mid alone would answer the whole string for a start at the end.
XpStringT<char> Sub(const XpStringT<char>& s, long start, long count)
{
    if (count <= 0 || start >= s.Length())
        return XpStringT<char>();
    if (start == 0)
        return s.Left(count);
    return s.Mid(start, count);
}

// A view into the middle of a path has no terminator of its own, so the part is copied before it
// is passed on as a C string.
XpStringT<char> FromView(std::string_view v)
{
    const std::string copy(v);
    return XpStringT<char>(copy.c_str());
}

// The length test comes first because an empty string has no last character to read.
bool EndsWithSlash(const XpStringT<char>& s)
{
    const long n = s.Length();
    return n > 0 && s.GetBuffer()[n - 1] == '/';
}

// Swapping both characters in one pass makes this its own inverse: "a/b:c" becomes "a:b/c" and
// back.
XpStringT<char> ExchangeSlashAndColon(const XpStringT<char>& name)
{
    std::string out(View(name));
    for (char& c : out)
    {
        if (c == '/')
            c = ':';
        else if (c == ':')
            c = '/';
    }
    return XpStringT<char>(out.c_str());
}

} // namespace

// "/a/b.txt" gives "/a/", "b" and ".txt"; the folder keeps its slash and the extension its dot.
// Null outputs are skipped. An output must not be the path object while later parts are still to
// be cut, as p looks into its buffer.
void XpPathUtil::SplitPath(const XpStringT<char>& path, XpStringT<char>* folder, XpStringT<char>* name,
                           XpStringT<char>* extension)
{
    std::string_view p = View(path);
    // One trailing slash is dropped, so "/a/b/" splits like "/a/b"; the size test keeps the root
    // "/" whole.
    if (p.size() >= 2 && p.back() == '/')
        p.remove_suffix(1);

    const size_t slash = p.rfind('/');
    const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    size_t dot = p.rfind('.');
    // A dot before the last slash belongs to a folder: "/a.b/c" has no extension.
    if (dot != std::string_view::npos && dot < nameStart)
        dot = std::string_view::npos;

    if (folder)
        *folder = slash == std::string_view::npos ? XpStringT<char>() : FromView(p.substr(0, slash + 1));
    if (name)
        *name = FromView(
            p.substr(nameStart, dot == std::string_view::npos ? std::string_view::npos : dot - nameStart));
    if (extension)
        *extension = dot == std::string_view::npos ? XpStringT<char>() : FromView(p.substr(dot));
}

XpStringT<char> XpPathUtil::GetFileDir(const XpStringT<char>& path)
{
    XpStringT<char> folder;
    SplitPath(path, &folder, nullptr, nullptr);
    return folder;
}

XpStringT<char> XpPathUtil::GetFileName(const XpStringT<char>& path)
{
    XpStringT<char> name;
    SplitPath(path, nullptr, &name, nullptr);
    return name;
}

// Unlike SplitPath this keeps a trailing slash, so "/a/b.d/" has no extension here but ".d" there.
XpStringT<char> XpPathUtil::GetFileExt(const XpStringT<char>& path)
{
    const std::string_view p = View(path);
    const size_t slash = p.rfind('/');
    const size_t dot = p.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return XpStringT<char>();
    return Sub(path, static_cast<long>(dot), static_cast<long>(p.size() - dot));
}

XpStringT<char> XpPathUtil::GetFileFullName(const XpStringT<char>& path)
{
    std::string_view p = View(path);
    if (p.find('/') == std::string_view::npos)
        return path;
    // Trailing separators are skipped, so "/" alone has an empty name.
    while (!p.empty() && p.back() == '/')
        p.remove_suffix(1);
    const size_t slash = p.rfind('/');
    return FromView(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

// Joins with one separator: "/a/" and "/b" give "/a/b". An empty a adds none, so "" and "/x" give
// "x", while an empty b leaves "/a/".
XpStringT<char> XpPathUtil::Concatenate(const XpStringT<char>& a, const XpStringT<char>& b)
{
    XpStringT<char> result = a;
    if (!a.IsEmpty() && !EndsWithSlash(a))
        result += "/";
    const char* tail = b.GetBuffer();
    if (tail[0] == '/')
        ++tail; // only one: "//b" keeps its second separator
    result += tail;
    return result;
}

// Cuts one slash at most, which turns "/" into an empty string.
void XpPathUtil::CutTailPathDelimiter(XpStringT<char>& path)
{
    if (EndsWithSlash(path))
        path = path.Left(path.Length() - 1);
}

void XpPathUtil::AppendTailPathDelimiter(XpStringT<char>& path)
{
    if (!EndsWithSlash(path))
        path += "/";
}

XpStringT<char> XpPathUtil::GetRootPath(const XpStringT<char>& path)
{
    const std::string_view p = View(path);
    if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\')
    {
        // Network path: two backslashes, the server, then "/" and the share when there is one.
        if (p.size() == 2)
            return XpStringT<char>();
        const size_t serverEnd = p.find('/', 2);
        if (serverEnd == std::string_view::npos)
            return path;
        // With a share and more behind it, the root ends before the next slash and carries none
        // itself.
        const size_t shareEnd = p.find('/', serverEnd + 1);
        return shareEnd == std::string_view::npos ? path : FromView(p.substr(0, shareEnd));
    }
    if (!p.empty() && p[0] == '/')
        return XpStringT<char>("/");
    if (!p.empty() && p[0] != '.')
    {
        // Any first part counts, not just a drive letter: "a/b" gives "a/".
        const size_t slash = p.find('/', 1);
        if (slash != std::string_view::npos)
            return FromView(p.substr(0, slash + 1)); // drive-style root such as "C:/"
    }
    return XpStringT<char>();
}

XpStringT<char> XpPathUtil::InvalidChars()
{
    return XpStringT<char>("/");
}

XpStringT<char> XpPathUtil::InvalidCharsForDisplay()
{
    return XpStringT<char>(":");
}

// An empty name passes, since it holds no forbidden character.
bool XpPathUtil::IsValid(const XpStringT<char>& name)
{
    return View(name).find_first_of(View(InvalidChars())) == std::string_view::npos;
}

XpStringT<char> XpPathUtil::ConvertSystemNameToDisplayName(const XpStringT<char>& name)
{
    return ExchangeSlashAndColon(name);
}

XpStringT<char> XpPathUtil::ConvertDisplayNameToSystemName(const XpStringT<char>& name)
{
    return ExchangeSlashAndColon(name);
}

XpStringT<char> XpPathUtil::TrimStringForFileName(const char* text)
{
    if (!text)
        return XpStringT<char>();
    // Only leading blanks go; the cast is needed because isspace is undefined for negative char
    // values.
    while (*text && std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    return XpStringT<char>(text);
}

long XpPathUtil::CompareLogical(const XpStringT<char>& a, const XpStringT<char>& b)
{
    return plat::CompareNumericNoCase(View(a), View(b));
}

// Tells how a stands to b, ignoring letter case. Both get a closing slash first, so "/a/b" does
// not seem to contain "/a/bc". For "/Pics" and "/pics/2020" the first 6 of 11 characters match,
// giving PathContains. Links and ".." are not resolved.
long XpPathUtil::CheckPathRelationship(const XpStringT<char>& a, const XpStringT<char>& b)
{
    XpStringT<char> x = a;
    XpStringT<char> y = b;
    AppendTailPathDelimiter(x);
    AppendTailPathDelimiter(y);
    const long lx = x.Length();
    const long ly = y.Length();
    if (lx == ly)
        return strcasecmp(x.GetBuffer(), y.GetBuffer()) == 0 ? PathSame : PathUnrelated;
    if (lx < ly)
        return strncasecmp(y.GetBuffer(), x.GetBuffer(), static_cast<size_t>(lx)) == 0 ? PathContains
                                                                                       : PathUnrelated;
    return strncasecmp(x.GetBuffer(), y.GetBuffer(), static_cast<size_t>(ly)) == 0 ? PathInside
                                                                                   : PathUnrelated;
}
