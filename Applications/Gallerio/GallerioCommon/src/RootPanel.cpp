/*
 * Builds the root panel's child views and arranges them in a table layout that is rebuilt whenever
 * a setting that picks the arrangement changes. Each rebuild goes through updateLayout: it reads
 * the mode, lets one layout method emit the cells, hides the children that got no cell, and hands
 * their number to the table as its absorb count. The splitter works through shared values instead
 * of touching the table: a drag edits m_splitterPos, the edit handler clamps it and decides on
 * collapsing, and the change handler resizes the thumbnail division kept from the last build. A
 * change of the collapse flag leads to a full rebuild, because it adds or removes cells. Focus
 * given to the panel is passed on to the active preview pane or the thumbnail view.
 */
#include "RootPanel.h"

#include <algorithm>

#include "BrowserContentCountDisplay.h"
#include "BrowserViewManager.h"
#include "GaBrowserView.h"
#include "GaColorPanel.h"
#include "GaFilterComboBox.h"
#include "GaToggleControl.h"
#include "GaPreferenceFolders.h"
#include "GaText.h"
#include "GaUIDrawVisitorTile.h"
#include "GfApplication.h"
#include "GfButton.h"
#include "GfFlowLayout.h"
#include "GfMessage.h"
#include "GfMouse.h"
#include "GfTableLayout.h"
#include "GfTextManager.h"
#include "HbBrowser.h"
#include "HbUIObjectContents.h"
#include "HbUIStyle.h"
#include "HbUIView.h"
#include "HfApplication.h"
#include "MainToolbar.h"
#include "Preview.h"
#include "PreviewInfoBar.h"
#include "PreviewPane.h"
#include "PreviewToolbar.h"
#include "PreviewViewManager.h"
#include "WorkspaceManager.h"
#include "XpDebugHooks.h"

namespace
{

using Rect = XpRectTemplate<long>;
using Point = XpPointTemplate<long>;
using Size = XpSizeTemplate<long>;

constexpr long kStripStyle = 1;     // the preview strip beside the panes
constexpr long kThumbnailStyle = 2; // the thumbnail grid
constexpr long kBarHeight = 34;
// A requested splitter size below this collapses the thumbnails; it is also the size stored in
// that case, so m_splitterPos stays within 100 to 600 after a drag.
constexpr long kMinThumbsSize = 100;
constexpr long kMaxThumbsSize = 600;
constexpr long kThumbsViewMin = 290;
// Height for the tile strip alone. updateLayout adds the height of the info area to it, because
// that part depends on the chosen draw item.
constexpr long kStripViewMinHeight = 140;

// Creates a style for the row open in the editor, so it must be called after td() of that row and
// once per row. All three fields matter: the row neither stretches nor takes its size from its
// content.
void fixedRow(GfTableLayoutEditor& editor, long height)
{
    const XpSharedPtr<GfTableLayoutDivision> row = editor.createRowStyle();
    row->m_flexible = false;
    row->m_fixed = true;
    row->m_fixedSize = height;
}

// Returns the division so that a caller can keep it and change m_fixedSize later without
// rebuilding the table; layoutVert does this for the thumbnail column.
XpSharedPtr<GfTableLayoutDivision> fixedColumn(GfTableLayoutEditor& editor, long width)
{
    const XpSharedPtr<GfTableLayoutDivision> column = editor.createColStyle();
    column->m_flexible = false;
    column->m_fixed = true;
    column->m_fixedSize = width;
    return column;
}

// Row counterpart of fixedColumn. The style is read back from the editor right after it was
// created, so the returned division is the one fixedRow has just set up.
XpSharedPtr<GfTableLayoutDivision> fixedRowDivision(GfTableLayoutEditor& editor, long height)
{
    fixedRow(editor, height);
    return editor.getRowStyle();
}

// Clears only the flexible flag and sets no size, which leaves the width to the content of the
// cell.
void naturalColumn(GfTableLayoutEditor& editor)
{
    editor.createColStyle()->m_flexible = false;
}

void stretchColumn(GfTableLayoutEditor& editor, float weight)
{
    editor.createColStyle()->m_weight = weight;
}

void stretchRow(GfTableLayoutEditor& editor, float weight)
{
    editor.createRowStyle()->m_weight = weight;
}

// Changes the style the editor holds at the moment of the call, so the place of the call between
// tr() and td() decides what the modes apply to.
void cellModes(GfTableLayoutEditor& editor, long grow, long shrink)
{
    const XpSharedPtr<GfTableLayoutCell> style = editor.getStyle();
    style->m_growMode = grow;
    style->m_shrinkMode = shrink;
}

XpSharedPtr<IGfLayoutable> leaf(const XpSharedPtr<GfView>& view)
{
    return XpSharedPtr<IGfLayoutable>(view);
}

// A one-row nested table of bar panels inside a fixed-height row.
struct BarCell
{
    XpSharedPtr<GfView> view;
    float weight; // < 0: natural width
};

// Emits one complete outer row of kBarHeight whose single cell holds a nested one-row table. The
// nesting gives each bar its own column widths, independent of the other bars and of the thumbnail
// row. A negative weight gives a natural width, any other weight a stretching column.
void barRow(GfTableLayoutEditor& editor, std::initializer_list<BarCell> cells, bool stretchInnerRow)
{
    editor.tr().td();
    // Must come before the nested tr() below: at this point the style still belongs to the outer
    // row.
    fixedRow(editor, kBarHeight);
    editor.tr();
    bool first = true;
    for (const BarCell& cell : cells)
    {
        editor.td();
        // A row has one style, so it is created in the first cell alone, while the column styles
        // are created in every cell.
        if (first && stretchInnerRow)
            stretchRow(editor, 0.0f);
        first = false;
        if (cell.weight < 0.0f)
            naturalColumn(editor);
        else
            stretchColumn(editor, cell.weight);
        editor.setAsLeafView(leaf(cell.view)).tdEnd();
    }
    editor.trEnd();
    editor.tdEnd().trEnd();
}

// Hands the flow back through the reference for callers that must turn its direction after
// construction, as layoutSubThumbs does with m_divider3Flow.
XpSharedPtr<GaColorPanel> flowPanel(XpSharedPtr<GfFlowLayout>& flow, GfFlowLayout::Flow direction, const Rect& padding)
{
    XpSharedPtr<GaColorPanel> panel = GfNew<GaColorPanel>(&g_color_CONTROL);
    flow = XpSharedPtr<GfFlowLayout>(new GfFlowLayout(direction));
    flow->setAutoElements(-1, GfFlowLayout::AlignCenter, padding);
    panel->attachLayout(flow);
    return panel;
}

// For panels whose direction stays as built; the local flow pointer is dropped once the layout is
// attached.
XpSharedPtr<GaColorPanel> flowPanel(GfFlowLayout::Flow direction, const Rect& padding)
{
    XpSharedPtr<GfFlowLayout> flow;
    return flowPanel(flow, direction, padding);
}

const Rect kPadding3(3, 3, 3, 3);

} // namespace

