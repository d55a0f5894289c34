#pragma once

#include <vector>

#include "XpString.h"

// A settings store over the per-user defaults, laid out like a registry: an object stands for one
// key path, and a value named N lives under the single defaults key XpPathUtil::Concatenate(path, N).
// Nothing is stored for a key path as such.
class XpRegistry
{
public:
    enum : long
    {
        AccessRead = 1,
        AccessWrite = 2,
    };

    XpRegistry();
    // Closes the object, so a writable registry always synchronises the defaults.
    virtual ~XpRegistry();
    XpRegistry(const XpRegistry&) = delete;
    XpRegistry& operator=(const XpRegistry&) = delete;

    // 0x8000, with the object unchanged, for an empty key, a domain other than 0 or 1, or an
    // access with neither AccessRead nor AccessWrite.
    long Create(const XpStringT<char>& key, long domain, long access);
    // 0x8000 when already closed, or when the values of a writable object could not be written
    // (the object is closed all the same).
    long Close();

    bool IsValid() const { return !m_key.IsEmpty(); }
    const XpStringT<char>& GetKey() const { return m_key; }
    long GetDomain() const { return m_domain; }
    long GetAccess() const { return m_access; }

    // Whether a value is stored under the name, whatever the access; false when closed.
    bool IsExists(const XpStringT<char>& name) const;

    // The default when closed, not readable, or nothing (of a readable form) is stored.
    bool FindBool(const XpStringT<char>& name, bool defaultValue) const;
    long FindInt32(const XpStringT<char>& name, long defaultValue) const;
    XpStringT<char> FindString(const XpStringT<char>& name, const XpStringT<char>& defaultValue) const;
    std::vector<XpStringT<char>> FindStringArray(const XpStringT<char>& name,
                                                 const std::vector<XpStringT<char>>& defaultValue) const;

    // 0x8000 when closed or not writable; otherwise the value replaces what was stored.
    long AddBool(const XpStringT<char>& name, bool value);
    long AddInt32(const XpStringT<char>& name, long value);
    long AddString(const XpStringT<char>& name, const XpStringT<char>& value);
    long AddStringArray(const XpStringT<char>& name, const std::vector<XpStringT<char>>& value);

private:
    bool canRead() const { return IsValid() && (m_access & AccessRead) != 0; }
    bool canWrite() const { return IsValid() && (m_access & AccessWrite) != 0; }
    XpStringT<char> valueKey(const XpStringT<char>& name) const;

    XpStringT<char> m_key;
    long m_domain;
    long m_access;
};

// A new object opened with Create; null when Create fails.
XpRegistry* XpCreateRegistry(const XpStringT<char>& key, long domain, long access);
// A new object on the key path parent key + "/" + name with the parent's domain and the given
// access (the parent's when it has neither bit); null for a null or closed parent.
XpRegistry* XpCreateSubRegistry(XpRegistry* parent, const XpStringT<char>& name, long access);
// Closes and deletes; null is ignored.
void XpDestroyRegistry(XpRegistry* registry);
