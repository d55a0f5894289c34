#pragma once

// Root of the shared framework objects. An object owns itself from its construction until its creator
// takes that ownership over, so it can hand out shared pointers to itself (and delegates bound to
// itself) inside its own constructor.

#include <utility>

#include "XpDebugHooks.h"
#include "XpSharedPtr.h"

class GfObject
{
public:
    GfObject() : m_strong(XpSharedPtr<GfObject>::MakeDisarmable(this)), m_weakSelf(m_strong) {}
    GfObject(const GfObject&) = delete;
    GfObject& operator=(const GfObject&) = delete;

    virtual ~GfObject()
    {
        if (m_strong)
        {
            // Only a constructor that threw before its creator took over gets here; the memory is
            // being freed by the new-expression, so the self-reference must not delete the object again.
            XP_ASSERT(!m_strong);
            m_strong.disarm();
        }
        // m_weakSelf goes first, then m_strong (member order).
    }

    // Hands the self-ownership to the caller; a second call gives an empty pointer.
    XpSharedPtr<GfObject> sharedRelease()
    {
        XpSharedPtr<GfObject> owner = m_strong;
        m_strong.reset();
        return owner;
    }

    template <class T>
    static XpSharedPtr<T> sharedRelease(T* object)
    {
        if (object == nullptr)
        {
            return XpSharedPtr<T>();
        }
        return xpshared_static_cast<T>(static_cast<GfObject*>(object)->sharedRelease());
    }

    // Empty once the object's last owner has let go.
    template <class T>
    static XpSharedPtr<T> getSharedPtr(const T* object)
    {
        if (object == nullptr)
        {
            return XpSharedPtr<T>();
        }
        XpSharedPtr<GfObject> self = static_cast<const GfObject*>(object)->m_weakSelf.lock();
        if (!self)
        {
            return XpSharedPtr<T>();
        }
        return xpshared_static_cast<T>(self);
    }

    // Watches the object without taking a reference on the way: a worker that only asks must never become
    // its last owner, or the destructor would run on the worker.
    static XpWeakPtr<GfObject> getWeakPtr(const GfObject* object)
    {
        return object == nullptr ? XpWeakPtr<GfObject>() : object->m_weakSelf;
    }

private:
    XpSharedPtr<GfObject> m_strong;
    XpWeakPtr<GfObject> m_weakSelf;
};

// The only way code creates framework objects.
template <class T, class... Args>
XpSharedPtr<T> GfNew(Args&&... args)
{
    return GfObject::sharedRelease(new T(std::forward<Args>(args)...));
}
