#pragma once

// The bar above the preview panes: the zoom combo box and buttons, the scroll-sync check box, the pane
// count buttons and the two arrangement buttons. Its controls write the configuration or call the
// preview view manager; configuration changes come back into the combo and the check box. Main thread.

#include "GaColorPanel.h"
#include "GaToggleControl.h"
#include "GfButton.h"
#include "GfComboBox.h"
#include "GfFlowLayout.h"
#include "XpSharedPtr.h"

class GfConfiguration;
class PreviewViewManager;

class ScrollSyncChecBox : public GfCheckBox
{
public:
    ScrollSyncChecBox();
    ~ScrollSyncChecBox() override;

    // Disabled while one pane shows.
    void updateUI();

protected:
    void privateHandleFinishCreate() override;

private:
    void showZoomRatio(GfConfiguration& settings);

    // While the combo is being set to show the stored ratio.
    bool m_showingZoomRatio = false;
};

class PreviewToolbar : public GaColorPanel
{
public:
    using PaneButton = GaValueButton<GfValue<long, false, true>>;

    explicit PreviewToolbar(const XpSharedPtr<PreviewViewManager>& manager);
    ~PreviewToolbar() override;

    // The combo's item: its ratio stored, fit mode left. -1 changes nothing.
    virtual void OnChangeZoomRatioComboBox(const long& index);
    // Shows the stored ratio in the combo: an item, a percentage, or nothing in fit mode without a selection.
    virtual void OnChangeZoomRatioConfig();
    // A pressed arrangement button brings the thumbnails back.
    void doForcePreviewMode(const bool& pressed);
    void updateUI();
    // The colour is not used.
    static XpSharedPtr<GaSeparatorPanel> createSeparator(const XpColor& colour);

    XpWeakPtr<PreviewViewManager> m_previewViewManager;
    XpSharedPtr<GfEditCombo> m_zoomCombo;
    XpSharedPtr<GaButton> m_zoomInButton;
    XpSharedPtr<GaButton> m_zoomOutButton;
    XpSharedPtr<GaButton> m_pixelFitButton;
    XpSharedPtr<GaButton> m_windowFitButton;
    XpSharedPtr<ScrollSyncChecBox> m_scrollSyncBox;
    XpSharedPtr<PaneButton> m_preview1Button;
    XpSharedPtr<PaneButton> m_preview2Button;
    XpSharedPtr<PaneButton> m_preview3Button;
    XpSharedPtr<PaneButton> m_preview4Button;
    XpSharedPtr<PaneButton> m_layoutVertButton;
    XpSharedPtr<PaneButton> m_layoutHorzButton;
    XpSharedPtr<GfFlowLayout> m_paneButtonsLayout;
    XpSharedPtr<GfFlowLayout> m_layoutButtonsLayout;

    // The combo's items in index order.
    static constexpr double kZoomRatios[] = {0.25, 0.33, 0.5, 1.0, 2.0, 4.0};

protected:
    void privateHandleFinishCreate() override;

private:
    void showZoomRatio(GfConfiguration& settings);

    // While the combo is being set to show the stored ratio.
    bool m_showingZoomRatio = false;
};
