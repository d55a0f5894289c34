#pragma once

// Panels that record what reaches them or paint one colour, and a shown window whose root panel fills it,
// for the container, text, panel and toolbar screen tests (offscreen or under a display server).

// The framework's headers go first: Qt's keyword macros would break them.
#include "GfApplication.h"
#include "GfPanel.h"
#include "RootWindow.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace gftest
{

// What panels did, in the order they did it, across panels.
struct PanelJournal
{
    std::vector<std::string> created;
    std::vector<std::string> destroyed;
};

class RecordingPanel : public GfPanel
{
public:
    explicit RecordingPanel(std::string name = std::string(), PanelJournal* journal = nullptr)
        : m_name(std::move(name)), m_journal(journal)
    {
    }

    int validations = 0; // ValidateLayout messages handled
    int paints = 0;
    std::function<void()> onDestroy;
    std::function<void(GfPainter*)> onPaintBackground;

    void paintBackground(GfPainter* painter) override
    {
        ++paints;
        if (onPaintBackground)
        {
            onPaintBackground(painter);
        }
    }
    plat::NativeView* peer() const { return nativeView(); }
    QWidget* widget() const
    {
        return peer() != nullptr ? static_cast<QWidget*>(peer()->NativeHandle()) : nullptr;
    }

protected:
    void OnCreate() override
    {
        if (m_journal != nullptr)
        {
            m_journal->created.push_back(m_name);
        }
        GfPanel::OnCreate();
    }
    void OnDestroy() override
    {
        if (m_journal != nullptr)
        {
            m_journal->destroyed.push_back(m_name);
        }
        if (onDestroy)
        {
            onDestroy();
        }
    }
    void OnPrivateInternalMsg(GfPrivateInternalMessage* message) override
    {
        if (message->m_sub == GfPrivateInternalMsgID_ValidateLayout)
        {
            ++validations;
        }
        GfPanel::OnPrivateInternalMsg(message);
    }

private:
    std::string m_name;
    PanelJournal* m_journal;
};

// A panel painted in one solid colour, so a screen test can find it by its pixels.
class FillPanel : public GfPanel
{
public:
    explicit FillPanel(const XpColor& colour) : m_colour(colour) {}
    void paintBackground(GfPainter* painter) override
    {
        const XpRectTemplate<long> full = getFullRect();
        painter->fillRect(XpRectTemplate<long>(0, 0, full.Width(), full.Height()), m_colour);
    }
    plat::NativeView* peer() const { return nativeView(); }

private:
    XpColor m_colour;
};

// A shown window whose root panel fills it. The root is created by the first validation.
template <class Root = RecordingPanel>
using PanelWindow = RootWindow<Root>;

} // namespace gftest
