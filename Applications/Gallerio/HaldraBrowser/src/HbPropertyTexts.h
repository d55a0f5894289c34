// Display texts shared by the item properties, the property helper and the caption converters.
#pragma once

#include "XpDateTime.h"
#include "XpString.h"

// The localized short date with the long time form; empty for an invalid date.
XpStringT<char> HbDateTimeText(const XpDateTime& dateTime);
// Empty for a negative value; else the used or not-used text by bit 0 (fired).
XpStringT<char> HbFlashText(long flash);
// The table's width-by-height format filled with the two numbers.
XpStringT<char> HbImageSizeText(long width, long height);
// The table's text for a file type the browser does not name, filled with the extension.
XpStringT<char> HbOtherFileTypeText(const XpStringT<char>& extension);
