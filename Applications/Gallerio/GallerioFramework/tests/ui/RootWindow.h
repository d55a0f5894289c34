#pragma once

// A shown window whose root control fills it, for the ui tests (offscreen or under a display server).

// The framework's headers go first: Qt's keyword macros would break them.
#include "GfApplication.h"
#include "GfControl.h"

#include <QCoreApplication>
#include <QEvent>

#include <memory>
#include <utility>

#include "plat/Application.h"
#include "plat/Window.h"

namespace gftest
{

// The root is created by its first validation, which is left to the test.
template <class Root>
struct RootWindow
{
    std::unique_ptr<plat::Window> window;
    GfBaseUIBase nativeParent;
    XpSharedPtr<Root> root;

    template <class... Args>
    RootWindow(long width, long height, Args&&... args)
    {
        window = plat::Window::Create({100, 100, width, height}, "test");
        nativeParent.m_pObject = window.get();
        nativeParent.m_pView = &window->ContentView();
        root = GfNew<Root>(std::forward<Args>(args)...);
        root->setFullRect(XpRectTemplate<long>(0, 0, width, height));
        root->setInitNativeParent(&nativeParent);
        window->Show();
    }
    ~RootWindow()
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

// The root is validated, so created, and the window's first events are handled before the test begins.
template <class Root>
struct RootHarness : RootWindow<Root>
{
    template <class... Args>
    RootHarness(long width, long height, Args&&... args)
        : RootWindow<Root>(width, height, std::forward<Args>(args)...)
    {
        this->root->validateLayout();
        plat::Application::ProcessEvents();
    }
};

} // namespace gftest
