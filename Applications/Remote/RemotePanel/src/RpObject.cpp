/*
 * Keeps the panel's items in one list and turns mouse, timer and draw calls into changes of their
 * state bits. A mouse press or move finds an item through HitTest, then changes bits with
 * ModifyState on that item or ModifyAllStates on the list. Mouse calls and UpdateTimer raise
 * m_redraw when they change a bit; RpView::Draw paints only while it is raised, then lowers it. A
 * change made directly on an item does not raise it, so such a caller uses RequireRedraw. Pressed
 * and focused items are held weakly and so are not kept alive by it.
 */
#include "RpObject.h"

#include "plat/Bitmap.h"

// `part` is written only on a hit, so callers set it first, as the mouse methods do.
RpObject* RpObject::HitTest(const XpPointTemplate<long>& point, long& part)
{
    if (!IsVisible())
    {
        return nullptr;
    }
    // Negative coordinates miss: left of or above the item is outside, as are the right and bottom edges.
    if (point.x < 0 || point.y < 0 || point.x >= m_rect.Width() || point.y >= m_rect.Height())
    {
        return nullptr;
    }
    part = 1;
    return this;
}

bool RpObject::ModifyState(long set, long clear, long toggle)
{
    const long old = m_state;
    // Clear beats set, and toggle works last. Old 0x5 with set 0x2, clear 0x1 and toggle 0x8 goes
    // 0x7, 0x6, 0xE. A bit in both clear and toggle ends up set.
    m_state = ((old | set) & ~clear) ^ toggle;
    return m_state != old;
}

// --- RpView -----------------------------------------------------------------------------------------

RpView::RpView(double scaleX, double scaleY, long unused)
    : RpObject(0, 0), m_scaleX(scaleX), m_scaleY(scaleY), m_unused(unused)
{
}

void RpView::AddObject(XpSharedPtr<RpObject> object)
{
    // Null never enters the list, which is why the loops below use the items without a check.
    if (object)
    {
        m_objects.push_back(std::move(object));
    }
}

XpSharedPtr<RpObject> RpView::GetObject(long id) const
{
    // When ids repeat, the item added first is returned.
    for (const auto& object : m_objects)
    {
        if (object->GetObjectID() == id)
        {
            return object;
        }
    }
    return XpSharedPtr<RpObject>();
}

XpSharedPtr<RpObjectText> RpView::GetTextObject(long id) const
{
    // Only the first item with the id is tried, so a text item behind another item of the same id
    // is not found.
    return xpshared_dynamic_cast<RpObjectText>(GetObject(id));
}

// Turns the raw pointer from HitTest back into a shared one, which the weak members need.
XpSharedPtr<RpObject> RpView::findObject(RpObject* target) const
{
    for (const auto& object : m_objects)
    {
        if (object.get() == target)
        {
            return object;
        }
    }
    return XpSharedPtr<RpObject>();
}

bool RpView::ModifyAllStates(long set, long clear, long toggle)
{
    bool changed = false;
    for (const auto& object : m_objects)
    {
        // ModifyState stands left of the || so that it runs for every item; the other way round,
        // the first change would keep the rest from being modified.
        changed = object->ModifyState(set, clear, toggle) || changed;
    }
    return changed;
}

void RpView::SelectAll(bool select)
{
    ModifyAllStates(select ? RpState::selected : 0, select ? 0 : RpState::selected, 0);
}

bool RpView::HasBlinkingObject() const
{
    for (const auto& object : m_objects)
    {
        // The bit alone counts, whether or not the item is hidden at this moment of its blinking.
        if (object->CheckState(RpState::blinking))
        {
            return true;
        }
    }
    return false;
}

bool RpView::UpdateTimer(long now)
{
    bool changed = false;
    for (const auto& object : m_objects)
    {
        if (!object->CheckState(RpState::blinking))
        {
            continue;
        }
        const long interval = object->GetBlinkInterval();
        // Without a positive interval there is no phase to keep: such an item stays as it is.
        if (interval <= 0)
        {
            continue;
        }
        if (object->GetLastBlinkTime() + interval <= now)
        {
            object->ModifyState(0, 0, RpState::hidden);
            // Rounded down to a multiple of the interval, so items with equal intervals keep the
            // same beat however late the timer fires. At 1730 with interval 500 this stores 1500,
            // and the next flip is due at 2000. Several missed periods still give one toggle.
            object->SetLastBlinkTime(interval * (now / interval));
            changed = true;
        }
    }
    if (changed)
    {
        m_redraw = true;
    }
    return changed;
}

RpObject* RpView::HitTest(const XpPointTemplate<long>& point, long& part)
{
    for (const auto& object : m_objects)
    {
        const XpRectTemplate<long>& rect = object->GetRect();
        // Items expect points relative to their own corner: with left at 20, x 25 becomes 5. The
        // first item in the list that returns itself wins.
        XpPointTemplate<long> local(point.x - rect.left, point.y - rect.top);
        if (RpObject* hit = object->HitTest(local, part); hit == object.get())
        {
            return hit;
        }
    }
    return nullptr;
}

void RpView::MouseMove(const XpPointTemplate<long>& point, long)
{
    long part = 0;
    RpObject* hit = HitTest(point, part);
    if (hit != nullptr && hit->CheckState(RpState::clickable))
    {
        // The pointer is still on the same item, so moving within it causes no redraw.
        if (hit->CheckState(RpState::mouseOver))
        {
            return;
        }
        // Clearing the whole list before marking one item keeps two items from being highlighted
        // together.
        ModifyAllStates(0, RpState::mouseOver, 0);
        hit->ModifyState(RpState::mouseOver, 0, 0);
        m_redraw = true;
        return;
    }
    if (ModifyAllStates(0, RpState::mouseOver, 0))
    {
        m_redraw = true;
    }
}

