#pragma once

// An application with a text manager and no core, for the tests that draw or size text.

#include "GfTextManager.h"
#include "HbApplication.h"

class HbTextApplication : public HbApplication
{
public:
    HbTextApplication() { SetTextManager(&m_textManager); }
    GfTextManager& TextManager() { return m_textManager; }

protected:
    HbCore* createBrowserCore() override { return nullptr; }

private:
    GfTextManager m_textManager;
};
