#pragma once

#include "HfObject.h"
#include "HfTypes.h"
#include "XfBasicTransaction.h"

class HfDocument;
class HfTransaction;
class HfTransactionManager;

// Convert tasks, document readers and writers derive from it.
class HfTransactionObject : public XfBasicTransactionObject<HfObject>
{
};

struct HfTransactionTraits
{
    using Root = HfObject;
    using Object = HfTransactionObject;
    using Document = HfDocument;
    using Transaction = HfTransaction;
    using Manager = HfTransactionManager;
    using NotificationCode = hfNotificationCode;

    // An internal notification about the document, with no object, neither waitable nor applyable, so
    // every observer sees it on the plain dispatch thread.
    static void PostCommitted(HfTransaction* transaction, const XpSharedPtr<HfDocument>& document,
                              hfNotificationCode code);
    // The browser gives the work 200 ms before its first check (less once it has committed); the converter
    // checks at once.
    static void BeforeFirstWaitCheck(const std::function<bool()>& committed);
};

class HfTransaction : public XfBasicTransaction<HfTransactionTraits>
{
public:
    using XfBasicTransaction::XfBasicTransaction;
};

class HfTransactionManager : public XfBasicTransactionManager<HfTransactionTraits>
{
public:
    // Nothing to empty: open transactions end through their committed check or their requester.
    void ForceEmptyTransaction() {}
};
