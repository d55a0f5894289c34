#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>

// Reference-counted ownership with weak observers.
//
// Every pointer refers to a counter record, and that record is never null: any construction that does not
// share a record allocates one, a null pointer included. The counts are atomics, so copies, assignments,
// locks and destructions of different pointer objects sharing one record may run on different threads.
// One pointer object must not be assigned on one thread while another thread uses it.
//
// Moving a pointer copies it: a copy costs one relaxed increment and cannot fail, whereas leaving the
// source null would need a fresh record, that is, a heap allocation.

template <class T>
class XpSharedPtr;
template <class T>
class XpWeakPtr;
template <class T>
class XpSelfSharedPtr;

namespace XpSharedPtrDetail
{

// Thrown by the XpSharedPtr constructor from a weak pointer whose object is gone.
struct tagBadWeakPtr
{
};

struct tagStaticCast
{
};

struct tagDynamicCast
{
};

class _XpSharedCounterBase
{
public:
    _XpSharedCounterBase() noexcept = default;
    _XpSharedCounterBase(const _XpSharedCounterBase&) = delete;
    _XpSharedCounterBase& operator=(const _XpSharedCounterBase&) = delete;
    virtual ~_XpSharedCounterBase() = default;

    // The last strong reference destroys the object, then gives up the owners' weak reference.
    virtual void release() noexcept = 0;
    // The last weak reference destroys the record.
    virtual void weakRelease() noexcept = 0;
    // Only a disarmable record can forget its object; the others answer false and keep it.
    virtual bool disarm() noexcept { return false; }

    // Taking a reference needs no ordering: the caller already holds one that keeps the record alive.
    void addRef() noexcept { m_useCount.fetch_add(1, std::memory_order_relaxed); }
    void weakAddRef() noexcept { m_weakCount.fetch_add(1, std::memory_order_relaxed); }

    // A strong count that reached 0 stays 0: the object is being or has been destroyed.
    bool addRefLock() noexcept
    {
        int32_t count = m_useCount.load(std::memory_order_relaxed);
        while (count != 0)
        {
            if (m_useCount.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel,
                                                 std::memory_order_relaxed))
            {
                return true;
            }
        }
        return false;
    }

    int32_t use_count() const noexcept { return m_useCount.load(std::memory_order_relaxed); }

protected:
    // acq_rel: every owner's writes to the object happen before its destruction, and every weak
    // observer's reads of the record happen before the record's.
    bool dropUse() noexcept { return m_useCount.fetch_sub(1, std::memory_order_acq_rel) == 1; }
    bool dropWeak() noexcept
    {
        // A holder of the only weak reference is the last one who can reach the record (no strong
        // owner is left to make another), so the usual case of an unobserved object skips the write.
        if (m_weakCount.load(std::memory_order_acquire) == 1)
        {
            return true;
        }
        return m_weakCount.fetch_sub(1, std::memory_order_acq_rel) == 1;
    }

    std::atomic<int32_t> m_useCount{1};
    // The weak pointers sharing the record, plus one for all strong owners together.
    std::atomic<int32_t> m_weakCount{1};
};

template <class T>
class _XpSharedCounter final : public _XpSharedCounterBase
{
public:
    explicit _XpSharedCounter(T* target) noexcept : m_target(target) {}

    void release() noexcept override
    {
        if (dropUse())
        {
            // Nothing is held here, so the object's destructor may release further shared pointers.
            delete m_target;
            m_target = nullptr;
            weakRelease();
        }
    }

    void weakRelease() noexcept override
    {
        if (dropWeak())
        {
            delete this;
        }
    }

private:
    T* m_target;
};

// Record of an object that owns itself until it hands that ownership on. An object destroyed while it still
// owns itself (its class's constructor threw) disarms the record first, so that the release of its own
// reference deletes nothing: the object is already being destroyed.
template <class T>
class _XpDisarmableCounter final : public _XpSharedCounterBase
{
public:
    explicit _XpDisarmableCounter(T* target) noexcept : m_target(target) {}

    void release() noexcept override
    {
        if (dropUse())
        {
            T* target = m_target;
            m_target = nullptr;
            delete target;
            weakRelease();
        }
    }

    void weakRelease() noexcept override
    {
        if (dropWeak())
        {
            delete this;
        }
    }

    bool disarm() noexcept override
    {
        m_target = nullptr;
        return true;
    }

private:
    T* m_target;
};

// Record of a null pointer. It owns nothing, so it does not depend on T, which may still be incomplete
// where a null pointer is made or destroyed.
class NullCounter final : public _XpSharedCounterBase
{
public:
    void release() noexcept override
    {
        if (dropUse())
        {
            weakRelease();
        }
    }

    void weakRelease() noexcept override
    {
        if (dropWeak())
        {
            delete this;
        }
    }
};

// U* converts implicitly to T*: U is T or derives from it.
template <class U, class T>
concept PointerConvertibleTo = std::is_convertible_v<U*, T*>;

// Selects the constructor that takes over a strong reference already counted in the record.
struct tagAdopt
{
};

} // namespace XpSharedPtrDetail

