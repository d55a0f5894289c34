#pragma once

#include "XpErrors.h"

// Settings trees and their property-list files. Loading and saving also pass on the file
// layer's open errors (XpFileErrors.h) and xperrNoMemory.
enum : long
{
    xperrIniSaveFailed = 0x8500,      // the atomic write failed though the path can be opened for writing
    xperrIniNotApplicable = 0x8501,   // the operation does not apply to this node kind
    xperrIniNoElement = 0x8502,       // position out of range, missing key or missing path segment
    xperrIniNotPropertyList = 0x8504, // not a property list, or a dictionary key that is not a string
    xperrIniFileTooLarge = 0x8505,    // the file is past the size a settings file may have; it was not read
    xperrIniUnknownNodeType = 0x8507,
    xperrIniKeyExists = 0x8508,
    xperrIniIntOutOfRange = 0x8509, // an integer does not fit 32 bits (the low 32 bits are still stored)

    // The pasteboard holds no data of the asked type (the generic code).
    xperrIniNoPasteboardData = xperrGeneric,
};
