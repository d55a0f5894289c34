#include "GfPanel.h"

GfPanel::~GfPanel() = default;

void GfPanel::paintBackground(GfPainter*) {}

void GfPanel::privateHandlePreCreate()
{
    GfNSResponder::createAndInitializeNSViewForControl(GfObject::getSharedPtr<GfControl>(this));
}

void GfPanel::privateHandleFinishCreate()
{
    // Every peer already reports mouse moves (tracking is on from its creation); what is left is taking
    // the window's focus.
    if (plat::NativeView* view = nativeView())
    {
        view->SetFocus();
    }
}
