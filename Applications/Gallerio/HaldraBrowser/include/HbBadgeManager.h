#pragma once

#include <vector>

#include "HbContents.h"
#include "XpPixmap.h"
#include "XpSharedPtr.h"

// The small overlay pixmaps drawn on thumbnails: slots 2 and 3 for unreadable and missing image files,
// 4 and 5 for movies. The slots hold no pictures yet, so badges draw nothing.
class HbBadgeManager
{
public:
    HbBadgeManager() = default;
    virtual ~HbBadgeManager() = default;
    HbBadgeManager(const HbBadgeManager&) = delete;
    HbBadgeManager& operator=(const HbBadgeManager&) = delete;

    // Empty outside 0 to 7, without filling the table.
    XpSharedPtr<XpPixmapBase> GetPixmap(long slot);
    // The badge of an unreadable or missing current version; empty for any other state.
    XpSharedPtr<XpPixmapBase> GetPixmapIfBroken(const XpSharedPtr<HbContents>& item);
    XpSharedPtr<XpPixmapBase> GetPixmapForContents(const XpSharedPtr<HbContents>& item);
    bool IsInitialized() const { return m_initialized; }

private:
    void initialize();

    std::vector<XpSharedPtr<XpPixmapBase>> m_badges;
    bool m_initialized = false;
};
