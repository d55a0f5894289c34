#pragma once

// The owner of the four preview panes and of the state they share: the active pane, how many panes
// show, zoom, fit, grid, scroll synchronisation, the navigator and thumbnail-sync switches, and where
// each recently shown preview was scrolled to. Main thread only, like the panes it drives.

#include <vector>

#include "GfEvent.h"
#include "GfObject.h"
#include "GfUtil.h"
#include "Preview.h"
#include "XpGeometry.h"
#include "XpSharedPtr.h"

class BrowserViewManager;
class GaDragDropData;
class PreviewInfoBar;
class PreviewPane;
class PreviewToolbar;

class PreviewViewManager : public GfObject
{
public:
    using Point = XpPointTemplate<long>;
    using ContentsList = std::vector<PreviewContents>;

    static constexpr long kPaneCount = 4;
    static constexpr unsigned long kPositionMemorySize = 512;
    // The fixed zoom steps of the zoom commands and the ladder.
    static constexpr double kZoomSteps[] = {0.25, 0.33, 0.5, 1.0, 2.0, 4.0};

    PreviewViewManager();
    ~PreviewViewManager() override;

    // Shares the configuration's cells and links the panes to the shared values; the controller may be
    // empty until the program makes one.
    void setBrowserViewManager(const XpSharedPtr<BrowserViewManager>& browserViewManager);
    XpSharedPtr<BrowserViewManager> getBrowserViewManager() const { return m_browserViewManager.lock(); }
    XpSharedPtr<PreviewToolbar> createPreviewToolbar();
    XpSharedPtr<PreviewInfoBar> createPreviewInformationBar();

    GfValue<long, false, true>& getActivePreviewPaneID() { return m_activePaneID; }
    void setActivePreviewPaneID(long id) { m_activePaneID.edit(id); }
    GfValue<bool, false, true>& getUIScrollSync() { return m_scrollSync; }
    GfValue<bool, false, true>& getUIWindowFit() { return m_windowFit; }
    GfValue<bool, false, true>& getUISyncThumbs() { return m_thumbSync; }
    GfValue<double, false, true>& getUIZoomRatio() { return m_zoomRatio; }
    GfValue<ContentsList, true, false>& getPreviewedContents() { return m_previewedContents; }

    // Empty for a position outside 0…3.
    XpSharedPtr<PreviewPane> getPane(long index) const;
    // -1 when no pane has the id.
    long getPaneIndex(long id) const;
    long getPaneCount(bool visibleOnly) const;
    XpSharedPtr<Preview> getPreviewInPane(long index) const;
    XpSharedPtr<Preview> getPreviewInPaneID(long id) const;

    void requestPreviewImage(const PreviewKey& key);
    void requestPreviewImage(const PreviewKey& key, long index);
    void requestMultiplePreviewImage(const std::vector<PreviewKey>& keys, const XpSharedPtr<PreviewPane>& pane);
    void clearPreviewImage();
    void clearPreviewImage(const PreviewKey& key);
    void clearPreviewImage(long index);
    void updateShowVersion();

    void RecordPreviewPosition(const PreviewKey& key, const Point& position);
    bool PullPreviewPosition(const PreviewKey& key, Point& position);

    void setGridNone() { m_gridSpacing.edit(0); }
    void setGrid50() { m_gridSpacing.edit(50); }
    void setGrid100() { m_gridSpacing.edit(100); }
    void setGrid200() { m_gridSpacing.edit(200); }
    void setWindowFit() { m_windowFit.edit(true); }
    void setZoom025() { setZoom(0.25); }
    void setZoom033() { setZoom(0.33); }
    void setZoom050() { setZoom(0.5); }
    void setZoom1x() { setZoom(1.0); }
    void setZoom2x() { setZoom(2.0); }
    void setZoom4x() { setZoom(4.0); }
    // Out makes the image larger, in smaller.
    void zoomStepOut() { zoomByStep(true); }
    void zoomStepIn() { zoomByStep(false); }
    void zoomByStep(bool larger);
    // The ladder's answer from the current ratio: the fixed steps with the fit ratio slotted in.
    static double nextZoomStep(double current, double fit, bool larger);
    void toggleScrollSync() { m_scrollSync.edit(!m_scrollSync.get()); }
    void togglePreviewNaviVisibility() { m_naviVisible.edit(!m_naviVisible.get()); }
    void ScrollSyncPositon();
    void rotatePreview(bool forward);
    // The image file was rotated on disk; the panes learn of it through the loader.
    void rotatePreview(const XpStringT<char>& path, bool left);
    void validateZoomRatio(const double& ratio);

    void NotifyChildVisibleRectMove(const Point& delta, double zoom, bool toggleSync, PreviewPane* source);
    void NotifyChildVisibleRectMoveEnd();

    // Screen points; the data is passed through to the pane under the point.
    bool OnDragEnter(GaDragDropData& data, const Point& point);
    bool OnDragOver(GaDragDropData& data, const Point& point);
    bool OnDragLeave();
    bool OnDrop(GaDragDropData& data, const Point& point);

    void updatePreviewContentsArray();
    void clipPreviewContentsArray();
    void updateLayout();

    // Fired by the active pane with its id when its preview changes.
    GfEvent<long> m_documentEvent;
    // Fired after the pane order rotated.
    GfEvent<void> m_reorderEvent;

private:
    void setZoom(double ratio);
    // The visible pane count bounded by the panes there are.
    long visiblePaneCount() const;
    ContentsList collectContents(bool skipHidden) const;
    // The roles of one step of a drag: the pane under the point, the one it enters, the one it leaves.
    struct DragPanes
    {
        XpSharedPtr<PreviewPane> over;
        XpSharedPtr<PreviewPane> enter;
        XpSharedPtr<PreviewPane> leave;
    };
    DragPanes findDragPanes(const Point& point) const;
    // Leaves and enters as the point moved, then asks the pane under it to accept a hover or a drop.
    bool dispatchDrag(GaDragDropData& data, const Point& point, bool drop);

    GfValue<long, false, true> m_activePaneID;
    GfValue<bool, false, true> m_scrollSync;
    GfValue<bool, false, true> m_windowFit;
    GfValue<long, false, true> m_gridSpacing;
    GfValue<double, false, true> m_zoomRatio;
    GfValue<bool, false, true> m_naviVisible;
    GfValue<bool, false, true> m_thumbSync;
    GfValue<long, false, true> m_paneCount;
    std::vector<XpSharedPtr<PreviewPane>> m_panes;
    GfUtil::LRUCacheMap<PreviewKey, Point> m_positionMemory;
    GfValue<ContentsList, true, false> m_previewedContents;
    XpWeakPtr<BrowserViewManager> m_browserViewManager;
};
