/*
 * Places the objects of a style's contents tree into a grid of fixed cells. The style's
 * constructor builds the tree that the arranger later reads: the contents under a fresh root, with
 * the group headers beside them when there are any. Arrange works in canvas coordinates, shifts
 * each rectangle by the visible corner, and hands canvas and visible rectangle back to the caller.
 */
#include "HbTestGridArranger.h"

#include <algorithm>

#include "HbUIObjectGroup.h"

HbTestArrangerStyle::HbTestArrangerStyle(const XpSharedPtr<HbUIObjectComposite>& contents)
    : m_root(new HbUIObjectComposite), m_contents(contents)
{
    m_root->AddUIObject(contents);
    // Headers scroll with everything else, so they hang in the tree too.
    if (const auto grouped = xpshared_dynamic_cast<HbUIObjectCompositeWithGroups>(contents))
    {
        m_root->AddUIObject(grouped->GetGroups());
    }
}

HbTestGridArranger::HbTestGridArranger(HbTestArrangerStyle* style, const Layout& layout)
    : HbUIArranger(style), m_testStyle(style), m_layout(layout)
{
    SetInsetRect(layout.insets);
    SetThumbnailImageSize(layout.thumbnail);
}

void HbTestGridArranger::Activate(bool active)
{
    const XpSharedPtr<HbUIObjectComposite>& contents = m_testStyle->GetRootForContents();
    for (long i = 0; i < contents->GetUIObjectCount(); ++i)
    {
        active ? contents->GetUIObject(i)->ModifyFlags(hbUIObjectSelectable, 0, 0)
               : contents->GetUIObject(i)->ModifyFlags(0, hbUIObjectSelectable, 0);
    }
}

void HbTestGridArranger::Arrange(const XpRectTemplate<long>& clientWithoutScrollBars,
                                 const XpRectTemplate<long>&, XpRectTemplate<long>& canvas,
                                 XpRectTemplate<long>& visible, HbUIExtraInfo*)
{
    const long width = clientWithoutScrollBars.Width();
    const long height = clientWithoutScrollBars.Height();
    const XpSizeTemplate<long> cell = m_layout.cell;
    // A cell width of zero must not reach the division, and a client narrower than one cell still
    // gets a column. A width of 372 with cells of 100 gives 3.
    m_columns = std::max(1L, cell.w > 0 ? width / cell.w : 1L);
    const XpPointTemplate<long> corner = GetVisibleRect().TopLeft();
    const auto place = [&corner](HbUIObject& object, XpRectTemplate<long> rect, long alpha)
    {
        rect.Offset(-corner.x, -corner.y);
        object.SetDstRect(rect);
        object.SetDstAlpha(alpha);
    };

    const XpSharedPtr<HbUIObjectComposite>& contents = m_testStyle->GetRootForContents();
    long y = 0;
    // Lays out children [first, last) from a fresh row; returns how many were
    // shown.
    const auto layRun = [&](long first, long last)
    {
        long column = 0;
        long shown = 0;
        for (long i = first; i < last; ++i)
        {
            const XpSharedPtr<HbUIObject> object = contents->GetUIObject(i);
            const XpRectTemplate<long> at(XpPointTemplate<long>(column * cell.w, y), cell);
            if (!object->IsFilteredVisible())
            {
                // A filtered object gets an empty rectangle at the next free slot and does not
                // advance the column, so the next shown object takes that slot.
                place(*object, XpRectTemplate<long>(at.left, at.top, at.left, at.top), 0);
                continue;
            }
            place(*object, at, 255);
            ++shown;
            if (++column == m_columns)
            {
                column = 0;
                y += cell.h;
            }
        }
        // Only a part-filled row still needs closing, because a full one has already moved y on.
        // With 3 columns, 7 objects wrap twice and close once here, and 6 wrap twice and stop.
        if (column > 0)
        {
            y += cell.h;
        }
        return shown;
    };

    const auto grouped = xpshared_dynamic_cast<HbUIObjectCompositeWithGroups>(contents);
    if (grouped && grouped->IsGrouped())
    {
        for (long g = 0; g < grouped->GetGroupCount(); ++g)
        {
            const XpSharedPtr<HbUIObjectGroup> header = grouped->GetGroup(g);
            place(*header, XpRectTemplate<long>(0, y, width, y + m_layout.headerHeight), 255);
            y += m_layout.headerHeight;
            // Clamping both ends keeps a group whose range reaches past the contents from indexing
            // beyond the last object; its run is cut short or empty.
            const long first = std::min(header->GetIndex(), contents->GetUIObjectCount());
            const long last = std::min(first + header->GetSize(), contents->GetUIObjectCount());
            header->SetVisibleSize(layRun(first, last));
        }
    }
    else
    {
        layRun(0, contents->GetUIObjectCount());
    }

    canvas.SetRect(0, 0, width, y);
    // With a canvas of 500 and a height of 200, a corner at 400 moves back to 300. A canvas
    // shorter than the client gives a negative limit, which the outer max turns into 0.
    const long top = std::max(0L, std::min(corner.y, y - height));
    visible.SetRect(0, top, width, top + height);
    // Objects were placed against the old corner; moving the corner offsets them
    // to the new one.
    ChangeVisibleRect(visible);
}

void HbTestGridArranger::Draw(HbUIScreen&, const XpRectTemplate<long>&, long)
{
}
