/*
 * Builds the bar of zoom, pane-count and layout controls above the previews and keeps it in step
 * with the shared configuration. Choices flow out through the combo handler, buttons that share
 * configuration values, and clicks sent to the preview manager. Changes in the settings flow back
 * through change events into OnChangeZoomRatioConfig and updateUI. The constructor creates, links
 * and lays out the controls, but the zoom items are added in privateHandleFinishCreate, and the
 * ratio can't be shown before the combo is valid. A flag separates a ratio being displayed from
 * one the user picks.
 */
#include "PreviewToolbar.h"

#include <cstdio>

#include "GfApplication.h"
#include "GfConfiguration.h"
#include "GfTableLayout.h"
#include "GfTextManager.h"
#include "PreviewViewManager.h"
#include "WorkspaceManager.h"
#include "HfApplication.h"

namespace
{

using Text = XpStringT<char>;
using Rect = XpRectTemplate<long>;

// The index of a key is also the index of its combo item, and the same index looks up
// kZoomPercents and kZoomRatios. Item 3, for instance, is 100P and matches the percentage 100, so
// the three arrays must keep one order.
constexpr const char* kZoomRatioKeys[] = {"Strings/ZoomRatio/25P",  "Strings/ZoomRatio/33P",
                                          "Strings/ZoomRatio/50P",  "Strings/ZoomRatio/100P",
                                          "Strings/ZoomRatio/200P", "Strings/ZoomRatio/400P"};
constexpr long kZoomPercents[] = {25, 33, 50, 100, 200, 400};

// Returns null when there is no workspace manager, so each caller tests the result before use.
XpSharedPtr<GfConfiguration> configuration()
{
    const XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance();
    return manager ? manager->getConfiguration() : XpSharedPtr<GfConfiguration>();
}

XpSharedPtr<GaButton> iconButton(const char* image, const char* toolTip)
{
    XpSharedPtr<GaButton> button = GfNew<GaButton>();
    button->SetImage_Icon(image);
    button->setToolTip(HfFindString(toolTip), false);
    return button;
}

// Makes a button that stands for one value of a setting. Buttons given the same shared value
// follow one setting: the four pane buttons carry 1 to 4 for m_viewMode, the two layout buttons 0
// and 1 for m_thumbnailMode.
XpSharedPtr<PreviewToolbar::PaneButton> valueButton(long value, const char* onImage, const char* offImage,
                                                    const char* toolTip, GfValue<long, false, true>* shared)
{
    XpSharedPtr<PreviewToolbar::PaneButton> button = GfNew<PreviewToolbar::PaneButton>(value);
    button->SetImage_Icon_BG("ButtonBase_Off_Normal.PNG", "ButtonBase_Off_Over.PNG", "ButtonBase_Off_Push.PNG",
                             "ButtonBase_On_Normal.PNG", "ButtonBase_On_Over.PNG", "ButtonBase_On_Push.PNG",
                             offImage, onImage);
    button->setToolTip(HfFindString(toolTip), false);
    // Without a configuration there is nothing to share, and the button keeps its own m_linkValue.
    if (shared != nullptr)
        button->m_linkValue.share(*shared, true);
    return button;
}

// Natural width: the column keeps what its contents ask for.
void naturalColumn(GfTableLayoutEditor& editor)
{
    editor.createColStyle()->m_flexible = false;
}

} // namespace

// Sizes the box from its own label, so a translated text still fits. A label measured at 80 gives
// a rectangle 110 wide and 28 high; without an application the width stays at the bare 30.
ScrollSyncChecBox::ScrollSyncChecBox() : GfCheckBox(HfFindString("Strings/ScrollSync"))
{
    setToolTip(HfFindString("ToolTip/ScrollSync"), false);
    long width = 0;
    if (GfApplication* application = GfApplication::GetInstance())
    {
        GfTextManager* texts = application->GetTextManager();
        width = texts->GetTextSize(getText(), texts->m_defaultFontSize).w;
    }
    setFullRect(Rect(0, 0, width + 30, 28));
}

ScrollSyncChecBox::~ScrollSyncChecBox() = default;

// The event reports later changes of the view mode, so updateUI is also called once here to pick
// up the present one.
void ScrollSyncChecBox::privateHandleFinishCreate()
{
    GfCheckBox::privateHandleFinishCreate();
    if (const XpSharedPtr<GfConfiguration> settings = configuration())
        settings->m_viewMode.changeEvent().addLink(GfVoidDelegate<ScrollSyncChecBox, &ScrollSyncChecBox::updateUI>(this));
    updateUI();
}

