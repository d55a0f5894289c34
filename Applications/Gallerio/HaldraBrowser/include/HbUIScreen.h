#pragma once

#include <memory>

#include "XpColor.h"
#include "XpGeometry.h"
#include "XpPixmap.h"

// The off-screen image a view's styles draw into, with the view's colour scheme. Its pixels are a
// display pixmap (premultiplied RGBA) that the drawing platform wraps for painting.
class HbUIScreen
{
public:
    // Colours of the browser's palette that the screen and its view use.
    static const XpColor whiteColor;
    static const XpColor selectColor;
    static const XpColor selectTextColor;
    static const XpColor hotColor;
    static const XpColor unfocusedSelectColor;
    static const XpColor unfocusedSelectTextColor;

    HbUIScreen();
    virtual ~HbUIScreen();
    HbUIScreen(const HbUIScreen&) = delete;
    HbUIScreen& operator=(const HbUIScreen&) = delete;

    // A new pixmap of width x height cleared with the background colour: 0. When it cannot be made,
    // its error code, and the screen keeps the pixmap it had.
    long SetSize(long width, long height);
    // Null until the first successful SetSize.
    XpPixmapBase* GetPixmap() const { return m_pixmap.get(); }
    void* GetPrivateHandle() const { return nullptr; }

    void SetBackGroundColor(const XpColor& color) { m_backgroundColor = color; }
    const XpColor& GetBackGroundColor() const { return m_backgroundColor; }
    void SetSelectColor(const XpColor& color) { m_selectColor = color; }
    const XpColor& GetSelectColor() const { return m_selectColor; }
    void SetSelectTextColor(const XpColor& color) { m_selectTextColor = color; }
    const XpColor& GetSelectTextColor() const { return m_selectTextColor; }
    void SetHotColor(const XpColor& color) { m_hotColor = color; }
    const XpColor& GetHotColor() const { return m_hotColor; }
    // Kept for the views' drawing code.
    void SetExcludeRect(const XpRectTemplate<long>& rect) { m_excludeRect = rect; }
    const XpRectTemplate<long>& GetExcludeRect() const { return m_excludeRect; }
    // Deletes the pixmap; the colours stay.
    void internalRelease() { m_pixmap.reset(); }

private:
    std::unique_ptr<XpPixmapBase> m_pixmap;
    XpColor m_backgroundColor;
    XpColor m_selectColor;
    XpColor m_selectTextColor;
    XpColor m_hotColor;
    XpRectTemplate<long> m_excludeRect;
};
