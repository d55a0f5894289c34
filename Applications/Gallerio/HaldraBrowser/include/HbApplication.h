#pragma once

#include "HbBadgeManager.h"
#include "HbFilterManager.h"
#include "XfApplication.h"

class GfTextManager;
class HbCore;

// The browser core's application: owns the core, the badge table the views draw with and the filter
// manager of the item views, which observes the application's notifications while it lives. The text
// manager's slot stays empty until the UI framework supplies one.
class HbApplication : public XfApplication
{
public:
    // Becomes the process's application.
    HbApplication();
    // Deletes the core (stopping its threads) before anything else goes.
    ~HbApplication() override;

    // Creates the core and runs its start-up; the core's code.
    long initialize();

    void SetResourceHandle(void* handle) { m_resourceHandle = handle; }
    void* GetResourceHandle() const { return m_resourceHandle; }
    HbCore* GetBrowserCore() const { return m_core; }
    HbBadgeManager* GetBadgeManager() { return &m_badgeManager; }
    HbFilterManagerForContents* GetFilterManagerForContents() { return &m_filterManagerForContents; }
    GfTextManager* GetTextManager() const { return m_textManager; }
    // Not owned: the UI framework keeps it for as long as views draw.
    void SetTextManager(GfTextManager* manager) { m_textManager = manager; }

protected:
    virtual HbCore* createBrowserCore() = 0;

private:
    HbCore* m_core = nullptr;
    HbBadgeManager m_badgeManager;
    HbFilterManagerForContents m_filterManagerForContents;
    GfTextManager* m_textManager = nullptr;
    void* m_resourceHandle = nullptr;
};

// The process's application as the browser core's; null when there is none or it is another kind.
HbApplication* HbGetApplication();
