#pragma once

#include <atomic>
#include <vector>

#include "XpSharedPtr.h"
#include "XpSyncObject.h"

// Two-state flag (active or passive) on a manual event. Long operations take one as their cancel flag
// and poll TestActive() between steps. A signal may have a reverse that is active exactly while this
// one is passive; the two point at each other weakly.
class XpSignal : public XpSelfSharedPtr<XpSignal>
{
public:
    XpSignal();
    virtual ~XpSignal();
    XpSignal(const XpSignal&) = delete;
    XpSignal& operator=(const XpSignal&) = delete;

    void Activate();
    void Passivize();
    bool TestActive() const;
    void WaitActive() const;

    // Waits without limit until one of the signals is active and returns the lowest such index; the
    // signal found stays active.
    static long WaitActiveOne(const std::vector<XpSharedPtr<XpSignal>>& signals);
    static long WaitActiveOne(XpSharedPtr<XpSignal> a, XpSharedPtr<XpSignal> b);

    XpSharedPtr<XpSignal> GetReverseSignal();

private:
    XpSharedPtr<XpSignal> reverse() const;

    // Guards m_reverse: a weak pointer must not be read on one thread while another assigns it.
    mutable XpCriticalSection m_reverseLock;
    XpWeakPtr<XpSignal> m_reverse;
    // Set once a reverse was linked; spares the lookup, and the null pointer's allocation, for the many
    // signals that never have one.
    std::atomic<bool> m_linked{false};
    // An event and not a count: reading the state must never take it, or a Passivize that meets a
    // reader's brief hold finds nothing to take, and the reader then puts the state back.
    mutable XpManualEvent m_state;
};

// Holds a signal active for the lifetime of the scope.
class XpActiveScope
{
public:
    explicit XpActiveScope(XpSharedPtr<XpSignal> signal);
    ~XpActiveScope();
    XpActiveScope(const XpActiveScope&) = delete;
    XpActiveScope& operator=(const XpActiveScope&) = delete;

private:
    XpSharedPtr<XpSignal> m_signal;
};
