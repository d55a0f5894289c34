#pragma once

// Adapters over links: a link whose copies its owner can switch off at once, and a link that a waiter
// can wait for.

#include <atomic>
#include <functional>

#include "GfEvent.h"
#include "GfLink.h"
#include "GfObject.h"
#include "XpDebugHooks.h"
#include "XpSharedPtr.h"
#include "XpSyncObject.h"

// Copies share the wrapped link and the killed flag's cell until kill() separates the link it is called
// on: every copy handed out before then is dead for good, the owner's link works again.
template <class T>
class GfKillableLink final : public GfLink<T>
{
public:
    explicit GfKillableLink(const XpSharedPtr<GfLink<T>>& wrapped) : m_wrapped(wrapped), m_killed(false) {}
    explicit GfKillableLink(const GfKillableLink* other)
        : GfLink<T>(*other), m_wrapped(other->m_wrapped), m_killed(other->m_killed)
    {
    }
    GfKillableLink(const GfKillableLink& other) : GfKillableLink(&other) {}

    bool invoke(const T& arg) override { return alive() && m_wrapped->invoke(arg); }
    bool isValid() const override { return alive() && m_wrapped->isValid(); }
    GfLink<T>* clone() const override { return new GfKillableLink(this); }

    void kill()
    {
        m_killed.set(true);
        m_killed.unshare(true);
        m_killed.set(false);
    }

private:
    bool alive() const { return m_wrapped && !m_killed.get(); }

    XpSharedPtr<GfLink<T>> m_wrapped;
    GfValue<bool, true, false> m_killed;
};

template <>
class GfKillableLink<void> final : public GfLink<void>
{
public:
    explicit GfKillableLink(const XpSharedPtr<GfLink<void>>& wrapped) : m_wrapped(wrapped), m_killed(false) {}
    explicit GfKillableLink(const GfKillableLink* other)
        : GfLink<void>(*other), m_wrapped(other->m_wrapped), m_killed(other->m_killed)
    {
    }
    GfKillableLink(const GfKillableLink& other) : GfKillableLink(&other) {}

    bool invoke() override { return alive() && m_wrapped->invoke(); }
    bool isValid() const override { return alive() && m_wrapped->isValid(); }
    GfLink<void>* clone() const override { return new GfKillableLink(this); }

    void kill()
    {
        m_killed.set(true);
        m_killed.unshare(true);
        m_killed.set(false);
    }

private:
    bool alive() const { return m_wrapped && !m_killed.get(); }

    XpSharedPtr<GfLink<void>> m_wrapped;
    GfValue<bool, true, false> m_killed;
};

enum class GfWaitResult
{
    Signalled,
    TimedOut,
    Quit,
};

constexpr unsigned long kGfWaitLinkLimitMs = 10000;

class GfWaitLink;

// Polls the link every 100 ms, letting the main thread's queue run one message per poll so that the
// framework's cross-thread messages keep flowing. Gives up after limitMs, or as soon as quitRequested
// answers true. Once signalled the link answers true from then on; in every case the caller's pointer
// is released.
GfWaitResult GfWaitForLink(XpSharedPtr<GfWaitLink>& link, unsigned long limitMs,
                           const std::function<bool()>& quitRequested);

// Signals its event when invoked, from any thread. Never copied: every holder's reference() is this one
// object, so the waiter sees whichever holder invokes it. Make it with GfNew.
class GfWaitLink final : public GfLink<void>, public GfObject
{
public:
    GfWaitLink() : m_signal(false), m_valid(false) {}

    XpSharedPtr<GfLink<void>> reference() const override { return GfObject::getSharedPtr(this); }

    // False until the waiter has seen the signal.
    bool invoke() override
    {
        m_signal.SetOk(true);
        return m_valid.load();
    }

    bool isValid() const override { return m_valid.load(); }

    GfLink<void>* clone() const override
    {
        XP_ASSERT(false);
        return nullptr;
    }

    bool isSignalled() { return m_signal.TryLock() == 0; }

private:
    friend GfWaitResult GfWaitForLink(XpSharedPtr<GfWaitLink>&, unsigned long, const std::function<bool()>&);

    XpManualEvent m_signal;
    std::atomic<bool> m_valid;
};

// The usual wait: 10 s at most.
inline GfWaitResult GfWaitForLink(XpSharedPtr<GfWaitLink>& link)
{
    return GfWaitForLink(link, kGfWaitLinkLimitMs, {});
}
