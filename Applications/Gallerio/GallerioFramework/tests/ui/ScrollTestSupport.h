#pragma once

// A scroll canvas that counts what reaches it, and a shown window over a root control of the test's type, for
// the auto-scroll and scroll canvas tests.

// The framework's headers go first: Qt's keyword macros would break them.
#include "GfApplication.h"
#include "GfControl.h"
#include "GfScrollCanvas.h"
#include "RootWindow.h"

#include <QWidget>

#include <vector>

namespace gftest
{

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
