/*
 * Connects a development view to the application through an adapter link and answers the
 * notifications posted to it. Document and version changes refresh the view's NrOption and the
 * palettes at once, while a picked colour is handled later through the main-thread queue, guarded
 * by the link's liveness record. A document can also ask for the same refresh by raising its flag,
 * which UpdateUI consumes when it next runs.
 */
#include "HmViewDeveloper.h"

#include "HfDocument.h"
#include "HfNotificationCodes.h"
#include "HfViewDevelopment.h"
#include "HmAdapters.h"
#include "HmApplicationInterfaces.h"
#include "XfWholeView.h"
#include "plat/MainThreadQueue.h"

HmViewDeveloper::HmViewDeveloper()
    : m_viewDevelopment(new XfWhole<HfViewDevelopment>()), m_link(std::make_unique<HmAdapterLink>(*this))
{
    m_link->Install(*m_viewDevelopment);
}

HmViewDeveloper::~HmViewDeveloper()
{
    // The link is cut while the view is still there; only then is the view handed over for delayed
    // deletion.
    m_link->Cut(m_viewDevelopment);
    m_viewDevelopment->DelayDelete();
}

bool HmViewDeveloper::PostNotification(const XpSharedPtr<HfNotification>& notification)
{
    const XpSharedPtr<HfNotification> held = notification;
    if (!held)
    {
        return false;
    }
    switch (held->GetId())
    {
    case hfNotifyDocumentLoaded:
    case hfNotifyActiveDocumentChanged:
    case hfNotifyVersionsChanged:
        m_viewDevelopment->UpdateNrOption();
        if (HmApplicationServices* application = HmGetApplicationServices())
        {
            if (HmMainWindowController* controller = application->mainWindowController())
            {
                controller->_updatePalettes();
            }
        }
        break;
    case hfNotifyColorPickedUp:
        // The holder may be gone when the main thread gets to it: the record checks first.
        plat::MainThreadQueue::Instance().Post(
            [alive = std::weak_ptr<const bool>(m_link->Alive()), self = this]
            {
                HmApplicationServices* application = HmGetApplicationServices();
                if (HmAdapterLink::IsAlive(alive) && application != nullptr)
                {
                    application->_checkCommandUI(self);
                }
            });
        break;
    default:
        break;
    }
    return false;
}

void HmViewDeveloper::UpdateUI()
{
    const XpSharedPtr<HfDocument> document = m_viewDevelopment->GetDocument();
    // The exchange reads and clears the flag in one step, so a request raised during the refresh
    // stays set for the next call.
    if (document && document->m_bUpdateNrOption.exchange(0) != 0)
    {
        m_viewDevelopment->UpdateNrOption();
    }
}
