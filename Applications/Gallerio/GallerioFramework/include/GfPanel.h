#pragma once

// A container with its own default peer: the base of every panel, toolbar and pane. A panel takes its
// window's focus when it is created (the last one created keeps it) and draws no background of its own.

#include "GfContainer.h"

class GfPanel : public GfContainer
{
public:
    GfPanel() = default;
    ~GfPanel() override;

    void paintBackground(GfPainter* painter) override;

protected:
    void privateHandlePreCreate() override;
    void privateHandleFinishCreate() override;
};
