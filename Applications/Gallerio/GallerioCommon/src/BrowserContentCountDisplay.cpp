#include "BrowserContentCountDisplay.h"

#include "GfApplication.h"
#include "GfTextManager.h"
#include "HfApplication.h"
#include "WorkspaceManager.h"

BrowserContentCountDisplay::BrowserContentCountDisplay(const GfValue<long, false, true>& foundCount,
                                                       const GfValue<long, false, true>& totalCount)
    : GaText(XpStringT<char>(), 0, kGfTextVCenter, &g_color_CONTROLTEXT, XpRectTemplate<long>(2, 2, 2, 2), false,
             &g_color_CONTROL),
      m_foundCount(foundCount), m_totalCount(totalCount)
{
    m_foundCount.changeEvent().addLink(
        GfVoidDelegate<BrowserContentCountDisplay, &BrowserContentCountDisplay::updateDisplay>(this));
    m_totalCount.changeEvent().addLink(
        GfVoidDelegate<BrowserContentCountDisplay, &BrowserContentCountDisplay::updateDisplay>(this));
    m_flags = kGfTextRight | kGfTextVCenter;

    GfApplication* application = GfApplication::GetInstance();
    GfTextManager* manager = application != nullptr ? application->GetTextManager() : nullptr;
    if (manager != nullptr)
    {
        m_fontSize = manager->m_defaultFontSize;
        const XpStringT<char> widest = HfFindStringWithArgs("Strings/Find/Counter2", 9999L, 9999L);
        XpSizeTemplate<long> size = manager->GetTextSize(widest, m_fontSize);
        size.w += 4;
        size.h += 4;
        setFixedSize(size);
    }
    updateDisplay();
}

BrowserContentCountDisplay::~BrowserContentCountDisplay() = default;

void BrowserContentCountDisplay::updateDisplay()
{
    if (!isValid())
    {
        return;
    }
    const long found = m_foundCount.get();
    const long total = m_totalCount.get();
    XpStringT<char> text;
    if (found == total)
    {
        text = HfFindStringWithArgs("Strings/Find/Counter1", total);
        text += "     ";
    }
    else
    {
        text = HfFindStringWithArgs("Strings/Find/Counter2", found, total);
    }
    setText(text);
    const XpSharedPtr<WorkspaceManager> workspace = WorkspaceManager::GetInstance();
    if (!workspace || !workspace->IsMiniaturized())
    {
        postMessage(XpSharedPtr<GfMessage>(new GfBaseMessage(GfBaseMessageID_Paint)));
    }
}

void BrowserContentCountDisplay::textSizeChanging()
{
    invalidateLayout(false);
    if (GfView* parent = getParent())
    {
        parent->invalidateLayout(false);
        parent->invalidateAll();
    }
}

void BrowserContentCountDisplay::OnCreate()
{
    GaText::OnCreate();
    updateDisplay();
}
