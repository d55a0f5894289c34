#pragma once

#include <memory>

#include "HbColorPalette.h"
#include "HbUIObjectVisitor.h"
#include "XpColor.h"
#include "XpGeometry.h"
#include "XpPixmap.h"
#include "XpSharedPtr.h"
#include "XpString.h"

class HbUIObject;
class HbUIObjectContents;
class HbUIScreen;

namespace plat
{
class Bitmap;
class CurrentContextScope;
class DrawingContext;
} // namespace plat

// Colours of the thumbnail drawing: the cell and its border while the picture loads or when it cannot be
// read are the palette's (HbColorPalette.h); the two-pixel drop shadow is dark inside, light outside.
extern const XpColor SHADOWCOLOR_DARK;
extern const XpColor SHADOWCOLOR_LIGHT;

// Paints UI objects into a view's screen. The concrete visitors of the views override the Visit
// operations; this one holds the settings and the primitives they draw with.
//
// A bound screen's pixmap is this thread's current drawing context until SetScreen(null) or the
// visitor's end, so one visitor binds one screen at a time per thread, and the screen's pixmap must not
// be replaced meanwhile (the view lock keeps a resize out of a drawing pass). Rectangles are left, top,
// right, bottom with right and bottom exclusive; an empty one draws nothing.
class HbUIDrawVisitor : public HbUIObjectVisitor
{
public:
    // The concrete visitors name their layers.
    enum LayerType : long
    {
        layerDefault = 0,
    };

    HbUIDrawVisitor();
    ~HbUIDrawVisitor() override;
    HbUIDrawVisitor(const HbUIDrawVisitor&) = delete;
    HbUIDrawVisitor& operator=(const HbUIDrawVisitor&) = delete;

    // Releases the old screen's pixmap and makes the new one's (when it has one) the current context.
    void SetScreen(HbUIScreen* screen);
    HbUIScreen* GetScreen() const { return m_screen; }

    void SetVisibleRect(const XpRectTemplate<long>& rect) { m_visibleRect = rect; }
    HbUIDrawVisitor& SetLayer(LayerType layer);
    HbUIDrawVisitor& SetQuality(long quality);
    // Handed through to the text manager with every text.
    HbUIDrawVisitor& SetTextManagerHandle(void* handle);
    const XpRectTemplate<long>& GetVisibleRect() const { return m_visibleRect; }
    LayerType GetLayer() const { return m_layer; }
    long GetQuality() const { return m_quality; }
    void* GetTextManagerHandle() const { return m_textManagerHandle; }

    // Primitives ---------------------------------------------------------------------------------
    // Through the application's text manager; nothing without one. The point form lays out one line
    // at its natural width from (x, y).
    void drawSimpleText(const XpStringT<char>& text, const XpRectTemplate<long>& rect, long fontSize,
                        long flags, const XpColor& colour);
    void drawSimpleText(const XpStringT<char>& text, long x, long y, long fontSize, long flags,
                        const XpColor& colour);
    void fillRect(const XpRectTemplate<long>& rect, const XpColor& colour);
    // A one-pixel frame around an inside of fill.
    void fillRect(const XpRectTemplate<long>& rect, const XpColor& fill, const XpColor& frame);
    void frameRect(const XpRectTemplate<long>& rect, const XpColor& colour);
    // A one-pixel frame without its four corner pixels.
    void roundRect(const XpRectTemplate<long>& rect, const XpColor& colour);
    void fillRoundRect(const XpRectTemplate<long>& rect, const XpColor& fill, const XpColor& frame);
    // The source rectangle (sx, sy, sw, sh) of the pixmap scaled into (dx, dy, dw, dh), composited at
    // full opacity whatever the alpha. Only 8-bit RGBA pixmaps draw. The part of the source outside the
    // pixmap is dropped, with the destination shrunk to match; nothing left, nothing drawn. The pixmap
    // is held for the draw, so an eviction meanwhile cannot free it.
    void drawPixmap(XpSharedPtr<XpPixmapBase> pixmap, long dx, long dy, long dw, long dh, long sx, long sy,
                    long sw, long sh, unsigned char alpha);
    void drawPixmap(XpSharedPtr<XpPixmapBase> pixmap, long x, long y, long w, long h, unsigned char alpha);
    // With fit, the largest size of the pixmap's proportions inside the rectangle, centred; else the
    // whole rectangle.
    void drawPixmap(XpSharedPtr<XpPixmapBase> pixmap, const XpRectTemplate<long>& rect, unsigned char alpha,
                    bool fit);
    // The whole pixmap in the screen's background colour.
    void ClearScreen();

    // Objects ------------------------------------------------------------------------------------
    // Drawn now (current alpha) and meeting the visible rectangle.
    bool isVisibleObject(HbUIObject* object) const;
    // The version count in a white-framed black box whose top-right corner is (x, y).
    virtual void drawStackMark(long x, long y, long count);
    // The object's picture fitted and centred in rect with its shadow, a loading cell while there is
    // none, or the broken badge; with showStackMark, the version count of a multi-version item.
    void drawThumbnail(HbUIObjectContents* object, const XpRectTemplate<long>& rect, bool showStackMark);

private:
    void drawShadow(long left, long top, long width, long height);
    void releaseScreen();

    HbUIScreen* m_screen = nullptr;
    LayerType m_layer = layerDefault;
    long m_quality = 0;
    XpRectTemplate<long> m_visibleRect;
    void* m_textManagerHandle = nullptr;
    // The bound pixmap as a drawable bitmap, its painter, and the scope that makes it current.
    std::unique_ptr<plat::Bitmap> m_bitmap;
    std::unique_ptr<plat::DrawingContext> m_context;
    std::unique_ptr<plat::CurrentContextScope> m_currentScope;
};