// RootPanel

RootPanel::RootPanel(MainFrame* mainFrame)
    : m_layoutMode(true), m_thumbnailCollapse(false), m_splitterPos(200), m_tableLayout(new GfTableLayout),
      m_workspaceManager(WorkspaceManager::GetInstance()), m_mainFrame(mainFrame)
{
    // The panel can be built without a workspace manager. The browser and preview managers then
    // stay empty, and the code below tests them before use.
    if (m_workspaceManager)
    {
        m_browserViewManager = m_workspaceManager->getBrowserViewManager();
        m_previewViewManager = m_workspaceManager->getPreviewViewManager();
    }
    m_lastLayoutMode = m_layoutMode.get();

    GaCommonControls_ReadColors();
    attachLayout(m_tableLayout);
    // With no settings object the options keep the values from the initializer list, for instance
    // preview layout on, not collapsed and a splitter position of 200.
    const XpSharedPtr<GfConfiguration> settings =
        m_workspaceManager ? m_workspaceManager->getConfiguration() : XpSharedPtr<GfConfiguration>();
    if (settings)
    {
        // The options are tied to the configuration before the first updateLayout below, so that
        // the first table is already built from the stored settings.
        m_viewMode.share(settings->m_viewMode, true);
        m_layoutMode.share(settings->m_layoutMode, true);
        m_thumbnailMode.share(settings->m_thumbnailMode, true);
        m_splitterPos.share(settings->m_layoutThumbWidth, true);
        m_thumbnailCollapse.share(settings->m_thumbnailCollapse, true);
        m_showVersion.share(settings->m_showVersion, true);
        m_thumbnailDrawItem.share(settings->m_thumbnailDrawItem, true);
    }

    m_splitter = GfNew<SplitterPanel>(this);
    const XpSharedPtr<GfView> thumbs = getBrowserView();
    if (thumbs)
    {
        // The maximum equals the upper limit of the splitter. The minimum is provisional, since
        // updateLayout sets it again for each mode.
        thumbs->setMaxSize(Size(kMaxThumbsSize, kMaxThumbsSize));
        thumbs->setMinSize(Size(kThumbsViewMin, kThumbsViewMin));
    }

    m_mainToolbar = GfNew<MainToolbar>(m_mainFrame);
    if (m_previewViewManager)
    {
        m_previewToolbar = m_previewViewManager->createPreviewToolbar();
        m_previewInfoBar = m_previewViewManager->createPreviewInformationBar();
        // The preview bars name this panel as their focus target, and OnFocusSet then forwards the
        // focus to the active pane or the thumbnails, depending on the mode.
        const XpWeakPtr<GfView> self = GfObject::getSharedPtr(static_cast<GfView*>(this));
        if (m_previewToolbar)
            m_previewToolbar->m_focusTarget = self;
        if (m_previewInfoBar)
            m_previewInfoBar->m_focusTarget = self;
    }

    m_dividerPanel1 = flowPanel(GfFlowLayout::FlowFromLeft, kPadding3);
    m_dividerPanel2 = flowPanel(GfFlowLayout::FlowFromLeft, kPadding3);
    // The third divider keeps its flow, because it fills the spare width of the one-row bar and
    // its line has to move to the right end there.
    m_dividerPanel3 = flowPanel(m_divider3Flow, GfFlowLayout::FlowFromLeft, kPadding3);
    for (const XpSharedPtr<GaColorPanel>& divider : {m_dividerPanel1, m_dividerPanel2, m_dividerPanel3})
        divider->addChild(GfNew<GaSeparatorPanel>(Rect(0, 0, 2, 28)));

    m_countPanel = GfNew<GaColorPanel>(&g_color_CONTROL);
    // The outer flow is kept in m_countFlow so that its direction can be turned, while the inner
    // flow supplies the centering and padding. The outer one adds 10 units of space on the left
    // and right.
    m_countFlow = XpSharedPtr<GfFlowLayout>(new GfFlowLayout(GfFlowLayout::FlowFromLeft));
    {
        XpSharedPtr<GfFlowLayout> inner(new GfFlowLayout(GfFlowLayout::FlowFromLeft));
        inner->setAutoElements(-1, GfFlowLayout::AlignCenter, kPadding3);
        m_countFlow->addSubElement(XpSharedPtr<IGfLayoutable>(new GfSubLayout(inner)), GfFlowLayout::AlignCenter,
                                   Rect(10, 0, 10, 0), false);
    }
    m_countPanel->attachLayout(m_countFlow);
    // focusThumbsView relies on this target: it asks the count panel to pass on the focus and does
    // not address the thumbnail view itself.
    m_countPanel->m_focusTarget = thumbs;

    m_filterClearPanel = flowPanel(GfFlowLayout::FlowFromRight, kPadding3);
    m_titlePanel = flowPanel(GfFlowLayout::FlowFromLeft, kPadding3);
    m_filterComboPanel = flowPanel(GfFlowLayout::FlowFromLeft, Rect(5, 3, 3, 3));
    m_filterComboPanel->m_focusTarget = thumbs;
    m_labelPanel = flowPanel(GfFlowLayout::FlowFromLeft, kPadding3);
    m_rawStackPanel = flowPanel(GfFlowLayout::FlowFromLeft, kPadding3);
    m_rawStackPanel->m_focusTarget = thumbs;

    {
        // Used when there is no application object or no text manager to ask for the default size.
        long fontSize = 14;
        if (GfApplication* application = GfApplication::GetInstance())
            if (GfTextManager* texts = application->GetTextManager())
                fontSize = texts->m_defaultFontSize;
        m_titlePanel->addChild(GfNew<GaText>(HfFindString("Strings/Find/ThumbnailTitle"), fontSize, kGfTextVCenter,
                                             &g_color_CONTROLTEXT, Rect(8, 2, 5, 2), false, &g_color_CONTROL));
    }
    if (m_browserViewManager)
    {
        m_countPanel->addChild(m_browserViewManager->createContentCountDisplay());
        const XpSharedPtr<GfView> clear = m_browserViewManager->createFilterClearButton();
        m_filterClearPanel->addChild(clear);
        // m_contentsCtrls gathers the controls that enableContentsCtrl switches together: the
        // clear button, the filter combo and the three color labels. The raw and stack buttons and
        // the count display are left out of it.
        m_contentsCtrls.push_back(clear);
        const XpSharedPtr<GfView> combo = m_browserViewManager->createFilterComboBox();
        m_filterComboPanel->addChild(combo);
        m_contentsCtrls.push_back(combo);
        for (const XpSharedPtr<GfView>& label :
             {XpSharedPtr<GfView>(m_browserViewManager->createColorLabelButtonRed()),
              XpSharedPtr<GfView>(m_browserViewManager->createColorLabelButtonGreen()),
              XpSharedPtr<GfView>(m_browserViewManager->createColorLabelButtonBlue())})
        {
            m_labelPanel->addChild(label);
            m_contentsCtrls.push_back(label);
        }
        m_rawStackPanel->addChild(m_browserViewManager->createFilterRawFileButton());
        m_rawStackPanel->addChild(m_browserViewManager->createVersionStackButton());
    }

    if (thumbs)
        addChild(thumbs);
    // Every existing pane becomes a child here, whether or not the current pane count shows it.
    // Those left over are hidden and counted by hideLayoutSubPanes.
    for (long i = 0; i < PreviewViewManager::kPaneCount; ++i)
        if (const XpSharedPtr<PreviewPane> pane = m_previewViewManager ? m_previewViewManager->getPane(i)
                                                                       : XpSharedPtr<PreviewPane>())
            addChild(pane);
    addChild(m_splitter);
    addChild(m_mainToolbar);
    if (m_previewToolbar)
        addChild(m_previewToolbar);
    if (m_previewInfoBar)
        addChild(m_previewInfoBar);
    for (const XpSharedPtr<GaColorPanel>& panel :
         {m_countPanel, m_titlePanel, m_filterClearPanel, m_filterComboPanel, m_labelPanel, m_rawStackPanel,
          m_dividerPanel1, m_dividerPanel2, m_dividerPanel3})
        addChild(panel);

    // The first build needs all children in place, since the layout methods refer to them and hide
    // the ones without a cell.
    updateLayout();

    // One delegate serves each event that can change the arrangement or the minimum size of the
    // thumbnails. The links are made after the first build, so nothing above can start a rebuild
    // of a half-made panel.
    const GfVoidDelegate<RootPanel, &RootPanel::updateLayout> rebuild(this);
    m_viewMode.changeEvent().addLink(rebuild);
    m_layoutMode.changeEvent().addLink(rebuild);
    m_thumbnailMode.changeEvent().addLink(rebuild);
    m_thumbnailDrawItem.changeEvent().addLink(rebuild);
    // Rotating moves the panes to other positions, so the leaves in the table have to be assigned
    // anew.
    if (m_workspaceManager)
        m_workspaceManager->m_paneRotateEvent.addLink(rebuild);
    if (settings)
        settings->m_showToolbar.changeEvent().addLink(rebuild);
    // The two events split the work: an edit is a request that setSplitterPos clamps and may turn
    // into a collapse, and a change is the accepted value that updateSplitterPos applies to the
    // table.
    m_splitterPos.editEvent().addLink(GfDelegate<RootPanel, long, &RootPanel::setSplitterPos>(this));
    m_splitterPos.changeEvent().addLink(GfDelegate<RootPanel, long, &RootPanel::updateSplitterPos>(this));
    m_thumbnailCollapse.changeEvent().addLink(GfDelegate<RootPanel, bool, &RootPanel::updateSplitterHidden>(this));
}

