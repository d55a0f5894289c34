#pragma once

// A shown window whose root control is of the test's type, and a scroll canvas that counts what reaches
// it, for the auto-scroll and scroll canvas tests.

// The framework's headers go first: Qt's keyword macros would break them.
#include "GfApplication.h"
#include "GfControl.h"
#include "GfScrollCanvas.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <memory>
#include <vector>

#include "plat/Application.h"
#include "plat/Window.h"

namespace gftest
{

template <class Control>
struct RootHarness
{
    std::unique_ptr<plat::Window> window;
    GfBaseUIBase nativeParent;
    XpSharedPtr<Control> root;

    template <class... Args>
    RootHarness(long width, long height, Args&&... args)
    {
        window = plat::Window::Create({100, 100, width, height}, "test");
        nativeParent.m_pObject = window.get();
        nativeParent.m_pView = &window->ContentView();
        root = GfNew<Control>(std::forward<Args>(args)...);
        root->setFullRect(XpRectTemplate<long>(0, 0, width, height));
        root->setInitNativeParent(&nativeParent);
        window->Show();
        root->validateLayout();
        plat::Application::ProcessEvents();
    }
    ~RootHarness()
    {
        if (root)
        {
            root->forceNativeDestroy();
            root.reset();
        }
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

class CountingCanvas : public GfScrollCanvas
{
public:
    using GfScrollCanvas::GfScrollCanvas;

    int scrolled = 0;
    std::vector<XpPointTemplate<long>> autoScrolls; // the distances of the AutoScroll messages

    QWidget* widget() const
    {
        return nativeView() != nullptr ? static_cast<QWidget*>(nativeView()->NativeHandle()) : nullptr;
    }

protected:
    void OnScrolled() override { ++scrolled; }
    void OnWantAutoScroll(GfAutoScrollMessage* message) override
    {
        autoScrolls.push_back(message->m_delta);
        GfScrollCanvas::OnWantAutoScroll(message);
    }
};

} // namespace gftest
