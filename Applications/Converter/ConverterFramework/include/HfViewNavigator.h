#pragma once

#include <atomic>

#include "HfNotification.h"
#include "HfPixmap.h"
#include "HfView.h"
#include "XpGeometry.h"
#include "XpSharedPtr.h"
#include "XpSyncObject.h"

// The navigator's document side: the smallest display cache of the active document's main image, the
// rectangles the navigator maps between its picture and the image, and a dragged frame carried back to
// the document as its visible rectangle. While the frame is dragged the rectangles follow the drag only.
//
// Update runs on the dispatch thread, every other member on the main thread: the rectangles are kept
// under the view's lock, taken after the document's.
class HfViewNavigator : public HfView
{
public:
    ~HfViewNavigator() override;

    // Image coordinates: the whole image, the part of the picture that holds image, the frame.
    XpRectTemplate<long> GetImageRect() const;
    XpRectTemplate<long> GetPixmapRect() const;
    XpRectTemplate<long> GetVisibleRect() const;
    void BeginDrag();
    void EndDrag();
    void SetVisibleRect(const XpRectTemplate<long>& rect);
    // Level 0, 1 or 2, the first that exists; empty when none does.
    XpSharedPtr<HfPixmapCache> GetPixmap();
    long GetResolution() const { return m_resolution.load(); }

    void Update(XpSharedPtr<HfNotification> notification) override;

protected:
    // Made as XfWhole<HfViewNavigator>, which registers the view once it is whole.
    HfViewNavigator();

private:
    // The caller holds the document's read lock.
    void refreshRectangles(HfDocument& document);
    void refreshLocked(HfDocument& document);

    std::atomic<bool> m_isDragging{false};
    mutable XpCriticalSection m_lock;
    XpRectTemplate<long> m_imageRect;
    XpRectTemplate<long> m_pixmapRect;
    XpRectTemplate<long> m_visibleRect;
    // Main thread only.
    XpRectTemplate<long> m_lastRequestedRect;
    std::atomic<long> m_resolution{0};
};
