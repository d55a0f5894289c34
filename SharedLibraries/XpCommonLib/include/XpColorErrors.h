#pragma once

#include "XpErrors.h"

// Colour-management failures.
enum : long
{
    xperrColorMatchFailed = 0x8800, // no colour world, or the module refused to match
    xperrColorTagType = 0x8801,     // an ICC tag whose type signature is not the one read
};