RootPanel::~RootPanel() = default;

// The index counts from 1, matching the member names; any other value gives an empty pointer.
XpSharedPtr<GaColorPanel> RootPanel::getDividerPanel(int index) const
{
    switch (index)
    {
    case 1:
        return m_dividerPanel1;
    case 2:
        return m_dividerPanel2;
    case 3:
        return m_dividerPanel3;
    default:
        return XpSharedPtr<GaColorPanel>();
    }
}

// Can be empty when there is no browser view manager, so callers check the result before using it.
XpSharedPtr<GfView> RootPanel::getBrowserView() const
{
    return m_browserViewManager ? XpSharedPtr<GfView>(m_browserViewManager->getView()) : XpSharedPtr<GfView>();
}

// Folds two settings into one mode. With m_layoutMode off the result is LayoutThumbs whatever
// m_thumbnailMode holds; with it on, 0 gives LayoutVert, 1 gives LayoutHorz and any other value
// LayoutPreview.
RootPanel::LayoutMode RootPanel::getLayoutMode() const
{
    if (!m_layoutMode.get())
        return LayoutThumbs;
    switch (m_thumbnailMode.get())
    {
    case 0:
        return LayoutVert;
    case 1:
        return LayoutHorz;
    default:
        return LayoutPreview;
    }
}

