#pragma once

// The user-interface holder of one development view: its notifications make the main window refresh its
// palettes and re-validate its commands.

#include <memory>

#include "GaDialogAdapters.h"
#include "HfNotification.h"
#include "XpSharedPtr.h"

class HfViewDevelopment;
class HmAdapterLink;

class HmViewDeveloper final : public GaUIAdapterTarget
{
public:
    // init: makes the development view and plugs the holder into it.
    HmViewDeveloper();
    // Unplugs the holder (waiting for a delivery under way), then hands the view to the framework to delete.
    ~HmViewDeveloper();
    HmViewDeveloper(const HmViewDeveloper&) = delete;
    HmViewDeveloper& operator=(const HmViewDeveloper&) = delete;

    HfViewDevelopment* viewDevelopment() const { return m_viewDevelopment; }

    // Dispatch threads. Never claims a notification.
    bool PostNotification(const XpSharedPtr<HfNotification>& notification) override;
    void UpdateUI() override;

private:
    HfViewDevelopment* m_viewDevelopment;
    std::unique_ptr<HmAdapterLink> m_link;
};
