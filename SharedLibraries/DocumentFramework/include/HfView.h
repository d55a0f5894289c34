#pragma once

#include "HfNotification.h"
#include "HfUIPlug.h"
#include "XpSharedPtr.h"
#include "XfWholeView.h"
#include "XpSyncObject.h"

class HfDocument;

class HfNotificationManager;

// A notification observer tied to one document: while whole (it is made as XfWhole<...>) it is registered
// with the application's notification manager and hands its adapter every notification about its
// document or about none.
class HfView : public IHfNotificationObserver, public HfUIPlug
{
public:
    ~HfView() override;

    void SetDocument(XpSharedPtr<HfDocument> document);
    XpSharedPtr<HfDocument> GetDocument() const;

    void Update(XpSharedPtr<HfNotification> notification) override;

    // Detaches the user interface and has the manager delete the view, at once or right after the
    // delivery under way. The caller must not touch the view afterwards.
    void DelayDelete();

protected:
    HfView();
    // Called by XfWhole once the object is whole, and before it stops being whole.
    void StartObserving();
    void StopObserving();

private:
    XpSharedPtr<HfDocument> m_document;
    XfObserverRegistration<HfNotificationManager, IHfNotificationObserver> m_registration;
    mutable XpCriticalSection m_documentLock; // the document is read on dispatch threads
};