// Rebuilds the whole table from the current settings. The edit must be closed by endEditLayout
// before the panel is invalidated, and the focus is adjusted last, when the browser has been
// switched to its new view.
void RootPanel::updateLayout()
{
    GfTableLayoutEditor* editor = m_tableLayout->editLayout();
    // Has to run before setViewHorz, setViewList or setViewVert below: the anchor is read from the
    // thumbnail grid, and adjustFocusThumbnail uses it after the switch.
    storeAnchorUIObject();
    long hidden = 0;
    const LayoutMode mode = getLayoutMode();
    switch (mode)
    {
    case LayoutHorz:
        hidden = layoutHorz(editor);
        if (m_browserViewManager)
            m_browserViewManager->setViewHorz();
        break;
    case LayoutPreview:
        hidden = layoutPreview(editor);
        if (m_browserViewManager)
            m_browserViewManager->setViewList();
        break;
    case LayoutThumbs:
        hidden = layoutThumbs(editor);
        if (m_browserViewManager)
            m_browserViewManager->setViewList();
        break;
    case LayoutVert:
        hidden = layoutVert(editor);
        if (m_browserViewManager)
            m_browserViewManager->setViewVert();
        break;
    }
    if (const XpSharedPtr<GfView> thumbs = getBrowserView())
    {
        long minHeight = kThumbsViewMin;
        // Below the panes the strip needs room for the tile plus its info text, so an info area 40
        // high gives 140 + 40 = 180. The other modes keep 290. This is why a change of
        // m_thumbnailDrawItem triggers a rebuild.
        if (mode == LayoutHorz)
            minHeight = kStripViewMinHeight + GaUIDrawVisitorTile::GetDrawContentInfoAreaHeight(
                                                  static_cast<hbUIDrawContentsMode>(m_thumbnailDrawItem.get()));
        thumbs->setMinSize(Size(kThumbsViewMin, minHeight));
    }
    m_tableLayout->endEditLayout(editor);
    // The number must cover every child that exists but has no cell in this table. For example,
    // LayoutVert with the toolbar shown, thumbnails open and two of four panes visible gives 2
    // hidden panes + 3 dividers = 5.
    m_tableLayout->setAbsorbCount(hidden);

    invalidateAll();
    invalidateLayout(true);
    validateImmediately();

    adjustFocusThumbnail();
    if (m_previewViewManager)
        m_previewViewManager->updateLayout();
}

// Without settings the toolbar counts as not shown. The layout methods ask this twice, once for
// the cell and once for hiding, and both answers must agree for the hidden count to fit the table.
bool RootPanel::isToolbarShown() const
{
    const XpSharedPtr<GfConfiguration> settings =
        m_workspaceManager ? m_workspaceManager->getConfiguration() : XpSharedPtr<GfConfiguration>();
    return settings && settings->m_showToolbar.get();
}

// Adds no row when the toolbar is off. The result is 0 in both cases, because
// hideLayoutSubMainToolbar does the counting.
long RootPanel::layoutSubMainToolbar(GfTableLayoutEditor* editor)
{
    if (!isToolbarShown())
        return 0;
    editor->tr().td();
    editor->createRowStyle()->m_flexible = false;
    editor->setAsLeafView(leaf(m_mainToolbar)).tdEnd().trEnd();
    return 0;
}

long RootPanel::hideLayoutSubMainToolbar(bool hide)
{
    m_mainToolbar->setHidden(hide);
    return hide ? 1 : 0;
}

// Puts a nested one-row table under the toolbar: thumbnails at the left, then the splitter, then
// the preview panes. The nesting keeps the toolbar row free of the three column widths.
long RootPanel::layoutVert(GfTableLayoutEditor* editor)
{
    const bool collapsed = m_thumbnailCollapse.get();
    long count = layoutSubMainToolbar(editor);
    editor->tr().td();
    cellModes(*editor, GfTableLayoutCell::ModeFlexible, GfTableLayoutCell::ModeAll);
    editor->tr();
    if (!collapsed)
    {
        editor->td();
        // Kept so that updateSplitterPos can resize this column during a drag without a rebuild.
        m_thumbsDivision = fixedColumn(*editor, m_splitterPos.get());
        count += layoutSubThumbs(editor, true);
        editor->tdEnd();
    }
    // The splitter cell is emitted even when the thumbnails are collapsed, so that the user can
    // still drag or double-click them open.
    editor->td();
    fixedColumn(*editor, m_splitterSize);
    editor->setAsLeafView(leaf(m_splitter)).tdEnd();
    editor->td();
    stretchColumn(*editor, 0.0f);
    count += layoutSubPreviewPanes(editor);
    editor->tdEnd();
    editor->trEnd();
    editor->tdEnd().trEnd();

    m_splitter->setHidden(false);
    // The four-row form of the thumbnail area has no cells for the dividers, so they are hidden
    // here even when the thumbnails are shown.
    count += hideLayoutSubThumbs(collapsed, true);
    count += hideLayoutSubMainToolbar(!isToolbarShown());
    return count;
}

// Stacks the panes, the splitter and the thumbnails as rows. The thumbnails lie below the
// splitter, which is why a drag upwards enlarges them in adjustSplitterPosRelative.
long RootPanel::layoutHorz(GfTableLayoutEditor* editor)
{
    const bool collapsed = m_thumbnailCollapse.get();
    cellModes(*editor, GfTableLayoutCell::ModeFlexible, GfTableLayoutCell::ModeAll);
    long count = layoutSubMainToolbar(editor);
    editor->tr().td();
    stretchRow(*editor, 0.0f);
    count += layoutSubPreviewPanes(editor);
    editor->tdEnd().trEnd();
    editor->tr().td();
    fixedRow(*editor, m_splitterSize);
    stretchColumn(*editor, 1.0f);
    editor->setAsLeafView(leaf(m_splitter)).tdEnd().trEnd();
    if (!collapsed)
    {
        editor->tr().td();
        // Here the kept division is a row, and its fixed size covers the filter bar as well as the
        // strip; getActualSplitterPos adds up the same two parts.
        m_thumbsDivision = fixedRowDivision(*editor, m_splitterPos.get());
        count += layoutSubThumbs(editor, false);
        editor->tdEnd().trEnd();
    }

    m_splitter->setHidden(false);
    count += hideLayoutSubThumbs(collapsed, false);
    count += hideLayoutSubMainToolbar(!isToolbarShown());
    return count;
}

