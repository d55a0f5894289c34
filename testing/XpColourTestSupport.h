#pragma once

// Profiles made with Little CMS for the colour tests; only tests that link it include this.

#include <lcms2.h>

#include <vector>

namespace xptest
{

// An RGB profile with a D65 media white, so that absolute colorimetric differs from the other intents.
inline std::vector<unsigned char> D65WhiteProfile()
{
    cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    cmsCIExyY d65 = {0.3127, 0.3290, 1};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE made = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsFreeToneCurve(gamma);
    cmsCIEXYZ white;
    cmsxyY2XYZ(&white, &d65);
    cmsWriteTag(made, cmsSigMediaWhitePointTag, &white);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(made, nullptr, &size);
    std::vector<unsigned char> bytes(size);
    cmsSaveProfileToMem(made, bytes.data(), &size);
    cmsCloseProfile(made);
    return bytes;
}

} // namespace xptest
