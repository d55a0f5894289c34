#pragma once

// The development parameters window's rows, shared by both programs: each label's string key, whether it
// stands indented under a heading, and its value as the record's own text (none for a heading).

#include <array>

#include "XpString.h"

class HfDevelopmentParameters;

struct DevelopmentParameterRow
{
    const char* labelKey;
    bool indented;
    XpStringT<char> (*value)(const HfDevelopmentParameters&); // null: a heading with an empty value
};

extern const std::array<DevelopmentParameterRow, 26> kDevelopmentParameterRows;