// Shows the thumbnails alone. Panes, preview bars and splitter have no cell in this table, so all
// of them must be hidden and counted.
long RootPanel::layoutThumbs(GfTableLayoutEditor* editor)
{
    cellModes(*editor, GfTableLayoutCell::ModeFlexible, GfTableLayoutCell::ModeAll);
    long count = layoutSubMainToolbar(editor);
    editor->tr().td();
    stretchRow(*editor, 1.0f);
    stretchColumn(*editor, 1.0f);
    count += layoutSubThumbs(editor, false);
    editor->tdEnd().trEnd();

    count += hideLayoutSubPanes(0);
    m_splitter->setHidden(true);
    count += hideLayoutSubThumbs(false, false);
    count += hideLayoutSubMainToolbar(!isToolbarShown());
    // The 1 stands for the splitter, which was hidden above without going through a counting
    // helper.
    return count + 1;
}

// Shows the panes alone. hideLayoutSubThumbs with true hides the dividers too, whatever its second
// argument says.
long RootPanel::layoutPreview(GfTableLayoutEditor* editor)
{
    cellModes(*editor, GfTableLayoutCell::ModeAll, GfTableLayoutCell::ModeAll);
    long count = layoutSubMainToolbar(editor);
    editor->tr().td();
    stretchRow(*editor, 1.0f);
    stretchColumn(*editor, 1.0f);
    count += layoutSubPreviewPanes(editor);
    editor->tdEnd().trEnd();

    m_splitter->setHidden(true);
    count += hideLayoutSubThumbs(true, false);
    count += hideLayoutSubMainToolbar(!isToolbarShown());
    return count + 1;
}

// Emits the thumbnail view with its bars into the cell that the caller has opened. The narrow
// column beside the panes spreads the bars over three rows of their own; the wide forms put all of
// them into one row above the thumbnails. The result is 0 because hiding is counted by
// hideLayoutSubThumbs.
long RootPanel::layoutSubThumbs(GfTableLayoutEditor* editor, bool fourRows)
{
    cellModes(*editor, GfTableLayoutCell::ModeFlexible, GfTableLayoutCell::ModeAll);
    const XpSharedPtr<GfView> thumbs = getBrowserView();
    // Emits an empty leaf when there is no browser view, so the row keeps its place in the table.
    const auto thumbsRow = [&] {
        editor->tr().td();
        stretchRow(*editor, 1.0f);
        if (thumbs)
            editor->setAsLeafView(leaf(thumbs));
        else
            editor->setAsEmptyLeaf();
        editor->tdEnd().trEnd();
    };
    if (fourRows)
    {
        barRow(*editor, {{m_titlePanel, -1.0f}, {m_filterClearPanel, 1.0f}}, false);
        barRow(*editor, {{m_filterComboPanel, -1.0f}, {m_labelPanel, 1.0f}}, false);
        thumbsRow();
        barRow(*editor, {{m_rawStackPanel, -1.0f}, {m_countPanel, 1.0f}}, false);
        // The count panel takes the spare width of the last row, and flowing from the right puts
        // the count at the outer edge.
        m_countFlow->setFlow(GfFlowLayout::FlowFromRight);
    }
    else
    {
        barRow(*editor,
               {{m_titlePanel, -1.0f},
                {m_filterComboPanel, -1.0f},
                {m_labelPanel, -1.0f},
                {m_filterClearPanel, -1.0f},
                {m_dividerPanel2, -1.0f},
                {m_dividerPanel3, 1.0f},
                {m_rawStackPanel, -1.0f},
                {m_dividerPanel1, -1.0f},
                {m_countPanel, -1.0f}},
               true);
        // The third divider is the one stretching cell of this bar. Flowing from the right puts
        // its line next to the raw and stack buttons that follow it.
        m_divider3Flow->setFlow(GfFlowLayout::FlowFromRight);
        thumbsRow();
    }
    return 0;
}

// Emits three rows into the caller's cell: preview toolbar, pane area and info bar. The result is
// the number of panes and bars hidden by hideLayoutSubPanes, which must choose the same panes as
// the slots here.
long RootPanel::layoutSubPreviewPanes(GfTableLayoutEditor* editor)
{
    cellModes(*editor, GfTableLayoutCell::ModeFlexible, GfTableLayoutCell::ModeFlexible);
    long count = 0;
    long active = -1;
    if (m_previewViewManager)
    {
        count = m_previewViewManager->getPaneCount(true);
        // Panes rotate with their ids: the active pane is found by its position.
        active = m_previewViewManager->getPaneIndex(m_previewViewManager->getActivePreviewPaneID().get());
    }
    std::vector<XpSharedPtr<GfView>> slots;
    for (long slot = 0; slot < count && slot < PreviewViewManager::kPaneCount; ++slot)
    {
        // Keeps the active pane visible when its position lies beyond the shown count, by giving
        // it the last slot. With count 2 and active 3, slot 0 takes pane 0 and slot 1 takes pane
        // 3; with active 1 or -1 the slots take panes 0 and 1.
        const long index = (active == -1 || active < count || slot < count - 1) ? slot : active;
        slots.push_back(m_previewViewManager->getPane(index));
    }

    editor->tr().td();
    // The height follows the bar's minimum size, held at 0 or more; a missing bar leaves an empty
    // row of height 0.
    fixedRow(*editor, m_previewToolbar ? std::max(0L, m_previewToolbar->getMinSize().h) : 0);
    if (m_previewToolbar)
        editor->setAsLeafView(leaf(m_previewToolbar));
    else
        editor->setAsEmptyLeaf();
    editor->tdEnd().trEnd();

    editor->tr().td();
    stretchRow(*editor, 0.0f);
    stretchColumn(*editor, 0.0f);
    editor->getStyle()->m_growMode = GfTableLayoutCell::ModeAll;
    // Row styles are created by the first cell of each row and column styles by the cells of the
    // first row, so each division of the grid gets exactly one style.
    const auto paneCell = [&](std::size_t slot, bool firstInRow, bool firstRow) {
        editor->td();
        if (firstInRow)
            stretchRow(*editor, 0.0f);
        if (firstRow)
            stretchColumn(*editor, 0.0f);
        if (slot < slots.size() && slots[slot])
            editor->setAsLeafView(leaf(slots[slot]));
        else
            editor->setAsEmptyLeaf();
        editor->tdEnd();
    };
    switch (count)
    {
    case 1:
    case 2:
    case 3:
        editor->tr();
        for (long slot = 0; slot < count; ++slot)
            paneCell(static_cast<std::size_t>(slot), slot == 0, true);
        editor->trEnd();
        break;
    case 4:
        // The slots fill the grid row by row: 0 and 1 at the top, 2 and 3 below.
        for (std::size_t row = 0; row < 2; ++row)
        {
            editor->tr();
            for (std::size_t column = 0; column < 2; ++column)
                paneCell(row * 2 + column, column == 0, row == 0);
            editor->trEnd();
        }
        break;
    // Also reached with a count of 0, which is what a missing preview view manager gives. The
    // empty leaf fills the cell that is already open.
    default:
        _XpFailedPos("Preview Pane count invalid.", __FILE__, __LINE__);
        editor->setAsEmptyLeaf();
        break;
    }
    editor->tdEnd().trEnd();

    editor->tr().td();
    fixedRow(*editor, m_previewInfoBar ? std::max(0L, m_previewInfoBar->getMinSize().h) : 0);
    if (m_previewInfoBar)
        editor->setAsLeafView(leaf(m_previewInfoBar));
    else
        editor->setAsEmptyLeaf();
    editor->tdEnd().trEnd();

    return hideLayoutSubPanes(count);
}

