/*
 * Draws a tree of cells into a screen for the tests. DrawTree binds the screen, clears it and
 * walks the tree, and the walk comes back to Visit for contents objects. Caption strips pile up
 * across calls, since nothing here empties the list.
 */
#include "HbTestDrawVisitor.h"

#include "GfTextManager.h"
#include "HbContents.h"
#include "HbUIObjectComposite.h"
#include "HbUIObjectContents.h"
#include "HbUIScreen.h"

void HbTestDrawVisitor::Visit(HbUIObjectContents* object)
{
    if (!isVisibleObject(object) || !object->GetContents())
        return;
    const XpRectTemplate<long>& cell = object->GetCurRect();
    XpRectTemplate<long> picture(cell.left, cell.top, cell.right, cell.bottom - captionHeight);
    picture.Inflate(-thumbnailInset, -thumbnailInset);
    drawThumbnail(object, picture, true);
    const XpRectTemplate<long> caption(cell.left, cell.bottom - captionHeight, cell.right, cell.bottom);
    m_captionRects.push_back(caption);
    drawSimpleText(object->GetContents()->GetDisplayName(), caption, captionFontSize,
                   kGfTextCenter | kGfTextVCenter | kGfTextEllipsis, XpColor(0, 0, 0, 255));
}

void HbTestDrawVisitor::DrawTree(HbUIScreen& screen, HbUIObjectComposite& root)
{
    SetScreen(&screen);
    if (screen.GetPixmap() != nullptr)
        SetVisibleRect(XpRectTemplate<long>(0, 0, screen.GetPixmap()->Width(), screen.GetPixmap()->Height()));
    ClearScreen();
    root.Accepct(*this);
    // Unbinding ends the visitor's hold on the screen's pixmap before the caller reads it.
    SetScreen(nullptr);
}
