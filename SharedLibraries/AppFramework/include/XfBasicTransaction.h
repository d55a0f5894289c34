#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "XpSharedPtr.h"
#include "XpSyncObject.h"

// The transactions of both frameworks are this one implementation over each framework's types. Traits
// name them and say how each framework differs:
//   Root          the framework's object root; objects and transactions derive from it
//   Object        the framework's transaction object (an XfBasicTransactionObject<Root>)
//   Document      what a transaction's requests are about; only handled through a pointer
//   Transaction   the framework's transaction class (derives from XfBasicTransaction<Traits>)
//   Manager       the framework's transaction manager (derives from XfBasicTransactionManager<Traits>)
//   NotificationCode
//   static void PostCommitted(Transaction*, const XpSharedPtr<Document>&, NotificationCode)
//                 posts the notification of a transaction that committed without being aborted
//   static void BeforeFirstWaitCheck(const std::function<bool()>& committed)
//                 runs once on entry to WaitComplete, before anything is checked

// Polls every 100 ms, dispatching one application message per turn, until committed() answers true.
// seconds is whole seconds, -1 without limit; the limit is kept in 32 bits, so a timeout above
// 4294967 s wraps to a short one. 0 once committed, else the time-out code.
long XfPollUntilCommitted(unsigned long seconds, const std::function<bool()>& committed);

// Sleeps up to milliseconds, but ends as soon as done() holds after a transaction object completed:
// the waits above keep their pace, yet nobody sleeps on after the work they wait for is finished.
void XfSleepUnlessDone(unsigned long milliseconds, const std::function<bool()>& done);
// Wakes the sleepers above to look again.
void XfSignalTransactionObjectCompleted();

// One unit of background work in a transaction. The worker writes the flags and the code while any
// thread polls them, so they are atomics; the code is stored before the completed flag is raised, so
// whoever sees the object completed reads its final code.
template <class Root>
class XfBasicTransactionObject : public Root
{
public:
    XfBasicTransactionObject() = default;

    virtual long Abort()
    {
        m_aborted.store(true);
        return 0;
    }
    virtual bool WasAborted() const { return m_aborted.load(); }
    virtual long Compelete() { return 0; }
    virtual bool WasCompleted() const { return m_completed.load(); }

    void SetComplete(long code)
    {
        m_completeCode.store(code);
        m_completed.store(true);
        XfSignalTransactionObjectCompleted();
    }
    long GetCompleteCode() const { return m_completeCode.load(); }
    void SetPriority(long priority) { m_priority.store(priority); }
    long GetPriority() const { return m_priority.load(); }

private:
    std::atomic<bool> m_aborted{false};
    std::atomic<bool> m_completed{false};
    std::atomic<long> m_completeCode{0};
    std::atomic<long> m_priority{0};
};

// The units of work that answer one request on one document. Lock order: the manager's lock, then a
// transaction's, then the notification queue's.
template <class Traits>
class XfBasicTransaction : public Traits::Root
{
public:
    using Object = typename Traits::Object;
    using Document = typename Traits::Document;
    using Manager = typename Traits::Manager;
    using NotificationCode = typename Traits::NotificationCode;

    XfBasicTransaction(Manager* manager, XpSharedPtr<Document> document, unsigned long id)
        : m_manager(manager), m_id(id), m_document(document)
    {
    }

    unsigned long GetTransactionId() const { return m_id; }
    XpSharedPtr<Document> GetDocument() const { return m_document; }
    // -1: nothing is posted when the transaction commits.
    void SetCommittedNotificationCode(NotificationCode code) { m_committedNotificationCode.store(code); }

    long AddTransactionObject(XpSharedPtr<Object> object)
    {
        XpSingleLock lock(&m_lock);
        m_objects.push_back(object);
        return 0;
    }
    unsigned long GetTransationObjectCount() const
    {
        XpSingleLock lock(&m_lock);
        return m_objects.size();
    }
    // Empty past the end.
    XpSharedPtr<Object> GetTransactionObject(unsigned long index)
    {
        XpSingleLock lock(&m_lock);
        if (index >= m_objects.size())
        {
            return XpSharedPtr<Object>();
        }
        return m_objects[index];
    }

    // Both return the first failure and leave the objects after it alone; aborted objects are not
    // committed.
    long Commit()
    {
        XpSingleLock lock(&m_lock);
        for (const auto& object : m_objects)
        {
            if (object->WasAborted())
            {
                continue;
            }
            const long result = object->Compelete();
            if (result != 0)
            {
                return result;
            }
        }
        return 0;
    }
    long Abort()
    {
        XpSingleLock lock(&m_lock);
        for (const auto& object : m_objects)
        {
            const long result = object->Abort();
            if (result != 0)
            {
                return result;
            }
        }
        return 0;
    }