// Hides what layoutSubPreviewPanes did not place and returns how many children that was.
// layoutThumbs passes 0, which hides the two bars as well.
long RootPanel::hideLayoutSubPanes(long count)
{
    const bool thumbsOnly = getLayoutMode() == LayoutThumbs;
    long active = -1;
    if (m_previewViewManager)
        active = m_previewViewManager->getPaneIndex(m_previewViewManager->getActivePreviewPaneID().get());
    // Only children that exist are counted, so that the table never reaches for one that is not there.
    long hidden = 0;
    for (long i = 0; i < PreviewViewManager::kPaneCount; ++i)
    {
        const XpSharedPtr<PreviewPane> pane =
            m_previewViewManager ? m_previewViewManager->getPane(i) : XpSharedPtr<PreviewPane>();
        if (!pane)
            continue;
        // Same choice as the slots in layoutSubPreviewPanes: with count 2 and active 3, panes 0
        // and 3 are shown and 1 and 2 hidden. If the two rules differed, a pane could be visible
        // without a cell, or hidden while it has one.
        const bool shown = !thumbsOnly && ((active < count && i < count) ||
                                           (active >= count && (i == active || i < count - 1)));
        pane->setHidden(!shown);
        hidden += shown ? 0 : 1;
    }
    for (const XpSharedPtr<GfView>& bar : {XpSharedPtr<GfView>(m_previewToolbar), XpSharedPtr<GfView>(m_previewInfoBar)})
    {
        if (!bar)
            continue;
        bar->setHidden(count == 0);
        hidden += count == 0 ? 1 : 0;
    }
    return hidden;
}

// Sets the hidden state in both directions, so a rebuild also brings back what an earlier mode had
// hidden. Missing views are skipped and not counted.
long RootPanel::hideLayoutSubThumbs(bool hide, bool hideDividers)
{
    long hidden = 0;
    const auto apply = [&hidden](const XpSharedPtr<GfView>& view, bool state) {
        if (!view)
            return;
        view->setHidden(state);
        hidden += state ? 1 : 0;
    };
    for (const XpSharedPtr<GfView>& view :
         {XpSharedPtr<GfView>(m_countPanel), getBrowserView(), XpSharedPtr<GfView>(m_filterComboPanel),
          XpSharedPtr<GfView>(m_labelPanel), XpSharedPtr<GfView>(m_rawStackPanel),
          XpSharedPtr<GfView>(m_titlePanel), XpSharedPtr<GfView>(m_filterClearPanel)})
        apply(view, hide);
    // The dividers have a condition of their own because the four-row form shows the thumbnails
    // but not the dividers.
    for (const XpSharedPtr<GaColorPanel>& divider : {m_dividerPanel1, m_dividerPanel2, m_dividerPanel3})
        apply(divider, hideDividers || hide);
    return hidden;
}

// Handles each requested size. 80 is below 100, so 100 is stored and the thumbnails collapse; 250
// is stored as it is; 700 is cut to 600. The size is settled before the collapse flag, so a
// rebuild caused by the flag reads the new position.
void RootPanel::setSplitterPos(const long& pos)
{
    const bool collapsed = pos < kMinThumbsSize;
    const long size = collapsed ? kMinThumbsSize : std::min(pos, kMaxThumbsSize);
    if (m_splitterPos.get() != size)
        m_splitterPos.set(size);
    m_thumbnailCollapse.edit(collapsed);
}

// Resizes the division kept from the last build and lays out at once, with no new table. Before
// any thumbnail division exists only the layout pass runs.
void RootPanel::updateSplitterPos(const long& pos)
{
    if (m_thumbsDivision)
        m_thumbsDivision->m_fixedSize = pos;
    invalidateLayout(true);
    validateLayout();
    validateImmediately();
}

// Collapsing removes the thumbnail cell from the table, so changing a size is not enough here.
void RootPanel::updateSplitterHidden(const bool&)
{
    updateLayout();
}

// Acts on true only; passing false does not bring back the earlier mode. The collapse flag is
// cleared as well, so the thumbnails appear beside the panes in the modes that show both.
void RootPanel::doForcePreviewMode(const bool& force)
{
    if (!force)
        return;
    m_thumbnailCollapse.edit(false);
    if (!m_layoutMode.get())
        m_layoutMode.edit(true);
}

