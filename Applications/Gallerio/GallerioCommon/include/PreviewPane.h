#pragma once

// One of the four preview panes: a preview of one item at the shared zoom ratio, scrolled to its own
// position, with the optional grid, the frame of the active pane and the navigator in its corner.
// Scrolls by dragging, wheel and keys, zooms by steps at the mouse, toggles fit and 100 % on a double
// click, and asks the image loader for better pictures of the part it shows.
//
// Main thread only. The preview reader and the pixmaps' loading threads never call into a pane: they
// post to main, and a pane that is gone by then is passed over.

#include <memory>
#include <vector>

#include "GfEvent.h"
#include "GfFloatingLayout.h"
#include "GfPanel.h"
#include "Preview.h"
#include "XpGeometry.h"
#include "XpSharedPtr.h"

class GaDragDropData;
class GfMutableMenu;
class GfPopupMenu;
class NavigationWindow;
class PreviewViewManager;
class XpMultiResolutionPixmap;
class XpPixmapBase;

class PreviewPane : public GfPanel
{
public:
    using Point = XpPointTemplate<long>;
    using Rect = XpRectTemplate<long>;

    // The values a pane shares with the preview view manager once linked.
    struct UILinks
    {
        GfValue<long, false, true> m_activePaneID;
        GfValue<bool, false, true> m_windowFit;
        GfValue<long, false, true> m_gridSpacing;
        GfValue<double, false, true> m_zoomRatio;
        GfValue<bool, false, true> m_naviVisible;
        GfValue<bool, false, true> m_thumbSync;
    };

    PreviewPane(const XpSharedPtr<PreviewViewManager>& manager, long paneID);
    ~PreviewPane() override;

    void setUILinks(const UILinks& links);
    long GetID() const { return m_paneID; }
    bool IsActivePreviewPane() const { return m_activePaneID.get() == m_paneID; }
    void SetActive() { m_activePaneID.edit(m_paneID); }
    const XpWeakPtr<PreviewViewManager>& getPreviewViewManager() const { return m_manager; }

    // Content.
    void SetPicture(const PreviewKey& key);
    void ClearPicture();
    XpSharedPtr<Preview> GetPicture() const { return m_preview; }
    const PreviewKey& GetKey() const { return m_key; }
    void PreLoadImageComplete(const XpSharedPtr<Preview>& preview);
    void OnLoadHigherResolution();
    // The pixmaps' listener: any thread; the panes showing the file are updated on main.
    static void OnInvalidateAll(const XpStringT<char>& path, long version);
    void updateDocumentInfo();
    void FocusImage();
    void UpdateNavigationWindow();

    // Geometry, in full-resolution image pixels unless said otherwise.
    Point GetPosition() const { return m_position; }
    double GetZoomRatio() const { return m_zoomRatio.get(); }
    bool GetFitInsideZoomRatio(double& ratio);
    void updateZoomRatio();
    void scrollBy(long dx, long dy, bool toggleSync);
    Point CenterTo(const Point& point, bool inPaneCoordinates);
    // point in pane coordinates.
    void Zoom(bool larger, const Point& point);
    void NotifyVisibleRectMove(bool sync, const Point& delta, double zoom, PreviewPane* source);
    void NotifyVisibleRectMoveEnd();
    void NotifySyncPosition(const Point& position);
    // The last paint's parts of the image and of the pane.
    Rect GetSourceRect() const { return m_sourceRect; }
    Rect GetDestinationRect() const { return m_destinationRect; }
    bool calcGrid(Rect& rect, Point& offset);
    virtual void paintGrid(GfPainter* painter);
    // The source part of a picture scaled into the destination.
    void PaintPixmapRect(GfPainter* painter, const Rect& destination, const XpPixmapBase& pixmap,
                         const Rect& source);
    void paintBackground(GfPainter* painter) override;
    // The pane's paints so far, for the test hook. Main thread.
    long PaintCount() const { return m_paintCount; }

    // Drags from the thumbnails; points in pane coordinates.
    bool OnDragEnter(GaDragDropData& data, const Point& point);
    bool OnDragOver(GaDragDropData& data, const Point& point);
    bool OnDragLeave();
    bool OnDrop(GaDragDropData& data, const Point& point);
    bool IsDropTarget() const { return m_dropTarget; }

    void SetCursor(bool pressed);
    void ResetCursor();

    // The context menu for this pane and the shown item; false, with nothing added, while the workspace
    // manager, this pane's manager, the thumbnails' manager, the configuration or the main frame is gone.
    bool makeMenu(GfPopupMenu& menu);

    NavigationWindow& getNavigationWindow() const { return *m_navigator; }
    // The multi-resolution pixmap of the shown preview; empty without a preview or a loader.
    XpSharedPtr<XpMultiResolutionPixmap> GetPixmap() const;

protected:
    void internalDoMessageHandler(GfMessage* message) override;
    void OnSize() override;
    void OnMouseLDblClick(GfMouseMessage* message) override;
    void OnMouseLDown(GfMouseMessage* message) override;
    void OnMouseLUp(GfMouseMessage* message) override;
    void OnMouseRDown(GfMouseMessage* message) override;
    void OnMouseMDown(GfMouseMessage* message) override;
    void OnMouseWheel(GfMouseMessage* message) override;
    void OnMouseMove(GfMouseMessage* message) override;
    void OnMouseEnter() override;
    void OnMouseExit() override;
    void OnKeyDown(GfKeyMessage* message) override;

private:
    void updateActivePaneID(const long& id);
    void OnUpdateWindowFit();
    void updateFromConfig();
    void OnUpdateZoomRatio();
    // A new scale from the toolbar, the menus or the keys: once the pane has painted at it, the part it
    // shows is asked for again (a raw develops only when zoomed). One request for a burst of changes.
    void requestAfterRescale();
    void updateThumbsSyncState(const bool& on);
    void setDropTarget(bool on);
    // Image point under a pane point at the current position and zoom.
    Point imagePointAt(const Point& point) const;
    static void invalidatePanesShowing(const XpStringT<char>& path, long version);

    XpWeakPtr<PreviewViewManager> m_manager;
    PreviewKey m_key;
    XpSharedPtr<Preview> m_preview;
    const long m_paneID;
    Point m_position{0, 0};
    // Another pane's drag while scroll synchronisation is on; folded in when the drag ends.
    long m_paintCount = 0;
    Point m_pendingOffset{0, 0};
    XpSharedPtr<NavigationWindow> m_navigator;
    XpSharedPtr<GfFloatingLayout> m_navigatorLayout;
    GfValue<long, false, true> m_activePaneID;
    GfValue<bool, false, true> m_windowFit;
    GfValue<long, false, true> m_gridSpacing;
    GfValue<double, false, true> m_zoomRatio;
    GfValue<bool, false, true> m_naviVisible;
    GfValue<bool, false, true> m_thumbSync;
    bool m_active = false;
    bool m_dropTarget = false;
    Rect m_sourceRect{0, 0, 0, 0};
    Rect m_destinationRect{0, 0, 0, 0};
    // What the last load request asked for: the fit mode and the source rectangle.
    bool m_requestedFit = true;
    Rect m_requestedRect{0, 0, 0, 0};
    bool m_rescalePosted = false;
    bool m_moved = false;
    Point m_lastMousePoint{0, 0};
    // The submenus of the last context menu built; they live until the next one or the pane goes.
    std::vector<std::unique_ptr<GfMutableMenu>> m_submenus;
};
