#pragma once

#include "HbCommandScheduler.h"
#include "HbContentsFlat.h"
#include "HbContentsNotificationSender.h"
#include "HbDatabaseAccessorManager.h"
#include "HbPixmapKeeper.h"
#include "XpSharedPtr.h"

class HbContentsObserver;
class HbDatabaseAccessor;

// The browser core: the table of all items, the notification thread, the decode thread with its
// command queue, the registered accessor and the pixmap keeper. The derived core plugs its accessor in
// from initializeDatabase.
//
// Torn down in the one safe order: the notification thread stops, a command waiting on a prompt is told
// to give up, the decode thread is joined, and only then is the accessor destroyed, so no command runs
// against a destroyed accessor.
class HbCore
{
public:
    HbCore();
    virtual ~HbCore();
    HbCore(const HbCore&) = delete;
    HbCore& operator=(const HbCore&) = delete;

    long Initialize() { return initializeDatabase(); }
    // The manager keeps the first accessor; the latest becomes the global one. The manager's code.
    long registerAccessor(HbDatabaseAccessor* accessor);
    // Null observers are ignored.
    void AttachObserver(HbContentsObserver* observer);
    void DetachObserver(HbContentsObserver* observer);

    HbContentsFlat& GetContentsFlat() { return m_table; }
    HbContentsNotificationSender* GetContentsNotificationSender() { return &m_sender; }
    HbCommandScheduler* GetCommandScheduler() { return &m_scheduler; }
    HbCommandQueue* GetCommandQueue() { return &m_scheduler.GetCommandQueue(); }
    HbDatabaseAccessor* GetGlobalDatabaseAccessor() const { return m_globalAccessor; }
    XpSharedPtr<HbPixmapKeeper> GetPixmapKeeper() const { return m_pixmapKeeper; }

protected:
    virtual long initializeDatabase() = 0;

private:
    HbContentsFlat m_table;
    HbContentsNotificationSender m_sender;
    HbCommandScheduler m_scheduler;
    HbDatabaseAccessorManager m_accessorManager;
    // Written once during start-up, before the threads get work.
    HbDatabaseAccessor* m_globalAccessor = nullptr;
    XpSharedPtr<HbPixmapKeeper> m_pixmapKeeper;
};
