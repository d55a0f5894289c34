#pragma once

// Painting of framework controls: the painter a control hands to its paint handlers and the surface it
// draws on, the control's backing bitmap. Coordinates are the view's own, y-down, one unit a pixel. The
// painter keeps no buffer of its own and does not clip. Main thread only.

#include <memory>
#include <mutex>
#include <optional>

#include "XpColor.h"
#include "XpGeometry.h"
#include "XpString.h"

class GfControl;
class GfView;
class XpPixmapBase;

namespace plat
{
class CurrentContextScope;
class DrawingContext;
class NativeView;
} // namespace plat

class GfPaintSurface
{
public:
    GfPaintSurface();
    virtual ~GfPaintSurface();
    GfPaintSurface(const GfPaintSurface&) = delete;
    GfPaintSurface& operator=(const GfPaintSurface&) = delete;

    virtual XpRectTemplate<long> getDirtyRect() { return m_dirtyRect; }
    virtual XpSizeTemplate<long> getActualSize() { return m_actualSize; }
    virtual bool isNaturalLost() = 0;
    virtual void* getPermHDC() = 0;
    virtual plat::NativeView* getNSView() = 0;
    virtual void acquireHDC() = 0;
    virtual void releaseHDC() = 0;

    // The paint event's part: painting then goes to its rectangle, and the event shows the result.
    void beginExternal(const XpRectTemplate<long>& dirty);
    void endExternal();
    bool isExternal() const { return m_external; }
    bool wasLostOnce() const { return m_lost; }
    void setActualSize(const XpSizeTemplate<long>& size) { m_actualSize = size; }
    std::mutex& sync() { return m_sync; }

    // Open between acquireHDC and releaseHDC.
    plat::DrawingContext* getContext() { return m_context.get(); }

protected:
    std::mutex m_sync;
    std::unique_ptr<plat::DrawingContext> m_context;
    std::unique_ptr<plat::CurrentContextScope> m_currentScope;
    XpRectTemplate<long> m_dirtyRect{0, 0, 0, 0};
    bool m_lost = false;
    XpSizeTemplate<long> m_actualSize{0, 0};
    bool m_external = false;
    XpRectTemplate<long> m_externalDirtyRect{0, 0, 0, 0};
};

// The surface of a native view: its backing bitmap.
class GfNSViewSurface : public GfPaintSurface
{
public:
    explicit GfNSViewSurface(plat::NativeView* view);
    ~GfNSViewSurface() override;

    // The view's size differs from the size taken at the outermost acquire.
    bool isNaturalLost() override;
    void* getPermHDC() override;
    plat::NativeView* getNSView() override { return m_nativeView; }
    void acquireHDC() override;
    void releaseHDC() override;

private:
    plat::NativeView* m_nativeView; // not owned
};

class GfPainter
{
public:
    GfPainter(GfView* view, bool doubleBuffered) : m_view(view), m_doubleBuffered(doubleBuffered) {}
    GfPainter(const GfPainter&) = delete;
    GfPainter& operator=(const GfPainter&) = delete;

    virtual bool isDirty() = 0;
    virtual void addClientDirtyRect(const XpRectTemplate<long>* rect) = 0;
    virtual void addSystemDirtyRect(const XpRectTemplate<long>* rect) = 0;
    virtual bool wasLost() = 0;
    virtual ~GfPainter();
    virtual bool isLost() = 0;
    // Nested: only the outermost pair opens and closes the drawing context.
    virtual void acquire();
    // Without a matching acquire: the assertion, and nothing changes.
    virtual void release();
    virtual bool isHard() { return false; }
    virtual void swap() = 0;

    GfPaintSurface* getCurrentSurface() { return m_surface.get(); }
    XpRectTemplate<long> getDirtyRect();
    bool getDoubleBuffered();
    long getRefCount() const { return m_refCount; }

    // Clipping is not supported: the assertion, nothing clipped.
    void setClipRect(const XpRectTemplate<long>& rect);
    XpRectTemplate<long> getClipRect();

    void fillRect(const XpRectTemplate<long>& rect, const XpColor& colour);
    void frameRect(const XpRectTemplate<long>& rect, const XpColor& colour);
    void fillRect(const XpRectTemplate<long>& rect, const XpColor& fill, const XpColor& frame);
    void roundRect(const XpRectTemplate<long>& rect, const XpColor& colour);
    void fillRoundRect(const XpRectTemplate<long>& rect, const XpColor& fill, const XpColor& frame);
    void fillExcludedRect(const XpRectTemplate<long>& outer, const XpRectTemplate<long>& inner,
                          const XpColor& colour);
    void fillAll(const XpColor& colour);
    void fillStripeRect(const XpRectTemplate<long>& rect, const XpColor& first, const XpColor& second);
    void fillVerticalGradation(const XpRectTemplate<long>& rect, const XpColor& top, const XpColor& bottom);
    // Style 1: four pixels of dashColour, four of colour, in turn; the dash then stays for later lines of
    // this paint. Other styles: solid.
    void line(long style, const XpPointTemplate<long>& from, const XpPointTemplate<long>& to, long width,
              const XpColor& colour, const XpColor& dashColour);
    // Text goes through the application's text manager; without one nothing is drawn.
    long drawSimpleText(const XpStringT<char>& text, const XpRectTemplate<long>& rect, long size, long flags,
                        const XpColor& colour);
    long drawSimpleText(const XpStringT<char>& text, long x, long y, long size, long flags,
                        const XpColor& colour);

    // Pixmaps over platform images (their private handle is the image) whose first plane is 32 bits deep.
    void drawPixmap(const XpPixmapBase& pixmap, long dx, long dy, long dw, long dh, long sx, long sy, long sw,
                    long sh);
    void drawPixmap(const XpPixmapBase& pixmap, long dx, long dy, long dw, long dh);
    void drawPixmap(const XpPixmapBase& pixmap, const XpRectTemplate<long>& rect, bool fit);
    void drawPixmapAlpha(const XpPixmapBase& pixmap, long dx, long dy, long dw, long dh, long sx, long sy,
                         long sw, long sh, unsigned char alpha);

protected:
    void drawImage(const XpPixmapBase& pixmap, long dx, long dy, long dw, long dh, long sx, long sy, long sw,
                   long sh, std::optional<unsigned char> alpha);
    void drawLine(const XpPointTemplate<long>& from, const XpPointTemplate<long>& to, const XpColor& colour,
                  long width, long dashPhase);

    GfView* m_view; // not owned
    long m_refCount = 0;
    bool m_doubleBuffered;
    std::unique_ptr<GfPaintSurface> m_surface;
    bool m_dashed = false; // set by a style-1 line for the rest of the paint
};

class GfControlPainter : public GfPainter
{
public:
    GfControlPainter(GfControl* control, bool doubleBuffered);

    bool isDirty() override;
    // Nothing while the view is not shown; a null rectangle: the whole view.
    void addClientDirtyRect(const XpRectTemplate<long>* rect) override;
    // As addClientDirtyRect, but nothing while a paint pass of the view's window runs: the pass paints the
    // view's part of its region after the parent, and scheduling would repaint forever.
    void addSystemDirtyRect(const XpRectTemplate<long>* rect) override;
    bool wasLost() override;
    bool isLost() override;
    bool isHard() override { return true; }
    void swap() override {}
};
