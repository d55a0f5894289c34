#include "XfTransaction.h"

#include <algorithm>

#include "XfApplication.h"
#include "XfApplicationMessage.h"
#include "XfNotification.h"
#include "XfPointer.h"
#include "XpThread.h"
#include "XpThreadErrors.h"

namespace
{
constexpr uint32_t kWaitWithoutLimit = 0xFFFFFFFF;
constexpr unsigned long kPollMilliseconds = 100;
constexpr long kNoNotification = -1;
} // namespace

XfTransactionObject::XfTransactionObject()
    : m_aborted(false), m_completed(false), m_completeCode(0), m_priority(0)
{
}

XfTransactionObject::~XfTransactionObject() = default;

long XfTransactionObject::Abort()
{
    m_aborted.store(true);
    return 0;
}

bool XfTransactionObject::WasAborted() const
{
    return m_aborted.load();
}

long XfTransactionObject::Compelete()
{
    return 0;
}

bool XfTransactionObject::WasCompleted() const
{
    return m_completed.load();
}

void XfTransactionObject::SetComplete(long code)
{
    m_completeCode.store(code);
    m_completed.store(true);
}

long XfTransactionObject::GetCompleteCode() const
{
    return m_completeCode.load();
}

void XfTransactionObject::SetPriority(long priority)
{
    m_priority.store(priority);
}

long XfTransactionObject::GetPriority() const
{
    return m_priority.load();
}

XfTransaction::XfTransaction(XfTransactionManager* manager, XpSharedPtr<XfDocument> document, unsigned long id)
    : m_manager(manager), m_id(id), m_document(document), m_committedNotificationCode(kNoNotification),
      m_posted(false)
{
}

XfTransaction::~XfTransaction() = default;

unsigned long XfTransaction::GetTransactionId() const
{
    return m_id;
}

XpSharedPtr<XfDocument> XfTransaction::GetDocument() const
{
    return m_document;
}

void XfTransaction::SetCommittedNotificationCode(long code)
{
    m_committedNotificationCode.store(code);
}

long XfTransaction::AddTransactionObject(XpSharedPtr<XfTransactionObject> object)
{
    XpSingleLock lock(&m_lock);
    m_objects.push_back(object);
    return 0;
}

unsigned long XfTransaction::GetTransationObjectCount() const
{
    XpSingleLock lock(&m_lock);
    return m_objects.size();
}

XpSharedPtr<XfTransactionObject> XfTransaction::GetTransactionObject(unsigned long index)
{
    XpSingleLock lock(&m_lock);
    if (index >= m_objects.size())
    {
        return XpSharedPtr<XfTransactionObject>();
    }
    return m_objects[index];
}

long XfTransaction::Commit()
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

long XfTransaction::Abort()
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

bool XfTransaction::WasAborted() const
{
    XpSingleLock lock(&m_lock);
    return std::all_of(m_objects.begin(), m_objects.end(),
                       [](const XpSharedPtr<XfTransactionObject>& object) { return object->WasAborted(); });
}

bool XfTransaction::WasCommitted() const
{
    XpSingleLock lock(&m_lock);
    return std::all_of(m_objects.begin(), m_objects.end(),
                       [](const XpSharedPtr<XfTransactionObject>& object) { return object->WasCompleted(); });
}

long XfTransaction::WaitComplete(unsigned long seconds)
{
    if (WasCommitted())
    {
        return 0;
    }
    // The limit is kept in 32 bits: a timeout above 4294967 s wraps to a short one.
    const uint32_t wholeSeconds = static_cast<uint32_t>(seconds);
    const uint32_t limit = wholeSeconds == kWaitWithoutLimit ? kWaitWithoutLimit : wholeSeconds * 1000u;
    uint32_t elapsed = 0;
    do
    {
        XfWaitHelper::WaitMessageForInfiniteLoop();
        if (WasCommitted())
        {
            return 0;
        }
        XpThreadSleep(kPollMilliseconds);
        elapsed += kPollMilliseconds;
    } while (elapsed <= limit);
    return xperrTimeout;
}

long XfTransaction::GetProgress() const
{
    XpSingleLock lock(&m_lock);
    if (m_objects.empty())
    {
        return 100;
    }
    const long done = std::count_if(m_objects.begin(), m_objects.end(),
                                    [](const XpSharedPtr<XfTransactionObject>& object) {
                                        return object->WasAborted() || object->WasCompleted();
                                    });
    return done * 100 / static_cast<long>(m_objects.size());
}

bool XfTransaction::PostNotificationIfCommitted()
{
    XpSingleLock lock(&m_lock);
    if (!WasCommitted())
    {
        return false;
    }
    const long code = m_committedNotificationCode.load();
    if (code != kNoNotification && !m_posted)
    {
        if (!WasAborted())
        {
            XpSharedPtr<XfObject> sender(new XfPointer(this, false));
            XfPostNotify(XpSharedPtr<XfNotification>(new XfNotificationInternal(
                m_document, sender, code, XpSharedPtr<XfObject>(), false, true)));
        }
        m_posted = true;
    }
    return true;
}

XfTransactionManager::XfTransactionManager() : m_lastId(0)
{
}

XfTransactionManager::~XfTransactionManager() = default;

XpSharedPtr<XfTransaction> XfTransactionManager::BeginTransaction(XpSharedPtr<XfDocument> document)
{
    XpSingleLock lock(&m_lock);
    XpSharedPtr<XfTransaction> transaction(new XfTransaction(this, document, generateUniqueId()));
    m_transactions.push_back(transaction);
    return transaction;
}

unsigned long XfTransactionManager::generateUniqueId()
{
    return m_lastId.fetch_add(1) + 1;
}

XpSharedPtr<XfTransaction> XfTransactionManager::FindTransaction(unsigned long id)
{
    XpSingleLock lock(&m_lock);
    for (const auto& transaction : m_transactions)
    {
        if (transaction->GetTransactionId() == id)
        {
            return transaction;
        }
    }
    return XpSharedPtr<XfTransaction>();
}

long XfTransactionManager::EndTransaction(XfTransaction* transaction)
{
    XpSingleLock lock(&m_lock);
    auto found = std::find_if(m_transactions.begin(), m_transactions.end(),
                              [transaction](const XpSharedPtr<XfTransaction>& entry) {
                                  return entry.get() == transaction;
                              });
    if (found != m_transactions.end())
    {
        m_transactions.erase(found);
    }
    return 0;
}

long XfTransactionManager::EndTransaction(XpSharedPtr<XfTransaction> transaction)
{
    return EndTransaction(transaction.get());
}

void XfTransactionManager::CheckTransactionsAndPostNotificationIfCommitted()
{
    std::vector<XpSharedPtr<XfTransaction>> committed;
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
