/*
 * Builds a row of tool buttons, wires their clicks to handlers, and enables or disables them to
 * match the selection. The constructor creates the buttons, lays them out in a left and a right
 * group, gives them icons and tool tips, and links updateUI to the settings. Clicks go to the
 * workspace manager or the browser view, except the batch button's, which passes through the
 * toolbar to the main frame. The manager is kept as a weak reference, so updateUI and the batch
 * handler lock it on each call and do nothing once it is gone.
 */
#include "MainToolbar.h"

#include "BrowserViewManager.h"
#include "GaBrowserView.h"
#include "GfApplication.h"
#include "GfConfiguration.h"
#include "GfFlowLayout.h"
#include "GfPainter.h"
#include "GfTableLayout.h"
#include "HfApplication.h"
#include "WorkspaceMainFrame.h"
#include "WorkspaceManager.h"

namespace
{

using Rect = XpRectTemplate<long>;

// The sides are left, top, right, bottom. The preview button gets 3 on the left instead of 1,
// which sets it a little further from the separator before it.
const Rect kButtonPadding(1, 1, 0, 4);
const Rect kPreviewButtonPadding(3, 1, 0, 4);

// The handler is a template argument, so each one yields its own delegate type, and the target is
// passed as a weak pointer.
template <class C, auto Member>
GfVoidDelegate<C, Member> link(const XpWeakPtr<C>& target)
{
    return GfVoidDelegate<C, Member>(target);
}

} // namespace

