#pragma once

#include "XpSharedPtr.h"
#include "XpSyncObject.h"

// Handle to the process-wide instance of T. The instance lives while any handle, or a shared pointer
// copied from one, exists; the next handle after the last one went makes a new instance.
//
// The lock and the weak pointer are function-local statics: a handle made while another translation
// unit's statics are being initialised finds them constructed, and they are destroyed after it.
template <class T>
class XpSingleton
{
public:
    XpSingleton()
    {
        XpSingleLock hold(&st_cs());

        m_instance = st_pWeak().lock();
        if (!m_instance)
        {
            m_instance = XpSharedPtr<T>(new T());
            st_pWeak() = m_instance;
        }
    }

    T* operator->() const noexcept { return m_instance.get(); }
    T& operator*() const noexcept { return *m_instance; }

    // The instance is released without st_cs: a new one may be made while the old one is being
    // destroyed on another thread.
    XpSharedPtr<T> m_instance;

private:
    static XpCriticalSection& st_cs()
    {
        static XpCriticalSection cs;
        return cs;
    }

    static XpWeakPtr<T>& st_pWeak()
    {
        static XpWeakPtr<T> weak;
        return weak;
    }
};