// Measures the size on screen, which serves as the base for a drag. Collapsed thumbnails count as
// 0, so a drag that opens them has to cover the full minimum of 100.
long RootPanel::getActualSplitterPos()
{
    if (m_thumbnailCollapse.get())
        return 0;
    const XpSharedPtr<GfView> thumbs = getBrowserView();
    if (!thumbs)
        return 0;
    switch (getLayoutMode())
    {
    case LayoutVert:
        return thumbs->getFullRect().Width();
    case LayoutHorz:
        // The horizontal division holds the bar and the strip, and the combo panel's height stands
        // for the bar row.
        return thumbs->getFullRect().Height() + m_filterComboPanel->getFullRect().Height();
    default:
        return 0;
    }
}

// Turns pointer movement into a size, counted from the start of the drag so that clamping in
// between does not add up. In LayoutHorz the y axis is reversed: from y 500 to 450 with a start
// size of 200 gives 250.
long RootPanel::adjustSplitterPosRelative(const Point& current, const Point& start, long startSize)
{
    switch (getLayoutMode())
    {
    case LayoutVert:
        return startSize + (current.x - start.x);
    case LayoutHorz:
        return startSize + (start.y - current.y);
    default:
        return startSize;
    }
}

// Posts a message to each control instead of calling it directly, with a separate message object
// for each one.
void RootPanel::enableContentsCtrl(bool enable)
{
    for (const XpSharedPtr<GfView>& control : m_contentsCtrls)
        if (control)
            control->postMessage(XpSharedPtr<GfMessage>(
                new GfBaseMessage(enable ? GfBaseMessageID_Enable : GfBaseMessageID_Disable)));
}

void RootPanel::focusThumbsView()
{
    if (m_countPanel)
        m_countPanel->doFocusTarget();
}

// Remembers the grid's anchor tile for adjustFocusThumbnail. When no view, style or anchor is
// found, the earlier m_anchor stays as it is.
void RootPanel::storeAnchorUIObject()
{
    if (!m_browserViewManager)
        return;
    const XpSharedPtr<HbBrowser> browser = m_browserViewManager->getBrowser();
    const XpSharedPtr<HbUIView> view = browser ? browser->GetContentsView() : XpSharedPtr<HbUIView>();
    HbUIStyle* style = view ? view->GetStyle(static_cast<hbUIStyleType>(kThumbnailStyle)) : nullptr;
    if (style == nullptr)
        return;
    if (const XpSharedPtr<HbUIObject> anchor = style->GetAnchorUIObject())
        m_anchor = anchor;
}

// Carries the current picture across a switch between the thumbnail grid and a layout with panes.
// Entering a pane layout loads the anchor tile into the active pane; returning to the grid puts
// the focus on the first selected tile.
void RootPanel::adjustFocusThumbnail()
{
    // Most rebuilds keep m_layoutMode, for example a splitter collapse or a pane rotation, and
    // must not replace the picture in the pane.
    if (m_layoutMode.get() == m_lastLayoutMode)
        return;
    // Recorded before the checks below, so a switch that finds no browser or pane is dropped and
    // not made up for at the next rebuild.
    m_lastLayoutMode = m_layoutMode.get();
    if (!m_previewViewManager || !m_browserViewManager)
        return;
    const XpSharedPtr<HbBrowser> browser = m_browserViewManager->getBrowser();
    const XpSharedPtr<PreviewPane> pane =
        m_previewViewManager->getPane(m_previewViewManager->getPaneIndex(m_previewViewManager->getActivePreviewPaneID().get()));
    if (!browser || !pane)
        return;

    XpSharedPtr<HbUIObject> object;
    if (m_layoutMode.get())
    {
        auto* anchor = dynamic_cast<HbUIObjectContents*>(m_anchor.get());
        if (anchor == nullptr)
            return;
        const XpSharedPtr<HbContents> item = anchor->GetContents();
        const long version = anchor->GetVersion();
        const XpSharedPtr<HbUIView> view = browser->GetContentsView();
        HbUIStyle* strip = view ? view->GetStyle(static_cast<hbUIStyleType>(kStripStyle)) : nullptr;
        if (view && strip != nullptr && strip->GetVisibleRoot())
        {
            // Held from the search until the focus is set, so that lookup, visibility tests and
            // focus change all happen under one lock.
            HbUIViewLock lock(*view);
            // The anchor came from the grid, so the matching tile is looked up again by its
            // contents and version.
            m_anchor = view->FindUIObjectContents(item, static_cast<unsigned long>(version));
            auto* found = dynamic_cast<HbUIObjectContents*>(m_anchor.get());
            if (found == nullptr)
                return;
            // The strip has just become current and the redraw thread may not have placed its tiles yet:
            // until then an unplaced tile is not a hidden one.
            const bool placed = !view->IsArrangePending();
            // Being filtered out counts at once, but plain invisibility counts only after the
            // tiles are placed. In either case the anchor is dropped and the pane keeps its
            // picture.
            if ((placed && !found->IsVisible()) || !found->IsFilteredVisible())
            {
                m_anchor.reset();
                return;
            }
            strip->SetFocusedUIObject(m_anchor, false);
        }
        object = m_anchor;
    }
    else
    {
        pane->FocusImage();
        BrowserViewManager::TileList selected;
        m_browserViewManager->getSelectedContents(selected);
        const XpSharedPtr<HbUIView> view = browser->GetContentsView();
        HbUIStyle* grid = view ? view->GetStyle(static_cast<hbUIStyleType>(kThumbnailStyle)) : nullptr;
        if (!selected.empty() && grid != nullptr)
            grid->SetFocusedUIObject(XpSharedPtr<HbUIObject>(selected.front()), true);
        return;
    }

    auto* contents = dynamic_cast<HbUIObjectContents*>(object.get());
    if (contents == nullptr)
        return;
    const PreviewKey key(contents->GetCTP(), contents->GetVersion());
    pane->SetPicture(key);
    if (m_workspaceManager)
        m_workspaceManager->updatePreview(key, false);
    pane->FocusImage();
}