MainToolbar::MainToolbar(MainFrame*) : GaColorPanel(&g_color_CONTROL)
{
    const XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance();
    m_workspaceManager = manager;
    const XpSharedPtr<BrowserViewManager> browsers = manager ? manager->getBrowserViewManager()
                                                             : XpSharedPtr<BrowserViewManager>();
    // The view is looked up once, here, and the copy, remove and converter buttons are linked to
    // this result for good. The manager must therefore already have its browser view when the
    // toolbar is built, or those three get an empty target.
    const XpWeakPtr<GaBrowserView> view = browsers ? browsers->getView() : XpSharedPtr<GaBrowserView>();
    const XpSharedPtr<GfConfiguration> settings = manager ? manager->getConfiguration() : XpSharedPtr<GfConfiguration>();
    setInitClipChildren(true);
    XpSharedPtr<GfTableLayout> table(new GfTableLayout);
    attachLayout(table);

    XpSharedPtr<GfFlowLayout> left(new GfFlowLayout(GfFlowLayout::FlowFromLeft));
    // An element needs both calls: addSubElement gives it a place in the flow, addChild makes it a
    // child of the toolbar.
    const auto add = [this](GfFlowLayout& flow, const XpSharedPtr<GfView>& view, const Rect& padding) {
        flow.addSubElement(view, GfFlowLayout::AlignCenter, padding, false);
        addChild(view);
    };
    // Buttons go into the left flow in the order of the calls below, so moving a call moves the
    // button on screen. The field is filled before the click is linked, since the link is added
    // through it.
    const auto button = [&](XpSharedPtr<GaButton>& field, const GfLink<void>& click) {
        field = GfNew<GaButton>();
        field->m_clicked.addLink(click);
        add(*left, field, kButtonPadding);
    };
    const auto separator = [&](GfFlowLayout& flow) { add(flow, createSeparator(), kButtonPadding); };

    const XpWeakPtr<WorkspaceManager> workspace = m_workspaceManager;
    button(m_newButton, link<WorkspaceManager, &WorkspaceManager::OnOperationSelectEvent>(workspace));
    button(m_openButton, link<WorkspaceManager, &WorkspaceManager::OnFileWspOpen>(workspace));
    button(m_saveButton, link<WorkspaceManager, &WorkspaceManager::OnFileWspSave>(workspace));
    separator(*left);
    button(m_addFolderButton, link<WorkspaceManager, &WorkspaceManager::OnFileAddFolder>(workspace));
    button(m_addFileButton, link<WorkspaceManager, &WorkspaceManager::OnFileAddFile>(workspace));
    separator(*left);
    button(m_copyButton, link<GaBrowserView, &GaBrowserView::OnFileCopy>(view));
    button(m_removeButton, link<GaBrowserView, &GaBrowserView::OnFileDelete>(view));
    separator(*left);
    button(m_converterButton, link<GaBrowserView, &GaBrowserView::OnFileOpenMRCKX>(view));
    // This one targets the toolbar because the main frame is looked up at click time, in
    // OnTmbBatchDevelopment.
    button(m_batchButton, GfVoidDelegate<MainToolbar, &MainToolbar::OnTmbBatchDevelopment>(this));
    separator(*left);
    button(m_rotateLeftButton, link<WorkspaceManager, &WorkspaceManager::OnPreviewRotateLeft>(workspace));
    button(m_rotateRightButton, link<WorkspaceManager, &WorkspaceManager::OnPreviewRotateRight>(workspace));
    separator(*left);
    button(m_infoButton, link<WorkspaceManager, &WorkspaceManager::OnViewPanelImage>(workspace));
    separator(*left);

    // The right group also flows from the left. It is the table's third column, not the flow
    // direction, that puts it at the right edge.
    XpSharedPtr<GfFlowLayout> right(new GfFlowLayout(GfFlowLayout::FlowFromLeft));
    separator(*right);
    m_previewButton = GfNew<LayoutButton>(true);
    m_previewButton->m_clicked.addLink(link<WorkspaceManager, &WorkspaceManager::OnViewPreview>(workspace));
    add(*right, m_previewButton, kPreviewButtonPadding);
    m_thumbnailButton = GfNew<LayoutButton>(false);
    m_thumbnailButton->m_clicked.addLink(link<WorkspaceManager, &WorkspaceManager::OnViewThumbnail>(workspace));
    add(*right, m_thumbnailButton, kButtonPadding);
    if (settings)
    {
        // Both buttons share one setting and differ in the flag they were built with: true stands
        // for previews, the same sense in which updateUI reads m_layoutMode.
        m_previewButton->m_linkValue.share(settings->m_layoutMode, true);
        m_thumbnailButton->m_linkValue.share(settings->m_layoutMode, true);
    }

    // One row of three cells: the left group, an empty cell at least 10 wide, and the right group.
    // The two outer columns are made inflexible, so a change of width falls on the middle one.
    GfTableLayoutEditor* editor = table->editLayout();
    editor->tr();
    editor->td();
    editor->createColStyle()->m_flexible = false;
    editor->setAsLeafView(XpSharedPtr<IGfLayoutable>(new GfSubLayout(left))).tdEnd();
    editor->td();
    editor->createColStyle()->m_weight = 0.0f;
    // Takes the spare width, so the layout buttons keep to the right edge.
    editor->setAsEmptyLeaf(GfLayoutSize(XpSizeTemplate<long>(-1, -1), XpSizeTemplate<long>(-1, -1),
                                        XpSizeTemplate<long>(10, -1), XpSizeTemplate<long>(-1, -1)))
        .tdEnd();
    editor->td();
    editor->createColStyle()->m_flexible = false;
    editor->setAsLeafView(XpSharedPtr<IGfLayoutable>(new GfSubLayout(right))).tdEnd();
    editor->trEnd();
    table->endEditLayout(editor);

    // The pointers are borrowed from the button fields and used only in the two loops below. The
    // table has to come after all the buttons are created, because get() is read while it is
    // filled. A new button needs a row here to receive its icon and tool tip.
    struct Face
    {
        GaToggleControl* button;
        const char* image;
        const char* toolTip;
    };
    const Face faces[] = {
        {m_newButton.get(), "ButtonNewCollection.PNG", "ToolTip/WSPNew"},
        {m_openButton.get(), "ButtonOpenCollection.PNG", "ToolTip/WSPOpen"},
        {m_saveButton.get(), "ButtonSaveCollection.PNG", "ToolTip/WSPSave"},
        {m_addFolderButton.get(), "ButtonAddDirectory.PNG", "ToolTip/OpenFolder"},
        {m_addFileButton.get(), "ButtonAddFile.PNG", "ToolTip/OpenFile"},
        {m_copyButton.get(), "ButtonCopy.PNG", "ToolTip/Copy"},
        {m_removeButton.get(), "ButtonRemoveFromCollection.PNG", "ToolTip/WSPDelete"},
        {m_converterButton.get(), "ButtonOpenByMRCKX.PNG", "ToolTip/OpenMRC-KX"},
        {m_batchButton.get(), "ButtonDevelop.PNG", "ToolTip/Batch"},
        {m_previewButton.get(), "ButtonLayoutPreview.PNG", "ToolTip/Preview"},
        {m_thumbnailButton.get(), "ButtonLayoutThumbnail.PNG", "ToolTip/Thumbnail"},
        {m_rotateLeftButton.get(), "ButtonRotateLeft.PNG", "ToolTip/RotateL"},
        {m_rotateRightButton.get(), "ButtonRotateRight.PNG", "ToolTip/RotateR"},
        {m_infoButton.get(), "ButtonPalettesInfo.PNG", "Strings/PaletteTitle/Information"},
    };
    for (const Face& face : faces)
        face.button->SetImage_Icon(face.image);
    for (const Face& face : faces)
        face.button->setToolTip(HfFindString(face.toolTip), false);

    setMinSize(XpSizeTemplate<long>(-1, kHeight));

    if (settings)
    {
        // The selection flags that updateUI reads are not linked themselves; m_selectionTick
        // stands in for them. The flags must be set before the tick changes, or the buttons are
        // worked out from the old selection.
        const GfVoidDelegate<MainToolbar, &MainToolbar::updateUI> update(this);
        settings->m_layoutMode.changeEvent().addLink(update);
        settings->m_showVersion.changeEvent().addLink(update);
        settings->m_selectionTick.changeEvent().addLink(update);
    }
    // The links fire only on later changes, so the first state is set by hand.
    updateUI();
}