// With a view mode of 1 a single pane has nothing to scroll along with, so the box is disabled. A
// missing configuration leaves it enabled.
void ScrollSyncChecBox::updateUI()
{
    const XpSharedPtr<GfConfiguration> settings = configuration();
    setEnabled(!settings || settings->m_viewMode.get() != 1);
}

// Both the manager and the configuration may be null. The controls are still created and laid out
// then, just without the links that depend on the missing one.
PreviewToolbar::PreviewToolbar(const XpSharedPtr<PreviewViewManager>& manager)
    : GaColorPanel(&g_color_CONTROL), m_previewViewManager(manager)
{
    setInitClipChildren(true);
    const XpSharedPtr<GfConfiguration> settings = configuration();

    m_zoomCombo = GfNew<GfEditCombo>(Text(), false, false);
    m_zoomCombo->setFullRect(Rect(0, 0, 100, 0));
    m_zoomCombo->setToolTip(HfFindString("ToolTip/ZoomRatio"), false);
    // This event also fires when code changes the selection, which is why the handler has to tell
    // a display update from a choice.
    m_zoomCombo->m_selection.changeEvent().addLink(
        GfDelegate<PreviewToolbar, long, &PreviewToolbar::OnChangeZoomRatioComboBox>(this));
    if (settings)
    {
        // One handler serves all three settings because showZoomRatio reads all three to decide
        // what the combo displays.
        const GfVoidDelegate<PreviewToolbar, &PreviewToolbar::OnChangeZoomRatioConfig> show(this);
        settings->m_previewMode.changeEvent().addLink(show);
        settings->m_previewZoomRatio.changeEvent().addLink(show);
        settings->m_isSelected.changeEvent().addLink(show);
    }

    m_zoomInButton = iconButton("ButtonZoomIn.PNG", "ToolTip/ZoomIn");
    m_zoomOutButton = iconButton("ButtonZoomOut.PNG", "ToolTip/ZoomOut");
    m_windowFitButton = iconButton("ButtonPreviewFitInside.PNG", "ToolTip/WindowFit");
    m_pixelFitButton = iconButton("ButtonPreviewZoom.PNG", "ToolTip/PixelFit");
    if (manager)
    {
        // The click links are built from a weak pointer, so the buttons don't keep the manager
        // alive.
        const XpWeakPtr<PreviewViewManager> target = manager;
        m_zoomInButton->m_clicked.addLink(GfVoidDelegate<PreviewViewManager, &PreviewViewManager::zoomStepOut>(target));
        m_zoomOutButton->m_clicked.addLink(GfVoidDelegate<PreviewViewManager, &PreviewViewManager::zoomStepIn>(target));
        m_windowFitButton->m_clicked.addLink(
            GfVoidDelegate<PreviewViewManager, &PreviewViewManager::setWindowFit>(target));
        m_pixelFitButton->m_clicked.addLink(GfVoidDelegate<PreviewViewManager, &PreviewViewManager::setZoom1x>(target));
    }
    m_scrollSyncBox = GfNew<ScrollSyncChecBox>();
    // Shares the manager's own value, so ticking the box changes what the manager reads when it
    // passes on scroll moves.
    if (manager)
        m_scrollSyncBox->m_checked.share(manager->getUIScrollSync(), true);

    GfValue<long, false, true>* viewMode = settings ? &settings->m_viewMode : nullptr;
    m_preview1Button = valueButton(1, "ButtonPreview1_On.PNG", "ButtonPreview1_Off.PNG", "ToolTip/Preview1", viewMode);
    m_preview2Button = valueButton(2, "ButtonPreview2_On.PNG", "ButtonPreview2_Off.PNG", "ToolTip/Preview2", viewMode);
    m_preview3Button = valueButton(3, "ButtonPreview3_On.PNG", "ButtonPreview3_Off.PNG", "ToolTip/Preview3", viewMode);
    m_preview4Button = valueButton(4, "ButtonPreview4_On.PNG", "ButtonPreview4_Off.PNG", "ToolTip/Preview4", viewMode);
    GfValue<long, false, true>* thumbnailMode = settings ? &settings->m_thumbnailMode : nullptr;
    m_layoutVertButton = valueButton(0, "ButtonPreviewLayoutVert_On.PNG", "ButtonPreviewLayoutVert_Off.PNG",
                                     "ToolTip/PreviewLR", thumbnailMode);
    m_layoutHorzButton = valueButton(1, "ButtonPreviewLayoutHorz_On.PNG", "ButtonPreviewLayoutHorz_Off.PNG",
                                     "ToolTip/PreviewUD", thumbnailMode);
    // A layout button also has to bring the thumbnails back if they are collapsed, so its click
    // does more than set the shared mode.
    for (const XpSharedPtr<PaneButton>& button : {m_layoutVertButton, m_layoutHorzButton})
        button->m_clicked.addLink(GfDelegate<PreviewToolbar, bool, &PreviewToolbar::doForcePreviewMode>(this));

    // Controls are children in the order they are laid out.
    const Rect controlPadding(1, 1, 0, 0);
    XpSharedPtr<GfFlowLayout> zoomLayout(new GfFlowLayout(GfFlowLayout::FlowFromLeft));
    // Each view needs both steps: the flow positions it, while addChild makes it part of this
    // panel. The order of the calls sets the order in the row.
    auto add = [this](GfFlowLayout& flow, const XpSharedPtr<GfView>& view, const Rect& padding) {
        flow.addSubElement(view, GfFlowLayout::AlignCenter, padding);
        addChild(view);
    };
    add(*zoomLayout, m_zoomCombo, Rect(7, 1, 5, 0));
    // The elements have different pointer types, so each is converted to XpSharedPtr<GfView> to
    // give the braced list a single type.
    for (const XpSharedPtr<GfView>& view :
         {XpSharedPtr<GfView>(createSeparator(g_color_CONTROL)), XpSharedPtr<GfView>(m_zoomInButton),
          XpSharedPtr<GfView>(m_zoomOutButton), XpSharedPtr<GfView>(createSeparator(g_color_CONTROL)),
          XpSharedPtr<GfView>(m_windowFitButton), XpSharedPtr<GfView>(m_pixelFitButton),
          XpSharedPtr<GfView>(createSeparator(g_color_CONTROL))})
        add(*zoomLayout, view, controlPadding);
    add(*zoomLayout, m_scrollSyncBox, Rect(6, 1, 0, 0));

    m_paneButtonsLayout = XpSharedPtr<GfFlowLayout>(new GfFlowLayout(GfFlowLayout::FlowFromLeft));
    for (const XpSharedPtr<GfView>& view :
         {XpSharedPtr<GfView>(createSeparator(g_color_CONTROL)), XpSharedPtr<GfView>(m_preview1Button),
          XpSharedPtr<GfView>(m_preview2Button), XpSharedPtr<GfView>(m_preview3Button),
          XpSharedPtr<GfView>(m_preview4Button), XpSharedPtr<GfView>(createSeparator(g_color_CONTROL))})
        add(*m_paneButtonsLayout, view, controlPadding);

    m_layoutButtonsLayout = XpSharedPtr<GfFlowLayout>(new GfFlowLayout(GfFlowLayout::FlowFromLeft));
    add(*m_layoutButtonsLayout, m_layoutVertButton, controlPadding);
    add(*m_layoutButtonsLayout, m_layoutHorzButton, controlPadding);

    // One row of five columns: zoom controls, a stretch, the pane buttons, a narrow gap and the
    // layout buttons. Each td needs its tdEnd before the next one starts, and the row is closed
    // before endEditLayout.
    XpSharedPtr<GfTableLayout> table(new GfTableLayout);
    GfTableLayoutEditor* editor = table->editLayout();
    editor->tr();
    editor->td();
    naturalColumn(*editor);
    editor->setAsLeafView(XpSharedPtr<IGfLayoutable>(new GfSubLayout(zoomLayout))).tdEnd();
    // This empty column is the one that isn't made inflexible or fixed, which lets it take up the
    // spare width and push the later groups to the right.
    editor->td();
    editor->createColStyle()->m_weight = 0.0f;
    editor->setAsEmptyLeaf(GfLayoutSize(XpSizeTemplate<long>(-1, -1), XpSizeTemplate<long>(-1, -1),
                                        XpSizeTemplate<long>(10, -1), XpSizeTemplate<long>(-1, -1)))
        .tdEnd();
    editor->td();
    naturalColumn(*editor);
    editor->setAsLeafView(XpSharedPtr<IGfLayoutable>(new GfSubLayout(m_paneButtonsLayout))).tdEnd();
    editor->td();
    {
        // An empty column fixed at 2 keeps the pane buttons and the layout buttons apart however
        // wide the bar gets.
        const XpSharedPtr<GfTableLayoutDivision> column = editor->createColStyle();
        column->m_flexible = false;
        column->m_fixed = true;
        column->m_fixedSize = 2;
    }
    editor->setAsEmptyLeaf().tdEnd();
    editor->td();
    naturalColumn(*editor);
    editor->setAsLeafView(XpSharedPtr<IGfLayoutable>(new GfSubLayout(m_layoutButtonsLayout))).tdEnd();
    editor->trEnd();
    table->endEditLayout(editor);
    attachLayout(table);

    setMinSize(XpSizeTemplate<long>(-1, 39));
    if (settings)
        settings->m_previewMode.changeEvent().addLink(GfVoidDelegate<PreviewToolbar, &PreviewToolbar::updateUI>(this));
}

