#pragma once

#include "XfBasicTransaction.h"
#include "XfObject.h"

// What a transaction's requests are about; only ever handled through a pointer.
class XfDocument : public XfObject
{
};

class XfTransaction;
class XfTransactionManager;

class XfTransactionObject : public XfBasicTransactionObject<XfObject>
{
};

struct XfTransactionTraits
{
    using Root = XfObject;
    using Object = XfTransactionObject;
    using Document = XfDocument;
    using Transaction = XfTransaction;
    using Manager = XfTransactionManager;
    using NotificationCode = long;

    // An internal notification targeted at the document, sent by a non-owning pointer to the transaction.
    static void PostCommitted(XfTransaction* transaction, const XpSharedPtr<XfDocument>& document, long code);
    static void BeforeFirstWaitCheck(const std::function<bool()>&) {}
};

class XfTransaction : public XfBasicTransaction<XfTransactionTraits>
{
public:
    using XfBasicTransaction::XfBasicTransaction;
};

class XfTransactionManager : public XfBasicTransactionManager<XfTransactionTraits>
{
};
