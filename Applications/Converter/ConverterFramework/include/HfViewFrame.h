#pragma once

#include "HfView.h"

// The converter window's own view: hands the window the notifications of its document that the frame
// shows (load, conversion progress, develop again, zoom, two-pane preview, pixel information) and the
// progress notifications, which it then applies so that no later observer shows them again.
class HfViewFrame : public HfView
{
public:
    ~HfViewFrame() override;

    void Update(XpSharedPtr<HfNotification> notification) override;

protected:
    // Made as XfWhole<...>, which registers the view once it is whole.
    HfViewFrame();
};
