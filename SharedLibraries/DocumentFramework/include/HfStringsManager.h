#pragma once

#include "XfStringsManager.h"
#include "XpString.h"
#include "XpStringsManager.h"

XpStringT<char> HfFindString(const char* path);

// One string table of the document framework: the common library's table, with the formatted and
// error-code lookups whose texts come from the document framework's tables.
class HfStringsManager : public XpStringsManager, public XfBasicStringsManager<HfStringsManager, &HfFindString>
{
};
