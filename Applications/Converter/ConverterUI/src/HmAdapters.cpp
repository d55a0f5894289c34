/*
 * Passes framework notifications and UI updates on to a target that may go away first. The plug is
 * given two free functions plus the link as an untyped pointer, and the link forwards under its
 * mutex until Cut clears the target.
 */
#include "HmAdapters.h"

#include "HmApplicationInterfaces.h"

#include <atomic>

bool PostNotificationProxy(XpSharedPtr<HfNotification> notification, void* controller)
{
    return controller != nullptr && static_cast<GaUIAdapterTarget*>(controller)->PostNotification(notification);
}

void UpdateUIProxy(void* controller)
{
    if (controller != nullptr)
    {
        static_cast<GaUIAdapterTarget*>(controller)->UpdateUI();
    }
}

HmAdapterLink::HmAdapterLink(GaUIAdapterTarget& target) : m_target(&target) {}

HmAdapterLink::~HmAdapterLink()
{
    Cut(nullptr);
}

bool HmAdapterLink::PostNotification(const XpSharedPtr<HfNotification>& notification)
{
    // The lock is held through the call, so Cut cannot finish while the target is still in use.
    std::lock_guard<std::mutex> hold(m_lock);
    return m_target != nullptr && m_target->PostNotification(notification);
}

void HmAdapterLink::UpdateUI()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_target != nullptr)
    {
        m_target->UpdateUI();
    }
}

void HmAdapterLink::Install(HfUIPlug& plug)
{
    plug.SetAdapterPointers(&PostNotificationProxy, &UpdateUIProxy, this);
}

void HmAdapterLink::Cut(HfUIPlug* plug)
{
    if (plug != nullptr)
    {
        // The adapters only post to the main thread, never wait for it: waiting for them cannot deadlock.
        plug->DetachAdapterPointersAndWait();
    }
    // Detaching comes before this lock, because an adapter still running may need the same mutex
    // to finish.
    std::lock_guard<std::mutex> hold(m_lock);
    m_target = nullptr;
    m_alive.reset();
}

namespace
{

std::atomic<HmApplicationServices*> g_services{nullptr};

} // namespace

void HmSetApplicationServices(HmApplicationServices* services)
{
    g_services.store(services);
}

HmApplicationServices* HmGetApplicationServices()
{
    return g_services.load();
}
