#ifndef RAWFILE_TESTS_RENDEREDPLANES_H
#define RAWFILE_TESTS_RENDEREDPLANES_H

// The samples of a development's three final planes, row by row, so that two developments compare whole.

#include "DevRenderer.h"
#include "Plane.h"

#include <vector>

inline std::vector<short> FinalSamples(tavu_ostrel_utility::Parameter const& p)
{
    std::vector<short> out;
    for (tavu_morvane::Plane const* plane : {p.outputR, p.outputG, p.outputB})
        for (int y = 0; y < plane->Height(); ++y)
            for (int x = 0; x < plane->Width(); ++x)
                out.push_back(plane->GetPixel(x, y));
    return out;
}

#endif
