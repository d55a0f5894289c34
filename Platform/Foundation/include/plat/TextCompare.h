#pragma once

#include <string_view>

namespace plat
{

// Orders two UTF-8 texts the way people expect file names to sort: letters without regard to case
// (simple Unicode lower-case mapping), runs of ASCII digits by their numeric value of any length,
// everything else by code point. Returns -1, 0 or 1.
//
// Ties: when two texts differ only in the leading zeros of a number, the one with fewer zeros at the
// first such number comes first ("img1" < "img01"), so distinct names still sort deterministically.
// Bytes that are not UTF-8 sort after every code point, each by its own value.
int CompareNumericNoCase(std::string_view a, std::string_view b);

} // namespace plat
