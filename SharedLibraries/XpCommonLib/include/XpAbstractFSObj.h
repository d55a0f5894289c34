#pragma once

#include "XpDateTime.h"
#include "XpString.h"

// Root of files and folders: an identifier (for disk objects the POSIX path, UTF-8), a name
// for display, a size, three dates and attribute tests.
class XpAbstractFSObj
{
public:
    virtual ~XpAbstractFSObj() = default;

    virtual long SetIdentifier(const XpStringT<char>& identifier);
    virtual XpStringT<char> GetIdentifier() const;
    virtual XpStringT<char> GetVisibleName() const = 0;
    // Bytes, or -1 when unknown.
    virtual long long GetSize() const = 0;
    // Fills each pointer that is not null.
    virtual long GetDateTime(XpDateTime* created, XpDateTime* modified, XpDateTime* accessed) const = 0;
    // The default date when it cannot be read.
    virtual XpDateTime GetCreationDateTime() const;
    virtual XpDateTime GetLastModifiedDateTime() const;
    virtual XpDateTime GetLastAccessDateTime() const;
    // Not supported by any file system object: changes nothing.
    virtual long SetDateTime(const XpDateTime* created, const XpDateTime* modified,
                             const XpDateTime* accessed);
    virtual bool IsReadOnly() const = 0;
    virtual bool IsHidden() const = 0;
    virtual bool IsFile() const = 0;
    virtual bool IsDir() const = 0;

protected:
    XpStringT<char> m_identifier;
};
