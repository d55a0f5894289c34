#pragma once

// The status panel's painter: integer-pixel fills, frames, pictures and text drawn onto the backing
// bitmap of a native view. Coordinates are y-down panel pixels, right and bottom exclusive. Main thread.

#include <memory>

#include "XpColor.h"
#include "XpGeometry.h"
#include "XpString.h"

namespace plat
{
class Bitmap;
class DrawingContext;
class NativeView;
} // namespace plat

// Pictures are shared, never changed after they are made; the bundle's stay cached for the process.
using RpImage = std::shared_ptr<const plat::Bitmap>;

extern const XpColor g_blackColor;
extern const XpColor g_darkGrayColor;
extern const XpColor g_whiteColor;
extern const XpColor g_orangeColor;
extern const XpColor g_darkOrangeColor;

// "<ResourceFolder()>/Tetherdesk/Images/<name>.png", found without regard to ASCII case; null when
// there is no such picture or it cannot be read.
RpImage RpBundleImage(const char* name);
// Tests that change the resource folder.
void RpForgetBundleImages();

// A copy of `image` in which every pixel whose red, green and blue are all 255 takes `colour`'s red,
// green and blue, keeping its own alpha.
RpImage RpRecolourWhite(const plat::Bitmap& image, const XpColor& colour);

class RpSurface
{
public:
    virtual ~RpSurface() = default;
    virtual plat::NativeView* GetHandle() = 0;
};

// The view belongs to its owner, which keeps it alive as long as the surface.
class RpNSViewSurface : public RpSurface
{
public:
    explicit RpNSViewSurface(plat::NativeView* view) : m_view(view) {}
    plat::NativeView* GetHandle() override { return m_view; }

private:
    plat::NativeView* m_view;
};

class RpBitmapText;

class RpPainter
{
public:
    explicit RpPainter(RpSurface* surface);
    ~RpPainter();
    RpPainter(const RpPainter&) = delete;
    RpPainter& operator=(const RpPainter&) = delete;

    void FillRect(const XpRectTemplate<long>& rect, const XpColor& colour);
    // The rectangle without its four corner pixels.
    void FillRoundRect(const XpRectTemplate<long>& rect, const XpColor& colour);
    // One pixel just inside the rectangle.
    void FrameRect(const XpRectTemplate<long>& rect, const XpColor& colour);
    // Two pixels just outside the rectangle.
    void RoundRect(const XpRectTemplate<long>& rect, const XpColor& colour);

    void DrawImage(const plat::Bitmap* image, long dx, long dy, long dw, long dh, long sx, long sy, long sw,
                   long sh, unsigned char alpha);
    void DrawImage(const plat::Bitmap* image, long x, long y, long w, long h, unsigned char alpha);
    void DrawImage(const plat::Bitmap* image, const XpRectTemplate<long>& rect, unsigned char alpha,
                   bool fit);

    // The system-font fallback; flags: 0x1 centre, 0x2 right, 0x4 / 0x8 vertical placement, 0x100 tail
    // truncation.
    void DrawSimpleText(const XpStringT<char>& text, const XpRectTemplate<long>& rect, long size, long flags,
                        const XpColor& colour);
    // The bitmap font, or the system font for what it cannot draw.
    void DrawBitmapText(const XpStringT<char>& text, const XpRectTemplate<long>& rect, long size, long flags,
                        const XpColor& colour);

    // The process-wide bitmap font, made on first use.
    static RpBitmapText& SharedBitmapText();

private:
    // Null when the view has no backing bitmap (no widget, empty size).
    plat::DrawingContext* Context();
    void Fill(long left, long top, long right, long bottom, const XpColor& colour);

    RpSurface* m_surface;
    std::unique_ptr<plat::DrawingContext> m_context;
};
