#pragma once

// An application with a text manager and no core, for the tests that draw or size text.

#include "GfTextManager.h"
#include "HbApplication.h"

class HbTextApplication : public HbApplication
{
public:
    HbTextApplication() { SetTextManager(&m_textManager); }
    // The application observes its notifications: no delivery may reach it once its teardown begins here,
    // in the most-derived destructor (its type changes under a running delivery otherwise).
    ~HbTextApplication() override { GetNotificationManager()->RemoveObserver(this); }
    GfTextManager& TextManager() { return m_textManager; }

protected:
    HbCore* createBrowserCore() override { return nullptr; }

private:
    GfTextManager m_textManager;
};
