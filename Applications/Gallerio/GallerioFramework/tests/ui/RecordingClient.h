// A native view's client that records every event it is handed, as delivered.
#pragma once

#include <vector>

#include "plat/NativeView.h"

namespace gftest
{

class RecordingClient : public plat::ViewClient
{
public:
    bool OnMouse(const plat::MouseEvent& event) override
    {
        mouse.push_back(event);
        return true;
    }
    bool OnKey(const plat::KeyEvent& event) override
    {
        keys.push_back(event);
        return true;
    }
    bool OnView(plat::ViewEvent event) override
    {
        views.push_back(event);
        return true;
    }
    bool OnPaint(const plat::ViewRect&) override { return false; }

    std::vector<plat::MouseEvent> mouse;
    std::vector<plat::KeyEvent> keys;
    std::vector<plat::ViewEvent> views;
};

} // namespace gftest
