#pragma once

#include "XpErrors.h"

// Tag trees and image formats.
enum : long
{
    xperrImageEncodeFailed = 0x8600,   // the JPEG library failed while encoding
    xperrImageGeneric = 0x8600,        // an image-format failure with no closer code
    xperrImageTagNotFound = 0x8601,    // a required IFD or tag is missing, or has another type or count
    xperrImageBadFormat = 0x8602,      // no valid structure where one is expected; a decode failed
    xperrImageBadTagValue = 0x8603,    // a tag is present but its value is malformed or unsupported
    xperrImageBadParameter = 0x8604,   // a scale or rectangle outside what the operation takes
    xperrImageNotSupported = 0x8605,   // the operation is not offered by this format object
    xperrImageNoSoftwareName = 0x8606, // a store without the application's name
    xperrImageCancelled = 0x8607,      // the progress callback asked a store to stop
};
