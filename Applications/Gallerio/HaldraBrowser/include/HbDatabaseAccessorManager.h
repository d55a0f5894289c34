#pragma once

#include "XpString.h"

class HbDatabaseAccessor;

// Owns the registered database accessor.
class HbDatabaseAccessorManager
{
public:
    HbDatabaseAccessorManager() = default;
    virtual ~HbDatabaseAccessorManager();
    HbDatabaseAccessorManager(const HbDatabaseAccessorManager&) = delete;
    HbDatabaseAccessorManager& operator=(const HbDatabaseAccessorManager&) = delete;

    // Keeps the first accessor it is given (and deletes it at the end); a later one is not taken.
    // Always 0xC302.
    long RegisterAccessor(HbDatabaseAccessor* accessor);
    // The stored accessor whatever the name; null before registration.
    HbDatabaseAccessor* GetDatabaseAccessor(const XpStringT<char>& name) const;

private:
    HbDatabaseAccessor* m_accessor = nullptr;
};