PreviewToolbar::~PreviewToolbar() = default;

XpSharedPtr<GaSeparatorPanel> PreviewToolbar::createSeparator(const XpColor&)
{
    return GfNew<GaSeparatorPanel>(Rect(0, 0, 2, 32));
}

// Fills the combo after the base class has finished creation. OnChangeZoomRatioConfig comes after
// the items because it selects one of them by index.
void PreviewToolbar::privateHandleFinishCreate()
{
    GaColorPanel::privateHandleFinishCreate();
    m_zoomCombo->validateLayout();
    for (const char* key : kZoomRatioKeys)
        m_zoomCombo->addItem(HfFindString(key), -1);
    m_zoomCombo->setFullRect(Rect(0, 0, 65, 28));
    OnChangeZoomRatioConfig();
    updateUI();
}

// Turns a picked item into a stored ratio and leaves fit-to-window. Index -1 means no item is
// selected; showZoomRatio sets it itself when it shows free text.
void PreviewToolbar::OnChangeZoomRatioComboBox(const long& index)
{
    const XpSharedPtr<GfConfiguration> settings = configuration();
    // Showing the ratio is no choice of the user's: it must not leave fit-to-window.
    if (index == -1 || !settings || m_showingZoomRatio)
        return;
    // An index past the table leaves the ratio alone, yet the preview mode is still switched off
    // below.
    if (index >= 0 && index < static_cast<long>(std::size(kZoomRatios)))
        settings->m_previewZoomRatio.edit(kZoomRatios[index]);
    settings->m_previewMode.edit(false);
}

