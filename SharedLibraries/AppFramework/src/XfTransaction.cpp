/*
 * Announces a committed transaction by posting an internal notification that carries the document,
 * the code and a wrapper around the transaction.
 */
#include "XfTransaction.h"

#include "XfApplication.h"
#include "XfNotification.h"
#include "XfPointer.h"

void XfTransactionTraits::PostCommitted(XfTransaction* transaction, const XpSharedPtr<XfDocument>& document,
                                        long code)
{
    // Passing false keeps the wrapper from calling free on the transaction.
    XpSharedPtr<XfObject> sender(new XfPointer(transaction, false));
    XfPostNotify(XpSharedPtr<XfNotification>(
        new XfNotificationInternal(document, sender, code, XpSharedPtr<XfObject>(), false, true)));
}
