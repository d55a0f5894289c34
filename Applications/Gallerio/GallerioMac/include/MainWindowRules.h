#pragma once

// The main window's rules that need no window: its first rectangle, its smallest size, the status
// line's text and the answer of a prompt the user silenced.

#include <vector>

#include "XpGeometry.h"
#include "XpString.h"

// 992 by 736, narrowed to the screen less 32 where the screen is smaller, centred on the screen (the
// screen's own origin not added). Left/top hold the frame's origin.
XpRectTemplate<long> GaFirstWindowRect(long screenWidth, long screenHeight);

// A size the user drags to: at least 900 by 600.
XpSizeTemplate<long> GaClampWindowSize(XpSizeTemplate<long> proposed);

// The selected files' paths joined by spaces; past 126 bytes the first 123, never splitting a
// character, and "...".
XpStringT<char> GaStatusLineText(const std::vector<XpStringT<char>>& paths);

// The answer a silenced prompt gets: the first of OK, Yes, Yes to all and No that it offers, else Cancel.
long GaSilencedPromptAnswer(long promptType);
