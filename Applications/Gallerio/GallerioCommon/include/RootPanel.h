#pragma once

// The main window's client area: a table layout over the thumbnail view with its bars, a draggable
// splitter and the preview column, in one of four arrangements that follow the configuration's values.
// It also moves the keyboard focus between thumbnails and previews when the arrangement changes, and
// switches the controls that only make sense while thumbnails are shown. Main thread only.

#include <vector>

#include "GfEvent.h"
#include "GfPanel.h"
#include "XpGeometry.h"
#include "XpSharedPtr.h"

class BrowserViewManager;
class GaColorPanel;
class GfFlowLayout;
class GfTableLayout;
class GfTableLayoutDivision;
class GfTableLayoutEditor;
class GfView;
class HbUIObject;
class MainFrame;
class MainToolbar;
class PreviewInfoBar;
class PreviewToolbar;
class PreviewViewManager;
class WorkspaceManager;

class RootPanel : public GfPanel
{
public:
    enum LayoutMode : long
    {
        LayoutVert = 0,    // thumbnails left, splitter, previews right
        LayoutHorz = 1,    // previews on top, splitter, thumbnail strip below
        LayoutThumbs = 2,  // thumbnails only
        LayoutPreview = 3, // previews only
    };

    // The bar between thumbnails and previews: dragged, it resizes the thumbnail area; double-clicked, it
    // collapses or reopens it.
    class SplitterPanel : public GfPanel
    {
    public:
        explicit SplitterPanel(RootPanel* rootPanel);
        ~SplitterPanel() override;

        void paintBackground(GfPainter* painter) override;

    protected:
        void OnMouseLDblClick(GfMouseMessage* message) override;
        void OnMouseLDown(GfMouseMessage* message) override;
        void OnMouseLUp(GfMouseMessage* message) override;
        void OnMouseMove(GfMouseMessage* message) override;
        void OnMouseEnter() override;
        void OnMouseExit() override;

    private:
        void setResizeCursor();
        // A point of this panel in the root panel's coordinates, through the screen.
        XpPointTemplate<long> toRootPanel(const XpPointTemplate<long>& point);

        RootPanel* m_rootPanel; // not owned
        XpPointTemplate<long> m_dragStart{0, 0};
        long m_dragStartPos = 0;
    };

    explicit RootPanel(MainFrame* mainFrame);
    ~RootPanel() override;

    void updateLayout();
    LayoutMode getLayoutMode() const;
    bool isLayoutMode(LayoutMode mode) const { return getLayoutMode() == mode; }

    GfValue<long, false, true>& getSplitterPos() { return m_splitterPos; }
    // Edit handler of the thumbnail area's size: below 100 collapses (100 stored), above 600 stores 600.
    void setSplitterPos(const long& pos);
    // Change handler: resizes the thumbnail division without a rebuild.
    void updateSplitterPos(const long& pos);
    void updateSplitterHidden(const bool& hidden);
    // The thumbnail area's size on screen: 0 when collapsed or without a splitter.
    long getActualSplitterPos();
    long adjustSplitterPosRelative(const XpPointTemplate<long>& current, const XpPointTemplate<long>& start,
                                   long startSize);
    bool isThumbsCollapsed() const { return m_thumbnailCollapse.get(); }
    void setThumbsCollapsed(bool collapsed) { m_thumbnailCollapse.edit(collapsed); }
    void doChangeStackMode(const bool& show) { m_showVersion.edit(show); }
    void doForcePreviewMode(const bool& force);

    // Posts Enable or Disable to the filter clear button, the filter combo box and the three label buttons.
    void enableContentsCtrl(bool enable);
    void focusThumbsView();
    void storeAnchorUIObject();
    void adjustFocusThumbnail();
    XpSharedPtr<GfView> getBrowserView() const;