MainToolbar::~MainToolbar() = default;

XpSharedPtr<GaSeparatorPanel> MainToolbar::createSeparator()
{
    return GfNew<GaSeparatorPanel>(Rect(0, 0, 2, 32));
}

// Works out every enabled state afresh from the settings, so it can be called at any time and in
// any order. Without a manager or settings the buttons stay as they are.
void MainToolbar::updateUI()
{
    const XpSharedPtr<WorkspaceManager> manager = m_workspaceManager.lock();
    const XpSharedPtr<GfConfiguration> settings = manager ? manager->getConfiguration() : XpSharedPtr<GfConfiguration>();
    if (!settings)
        return;
    const GfConfiguration& c = *settings;
    const bool selected = c.m_isSelected.get();
    const bool previews = c.m_layoutMode.get();
    m_converterButton->setEnabled(selected);
    m_copyButton->setEnabled(selected);
    m_removeButton->setEnabled(selected);
    // Rotation needs the whole selection to be rotatable; one item that is not disables both
    // buttons.
    const bool rotatable = selected && c.m_isSelectedAllRotate.get();
    m_rotateLeftButton->setEnabled(rotatable);
    m_rotateRightButton->setEnabled(rotatable);
    // With previews shown the batch runs on what they show, so every selected item must be a raw file.
    m_batchButton->setEnabled(selected && (previews ? c.m_isSelectedAllRaw.get() : c.m_isSelectedRaw.get()));
    // The information button needs previews to be showing as well as a selection.
    m_infoButton->setEnabled(previews && selected);
}

void MainToolbar::OnTmbBatchDevelopment()
{
    const XpSharedPtr<WorkspaceManager> manager = m_workspaceManager.lock();
    if (const XpSharedPtr<WorkspaceMainFrame> frame = manager ? manager->getMainFrame() : XpSharedPtr<WorkspaceMainFrame>())
        frame->OnTmbBatchDevelopment();
}

// Draws the bevel in the toolbar's own coordinates: two lines at the top, three at the bottom, the
// fill between. With a height of 40, rows 0 and 1 are the top lines, 2 to 36 the fill, and 37 to
// 39 the bottom lines.
void MainToolbar::paintBackground(GfPainter* painter)
{
    const Rect full = getFullRect();
    const Rect r(0, 0, full.Width(), full.Height());
    const auto line = [&](long y, const XpColor& colour) { painter->fillRect(Rect(r.left, y, r.right, y + 1), colour); };
    line(r.top, g_color_3DDARK);
    line(r.top + 1, g_color_WHITE);
    // At a height of 5 or less the five lines leave no row between them, and the fill would get an
    // empty or inverted rectangle.
    if (r.bottom - 3 > r.top + 2)
        painter->fillRect(Rect(r.left, r.top + 2, r.right, r.bottom - 3), g_color_CONTROL);
    line(r.bottom - 3, XpColor(205, 202, 187, 255));
    line(r.bottom - 2, XpColor(172, 168, 153, 255));
    line(r.bottom - 1, XpColor(113, 111, 100, 255));
}
