#pragma once

// The navigator in a preview pane's corner: the whole image as a thumbnail with a red frame around
// the part the pane shows; dragging the frame scrolls the pane. The pane owns it, sizes it, gives it
// its scale and shows or hides it. Main thread only.

#include "GfPanel.h"
#include "HfNotification.h"
#include "XpGeometry.h"

class PreviewPane;

class NavigationWindow : public GfPanel, public IHfNotificationObserver
{
public:
    using Point = XpPointTemplate<long>;
    using Rect = XpRectTemplate<long>;

    explicit NavigationWindow(PreviewPane* pane);
    ~NavigationWindow() override;

    void Update(XpSharedPtr<HfNotification> notification) override;
    // Navigator pixels per full-resolution image pixel.
    void SetPreviewSizeRatio(double scale) { m_scale = scale; }
    double GetPreviewSizeRatio() const { return m_scale; }
    Rect GetFocusFrame();
    void scrollBy(long dx, long dy, bool toggleSync);
    void SetCursor(bool pressed);
    void ResetCursor();
    void paintBackground(GfPainter* painter) override;

protected:
    void internalDoMessageHandler(GfMessage* message) override;
    void OnMouseLDblClick(GfMouseMessage* message) override;
    void OnMouseLDown(GfMouseMessage* message) override;
    void OnMouseLUp(GfMouseMessage* message) override;
    void OnMouseMove(GfMouseMessage* message) override;

private:
    PreviewPane* m_pane; // the owner, which outlives it
    long m_frameOffset = 2;
    double m_scale = 0.0;
    bool m_dragging = false;
    Point m_lastMousePoint{0, 0};
};