    // The panel's children, for the layout's tests and the main frame.
    XpSharedPtr<SplitterPanel> getSplitter() const { return m_splitter; }
    XpSharedPtr<GfTableLayout> getTableLayout() const { return m_tableLayout; }
    XpSharedPtr<MainToolbar> getMainToolbar() const { return m_mainToolbar; }
    XpSharedPtr<PreviewToolbar> getPreviewToolbar() const { return m_previewToolbar; }
    XpSharedPtr<PreviewInfoBar> getPreviewInfoBar() const { return m_previewInfoBar; }
    const std::vector<XpSharedPtr<GfView>>& getContentsCtrls() const { return m_contentsCtrls; }
    XpSharedPtr<GaColorPanel> getCountPanel() const { return m_countPanel; }
    XpSharedPtr<GaColorPanel> getFilterComboPanel() const { return m_filterComboPanel; }
    XpSharedPtr<GaColorPanel> getLabelPanel() const { return m_labelPanel; }
    XpSharedPtr<GaColorPanel> getRawStackPanel() const { return m_rawStackPanel; }
    XpSharedPtr<GaColorPanel> getTitlePanel() const { return m_titlePanel; }
    XpSharedPtr<GaColorPanel> getFilterClearPanel() const { return m_filterClearPanel; }
    XpSharedPtr<GaColorPanel> getDividerPanel(int index) const; // 1 … 3

protected:
    void OnFocusSet() override;

private:
    // Each builder writes its part of the table and answers how many of the panel's children it hides.
    long layoutVert(GfTableLayoutEditor* editor);
    long layoutHorz(GfTableLayoutEditor* editor);
    long layoutThumbs(GfTableLayoutEditor* editor);
    long layoutPreview(GfTableLayoutEditor* editor);
    long layoutSubMainToolbar(GfTableLayoutEditor* editor);
    long layoutSubThumbs(GfTableLayoutEditor* editor, bool fourRows);
    long layoutSubPreviewPanes(GfTableLayoutEditor* editor);
    long hideLayoutSubMainToolbar(bool hide);
    long hideLayoutSubThumbs(bool hide, bool hideDividers);
    long hideLayoutSubPanes(long count);
    bool isToolbarShown() const;

    GfValue<long, false, true> m_viewMode;
    GfValue<bool, false, true> m_layoutMode;
    GfValue<long, false, true> m_thumbnailMode;
    GfValue<bool, false, true> m_thumbnailCollapse;
    GfValue<bool, false, true> m_showVersion;
    GfValue<long, false, true> m_thumbnailDrawItem;
    GfValue<long, false, true> m_splitterPos;
    long m_splitterSize = 10;
    XpSharedPtr<SplitterPanel> m_splitter;
    XpSharedPtr<GfTableLayout> m_tableLayout;
    XpSharedPtr<GfTableLayoutDivision> m_thumbsDivision;
    XpSharedPtr<WorkspaceManager> m_workspaceManager;
    XpSharedPtr<BrowserViewManager> m_browserViewManager;
    XpSharedPtr<PreviewViewManager> m_previewViewManager;
    XpSharedPtr<MainToolbar> m_mainToolbar;
    XpSharedPtr<PreviewToolbar> m_previewToolbar;
    XpSharedPtr<PreviewInfoBar> m_previewInfoBar;
    XpSharedPtr<GaColorPanel> m_countPanel;
    XpSharedPtr<GaColorPanel> m_filterComboPanel;
    XpSharedPtr<GaColorPanel> m_labelPanel;
    XpSharedPtr<GaColorPanel> m_rawStackPanel;
    XpSharedPtr<GfFlowLayout> m_countFlow;
    XpSharedPtr<GaColorPanel> m_titlePanel;
    XpSharedPtr<GaColorPanel> m_filterClearPanel;
    XpSharedPtr<GaColorPanel> m_dividerPanel2;
    XpSharedPtr<GaColorPanel> m_dividerPanel3;
    XpSharedPtr<GaColorPanel> m_dividerPanel1;
    XpSharedPtr<GfFlowLayout> m_divider3Flow;
    MainFrame* m_mainFrame; // not owned
    bool m_lastLayoutMode;
    XpSharedPtr<HbUIObject> m_anchor;
    std::vector<XpSharedPtr<GfView>> m_contentsCtrls;
};
