#pragma once

// The tile icons, loaded once per program run from the resources and shared by every tile and every
// index-print item.

#include <map>

#include "GaUIPainter.h"
#include "XpSharedPtr.h"

class GaIconManager
{
public:
    typedef long GaIconType;

    // The process-wide set, made on first use.
    static GaIconManager* Instance();

    // An empty pointer for a type that is not in the set.
    XpSharedPtr<GaUIPainterPixmap> GetIcon(GaIconType type) const;

    GaIconManager(const GaIconManager&) = delete;
    GaIconManager& operator=(const GaIconManager&) = delete;

private:
    GaIconManager();

    std::map<GaIconType, XpSharedPtr<GaUIPainterPixmap>> m_icons;
};
