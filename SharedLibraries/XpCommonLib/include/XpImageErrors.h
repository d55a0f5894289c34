#pragma once

#include "XpErrors.h"

// Tag trees and image formats.
enum : long
{
    xperrImageTagNotFound = 0x8601, // a required IFD or tag is missing, or has another type or count
    xperrImageBadFormat = 0x8602,   // no valid TIFF structure where one is expected
    xperrImageBadTagValue = 0x8603, // a tag is present but its value is malformed
};