template <class T>
class XpSharedPtr
{
    using Counter = XpSharedPtrDetail::_XpSharedCounterBase;

public:
    using element_type = T;

    XpSharedPtr() : ptr(nullptr), ref(new XpSharedPtrDetail::NullCounter) {}

    // p must not be owned by any other record. It is deleted through T*, so a class owned through a
    // pointer to one of its bases needs a virtual destructor. Should the record's allocation fail, p is
    // deleted before the exception goes on.
    explicit XpSharedPtr(T* p) : ptr(p), ref(nullptr)
    {
        static_assert(sizeof(T) > 0, "an owned type must be complete");
        if (p == nullptr)
        {
            ref = new XpSharedPtrDetail::NullCounter;
            return;
        }
        try
        {
            ref = new XpSharedPtrDetail::_XpSharedCounter<T>(p);
        }
        catch (...)
        {
            delete p;
            throw;
        }
    }

    XpSharedPtr(const XpSharedPtr& other) noexcept : ptr(other.ptr), ref(other.ref) { ref->addRef(); }

    // An owner of p whose record can later forget p (disarm). Meant for an object that owns itself from
    // inside its constructor: should the record's allocation fail, p is left alone, since deleting it
    // there would destroy an object under construction.
    static XpSharedPtr MakeDisarmable(T* p)
    {
        static_assert(sizeof(T) > 0, "an owned type must be complete");
        if (p == nullptr)
        {
            return XpSharedPtr();
        }
        return XpSharedPtr(p, new XpSharedPtrDetail::_XpDisarmableCounter<T>(p), XpSharedPtrDetail::tagAdopt());
    }

    template <XpSharedPtrDetail::PointerConvertibleTo<T> U>
    XpSharedPtr(const XpSharedPtr<U>& other) noexcept : ptr(other.ptr), ref(other.ref)
    {
        ref->addRef();
    }

    // Throws tagBadWeakPtr when the weak target is gone; a null weak pointer gives a null pointer with a
    // record of its own.
    template <XpSharedPtrDetail::PointerConvertibleTo<T> U>
    explicit XpSharedPtr(const XpWeakPtr<U>& weak)
    {
        if (weak.ptr == nullptr)
        {
            ptr = nullptr;
            ref = new XpSharedPtrDetail::NullCounter;
            return;
        }
        if (!weak.ref->addRefLock())
        {
            throw XpSharedPtrDetail::tagBadWeakPtr();
        }
        // Converted only now: reaching a virtual base reads the object, which must be alive.
        ptr = weak.ptr;
        ref = weak.ref;
    }

    // No null test: a null source gives a null result sharing the source's record.
    template <class U>
    XpSharedPtr(const XpSharedPtr<U>& other, XpSharedPtrDetail::tagStaticCast) noexcept
        : ptr(static_cast<T*>(other.ptr)), ref(other.ref)
    {
        ref->addRef();
    }

    // A null source or a failed cast gives a null result with a record of its own; the source's counts
    // are left alone.
    template <class U>
    XpSharedPtr(const XpSharedPtr<U>& other, XpSharedPtrDetail::tagDynamicCast)
        : ptr(other.ptr != nullptr ? dynamic_cast<T*>(other.ptr) : nullptr), ref(nullptr)
    {
        if (ptr == nullptr)
        {
            ref = new XpSharedPtrDetail::NullCounter;
            return;
        }
        ref = other.ref;
        ref->addRef();
    }

    ~XpSharedPtr() { ref->release(); }

    // The new reference is taken before the old one goes, so self-assignment is safe. The fields are
    // updated before the old object may die, so its destructor never sees this pointer half changed.
    XpSharedPtr& operator=(const XpSharedPtr& other) noexcept
    {
        assign(other.ptr, other.ref);
        return *this;
    }

    template <XpSharedPtrDetail::PointerConvertibleTo<T> U>
    XpSharedPtr& operator=(const XpSharedPtr<U>& other) noexcept
    {
        assign(other.ptr, other.ref);
        return *this;
    }

    void reset()
    {
        Counter* fresh = new XpSharedPtrDetail::NullCounter;
        Counter* old = ref;
        ptr = nullptr;
        ref = fresh;
        old->release();
    }

    T* get() const noexcept { return ptr; }
    T* operator->() const noexcept { return ptr; }
    std::add_lvalue_reference_t<T> operator*() const noexcept { return *ptr; }
    explicit operator bool() const noexcept { return ptr != nullptr; }
    bool operator!() const noexcept { return ptr == nullptr; }

    int32_t use_count() const noexcept { return ref->use_count(); }

    // Makes a record from MakeDisarmable forget its object: no release deletes it any more. Every
    // pointer sharing the record then still points at the object, so the caller must be its last
    // user. False, and nothing changes, for any other record.
    bool disarm() noexcept { return ref->disarm(); }

    friend bool operator<(const XpSharedPtr& a, const XpSharedPtr& b) noexcept
    {
        return std::less<T*>()(a.ptr, b.ptr);
    }

private:
    template <class U>
    friend class XpSharedPtr;
    template <class U>
    friend class XpWeakPtr;

