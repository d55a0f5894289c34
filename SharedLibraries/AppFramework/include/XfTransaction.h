#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "XfObject.h"
#include "XpSharedPtr.h"
#include "XpSyncObject.h"

// What a transaction's requests are about; only ever handled through a pointer.
class XfDocument : public XfObject
{
};

// One unit of background work in a transaction. The worker writes the flags and the code while any
// thread polls them, so they are atomics; the code is stored before the completed flag is raised, so
// whoever sees the object completed reads its final code.
class XfTransactionObject : public XfObject
{
public:
    XfTransactionObject();
    ~XfTransactionObject() override;

    virtual long Abort();
    virtual bool WasAborted() const;
    virtual long Compelete();
    virtual bool WasCompleted() const;

    void SetComplete(long code);
    long GetCompleteCode() const;
    void SetPriority(long priority);
    long GetPriority() const;

private:
    std::atomic<bool> m_aborted;
    std::atomic<bool> m_completed;
    std::atomic<long> m_completeCode;
    std::atomic<long> m_priority;
};

class XfTransactionManager;

// The units of work that answer one request on one document. Lock order: the manager's lock, then a
// transaction's, then the notification queue's.
class XfTransaction : public XfObject
{
public:
    XfTransaction(XfTransactionManager* manager, XpSharedPtr<XfDocument> document, unsigned long id);
    ~XfTransaction() override;

    unsigned long GetTransactionId() const;
    XpSharedPtr<XfDocument> GetDocument() const;
    // -1: nothing is posted when the transaction commits.
    void SetCommittedNotificationCode(long code);

    long AddTransactionObject(XpSharedPtr<XfTransactionObject> object);
    unsigned long GetTransationObjectCount() const;
    // Empty past the end.
    XpSharedPtr<XfTransactionObject> GetTransactionObject(unsigned long index);

    // Both return the first failure and leave the objects after it alone.
    long Commit();
    long Abort();
    // A transaction without objects is aborted and committed.
    bool WasAborted() const;
    bool WasCommitted() const;
    // Polls every 100 ms, dispatching one application message per turn; seconds is whole seconds,
    // -1 without limit. 0 once committed, else the time-out code.
    long WaitComplete(unsigned long seconds);
    // Percentage of objects aborted or completed, truncated.
    long GetProgress() const;
    // True once committed; posts the committed notification the first time, unless every object was
    // aborted or the code is -1.
    bool PostNotificationIfCommitted();

private:
    std::vector<XpSharedPtr<XfTransactionObject>> m_objects;
    mutable XpCriticalSection m_lock;
    XfTransactionManager* m_manager;
    const unsigned long m_id;
    const XpSharedPtr<XfDocument> m_document;
    std::atomic<long> m_committedNotificationCode;
    bool m_posted;
};

// The open transactions of the application, in the order they began. Ids run 1, 2, 3, ... in 32 bits.
class XfTransactionManager
{
public:
    XfTransactionManager();
    virtual ~XfTransactionManager();
    XfTransactionManager(const XfTransactionManager&) = delete;
    XfTransactionManager& operator=(const XfTransactionManager&) = delete;

    XpSharedPtr<XfTransaction> BeginTransaction(XpSharedPtr<XfDocument> document);
    unsigned long generateUniqueId();
    // Empty when no open transaction has the id.
    XpSharedPtr<XfTransaction> FindTransaction(unsigned long id);
    // Ending a transaction that is not open changes nothing; both return 0.
    long EndTransaction(XfTransaction* transaction);
    long EndTransaction(XpSharedPtr<XfTransaction> transaction);
    // Posts the notifications of the committed transactions, then ends them with the lock released
    // in between.
    void CheckTransactionsAndPostNotificationIfCommitted();

private:
    std::vector<XpSharedPtr<XfTransaction>> m_transactions;
    XpCriticalSection m_lock;
    std::atomic<uint32_t> m_lastId;
};
