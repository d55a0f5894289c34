#pragma once

#include "XpSyncObject.h"

// A value paired with its own recursive lock. There are no accessors: users hold m_cs around every
// use of m_value.
template <class T>
class XpThreadSafe
{
public:
    class XpCriticalSectionEx : public XpCriticalSection
    {
    };

    // Declared in this order so that the lock is destroyed before the value.
    T m_value{};
    XpCriticalSectionEx m_cs;
};