    XpSharedPtr(T* p, Counter* counted, XpSharedPtrDetail::tagAdopt) noexcept : ptr(p), ref(counted) {}

    void assign(T* p, Counter* counter) noexcept
    {
        counter->addRef();
        Counter* old = ref;
        ptr = p;
        ref = counter;
        old->release();
    }

    T* ptr;
    Counter* ref;
};

// Records play no part: any two null pointers are equal.
template <class T, class U>
bool operator==(const XpSharedPtr<T>& a, const XpSharedPtr<U>& b) noexcept
{
    return a.get() == b.get();
}

template <class T, class U>
bool operator!=(const XpSharedPtr<T>& a, const XpSharedPtr<U>& b) noexcept
{
    return a.get() != b.get();
}

template <class T, class U>
XpSharedPtr<T> xpshared_static_cast(const XpSharedPtr<U>& source) noexcept
{
    return XpSharedPtr<T>(source, XpSharedPtrDetail::tagStaticCast());
}

template <class T, class U>
XpSharedPtr<T> xpshared_dynamic_cast(const XpSharedPtr<U>& source)
{
    return XpSharedPtr<T>(source, XpSharedPtrDetail::tagDynamicCast());
}

template <class T>
struct std::hash<XpSharedPtr<T>>
{
    std::size_t operator()(const XpSharedPtr<T>& p) const noexcept { return std::hash<T*>()(p.get()); }
};

template <class T>
class XpWeakPtr
{
    using Counter = XpSharedPtrDetail::_XpSharedCounterBase;

public:
    // The fresh record's strong count of 1 belongs to nobody; it is never locked, since ptr is null.
    XpWeakPtr() : ptr(nullptr), ref(new XpSharedPtrDetail::NullCounter) {}

    // Shares the record even when the target has expired.
    XpWeakPtr(const XpWeakPtr& other) noexcept : ptr(other.ptr), ref(other.ref) { ref->weakAddRef(); }

    // A null source gives a weak pointer with a record of its own.
    template <XpSharedPtrDetail::PointerConvertibleTo<T> U>
    XpWeakPtr(const XpSharedPtr<U>& shared) : ptr(shared.ptr), ref(nullptr)
    {
        if (ptr == nullptr)
        {
            ref = new XpSharedPtrDetail::NullCounter;
            return;
        }
        ref = shared.ref;
        ref->weakAddRef();
    }

    ~XpWeakPtr() { ref->weakRelease(); }

    template <XpSharedPtrDetail::PointerConvertibleTo<T> U>
    XpWeakPtr& operator=(const XpSharedPtr<U>& shared)
    {
        observe(shared.ptr, shared.ref);
        return *this;
    }

    // Unlike the copy constructor, an expired or null source leaves this pointer null with a record of
    // its own.
    XpWeakPtr& operator=(const XpWeakPtr& other)
    {
        T* alive = nullptr;
        if (other.ptr != nullptr && other.ref->addRefLock())
        {
            alive = other.ptr;
            // This temporary reference may be the last one: the object then dies here.
            other.ref->release();
        }
        observe(alive, other.ref);
        return *this;
    }

    // Null when the target is gone, also when the last owner lets go during the call. The record stays
    // alive throughout, since this weak pointer holds it.
    // Whether the object's last owner has let go (or there never was one). Unlike lock(), it takes no
    // reference, so asking can never make the caller the one that destroys the object.
    bool expired() const noexcept { return ptr == nullptr || ref->use_count() == 0; }

    XpSharedPtr<T> lock() const
    {
        if (ptr == nullptr || !ref->addRefLock())
        {
            return XpSharedPtr<T>();
        }
        return XpSharedPtr<T>(ptr, ref, XpSharedPtrDetail::tagAdopt());
    }

private:
    template <class U>
    friend class XpSharedPtr;

    void observe(T* p, Counter* counter)
    {
        if (p == nullptr)
        {
            counter = new XpSharedPtrDetail::NullCounter;
        }
        else
        {
            counter->weakAddRef();
        }
        Counter* old = ref;
        ptr = p;
        ref = counter;
        old->weakRelease();
    }

    T* ptr;
    Counter* ref;
};

// Base of objects that hand out shared pointers to themselves. Such objects are made only with
// CreateInstance(); a copy starts with an empty self pointer, since it is a different object.
template <class T>
class XpSelfSharedPtr
{
public:
    static XpSharedPtr<T> CreateInstance()
    {
        // new frees the memory itself when T's constructor throws.
        XpSharedPtr<T> instance(new T());
        static_cast<XpSelfSharedPtr&>(*instance).m_self = instance;
        return instance;
    }

protected:
    XpSelfSharedPtr() = default;
    XpSelfSharedPtr(const XpSelfSharedPtr&) noexcept {}
    XpSelfSharedPtr& operator=(const XpSelfSharedPtr&) noexcept { return *this; }
    ~XpSelfSharedPtr() = default;

    XpWeakPtr<T> m_self;
};
