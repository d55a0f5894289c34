#pragma once

#include <cstdint>

#include "XpAbstractFSObj.h"
#include "XpSharedPtr.h"

// A folder that lists its entries one at a time, filtered by kind and by a name condition.
class XpAbstractDir : public XpAbstractFSObj
{
public:
    // Enumeration filter, as bits.
    typedef long enumType;
    enum : long
    {
        enumDirs = 0x001,
        enumFiles = 0x002,
        enumAll = 0x003,
        enumNameEquals = 0x100,
        enumNameBeginsWith = 0x200,
        enumNameEndsWith = 0x400,
        enumNameOther = 0x1000, // imposes no condition
    };

    // Total bytes of every file below, sub-folders included; -1 when the folder cannot be listed.
    long long GetSize() const override;
    bool IsFile() const override { return false; }
    bool IsDir() const override { return true; }

    // The enumeration is const but changes the mutable enumeration state.
    virtual long StartEnum(enumType type, const XpStringT<char>& pattern) const = 0;
    // Empty when no entry is left.
    virtual XpSharedPtr<XpAbstractFSObj> EnumNext() const = 0;
    virtual long FinishEnum() const = 0;
    // Ends an enumeration of this folder in progress, as GetSize does.
    virtual long long GetCountOfObjects(bool recursive) const;
    virtual bool isMatchEnumCondition(bool isDir, const char* name) const;

protected:
    mutable enumType m_enumType = enumAll;
    mutable XpStringT<char> m_pattern;
    mutable int32_t m_patternLength = 0;
};

// A folder on disk. Entries are those directly inside it, in the order the system lists them,
// "." and ".." left out, hidden names included. A symbolic link is an entry of its own and
// counts as a file, so sizes, counts and removals never follow it out of the tree.
class XpDir : public XpAbstractDir
{
public:
    XpDir();
    explicit XpDir(const XpStringT<char>& path);
    ~XpDir() override;
    XpDir(const XpDir&) = delete;
    XpDir& operator=(const XpDir&) = delete;

    // Ends any enumeration, then takes the path.
    long SetPath(const XpStringT<char>& path);

    XpStringT<char> GetVisibleName() const override;
    long GetDateTime(XpDateTime* created, XpDateTime* modified, XpDateTime* accessed) const override;
    bool IsReadOnly() const override { return false; }
    bool IsHidden() const override;

    long StartEnum(enumType type, const XpStringT<char>& pattern) const override;
    // Empty as well when no enumeration is in progress.
    XpSharedPtr<XpAbstractFSObj> EnumNext() const override;
    long FinishEnum() const override;

private:
    struct Enumeration;
    mutable Enumeration* m_enumeration = nullptr;
};
