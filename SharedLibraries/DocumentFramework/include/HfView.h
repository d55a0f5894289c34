#pragma once

#include "HfNotification.h"
#include "HfUIPlug.h"
#include "XpSharedPtr.h"
#include "XpSyncObject.h"

class HfDocument;

// A notification observer tied to one document: it registers with the application's notification
// manager when built and hands its adapter every notification about its document or about none.
class HfView : public IHfNotificationObserver, public HfUIPlug
{
public:
    HfView();
    ~HfView() override;

    void SetDocument(XpSharedPtr<HfDocument> document);
    XpSharedPtr<HfDocument> GetDocument() const;

    void Update(XpSharedPtr<HfNotification> notification) override;

    // Detaches the user interface and has the manager delete the view, at once or right after the
    // delivery under way. The caller must not touch the view afterwards.
    void DelayDelete();

private:
    XpSharedPtr<HfDocument> m_document;
    mutable XpCriticalSection m_documentLock; // the document is read on dispatch threads
};