// The panel does not keep the focus itself. With the pane layout on it goes to the active pane,
// otherwise to the thumbnail view; if the target is missing, nothing more is done.
void RootPanel::OnFocusSet()
{
    GfPanel::OnFocusSet();
    if (!m_workspaceManager)
        return;
    const XpSharedPtr<GfConfiguration> settings = m_workspaceManager->getConfiguration();
    if (!settings)
        return;
    XpSharedPtr<GfView> target;
    if (settings->m_layoutMode.get())
    {
        if (m_previewViewManager)
            target = m_previewViewManager->getPane(
                m_previewViewManager->getPaneIndex(m_previewViewManager->getActivePreviewPaneID().get()));
    }
    else
    {
        target = getBrowserView();
    }
    if (target)
        target->setFocus();
}

// RootPanel::SplitterPanel

RootPanel::SplitterPanel::SplitterPanel(RootPanel* rootPanel) : m_rootPanel(rootPanel)
{
    setInitTrackEnterExit(true);
}

RootPanel::SplitterPanel::~SplitterPanel() = default;

void RootPanel::SplitterPanel::setResizeCursor()
{
    GfMouse::SetToStandardCursor(m_rootPanel->isLayoutMode(LayoutVert) ? GfMouse::ResizeLeftRight
                                                                      : GfMouse::ResizeUpDown);
}

// Goes through screen coordinates. The splitter moves while it is dragged, so points in its own
// coordinates would shift with it; the root panel gives a steady frame for start and current
// position.
Point RootPanel::SplitterPanel::toRootPanel(const Point& point)
{
    return m_rootPanel->pointFromScreen(pointToScreen(point));
}

// Records the start point and the measured size; OnMouseMove works out each new size from these
// two.
void RootPanel::SplitterPanel::OnMouseLDown(GfMouseMessage* message)
{
    GfPanel::OnMouseLDown(message);
    setResizeCursor();
    m_dragStart = toRootPanel(message->m_point);
    m_dragStartPos = m_rootPanel->getActualSplitterPos();
}

void RootPanel::SplitterPanel::OnMouseMove(GfMouseMessage* message)
{
    GfPanel::OnMouseMove(message);
    if (getDragging() != GfMouseButton_Left)
        return;
    const long size = m_rootPanel->adjustSplitterPosRelative(toRootPanel(message->m_point), m_dragStart, m_dragStartPos);
    // While collapsed, sizes below 100 are ignored, as the edit would only confirm the collapse.
    // Dragging 60 from the collapsed state does nothing, while dragging 120 sends the edit that
    // opens the thumbnails again.
    if (!(m_rootPanel->isThumbsCollapsed() && size < kMinThumbsSize))
        m_rootPanel->getSplitterPos().edit(size);
    setResizeCursor();
}

void RootPanel::SplitterPanel::OnMouseLDblClick(GfMouseMessage* message)
{
    GfPanel::OnMouseLDblClick(message);
    m_rootPanel->setThumbsCollapsed(!m_rootPanel->isThumbsCollapsed());
    // Ends the drag that the press may have begun, so that further movement does not resize what
    // the double-click has just toggled.
    setDragging(GfMouseButton_None);
}

void RootPanel::SplitterPanel::OnMouseLUp(GfMouseMessage* message)
{
    GfPanel::OnMouseLUp(message);
}

void RootPanel::SplitterPanel::OnMouseEnter()
{
    GfPanel::OnMouseEnter();
    setResizeCursor();
}

void RootPanel::SplitterPanel::OnMouseExit()
{
    GfPanel::OnMouseExit();
    GfMouse::SetToStandardCursor(GfMouse::Arrow);
}

// Draws the bar along its length with two edge lines on each side, the control color between them
// and a dotted grip in the middle. Modes without a splitter draw nothing.
void RootPanel::SplitterPanel::paintBackground(GfPainter* painter)
{
    static const XpColor kEdges[4] = {XpColor(215, 214, 207, 255), XpColor(248, 247, 241, 255),
                                      XpColor(171, 167, 155, 255), XpColor(143, 140, 130, 255)};
    const Rect full = getFullRect();
    const Rect r(0, 0, full.Width(), full.Height());
    const bool vertical = m_rootPanel->isLayoutMode(LayoutVert);
    if (!vertical && !m_rootPanel->isLayoutMode(LayoutHorz))
        return;
    if (vertical)
    {
        const long columns[4] = {r.left, r.left + 1, r.right - 2, r.right - 1};
        for (int i = 0; i < 4; ++i)
            painter->fillRect(Rect(columns[i], r.top, columns[i] + 1, r.bottom), kEdges[i]);
        // The right end works out to r.right - 2, so the fill covers exactly the space between the
        // two pairs of edge lines.
        painter->fillRect(Rect(r.left + 2, r.top, r.left + 2 + (r.Width() - 4), r.bottom), g_color_CONTROL);
    }
    else
    {
        const long rows[4] = {r.top, r.top + 1, r.bottom - 2, r.bottom - 1};
        for (int i = 0; i < 4; ++i)
            painter->fillRect(Rect(r.left, rows[i], r.right, rows[i] + 1), kEdges[i]);
        painter->fillRect(Rect(r.left, r.top + 2, r.right, r.top + 2 + (r.Height() - 4)), g_color_CONTROL);
    }
    Point grip((r.left + r.right) / 2 - 1, (r.top + r.bottom) / 2 - 1);
    // Five dots at a step of 4 start 8 before the centre, so the third one (-8 + 2 * 4 = 0) sits
    // on it.
    if (vertical)
        grip.y -= 8;
    else
        grip.x -= 8;
    for (int i = 0; i < 5; ++i)
    {
        // Each dot is a dark 2 by 2 square with its top left pixel painted over in the lighter
        // color, so the order of the two fills matters.
        painter->fillRect(Rect(grip.x, grip.y, grip.x + 2, grip.y + 2), g_color_3DDARK);
        painter->fillRect(Rect(grip.x, grip.y, grip.x + 1, grip.y + 1), g_color_3DLIGHTER);
        if (vertical)
            grip.y += 4;
        else
            grip.x += 4;
    }
}
