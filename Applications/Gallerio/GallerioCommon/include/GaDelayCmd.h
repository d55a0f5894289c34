#pragma once

// Work that can only be finished after the browser has enumerated items just inserted: a command is a
// list of tasks that the workspace manager runs at the end of an enumeration, on the main thread.

#include <vector>

#include "Preview.h"
#include "XpSharedPtr.h"
#include "XpSyncObject.h"

class PreviewViewManager;

class GaDTask
{
public:
    GaDTask() = default;
    GaDTask(const GaDTask&) = delete;
    GaDTask& operator=(const GaDTask&) = delete;
    virtual ~GaDTask() = default;

    // True when the task could do its work.
    virtual bool execute() = 0;
};

class GaDelayCmd
{
public:
    // Every task in order, a failing one passed over; never retried. Always true.
    bool execute();

    std::vector<XpSharedPtr<GaDTask>> m_tasks;
};

// Selects an item in the thumbnail view and shows it in a pane.
class GaDSelectTask : public GaDTask
{
public:
    GaDSelectTask(const PreviewKey& key, long paneIndex, bool useCurrentVersion)
        : m_key(key), m_paneIndex(paneIndex), m_useCurrentVersion(useCurrentVersion)
    {
    }
    bool execute() override;
    // Whether the key's item is in the collection (else the task does nothing).
    bool HasItem() const;

    PreviewKey m_key;
    long m_paneIndex; // -1: none
    bool m_useCurrentVersion;
};

// Reselects items after a refresh while the preview area is hidden.
class GaDMultiSelectTask : public GaDTask
{
public:
    explicit GaDMultiSelectTask(const std::vector<PreviewKey>& keys) : m_keys(keys) {}
    bool execute() override;

    std::vector<PreviewKey> m_keys;
};

// Shows a rewritten file again in a pane.
class GaDPreviewTask : public GaDTask
{
public:
    GaDPreviewTask(const PreviewKey& key, long paneIndex) : m_key(key), m_paneIndex(paneIndex) {}
    bool execute() override;

    PreviewKey m_key;
    long m_paneIndex;
};

// Moves the active pane on, so that the next selection fills the following pane.
class GaDNextFocusTask : public GaDTask
{
public:
    GaDNextFocusTask() = default;
    bool execute() override;
    // The pane the task makes active after `active`: the next open one, or `active` itself while one
    // pane or none is open.
    static long NextPane(PreviewViewManager& previews, long active);
};

// Whether the command is a handed-over file's: its selection, then the move to the next pane.
bool IsHandOverCommand(const GaDelayCmd& command);

// The workspace manager's busy counter, shared by the main thread and the pipe reader.
class LockCountCtrl
{
public:
    LockCountCtrl() = default;
    LockCountCtrl(const LockCountCtrl&) = delete;
    LockCountCtrl& operator=(const LockCountCtrl&) = delete;

    void Lock();
    // An unbalanced unlock leaves the count at 0.
    void Unlock();
    bool IsLock();
    // Takes the counter only when nobody holds it, in one step, so that a check and a lock from two
    // threads cannot both pass.
    bool TryLockIfFree();

private:
    long m_count = 0;
    XpCriticalSection m_cs;
};

// Holds a busy counter for a scope: the pipe commands and the window see that a command with a dialog runs.
class BusyHold
{
public:
    explicit BusyHold(LockCountCtrl& counter) : m_counter(counter) { m_counter.Lock(); }
    ~BusyHold() { m_counter.Unlock(); }
    BusyHold(const BusyHold&) = delete;
    BusyHold& operator=(const BusyHold&) = delete;

private:
    LockCountCtrl& m_counter;
};
