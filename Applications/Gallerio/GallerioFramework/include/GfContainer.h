#pragma once

// A control that owns child views in a fixed order and optionally a layout that places them. Validating
// a container creates its peer, runs its layout and validates its children, so each child's peer is made
// inside its parent's. Main thread only.

#include <vector>

#include "GfControl.h"
#include "GfLayout.h"
#include "IGfContainer.h"

class GfContainer : public GfControl, public IGfContainer
{
public:
    GfContainer() = default;
    ~GfContainer() override;

    IGfContainer* getAsContainer() override { return this; }
    XpRectTemplate<long> getClientRect() override { return GfControl::getClientRect(); }
    // The layout's preferred size enlarged by the margins; (-1, -1) without a layout.
    XpSizeTemplate<long> getPreferredSize() override;
    // Posts one validation to itself until that validation has run.
    void invalidateLayout(bool recursive) override;
    void validateLayout() override;
    void notifyParentLayoutValidated(GfView* parent) override;
    void paint(GfPainter* painter) override;
    // Destroys the children first, in order.
    void destroy() override;

    virtual void validateChildren();
    virtual void layoutPerform();

    // Children. The container owns them; nothing is invalidated by adding or removing one.
    virtual void addChild(const XpSharedPtr<GfView>& view);
    // Removes the first entry holding view; a stranger is traced and changes nothing.
    virtual void removeChild(const XpSharedPtr<GfView>& view);
    // An index out of range asserts and changes nothing.
    virtual void removeChild(long index);
    // A child's Destroy handler may change the list meanwhile: those changes are kept.
    virtual void clearChildren();
    long getChildCount() override;
    bool isChild(const XpSharedPtr<GfView>& view) override;
    // -1 for a stranger.
    long getChildIndex(const XpSharedPtr<GfView>& view) override;
    // An index out of range asserts and answers empty.
    XpSharedPtr<GfView> getChild(long index) override;
    XpSharedPtr<IGfLayoutable> getChildLayoutable(long index) override;

    virtual void paintBackground(GfPainter* painter) = 0;
    // Hands the dirty part of each child to its painter and paints the children drawn through their parent.
    virtual void paintChildren(GfPainter* painter);

    // Nothing is invalidated.
    void attachLayout(const XpSharedPtr<GfLayout>& layout) { m_layout = layout; }
    XpSharedPtr<GfLayout> getAttachedLayout() const { return m_layout; }

    using GfControl::isChild;

protected:
    void OnPrivateInternalMsg(GfPrivateInternalMessage* message) override;

private:
    std::vector<XpSharedPtr<GfView>> m_controls;
    XpSharedPtr<GfLayout> m_layout;
};