// May be called by an event before the combo is ready. Returning early loses nothing, since
// privateHandleFinishCreate calls it again once the items are in place.
void PreviewToolbar::OnChangeZoomRatioConfig()
{
    const XpSharedPtr<GfConfiguration> settings = configuration();
    if (!settings || !m_zoomCombo || !m_zoomCombo->isValid())
        return;
    // The flag has to cover the whole display update, as changing the selection calls
    // OnChangeZoomRatioComboBox. Keeping the work in a separate function means its early returns
    // still reach the line that clears the flag.
    m_showingZoomRatio = true;
    showZoomRatio(*settings);
    m_showingZoomRatio = false;
}

void PreviewToolbar::showZoomRatio(GfConfiguration& settings)
{
    // A text of its own takes the selection off the item shown before, which the combo would otherwise
    // still report as chosen.
    const auto showText = [this](const Text& text)
    {
        m_zoomCombo->m_selection.edit(-1);
        m_zoomCombo->setText(text);
    };
    // In fit-to-window with m_isSelected off the combo is left blank rather than showing a ratio.
    if (!settings.m_isSelected.get() && settings.m_previewMode.get())
    {
        showText(Text());
        return;
    }
    const double ratio = settings.m_previewZoomRatio.get();
    // The cast cuts off the fraction so that a ratio such as 1/3 (33.33) finds the 33 item. A
    // ratio of 0.754 gives 75, matches no item and is shown as the text 75%.
    const long percent = static_cast<long>(ratio * 100.0);
    for (std::size_t index = 0; index < std::size(kZoomPercents); ++index)
    {
        if (kZoomPercents[index] == percent)
        {
            m_zoomCombo->setSelectedIndex(static_cast<long>(index));
            return;
        }
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.0lf%%", ratio * 100.0);
    showText(Text(text));
}

// The link passes the button's state; a release (false) must not touch the collapse setting.
void PreviewToolbar::doForcePreviewMode(const bool& pressed)
{
    if (!pressed)
        return;
    if (const XpSharedPtr<GfConfiguration> settings = configuration())
        settings->m_thumbnailCollapse.edit(false);
}

void PreviewToolbar::updateUI()
{
    m_zoomInButton->setEnabled(true);
    m_zoomOutButton->setEnabled(true);
}