void RpView::MouseLButtonDown(const XpPointTemplate<long>& point, long)
{
    long part = 0;
    RpObject* hit = HitTest(point, part);
    // A press that misses the clickable items leaves selection and focus as they were.
    if (hit == nullptr || !hit->CheckState(RpState::clickable))
    {
        return;
    }
    if (!hit->IsSelected())
    {
        ModifyAllStates(0, RpState::selected, 0);
        hit->Select(true);
        m_redraw = true;
    }
    // Done for an item that was already selected too, as it may not be the focused one.
    m_pressed = findObject(hit);
    m_focused = m_pressed;
}

void RpView::MouseLButtonUp(const XpPointTemplate<long>&, long)
{
    // The focus outlasts the release; InitializeFocusedObject is what clears it.
    m_pressed = XpWeakPtr<RpObject>();
}

void RpView::MouseLButtonDoubleClick(const XpPointTemplate<long>&, long)
{
}

void RpView::Draw(RpPainter& painter)
{
    if (!m_redraw)
    {
        return;
    }
    const XpRectTemplate<long>& rect = GetRect();
    painter.FillRect(rect, g_blackColor);
    // The cast drops the fraction: a scale of 1.5 gives 43.5 and so a band of 43 rows.
    const long band = static_cast<long>(m_scaleY * 29);
    painter.FillRect(XpRectTemplate<long>(rect.left, rect.bottom - band, rect.right, rect.bottom),
                     g_darkGrayColor);
    // Items go on top of the background, and a later item covers an earlier one where they
    // overlap.
    for (const auto& object : m_objects)
    {
        object->Draw(painter);
    }
    m_redraw = false;
}

// --- RpObjectImage ----------------------------------------------------------------------------------

void RpObjectImage::SetPixmap(long key, const char* name)
{
    if (RpImage image = RpBundleImage(name))
    {
        m_pixmaps[key] = std::move(image);
    }
}

void RpObjectImage::SetPixmap(long key, RpImage image)
{
    // Unlike the overload that takes a name, this one stores a null picture too, which leaves the
    // key with nothing to draw.
    m_pixmaps[key] = std::move(image);
}

RpImage RpObjectImage::GetPixmap(long key) const
{
    auto found = m_pixmaps.find(key);
    return found == m_pixmaps.end() ? nullptr : found->second;
}

void RpObjectImage::Draw(RpPainter& painter)
{
    if (!IsVisible())
    {
        return;
    }
    // With key 2 a selected item looks under 0x12. If nothing is stored there it draws nothing,
    // rather than the unselected picture.
    const RpImage picture = GetPixmap(IsSelected() ? (m_imageKey | 0x10) : m_imageKey);
    if (!picture)
    {
        return;
    }
    const XpRectTemplate<long>& rect = GetRect();
    if (CheckState(RpState::stretched))
    {
        painter.DrawImage(picture.get(), rect, 255, false);
    }
    else if (CheckState(RpState::fitted))
    {
        painter.DrawImage(picture.get(), rect, 255, true);
    }
    else
    {
        const long width = picture->Width();
        const long height = picture->Height();
        // A picture larger than the item sticks out evenly: 30 wide in a width of 20 starts at -5.
        painter.DrawImage(picture.get(), rect.left + (rect.Width() - width) / 2,
                          rect.top + (rect.Height() - height) / 2, width, height, 255);
    }
}

// --- RpObjectText -----------------------------------------------------------------------------------

void RpObjectText::SetPixmap(const char* name)
{
    m_icon = RpBundleImage(name);
    // The copy takes the selected text colour of this moment, so SetSelectTextColor has to come
    // before this call. A name that does not resolve empties both icons.
    m_selectedIcon = m_icon ? RpRecolourWhite(*m_icon, m_selectTextColor) : nullptr;
}

void RpObjectText::DrawIcon(RpPainter& painter, bool selected)
{
    const RpImage& icon = selected ? m_selectedIcon : m_icon;
    if (!icon)
    {
        return;
    }
    const XpRectTemplate<long>& rect = GetRect();
    const long height = icon->Height();
    // The added 1 puts an odd spare pixel above the icon: height 20 with an icon of 15 leaves 3
    // above and 2 below.
    painter.DrawImage(icon.get(), rect.left + 4, rect.top + (rect.Height() - height + 1) / 2, icon->Width(),
                      height, 255);
}

void RpObjectText::Draw(RpPainter& painter)
{
    XpColor colour = m_textColor;
    XpRectTemplate<long> rect = GetRect();
    // Selection shows only on clickable items, so SelectAll does not mark a plain label.
    const bool marked = IsSelected() && CheckState(RpState::clickable);
    if (CheckState(RpState::mouseOver) || marked)
    {
        painter.FillRoundRect(rect, m_selectColor);
    }
    if (marked)
    {
        painter.RoundRect(rect, m_selectTextColor);
        colour = m_selectTextColor;
    }
    // Only the icon follows visibility; the text and the marks are drawn either way.
    if (m_icon && IsVisible())
    {
        DrawIcon(painter, marked);
        // Four pixels before the icon and four after it: an icon 16 wide moves the text area by
        // 24. `rect` is a copy, so the item's own rectangle stays.
        rect.left = static_cast<long>(m_icon->Width() + 8 + rect.left);
    }
    painter.DrawBitmapText(m_text, rect, m_fontSize, m_textAlign, colour);
}
