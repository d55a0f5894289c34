#pragma once

#include "HfTypes.h"

// The browser and the converter share one library; where they differ (the full-size level, the first
// sleeps of waits, the string tables, the settings version, the converter's settings), the library
// asks this process-wide value. A program sets it once, before the framework starts.
enum class HfProgramKind
{
    Browser,
    Converter,
};

void HfSetProgramKind(HfProgramKind kind);
HfProgramKind HfGetProgramKind(); // Browser until set

// 3 in the browser, 2 in the converter.
hfImageResolution HfFullSizeResolution();
