#pragma once

// The status panel as a small retained scene: items with state bits, hit testing, mouse-over and
// selection, blinking, and drawing in list order through an RpPainter. Main thread.

#include <map>
#include <vector>

#include "RpPainter.h"
#include "XpSharedPtr.h"

namespace RpState
{
constexpr long selected = 0x1;
constexpr long mouseOver = 0x2;
constexpr long blinking = 0x4;
constexpr long hidden = 0x8;
constexpr long clickable = 0x10000;
constexpr long stretched = 0x20000;
constexpr long fitted = 0x40000;
} // namespace RpState

class RpObject
{
public:
    RpObject(long id, long state) : m_id(id), m_state(state) {}
    virtual ~RpObject() = default;
    RpObject(const RpObject&) = delete;
    RpObject& operator=(const RpObject&) = delete;

    virtual void Draw(RpPainter& painter) = 0;
    // `point` is relative to the item's top-left corner; on a hit `part` is 1 and the item is returned.
    virtual RpObject* HitTest(const XpPointTemplate<long>& point, long& part);

    long GetObjectID() const { return m_id; }
    XpRectTemplate<long>& GetRect() { return m_rect; }
    const XpRectTemplate<long>& GetRect() const { return m_rect; }
    void SetRect(const XpRectTemplate<long>& rect) { m_rect = rect; }

    long GetState() const { return m_state; }
    bool CheckState(long mask) const { return (m_state & mask) != 0; }
    // ((old | set) & ~clear) ^ toggle; whether the state changed.
    bool ModifyState(long set, long clear, long toggle);
    void Select(bool select)
    {
        ModifyState(select ? RpState::selected : 0, select ? 0 : RpState::selected, 0);
    }
    bool IsSelected() const { return CheckState(RpState::selected); }
    void SetVisible(bool visible)
    {
        ModifyState(visible ? 0 : RpState::hidden, visible ? RpState::hidden : 0, 0);
    }
    bool IsVisible() const { return !CheckState(RpState::hidden); }

    long GetBlinkInterval() const { return m_blinkInterval; }
    void SetBlinkInterval(long interval) { m_blinkInterval = interval; }
    long GetLastBlinkTime() const { return m_lastBlinkTime; }
    void SetLastBlinkTime(long time) { m_lastBlinkTime = time; }

private:
    long m_id;
    XpRectTemplate<long> m_rect;
    long m_state;
    long m_blinkInterval = 0;
    long m_lastBlinkTime = 0;
};

class RpObjectText;

class RpView : public RpObject
{
public:
    // The third argument is kept for the callers that pass it; nothing uses it.
    RpView(double scaleX, double scaleY, long unused);

    void Draw(RpPainter& painter) override;
    RpObject* HitTest(const XpPointTemplate<long>& point, long& part) override;

    void AddObject(XpSharedPtr<RpObject> object);
    XpSharedPtr<RpObject> GetObject(long id) const;
    XpSharedPtr<RpObjectText> GetTextObject(long id) const;
    XpSharedPtr<RpObject> findObject(RpObject* object) const;
    const std::vector<XpSharedPtr<RpObject>>& Objects() const { return m_objects; }

    XpSharedPtr<RpObject> GetFocusedObject() const { return m_focused.lock(); }
    void InitializeFocusedObject() { m_focused = XpWeakPtr<RpObject>(); }
    XpSharedPtr<RpObject> GetPressedObject() const { return m_pressed.lock(); }

    bool ModifyAllStates(long set, long clear, long toggle);
    void SelectAll(bool select);
    bool HasBlinkingObject() const;
    // Toggles the visibility of the blinking items whose interval has passed; whether any changed.
    bool UpdateTimer(long now);

    void RequireRedraw(bool redraw) { m_redraw = redraw; }
    bool IsNeedRedraw() const { return m_redraw; }
    double GetScaleX() const { return m_scaleX; }
    double GetScaleY() const { return m_scaleY; }

    // Points in view coordinates; the modifier bits (0x1 control, 0x2 shift, 0x4 option) are not used.
    void MouseMove(const XpPointTemplate<long>& point, long modifiers);
    void MouseLButtonDown(const XpPointTemplate<long>& point, long modifiers);
    void MouseLButtonUp(const XpPointTemplate<long>& point, long modifiers);
    void MouseLButtonDoubleClick(const XpPointTemplate<long>& point, long modifiers);

private:
    std::vector<XpSharedPtr<RpObject>> m_objects;
    XpWeakPtr<RpObject> m_focused;
    XpWeakPtr<RpObject> m_pressed;
    bool m_redraw = true;
    double m_scaleX;
    double m_scaleY;
    long m_unused;
};

class RpObjectImage : public RpObject
{
public:
    RpObjectImage(long id, long state) : RpObject(id, state) {}

    void Draw(RpPainter& painter) override;

    // A name that does not resolve leaves the map as it was.
    void SetPixmap(long key, const char* name);
    void SetPixmap(long key, RpImage image);
    RpImage GetPixmap(long key) const;

    // Selects the picture; selected items show the one under (key | 0x10).
    long m_imageKey = 0;

private:
    std::map<long, RpImage> m_pixmaps;
};

class RpObjectText : public RpObject
{
public:
    RpObjectText(long id, long state) : RpObject(id, state) {}

    void Draw(RpPainter& painter) override;

    const XpStringT<char>& GetText() const { return m_text; }
    void SetText(const XpStringT<char>& text) { m_text = text; }
    long GetFontSize() const { return m_fontSize; }
    void SetFontSize(long size) { m_fontSize = size; }
    long GetTextAlign() const { return m_textAlign; }
    void SetTextAlign(long align) { m_textAlign = align; }
    const XpColor& GetTextColor() const { return m_textColor; }
    void SetTextColor(const XpColor& colour) { m_textColor = colour; }
    const XpColor& GetSelectTextColor() const { return m_selectTextColor; }
    void SetSelectTextColor(const XpColor& colour) { m_selectTextColor = colour; }
    const XpColor& GetSelectColor() const { return m_selectColor; }
    void SetSelectColor(const XpColor& colour) { m_selectColor = colour; }
    RpImage GetIconImage() const { return m_icon; }
    void SetIconImage(RpImage icon) { m_icon = std::move(icon); }
    RpImage GetSelectedIconImage() const { return m_selectedIcon; }

    // The icon by bundle name, and its copy with the pure-white pixels in the selected text colour.
    void SetPixmap(const char* name);
    void DrawIcon(RpPainter& painter, bool selected);

private:
    XpStringT<char> m_text;
    long m_fontSize = 12;
    long m_textAlign = 5;
    XpColor m_textColor = g_whiteColor;
    XpColor m_selectTextColor = g_orangeColor;
    XpColor m_selectColor = g_darkOrangeColor;
    RpImage m_icon;
    RpImage m_selectedIcon;
};
