#pragma once

// Links: callables over one argument type (or none) through which the framework reaches handlers. A
// link answers false once it is dead; every holder keeps its own copy, made by reference().

#include <type_traits>

#include "GfObject.h"
#include "XpSharedPtr.h"

template <class T>
class GfLink
{
public:
    GfLink() = default;
    GfLink(const GfLink&) = default;
    GfLink& operator=(const GfLink&) = delete;
    virtual ~GfLink() = default;

    virtual XpSharedPtr<GfLink> reference() const { return XpSharedPtr<GfLink>(clone()); }
    virtual bool invoke(const T& arg) = 0;
    virtual bool isValid() const = 0;
    virtual GfLink* clone() const = 0;
};

template <>
class GfLink<void>
{
public:
    GfLink() = default;
    GfLink(const GfLink&) = default;
    GfLink& operator=(const GfLink&) = delete;
    virtual ~GfLink() = default;

    virtual XpSharedPtr<GfLink> reference() const { return XpSharedPtr<GfLink>(clone()); }
    virtual bool invoke() = 0;
    virtual bool isValid() const = 0;
    virtual GfLink* clone() const = 0;
};

// Binds a member of a weakly held target. The target is kept alive only for the duration of invoke, so
// a handler may drop its target's last other owner: the target then dies when invoke returns.
template <class C, class T, auto Member>
class GfDelegate final : public GfLink<T>
{
    static_assert(std::is_invocable_v<decltype(Member), C&, const T&>, "the member takes a const T&");

public:
    // Works inside the target's constructor: a framework object owns itself from its construction.
    explicit GfDelegate(const C* target) : m_weakTarget(GfObject::getSharedPtr(target)) {}
    explicit GfDelegate(const XpWeakPtr<C>& target) : m_weakTarget(target) {}
    GfDelegate(const GfDelegate& other) : GfLink<T>(other), m_weakTarget(other.m_weakTarget) {}

    bool invoke(const T& arg) override
    {
        XpSharedPtr<C> target = m_weakTarget.lock();
        if (!target)
        {
            return false;
        }
        (target.get()->*Member)(arg);
        return true;
    }

    bool isValid() const override { return static_cast<bool>(m_weakTarget.lock()); }
    GfLink<T>* clone() const override { return new GfDelegate(*this); }

private:
    XpWeakPtr<C> m_weakTarget;
};

template <class C, auto Member>
class GfVoidDelegate final : public GfLink<void>
{
    static_assert(std::is_invocable_v<decltype(Member), C&>, "the member takes no argument");

public:
    explicit GfVoidDelegate(const C* target) : m_weakTarget(GfObject::getSharedPtr(target)) {}
    explicit GfVoidDelegate(const XpWeakPtr<C>& target) : m_weakTarget(target) {}
    GfVoidDelegate(const GfVoidDelegate& other) : GfLink<void>(other), m_weakTarget(other.m_weakTarget) {}

    bool invoke() override
    {
        XpSharedPtr<C> target = m_weakTarget.lock();
        if (!target)
        {
            return false;
        }
        (target.get()->*Member)();
        return true;
    }

    bool isValid() const override { return static_cast<bool>(m_weakTarget.lock()); }
    GfLink<void>* clone() const override { return new GfVoidDelegate(*this); }

private:
    XpWeakPtr<C> m_weakTarget;
};

// Lets a link without an argument listen to an event with one. Copies share the wrapped link.
template <class T>
class GfVoidLinkWrapper final : public GfLink<T>
{
public:
    explicit GfVoidLinkWrapper(const XpSharedPtr<GfLink<void>>& wrapped) : m_wrapped(wrapped) {}
    GfVoidLinkWrapper(const GfVoidLinkWrapper& other) : GfLink<T>(other), m_wrapped(other.m_wrapped) {}

    bool invoke(const T&) override { return m_wrapped ? m_wrapped->invoke() : false; }
    bool isValid() const override { return m_wrapped ? m_wrapped->isValid() : false; }
    GfLink<T>* clone() const override { return new GfVoidLinkWrapper(*this); }

private:
    XpSharedPtr<GfLink<void>> m_wrapped;
};
