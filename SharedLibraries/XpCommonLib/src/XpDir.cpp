/*
 * Walks a directory one entry at a time and builds size and count totals on that walk. StartEnum
 * stores the filter and opens the stream, EnumNext returns matching entries as new XpDir or XpFile
 * objects until it gives an empty pointer, and FinishEnum closes the stream. The position lives in
 * the directory object itself, so one object can run only one enumeration at a time.
 */
#include "XpDir.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <new>

#include "XpFile.h"
#include "XpFileErrors.h"
#include "XpFileOperation.h"
#include "XpPathUtil.h"

struct XpDir::Enumeration
{
    DIR* m_stream = nullptr;
};

long long XpAbstractDir::GetSize() const
{
    if (StartEnum(enumAll, XpStringT<char>("")) != 0)
    {
        return -1;
    }
    long long total = 0;
    while (XpSharedPtr<XpAbstractFSObj> entry = EnumNext())
    {
        // Only positive sizes are added, so an entry that reports -1 for a failure does not reduce
        // the total.
        const long long size = entry->GetSize();
        if (size > 0)
        {
            total += size;
        }
    }
    FinishEnum();
    return total;
}

long long XpAbstractDir::GetCountOfObjects(bool recursive) const
{
    if (StartEnum(enumAll, XpStringT<char>("")) != 0)
    {
        return 0;
    }
    long long count = 0;
    while (XpSharedPtr<XpAbstractFSObj> entry = EnumNext())
    {
        ++count;
        if (recursive && entry->IsDir())
        {
            // The subdirectory is a separate object with its own stream, so the recursion leaves
            // this enumeration's position alone. One that cannot be opened adds 0 beyond itself.
            count += static_cast<const XpAbstractDir&>(*entry).GetCountOfObjects(true);
        }
    }
    FinishEnum();
    return count;
}

// The type bits are tested first, then at most one name rule, with equality before prefix before
// suffix. Names are compared byte by byte, so case matters. An empty prefix or suffix matches
// every name.
bool XpAbstractDir::isMatchEnumCondition(bool isDir, const char* name) const
{
    if (!(m_enumType & (isDir ? enumDirs : enumFiles)))
    {
        return false;
    }
    const char* pattern = m_pattern.GetBuffer();
    const size_t patternLength = static_cast<size_t>(m_patternLength);
    const size_t nameLength = std::strlen(name);
    if (m_enumType & enumNameEquals)
    {
        return std::strcmp(name, pattern) == 0;
    }
    if (m_enumType & enumNameBeginsWith)
    {
        return nameLength >= patternLength && std::memcmp(name, pattern, patternLength) == 0;
    }
    if (m_enumType & enumNameEndsWith)
    {
        return nameLength >= patternLength &&
               std::memcmp(name + nameLength - patternLength, pattern, patternLength) == 0;
    }
    return true;
}

XpDir::XpDir() : XpDir(XpStringT<char>(""))
{
}

XpDir::XpDir(const XpStringT<char>& path)
{
    SetPath(path);
}

XpDir::~XpDir()
{
    FinishEnum();
}

long XpDir::SetPath(const XpStringT<char>& path)
{
    // An open stream belongs to the old path, so it is closed before the path changes.
    FinishEnum();
    return SetIdentifier(path);
}

XpStringT<char> XpDir::GetVisibleName() const
{
    return XpPathUtil::GetFileName(m_identifier);
}

long XpDir::GetDateTime(XpDateTime* created, XpDateTime* modified, XpDateTime* accessed) const
{
    return XpFile::GetDateTime(m_identifier.GetBuffer(), created, modified, accessed);
}

bool XpDir::IsHidden() const
{
    return XpFileOperation::IsHidden(m_identifier);
}

long XpDir::StartEnum(enumType type, const XpStringT<char>& pattern) const
{
    // Starting again drops an unfinished enumeration, which would otherwise leak its stream.
    FinishEnum();
    m_enumType = type;
    m_pattern = pattern;
    m_patternLength = static_cast<int32_t>(pattern.Length());

    Enumeration* enumeration = new (std::nothrow) Enumeration;
    if (enumeration == nullptr)
    {
        return xperrNoMemory;
    }
    enumeration->m_stream = ::opendir(m_identifier.GetBuffer());
    if (enumeration->m_stream == nullptr)
    {
        delete enumeration;
        return xperrNoMemory;
    }
    m_enumeration = enumeration;
    return 0;
}

XpSharedPtr<XpAbstractFSObj> XpDir::EnumNext() const
{
    if (m_enumeration == nullptr)
    {
        return XpSharedPtr<XpAbstractFSObj>();
    }
    while (struct dirent* entry = ::readdir(m_enumeration->m_stream))
    {
        const char* name = entry->d_name;
        // Skipping these two keeps a recursive walk from entering the same directory again or
        // climbing to its parent.
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        {
            continue;
        }
        const XpStringT<char> path = XpPathUtil::Concatenate(m_identifier, XpStringT<char>(name));
        bool isDir = entry->d_type == DT_DIR;
        // Some file systems do not report a type, so it is looked up. lstat does not follow links,
        // so a link to a directory counts as a file here, just as it does when the type is
        // reported.
        if (entry->d_type == DT_UNKNOWN)
        {
            struct stat st;
            isDir = ::lstat(path.GetBuffer(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (!isMatchEnumCondition(isDir, name))
        {
            continue;
        }
        if (isDir)
        {
            return XpSharedPtr<XpAbstractFSObj>(new XpDir(path));
        }
        return XpSharedPtr<XpAbstractFSObj>(new XpFile(path));
    }
    return XpSharedPtr<XpAbstractFSObj>();
}

// Returns an error when nothing is open, which callers here ignore; clearing the pointer makes a
// repeated call harmless.
long XpDir::FinishEnum() const
{
    if (m_enumeration == nullptr)
    {
        return xperrFileBadPath;
    }
    ::closedir(m_enumeration->m_stream);
    delete m_enumeration;
    m_enumeration = nullptr;
    return 0;
}
