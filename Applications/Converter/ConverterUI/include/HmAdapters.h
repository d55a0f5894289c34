#pragma once

// The converter's adapter pair: every framework view the converter's user interface shows is plugged
// with these two functions and an adapter target as context (the shared dialogs' declaration). The
// converter's own objects plug an HmAdapterLink, which reaches its object through a handle the object
// cuts before it dies, so a call already on its way finds nothing instead of a dead object.

#include <memory>
#include <mutex>

#include "GaDialogAdapters.h"
#include "HfUIPlug.h"

bool PostNotificationProxy(XpSharedPtr<HfNotification> notification, void* controller);
void UpdateUIProxy(void* controller);

// The same pair under the converter's names.
inline bool HmPostNotificationAdapter(XpSharedPtr<HfNotification> notification, void* controller)
{
    return PostNotificationProxy(std::move(notification), controller);
}
inline void HmUpdateUIAdapter(void* controller)
{
    UpdateUIProxy(controller);
}

// A weak handle from a plug to its object. The object makes one, plugs it (Install) and cuts it (Cut)
// before it dies; a call that took the link before the cut has returned when Cut returns, and calls after
// it answer NO. Posted work that must not outlive the object holds Alive() and checks it on the main thread.
class HmAdapterLink final : public GaUIAdapterTarget
{
public:
    explicit HmAdapterLink(GaUIAdapterTarget& target);
    ~HmAdapterLink();
    HmAdapterLink(const HmAdapterLink&) = delete;
    HmAdapterLink& operator=(const HmAdapterLink&) = delete;

    bool PostNotification(const XpSharedPtr<HfNotification>& notification) override;
    void UpdateUI() override;

    // Plugs the pair with this link as context.
    void Install(HfUIPlug& plug);
    // Unplugs `plug` (when given) and waits for the calls under way, then cuts the handle.
    void Cut(HfUIPlug* plug);
    // True until Cut; shared with posted work.
    std::shared_ptr<const bool> Alive() const { return m_alive; }
    static bool IsAlive(const std::weak_ptr<const bool>& alive) { return !alive.expired(); }

private:
    std::mutex m_lock; // held across a call: Cut waits for it
    GaUIAdapterTarget* m_target;
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};
