#pragma once

#include "XpColor.h"

// The browser's named palette colours (red, green, blue, alpha on 0 to 255). Set during static
// initialisation and never changed: read them from any thread, copy them or pass them by reference.
// Inline variables of one header are initialised in the order written, so g_hotColor copies a
// g_selectColor that is already set.
inline const XpColor g_whiteColor(255, 255, 255, 255);
inline const XpColor g_selectColor(49, 106, 197, 255);
inline const XpColor g_hotColor(g_selectColor);
inline const XpColor g_selectTextColor(255, 255, 255, 255);
inline const XpColor g_unfocusedSelectColor(169, 190, 225, 255);
inline const XpColor g_unfocusedSelectTextColor(0, 0, 0, 255);
inline const XpColor g_textColor(0, 0, 0, 255);
inline const XpColor g_edge_color(191, 191, 191, 255);
inline const XpColor g_broken_thumbnail_edge_color(179, 179, 179, 255);
inline const XpColor g_thumbnailLoadingEdgeColor(224, 223, 223, 255);
