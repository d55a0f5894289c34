// The final planes of a raw development, from the document's engine or from one renderer of the raw
// layer over a whole level, so that a test compares the two.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "Adjuster.h"
#include "DevRenderer.h"
#include "HfDocument.h"
#include "KxfContext.h"
#include "Manager.h"
#include "Plane.h"
#include "RenderedPlanes.h"

namespace hftest
{

// The three final planes of a level of the document's engine.
inline std::vector<short> DevelopedSamples(HfDocument& document, int planeSet)
{
    const XpSharedPtr<tavu_morvane::Manager> manager = document.GetKXF()->GetOstrelManager();
    tavu_ostrel_utility::Parameter planes;
    planes.outputR = manager->GetPlane(tavu_morvane::PlaneFinalR, planeSet);
    planes.outputG = manager->GetPlane(tavu_morvane::PlaneFinalG, planeSet);
    planes.outputB = manager->GetPlane(tavu_morvane::PlaneFinalB, planeSet);
    return FinalSamples(planes);
}

// What one renderer develops of a whole level of an opened context with the settings; empty when it
// made nothing.
inline std::vector<short> WholeLevelSamples(tavu_ostrel_utility::KXF& kxf, const tavu_morvane::Adjuster& settings,
                                            int planeSet, bool vectorSwitch)
{
    const tavu_morvane::Plane* final = kxf.GetOstrelManager()->GetPlane(tavu_morvane::PlaneFinalR, planeSet);
    tavu_morvane::Adjuster adjuster(settings);
    tavu_ostrel_utility::Parameter request;
    request.adjuster = &adjuster;
    request.context = &kxf;
    request.right = final->Width() - 1;
    request.bottom = final->Height() - 1;
    request.planeSet = planeSet;
    request.vectorSwitch = vectorSwitch;
    tavu_ostrel_utility::Renderer renderer;
    renderer.Start(&request);
    EXPECT_EQ(renderer.StopError(), 0);
    EXPECT_NE(request.outputR, nullptr);
    return request.outputR != nullptr ? FinalSamples(request) : std::vector<short>();
}

} // namespace hftest
