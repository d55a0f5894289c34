#pragma once

#include "XpGeometry.h"
#include "XpSharedPtr.h"

class HbUIObject;
class HbUIObjectComposite;
class HbUIScreen;
struct HbUIExtraInfo;
// Chosen by the concrete arrangers and styles.
enum hbUIArrangerType : long;
enum hbUIDrawContentsMode : long;

// What an arranger asks of the display style that owns it.
class IHbUIArrangerStyle
{
public:
    virtual ~IHbUIArrangerStyle() = default;
    // The top of the style's tree: the object that moves and scrolls.
    virtual XpSharedPtr<HbUIObjectComposite> GetRoot() const = 0;
    // Rebuilds the list of objects on screen after a scroll.
    virtual void UpdateVisibleRoot() = 0;
};

// The layout strategy of a display style: it lays the objects out, owns the visible rectangle and
// the thumbnail size, moves the objects when the view scrolls, and says how far to scroll to show an
// object. Object rectangles are relative to the visible rectangle's top-left corner.
class HbUIArranger
{
public:
    // The style owns the arranger.
    explicit HbUIArranger(IHbUIArrangerStyle* style) : m_style(style) {}
    virtual ~HbUIArranger();
    HbUIArranger(const HbUIArranger&) = delete;
    HbUIArranger& operator=(const HbUIArranger&) = delete;

    virtual hbUIArrangerType GetArrangerType() const = 0;
    virtual hbUIDrawContentsMode getDrawContentsMode() const = 0;
    virtual void Activate(bool active) = 0;
    virtual void Arrange(const XpRectTemplate<long>& clientWithoutScrollBars,
                         const XpRectTemplate<long>& clientWithScrollBars, XpRectTemplate<long>& canvas,
                         XpRectTemplate<long>& visible, HbUIExtraInfo* extra) = 0;
    // Stores rect; when its top-left corner moved, offsets every destination of the style's tree by the
    // scroll and returns true. A change of size alone moves nothing.
    virtual bool ChangeVisibleRect(const XpRectTemplate<long>& rect);
    virtual bool TimerProcedure(long tick);
    // The scroll that brings object into the valid rectangle: horizontally only when it lies wholly
    // outside, vertically as soon as it sticks out.
    virtual XpPointTemplate<long> GetOffsetForEnsureVisible(HbUIObject* object);
    virtual void Draw(HbUIScreen& screen, const XpRectTemplate<long>& rect, long quality) = 0;
    virtual XpSizeTemplate<long> GetThumbnailImageSize() const { return m_thumbnailImageSize; }
    virtual long ModifyFeatureFlags(long flags) { return flags; }

    const XpRectTemplate<long>& GetVisibleRect() const { return m_visibleRect; }
    // The visible rectangle moved to the origin, less the insets: where an object counts as fully shown.
    XpRectTemplate<long> GetValidRect() const;

protected:
    IHbUIArrangerStyle* GetStyle() const { return m_style; }
    // Margins: left, top, right, bottom.
    void SetInsetRect(const XpRectTemplate<long>& insets) { m_insetRect = insets; }
    void SetThumbnailImageSize(const XpSizeTemplate<long>& size) { m_thumbnailImageSize = size; }

private:
    IHbUIArrangerStyle* m_style;
    XpRectTemplate<long> m_visibleRect;
    XpRectTemplate<long> m_insetRect;
    XpSizeTemplate<long> m_thumbnailImageSize;
};
