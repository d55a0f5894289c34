#pragma once

#include "HbUIArranger.h"
#include "HbUIObjectComposite.h"
#include "XpSharedPtr.h"

// Test stand-ins for the views' concrete arrangers and styles.

// A style that only holds a root and its root for contents (a child of the
// root), and counts the rebuilds of its visible objects.
class HbTestArrangerStyle : public IHbUIArrangerStyle
{
public:
    // contents may be a composite with groups; it becomes the root's only child.
    explicit HbTestArrangerStyle(const XpSharedPtr<HbUIObjectComposite>& contents);

    XpSharedPtr<HbUIObjectComposite> GetRoot() const override { return m_root; }
    void UpdateVisibleRoot() override { ++m_visibleRootUpdates; }

    const XpSharedPtr<HbUIObjectComposite>& GetRootForContents() const { return m_contents; }
    long GetVisibleRootUpdates() const { return m_visibleRootUpdates; }

private:
    XpSharedPtr<HbUIObjectComposite> m_root;
    XpSharedPtr<HbUIObjectComposite> m_contents;
    long m_visibleRootUpdates = 0;
};

// Lays the children of the style's root for contents out in rows of fixed
// cells, as many columns as the client width holds (at least one). Filtered-out
// objects take no cell and get alpha 0; the others alpha 255. A grouped
// composite starts each group on a new row under a full-width header strip.
// Rectangles are in view coordinates (relative to the visible rectangle's
// corner).
class HbTestGridArranger : public HbUIArranger
{
public:
    struct Layout
    {
        XpSizeTemplate<long> cell{100, 80};
        XpSizeTemplate<long> thumbnail{90, 70};
        long headerHeight = 20;
        // Margins of the valid rectangle: left, top, right, bottom.
        XpRectTemplate<long> insets;
    };

    static constexpr long arrangerType = 1;

    HbTestGridArranger(HbTestArrangerStyle* style, const Layout& layout);

    hbUIArrangerType GetArrangerType() const override { return static_cast<hbUIArrangerType>(arrangerType); }
    hbUIDrawContentsMode getDrawContentsMode() const override { return static_cast<hbUIDrawContentsMode>(0); }
    // Activation makes the contents objects selectable, as the view's tile
    // arrangers do.
    void Activate(bool active) override;
    // canvas: the whole laid-out area from (0, 0); visible: the visible
    // rectangle, its corner kept and moved back inside the canvas, its size that
    // of clientWithoutScrollBars.
    void Arrange(const XpRectTemplate<long>& clientWithoutScrollBars,
                 const XpRectTemplate<long>& clientWithScrollBars, XpRectTemplate<long>& canvas,
                 XpRectTemplate<long>& visible, HbUIExtraInfo* extra) override;
    // Headless: there is nothing to draw into.
    void Draw(HbUIScreen& screen, const XpRectTemplate<long>& rect, long quality) override;

    long GetColumns() const { return m_columns; }

private:
    HbTestArrangerStyle* m_testStyle;
    Layout m_layout;
    long m_columns = 1;
};
