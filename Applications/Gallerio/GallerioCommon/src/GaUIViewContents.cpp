/*
 * Shows contents in two styles, preview and thumbnail, over a filter manager that belongs to the
 * application, and lets the rating and label areas of a tile act on a left press before the base
 * view sees it. The press goes through a hit test on the style's visible objects, then a
 * calculation of the rating or label from the tile's rectangle, then a command to the global
 * database accessor. The view is the filter manager's parent from construction to destruction.
 */
#include "GaUIViewContents.h"

#include "GaUIDrawVisitorTile.h"
#include "GaUIStylePreview.h"
#include "GaUIStyleThumbnail.h"
#include "HbApplication.h"
#include "HbBrowser.h"
#include "HbContents.h"
#include "HbCore.h"
#include "HbDatabaseAccessor.h"
#include "HbUIObjectComposite.h"
#include "HbUIObjectContents.h"
#include "HbUIPartialHitTestVisitor.h"

namespace
{

constexpr long kFeatureFlags = 0xE7;

// Gives null when a link of the chain is missing, so callers test the result before they send a
// command.
HbDatabaseAccessor* globalAccessor()
{
    HbApplication* application = HbGetApplication();
    HbCore* core = application != nullptr ? application->GetBrowserCore() : nullptr;
    return core != nullptr ? core->GetGlobalDatabaseAccessor() : nullptr;
}

} // namespace

GaUIViewContents::GaUIViewContents()
{
    setFeatureFlags(kFeatureFlags);
    if (HbApplication* application = HbGetApplication())
    {
        // Without an application no filter manager is fetched and no style is set here, which is
        // why later code tests both pointers.
        m_filterManager = application->GetFilterManagerForContents();
        setStyle(new GaUIStylePreview(*m_filterManager), false);
        setStyle(new GaUIStyleThumbnail(*m_filterManager), true);
    }
    GetScreen().SetBackGroundColor(XpColor(255, 255, 255, 255));
    if (m_filterManager != nullptr)
        m_filterManager->SetParent(this);
}

GaUIViewContents::~GaUIViewContents()
{
    // The application's filter manager outlives its views: it must not call a view that is gone.
    if (m_filterManager != nullptr)
        m_filterManager->SetParent(nullptr);
}

void GaUIViewContents::Update(XpSharedPtr<XfNotification> notification)
{
    HbUIView::Update(std::move(notification));
}

XpSharedPtr<XfObject> GaUIViewContents::GetFilterChangeTarget()
{
    return XpSharedPtr<XfObject>(GetBrowser());
}

HbUIMouseResult GaUIViewContents::MouseLBDown(const KeyState& keys, const XpPointTemplate<long>& point)
{
    {
        // Held over the style lookup, the hit tests and the command. The inner block ends before
        // the fallback at the bottom, so the base class handler is not called under this lock.
        HbUIViewLock lock(*this);
        HbUIStyle* style = GetCurrentStyle();
        if (style != nullptr && IsValidStyle())
        {
            const hbUIArrangerType type = style->GetCurrentArrangerType();
            const hbUIDrawContentsMode mask = style->GetCurrentDrawContentsMode();
            const XpRectTemplate<long> visible = GetVisibleRect();
            // Counts the point from the corner of the visible area: with visible.left at 100, x
            // 130 becomes 30. The hit test and the rating and label calculations all take this
            // local point.
            const XpPointTemplate<long> local(point.x - visible.left, point.y - visible.top);
            const XpSharedPtr<HbUIObjectComposite> root = style->GetVisibleRoot();
            // The part function narrows the test to one area of a tile, so a press elsewhere on it
            // gives null and the next area is tried.
            const auto hitTile = [&](HbUIPartialHitTestVisitor::PartRectFunction part) -> HbUIObjectContents*
            {
                if (!root)
                    return nullptr;
                HbUIPartialHitTestVisitor hit;
                hit.SetFlags(hbUIHitKindContents).SetUIArrangerType(type).SetUIDrawContentsMode(mask);
                hit.SetPoint(local, part);
                root->Accepct(hit);
                // The cast relies on the contents flag set above: the visitor must not report
                // another kind of object.
                return static_cast<HbUIObjectContents*>(hit.GetFirstHitObject());
            };

            if (HbUIObjectContents* tile = hitTile(&GaUIDrawVisitorTile::GetContentsRatingRect))
            {
                const XpSharedPtr<HbUIObject> focused = style->SetFocusedUIObject(tile, false);
                const XpSharedPtr<HbContents> item = tile->GetContents();
                HbRanking rating = static_cast<HbRanking>(
                    GaUIDrawVisitorTile::GetContentsRatingRectRating(type, mask, tile->GetCurRect(), local));
                // A second click on the same star takes the rating away.
                if (item && rating == item->GetRanking())
                    rating = hbRankingUnrated;
                if (HbDatabaseAccessor* accessor = globalAccessor(); accessor != nullptr && item)
                    accessor->CommandChangeRanking(item, rating);
                redraw(true);
                // The press counts as acted on even when there was no item or accessor to change,
                // so the base class does not handle it again.
                return HbUIMouseResult(hbUIMouseResultActed, focused, 0);
            }
            if (HbUIObjectContents* tile = hitTile(&GaUIDrawVisitorTile::GetContentsLabelRect))
            {
                const XpSharedPtr<HbUIObject> focused = style->SetFocusedUIObject(tile, false);
                const XpSharedPtr<HbContents> item = tile->GetContents();
                const long label =
                    GaUIDrawVisitorTile::GetContentsLabelRectLabel(type, mask, tile->GetCurRect(), local);
                // Label 0 sends no command, but the tile is still focused and redrawn.
                if (HbDatabaseAccessor* accessor = globalAccessor();
                    accessor != nullptr && item && label != 0)
                    accessor->CommandToggleLabel(item, static_cast<HbLabel>(label));
                redraw(true);
                return HbUIMouseResult(hbUIMouseResultActed, focused, 0);
            }
        }
    }
    return HbUIView::MouseLBDown(keys, point);
}

void GaUIViewContents::ClearFocuedUIObjects()
{
    HbUIViewLock lock(*this);
    HbUIStyle* style = GetCurrentStyle();
    if (style == nullptr || !IsValidStyle())
        return;
    style->SetFocusedUIObject(XpSharedPtr<HbUIObject>(), true);
    // Set under the same lock as the focus change; the early return above leaves the flag alone
    // because no focus was touched.
    SetForceRedrawFlag(true);
}