    // A transaction without objects is aborted and committed.
    bool WasAborted() const
    {
        XpSingleLock lock(&m_lock);
        return std::all_of(m_objects.begin(), m_objects.end(),
                           [](const XpSharedPtr<Object>& object) { return object->WasAborted(); });
    }
    bool WasCommitted() const
    {
        XpSingleLock lock(&m_lock);
        return std::all_of(m_objects.begin(), m_objects.end(),
                           [](const XpSharedPtr<Object>& object) { return object->WasCompleted(); });
    }

    // See XfPollUntilCommitted; the framework may run something of its own before the first check.
    long WaitComplete(unsigned long seconds)
    {
        const std::function<bool()> committed = [this] { return WasCommitted(); };
        Traits::BeforeFirstWaitCheck(committed);
        return XfPollUntilCommitted(seconds, committed);
    }

    // Percentage of objects aborted or completed, truncated.
    long GetProgress() const
    {
        XpSingleLock lock(&m_lock);
        if (m_objects.empty())
        {
            return 100;
        }
        const long done = std::count_if(m_objects.begin(), m_objects.end(), [](const XpSharedPtr<Object>& object) {
            return object->WasAborted() || object->WasCompleted();
        });
        return done * 100 / static_cast<long>(m_objects.size());
    }

    // True once committed; posts the committed notification the first time, unless every object was
    // aborted or the code is -1.
    bool PostNotificationIfCommitted()
    {
        XpSingleLock lock(&m_lock);
        if (!WasCommitted())
        {
            return false;
        }
        const NotificationCode code = m_committedNotificationCode.load();
        if (code != kNoNotification && !m_posted)
        {
            if (!WasAborted())
            {
                Traits::PostCommitted(static_cast<typename Traits::Transaction*>(this), m_document, code);
            }
            m_posted = true;
        }
        return true;
    }

private:
    static constexpr NotificationCode kNoNotification = -1;

    std::vector<XpSharedPtr<Object>> m_objects;
    mutable XpCriticalSection m_lock;
    Manager* m_manager;
    const unsigned long m_id;
    const XpSharedPtr<Document> m_document;
    std::atomic<NotificationCode> m_committedNotificationCode{kNoNotification};
    bool m_posted = false; // under m_lock
};

// The open transactions of an application, in the order they began. Ids run 1, 2, 3, ... in 32 bits.
template <class Traits>
class XfBasicTransactionManager
{
public:
    using Transaction = typename Traits::Transaction;
    using Document = typename Traits::Document;

    XfBasicTransactionManager() = default;
    virtual ~XfBasicTransactionManager() = default;
    XfBasicTransactionManager(const XfBasicTransactionManager&) = delete;
    XfBasicTransactionManager& operator=(const XfBasicTransactionManager&) = delete;

    XpSharedPtr<Transaction> BeginTransaction(XpSharedPtr<Document> document)
    {
        XpSingleLock lock(&m_lock);
        XpSharedPtr<Transaction> transaction(
            new Transaction(static_cast<typename Traits::Manager*>(this), document, generateUniqueId()));
        m_transactions.push_back(transaction);
        return transaction;
    }
    unsigned long generateUniqueId() { return m_lastId.fetch_add(1) + 1; }

    // Empty when no open transaction has the id.
    XpSharedPtr<Transaction> FindTransaction(unsigned long id)
    {
        XpSingleLock lock(&m_lock);
        for (const auto& transaction : m_transactions)
        {
            if (transaction->GetTransactionId() == id)
            {
                return transaction;
            }
        }
        return XpSharedPtr<Transaction>();
    }

    // Ending a transaction that is not open changes nothing; both return 0.
    long EndTransaction(Transaction* transaction)
    {
        XpSingleLock lock(&m_lock);
        auto found = std::find_if(m_transactions.begin(), m_transactions.end(),
                                  [transaction](const XpSharedPtr<Transaction>& entry) {
                                      return entry.get() == transaction;
                                  });
        if (found != m_transactions.end())
        {
            m_transactions.erase(found);
        }
        return 0;
    }
    long EndTransaction(XpSharedPtr<Transaction> transaction) { return EndTransaction(transaction.get()); }

    // Posts the notifications of the committed transactions, then ends them with the lock released
    // in between.
    void CheckTransactionsAndPostNotificationIfCommitted()
    {
        std::vector<XpSharedPtr<Transaction>> committed;
        {
            XpSingleLock lock(&m_lock);
            for (const auto& transaction : m_transactions)
            {
                if (transaction->PostNotificationIfCommitted())
                {
                    committed.push_back(transaction);
                }
            }
        }
        for (const auto& transaction : committed)
        {
            EndTransaction(transaction);
        }
    }

private:
    std::vector<XpSharedPtr<Transaction>> m_transactions;
    XpCriticalSection m_lock;
    std::atomic<uint32_t> m_lastId{0};
};
