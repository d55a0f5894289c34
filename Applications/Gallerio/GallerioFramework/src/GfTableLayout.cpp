/*
 * Arranges views in a tree of grid cells that is written through a chain of editors and laid out
 * in two passes. Each td opens an editor for a new cell, and tdEnd applies what was written to
 * that cell and frees the editor, so inner cells are complete before the grid around them. On
 * layout, requirements are gathered from the leaves upward, then bounds are handed down from the
 * root and views are committed at the leaves. editLayout holds the lock that doLayout also takes
 * until endEditLayout, so the two must be paired.
 */
#include "GfTableLayout.h"

#include <algorithm>
#include <vector>

#include "XpDebugHooks.h"

namespace _GfTableLayoutInternal
{

enum Kind : long
{
    KindGrid = 0,
    KindViewLeaf = 1,
    KindEmptyLeaf = 2,
};

class Cell;

// Working data of one cell during a layout pass. layoutUpdateReq fills the requirements, and
// layoutAssign then reads them together with the bounds.
struct CellLayout
{
    // m_current of each receives the length assigned to its column or row.
    std::vector<GfLayoutSize> m_colReqs;
    std::vector<GfLayoutSize> m_rowReqs;
    // What the cell as a whole asks for; the grid around it copies this into its SubCell.
    GfLayoutSize m_requirement;
    // Written from outside, by the enclosing grid or by doLayout for the root, before the cell's
    // own layoutAssign reads it.
    XpRectTemplate<long> m_bounds;
};

struct SubCell
{
    XpSharedPtr<Cell> m_cell; // empty where a row has fewer cells than the grid has columns
    GfLayoutSize m_requirement = GfLayoutSize::unconstrained();
};

// A node of the layout tree. m_kind decides which members count: the grid members for KindGrid,
// m_view for a view leaf, m_leafSize for an empty leaf.
class Cell
{
public:
    Cell() : m_style(new GfTableLayoutCell) {}

    void setCells(long cols, long rows);
    void layoutUpdateReq(GfLayoutContext& ctx);
    void layoutAssign(GfLayoutContext& ctx);

    long m_colSpan = 1;
    long m_rowSpan = 1;
    long m_cols = 0;
    long m_rows = 0;
    std::vector<SubCell> m_subCells; // row-major
    std::vector<XpSharedPtr<GfTableLayoutDivision>> m_colStyles;
    std::vector<XpSharedPtr<GfTableLayoutDivision>> m_rowStyles;
    std::vector<XpSharedPtr<Cell>> m_children; // in the order they were written
    long m_kind = KindEmptyLeaf;
    XpSharedPtr<IGfLayoutable> m_view;
    GfLayoutSize m_leafSize = GfLayoutSize::unconstrained();
    // Holds the grow and shrink modes for the cell's own columns and rows. layoutAssign
    // dereferences it unchecked, so it must stay set.
    XpSharedPtr<GfTableLayoutCell> m_style;
    CellLayout m_cellLayout;
};

// Collects what is written for one open cell. Nothing reaches the Cell until applyLayout, and
// m_parent leads back to the editor of the enclosing grid.
class Editor
{
public:
    // Shared between the enclosing editor's entry list and the cell's own editor, so styles
    // created while the cell is open are seen when the grid is applied.
    struct CellInfo
    {
        XpSharedPtr<GfTableLayoutDivision> m_colStyle;
        XpSharedPtr<GfTableLayoutDivision> m_rowStyle;
        XpSharedPtr<Cell> m_cell;
    };

    Editor(Editor* parent, const XpSharedPtr<CellInfo>& cellInfo)
        : m_parent(parent), m_cellInfo(cellInfo), m_cell(cellInfo->m_cell)
    {
    }

    // Gives the cell the structure written into this editor.
    void applyLayout();

    Editor* m_parent;
    XpSharedPtr<CellInfo> m_cellInfo;
    XpSharedPtr<Cell> m_cell;
    std::vector<XpSharedPtr<CellInfo>> m_entries; // an empty entry is a row break
    long m_kind = KindEmptyLeaf;
    XpSharedPtr<IGfLayoutable> m_view;
    GfLayoutSize m_leafSize = GfLayoutSize::unconstrained();
};

namespace
{
template <bool Horizontal>
long& along(XpSizeTemplate<long>& size)
{
    return Horizontal ? size.w : size.h;
}

template <bool Horizontal>
long along(const XpSizeTemplate<long>& size)
{
    return Horizontal ? size.w : size.h;
}

// D x weight / sum in single precision, truncated toward zero.
long weightedShare(long amount, float weight, float weightSum)
{
    return static_cast<long>(static_cast<float>(amount) * weight / weightSum);
}
} // namespace

// Shares the length available over the divisions of one axis (columns and widths when Horizontal, rows
// and heights otherwise) and writes each result to its requirement's m_current.
template <bool Horizontal>
void layoutAssign_Vectorized(long available, std::vector<GfLayoutSize>& reqs,
                             const std::vector<XpSharedPtr<GfTableLayoutDivision>>& styles,
                             const GfTableLayoutCell& cellStyle)
{
    const std::size_t n = reqs.size();
    if (n == 0)
    {
        return;
    }
    std::vector<long> sizes(n);
    std::vector<char> flexible(n);
    std::vector<float> weights(n);
    float flexibleWeightSum = 0.0f;
    float totalWeightSum = 0.0f;
    long flexibleCount = 0;
    long total = 0;
    // Gives each division a starting size. The order of the tests is a ranking: flexible beats
    // fixed, fixed beats proportional, and the preferred length serves when none is set.
    for (std::size_t i = 0; i < n; ++i)
    {
        // A missing style counts as flexible with weight 0.
        const GfTableLayoutDivision* style = i < styles.size() ? styles[i].get() : nullptr;
        const float weight = style != nullptr ? style->m_weight : 0.0f;
        long size = 0;
        if (style == nullptr || style->m_flexible)
        {
            flexible[i] = 1;
            flexibleWeightSum += weight;
            ++flexibleCount;
        }
        else if (style->m_fixed)
        {
            size = style->m_fixedSize;
        }
        else if (style->m_proportional)
        {
            // With 200 available and a proportion of 0.25 the size is 50; fractions are cut off.
            size = static_cast<long>(static_cast<float>(available) * style->m_proportion);
        }
        else
        {
            size = std::max(along<Horizontal>(reqs[i].m_preferred), 0L);
        }
        weights[i] = weight;
        totalWeightSum += weight;

        // Only one axis of the probe is set and read back, so the 0 on the other axis does not
        // matter.
        XpSizeTemplate<long> probe(0, 0);
        along<Horizontal>(probe) = size;
        sizes[i] = along<Horizontal>(reqs[i].fitSize(probe));
        total += sizes[i];
    }

    // Too large a sum follows the shrink mode, too small a one the grow mode. Modes other than the
    // two tested below leave the starting sizes alone, even if the divisions then overrun or
    // underfill the space.
    const bool shrinking = total > available;
    const long mode = shrinking ? cellStyle.m_shrinkMode : cellStyle.m_growMode;
    if (total != available && (mode == GfTableLayoutCell::ModeFlexible || mode == GfTableLayoutCell::ModeAll))
    {
        const bool all = mode == GfTableLayoutCell::ModeAll;
        const long amount = shrinking ? total - available : available - total;
        const long count = all ? static_cast<long>(n) : flexibleCount;
        const float weightSum = all ? totalWeightSum : flexibleWeightSum;
        long done = 0;
        long k = 0;
        for (std::size_t i = 0; i < n && k < count; ++i)
        {
            if (!all && !flexible[i])
            {
                continue;
            }
            // Counts the divisions served, so that the last one can be told apart and absorb what
            // truncation leaves: 100 over three equal weights gives 33, 33 and 34.
            ++k;
            long share;
            if (k == count)
            {
                share = amount - done; // the last division takes the rest
            }
            else if (weightSum > 0.0f)
            {
                share = weightedShare(amount, weights[i], weightSum);
            }
            else
            {
                // All weights are 0 here, so the amount is split evenly; dividing by the sum would
                // be a division by zero.
                share = amount / count;
            }
            if (shrinking)
            {
                // A size stops at 0, and only what was really taken counts as done. Sizes 10, 50
                // and 40 in 40 with equal weights must lose 60: the first gives 10, the second 20,
                // and the last takes the remaining 30, leaving 0, 30 and 10.
                const long shrunk = std::max(sizes[i] - share, 0L);
                done += sizes[i] - shrunk;
                sizes[i] = shrunk;
            }
            else
            {
                sizes[i] += share;
                done += share;
            }
        }
    }

    for (std::size_t i = 0; i < n; ++i)
    {
        along<Horizontal>(reqs[i].m_current) = sizes[i];
    }
}

// Resets the grid to the given size with default styles and empty sub-cells. Former styles and
// children are dropped, so both have to be filled in after this call.
void Cell::setCells(long cols, long rows)
{
    m_cols = cols;
    m_rows = rows;
    m_colStyles.clear();
    m_rowStyles.clear();
    for (long c = 0; c < cols; ++c)
    {
        m_colStyles.emplace_back(new GfTableLayoutDivision);
    }
    for (long r = 0; r < rows; ++r)
    {
        m_rowStyles.emplace_back(new GfTableLayoutDivision);
    }
    // Clearing first matters, as resize alone would keep the old cells at their former indexes.
    m_subCells.clear();
    m_subCells.resize(static_cast<std::size_t>(cols * rows));
    m_children.clear();
}

// Works bottom up: each child updates itself before its requirement is merged into its column and
// row. It has to run before layoutAssign, which relies on the vectors sized here.
void Cell::layoutUpdateReq(GfLayoutContext& ctx)
{
    CellLayout& layout = m_cellLayout;
    if (m_kind != KindGrid)
    {
        layout.m_colReqs.clear();
        layout.m_rowReqs.clear();
        if (m_kind == KindEmptyLeaf)
        {
            layout.m_requirement = m_leafSize;
        }
        else
        {
            // A view leaf without a view puts no limits on its column and row.
            layout.m_requirement = m_view ? m_view->layoutGetRequirements(ctx) : GfLayoutSize::unconstrained();
        }
        return;
    }

    const GfLayoutSize unconstrained = GfLayoutSize::unconstrained();
    // Starting over from unconstrained also discards the lengths the previous layoutAssign left in
    // m_current.
    layout.m_colReqs.assign(static_cast<std::size_t>(m_cols), unconstrained);
    layout.m_rowReqs.assign(static_cast<std::size_t>(m_rows), unconstrained);
    for (long r = 0; r < m_rows; ++r)
    {
        for (long c = 0; c < m_cols; ++c)
        {
            // Row by row: with 3 columns, row 1, column 2 is index 5.
            SubCell& sub = m_subCells[static_cast<std::size_t>(r * m_cols + c)];
            if (sub.m_cell)
            {
                sub.m_cell->layoutUpdateReq(ctx);
                sub.m_requirement = sub.m_cell->m_cellLayout.m_requirement;
            }
            else
            {
                sub.m_requirement = unconstrained;
            }
            GfLayoutSize& col = layout.m_colReqs[static_cast<std::size_t>(c)];
            // One requirement narrows both its column and its row. The other axis is merged along
            // with it but not used: columns are read for widths, rows for heights.
            col = col.intersectionWith(sub.m_requirement);
            GfLayoutSize& row = layout.m_rowReqs[static_cast<std::size_t>(r)];
            row = row.intersectionWith(sub.m_requirement);
        }
    }

    GfLayoutSize widths = unconstrained;
    for (const GfLayoutSize& col : layout.m_colReqs)
    {
        widths = widths.unionWith(col);
    }
    GfLayoutSize heights = unconstrained;
    for (const GfLayoutSize& row : layout.m_rowReqs)
    {
        heights = heights.unionWith(row);
    }
    // The grid's requirement takes its widths from the merged columns and its heights from the
    // merged rows.
    layout.m_requirement = GfLayoutSize(XpSizeTemplate<long>(widths.m_current.w, heights.m_current.h),
                                        XpSizeTemplate<long>(widths.m_max.w, heights.m_max.h),
                                        XpSizeTemplate<long>(widths.m_min.w, heights.m_min.h),
                                        XpSizeTemplate<long>(widths.m_preferred.w, heights.m_preferred.h));
}

// Splits the cell's bounds among its columns and rows and passes them on. Both m_bounds and the
// requirements of this pass must be in place.
void Cell::layoutAssign(GfLayoutContext& ctx)
{
    CellLayout& layout = m_cellLayout;
    if (m_kind == KindEmptyLeaf)
    {
        return;
    }
    if (m_kind == KindViewLeaf)
    {
        if (m_view)
        {
            // The view is acquired before it is committed with its bounds, so by the time doLayout
            // absorbs further children it is already taken.
            ctx.acquire(m_view);
            ctx.commit(m_view, layout.m_bounds);
        }
        return;
    }

    layoutAssign_Vectorized<true>(layout.m_bounds.Width(), layout.m_colReqs, m_colStyles, *m_style);
    layoutAssign_Vectorized<false>(layout.m_bounds.Height(), layout.m_rowReqs, m_rowStyles, *m_style);
    // Cells are set edge to edge by running sums: from left 10, widths 30 and 50 give 10 to 40 and
    // 40 to 90.
    long y = layout.m_bounds.top;
    for (long r = 0; r < m_rows; ++r)
    {
        const long height = layout.m_rowReqs[static_cast<std::size_t>(r)].m_current.h;
        long x = layout.m_bounds.left;
        for (long c = 0; c < m_cols; ++c)
        {
            const long width = layout.m_colReqs[static_cast<std::size_t>(c)].m_current.w;
            SubCell& sub = m_subCells[static_cast<std::size_t>(r * m_cols + c)];
            if (sub.m_cell)
            {
                sub.m_cell->m_cellLayout.m_bounds.SetRect(x, y, x + width, y + height);
            }
            // The position advances even past an empty sub-cell, so a short row stays aligned with
            // the columns.
            x += width;
        }
        y += height;
    }
    // Runs only after all bounds are set, and in written order, which is thus the order in which
    // views are acquired.
    for (const XpSharedPtr<Cell>& child : m_children)
    {
        child->layoutAssign(ctx);
    }
}

// For a leaf, entries written earlier are ignored. For a grid, the entries are walked twice: once
// to find its size and styles, then to place the cells, because setCells needs the final counts.
void Editor::applyLayout()
{
    Cell& cell = *m_cell;
    if (m_kind == KindEmptyLeaf || m_kind == KindViewLeaf)
    {
        // Drops the rows, columns and children of a former grid.
        cell.setCells(0, 0);
        cell.m_kind = m_kind;
        if (m_kind == KindEmptyLeaf)
        {
            cell.m_leafSize = m_leafSize;
            cell.m_view = XpSharedPtr<IGfLayoutable>();
        }
        else
        {
            cell.m_view = m_view;
        }
        return;
    }

    std::vector<XpSharedPtr<GfTableLayoutDivision>> colStyles;
    std::vector<XpSharedPtr<GfTableLayoutDivision>> rowStyles;
    // Here -1 means that no row has begun. The sequence tr, td, td, tr, td ends with row 1 and
    // cols 2, so the grid is 2 by 2 and its last sub-cell stays empty.
    long row = -1;
    long col = 0;
    long cols = 0;
    for (const XpSharedPtr<CellInfo>& entry : m_entries)
    {
        if (!entry)
        {
            ++row;
            col = 0;
            continue;
        }
        if (row < 0)
        {
            _XpTrace("WARNING: Cell is not in a row.  Auto-adding initial row.");
            row = 0;
        }
        if (entry->m_colStyle)
        {
            // The list grows only as far as a styled column requires, so it may end up shorter
            // than the grid; columns beyond it keep their defaults.
            if (static_cast<long>(colStyles.size()) <= col)
            {
                colStyles.resize(static_cast<std::size_t>(col + 1));
            }
            // The first cell to bring a style for the column wins; later ones only cause the
            // trace.
            if (colStyles[static_cast<std::size_t>(col)])
            {
                _XpTrace("WARNING: Column already has style.");
            }
            else
            {
                colStyles[static_cast<std::size_t>(col)] = entry->m_colStyle;
            }
        }
        if (entry->m_rowStyle)
        {
            if (static_cast<long>(rowStyles.size()) <= row)
            {
                rowStyles.resize(static_cast<std::size_t>(row + 1));
            }
            if (rowStyles[static_cast<std::size_t>(row)])
            {
                _XpTrace("WARNING: Row already has style.");
            }
            else
            {
                rowStyles[static_cast<std::size_t>(row)] = entry->m_rowStyle;
            }
        }
        ++col;
        cols = std::max(cols, col);
    }
    const long rows = row + 1;

    cell.m_kind = KindGrid;
    cell.m_view = XpSharedPtr<IGfLayoutable>();
    // Must come before the styles are copied, as it replaces both style lists with defaults.
    cell.setCells(cols, rows);
    for (std::size_t c = 0; c < colStyles.size(); ++c)
    {
        if (colStyles[c])
        {
            cell.m_colStyles[c] = colStyles[c];
        }
    }
    for (std::size_t r = 0; r < rowStyles.size(); ++r)
    {
        if (rowStyles[r])
        {
            cell.m_rowStyles[r] = rowStyles[r];
        }
    }

    row = -1;
    col = 0;
    for (const XpSharedPtr<CellInfo>& entry : m_entries)
    {
        if (!entry)
        {
            ++row;
            col = 0;
            continue;
        }
        // Repeats the first walk's rule that cells before any row break belong to row 0, so both
        // walks agree on the indexes.
        row = std::max(row, 0L);
        cell.m_subCells[static_cast<std::size_t>(row * cols + col)].m_cell = entry->m_cell;
        cell.m_children.push_back(entry->m_cell);
        ++col;
    }
}

} // namespace _GfTableLayoutInternal

using _GfTableLayoutInternal::Cell;
using _GfTableLayoutInternal::Editor;

GfTableLayoutEditor::GfTableLayoutEditor(const XpSharedPtr<Cell>& root)
{
    XpSharedPtr<Editor::CellInfo> info(new Editor::CellInfo);
    info->m_cell = root;
    m_pRootEditor = new Editor(nullptr, info);
    m_pEditor = m_pRootEditor;
}

GfTableLayoutEditor* GfTableLayoutEditor::startEditing(const XpSharedPtr<Cell>& root)
{
    return new GfTableLayoutEditor(root);
}

// Applies what is written and frees the editor, so the pointer is dead afterwards. Null is
// accepted and does nothing.
void GfTableLayoutEditor::endEditing(GfTableLayoutEditor* editor)
{
    if (editor == nullptr)
    {
        return;
    }
    editor->finalApply();
    delete editor;
}

GfTableLayoutEditor::~GfTableLayoutEditor()
{
    // Has no effect if endEditing has already applied. Otherwise it also closes the open cells,
    // leaving the root editor as the one to delete.
    finalApply();
    delete m_pEditor;
}

// Begins a row by adding an empty entry. It also turns the open cell into a grid, whatever leaf
// was set before.
GfTableLayoutEditor& GfTableLayoutEditor::tr()
{
    m_pEditor->m_kind = _GfTableLayoutInternal::KindGrid;
    m_pEditor->m_view = XpSharedPtr<IGfLayoutable>();
    m_pEditor->m_entries.emplace_back();
    return *this;
}

// Adds a cell to the current row and makes it the open one: calls that follow describe this cell
// until tdEnd.
GfTableLayoutEditor& GfTableLayoutEditor::td(long colSpan, long rowSpan)
{
    if (colSpan != 1 || rowSpan != 1)
    {
        XP_ASSERT(!"Merged cells not implemented.");
    }
    m_pEditor->m_kind = _GfTableLayoutInternal::KindGrid;
    m_pEditor->m_view = XpSharedPtr<IGfLayoutable>();
    XpSharedPtr<Editor::CellInfo> info(new Editor::CellInfo);
    info->m_cell = XpSharedPtr<Cell>(new Cell);
    // The entry is listed before its content is known; the new editor writes through the same
    // CellInfo and Cell.
    m_pEditor->m_entries.push_back(info);
    m_pEditor = new Editor(m_pEditor, info);
    return *this;
}

GfTableLayoutEditor& GfTableLayoutEditor::tdEnd()
{
    const Editor* parent = m_pEditor->m_parent;
    // The root cell has no enclosing grid to return to; it is applied by finalApply instead.
    if (parent == nullptr)
    {
        XP_ASSERT(parent);
        return *this;
    }
    closeInnermost();
    return *this;
}

// Must not be called on the root editor, as that would leave m_pEditor null.
void GfTableLayoutEditor::closeInnermost()
{
    Editor* inner = m_pEditor;
    inner->applyLayout();
    // The parent has to be read before the inner editor is deleted.
    m_pEditor = inner->m_parent;
    delete inner;
}

// The last kind set before the cell is closed counts; a tr or td after this would make it a grid
// again.
GfTableLayoutEditor& GfTableLayoutEditor::setAsLeafView(const XpSharedPtr<IGfLayoutable>& view)
{
    m_pEditor->m_kind = _GfTableLayoutInternal::KindViewLeaf;
    m_pEditor->m_view = view;
    return *this;
}

GfTableLayoutEditor& GfTableLayoutEditor::setAsLeafAutoView()
{
    m_pEditor->m_kind = _GfTableLayoutInternal::KindViewLeaf;
    m_pEditor->m_view = XpSharedPtr<IGfLayoutable>();
    return *this;
}

GfTableLayoutEditor& GfTableLayoutEditor::setAsEmptyLeaf(const GfLayoutSize& requirement)
{
    m_pEditor->m_kind = _GfTableLayoutInternal::KindEmptyLeaf;
    m_pEditor->m_leafSize = requirement;
    m_pEditor->m_view = XpSharedPtr<IGfLayoutable>();
    return *this;
}

GfTableLayoutEditor& GfTableLayoutEditor::setAsEmptyLeaf()
{
    return setAsEmptyLeaf(GfLayoutSize::unconstrained());
}

// Returns the style of the open cell itself, not a copy held by the editor, so changes need no
// applying. It governs how that cell divides space among its own columns and rows.
XpSharedPtr<GfTableLayoutCell> GfTableLayoutEditor::getStyle()
{
    return m_pEditor->m_cell->m_style;
}

// The style is for the column of the enclosing grid in which the open cell stands. Repeated calls
// return the same object, and the grid picks it up when it is applied.
XpSharedPtr<GfTableLayoutDivision> GfTableLayoutEditor::createColStyle()
{
    XpSharedPtr<GfTableLayoutDivision>& style = m_pEditor->m_cellInfo->m_colStyle;
    if (!style)
    {
        style = XpSharedPtr<GfTableLayoutDivision>(new GfTableLayoutDivision);
    }
    return style;
}

XpSharedPtr<GfTableLayoutDivision> GfTableLayoutEditor::createRowStyle()
{
    XpSharedPtr<GfTableLayoutDivision>& style = m_pEditor->m_cellInfo->m_rowStyle;
    if (!style)
    {
        style = XpSharedPtr<GfTableLayoutDivision>(new GfTableLayoutDivision);
    }
    return style;
}

// Empty until createColStyle has been called for this cell.
XpSharedPtr<GfTableLayoutDivision> GfTableLayoutEditor::getColStyle()
{
    return m_pEditor->m_cellInfo->m_colStyle;
}

XpSharedPtr<GfTableLayoutDivision> GfTableLayoutEditor::getRowStyle()
{
    return m_pEditor->m_cellInfo->m_rowStyle;
}

void GfTableLayoutEditor::deleteColStyle()
{
    m_pEditor->m_cellInfo->m_colStyle.reset();
}

void GfTableLayoutEditor::deleteRowStyle()
{
    m_pEditor->m_cellInfo->m_rowStyle.reset();
}

// Applies the tree once. The flag matters because endEditing calls this and then deletes the
// editor, whose destructor calls it again.
void GfTableLayoutEditor::finalApply()
{
    if (m_applied)
    {
        return;
    }
    m_applied = true;
    if (m_pRootEditor != m_pEditor)
    {
        XP_ASSERT(m_pRootEditor == m_pEditor);
        // Close the open cells as tdEnd would, so that every editor of the chain is applied and freed.
        while (m_pEditor != m_pRootEditor)
        {
            closeInnermost();
        }
    }
    // The root goes last, after the cells below it have been filled.
    m_pEditor->applyLayout();
}

GfTableLayout::GfTableLayout() = default;

GfTableLayout::~GfTableLayout() = default;

// Leaves the lock held for the whole edit and starts from a new empty root, so the former layout
// is gone at once. The returned editor goes back through endEditLayout.
GfTableLayoutEditor* GfTableLayout::editLayout()
{
    m_lock.Lock();
    m_root = XpSharedPtr<Cell>(new Cell);
    return GfTableLayoutEditor::startEditing(m_root);
}

void GfTableLayout::endEditLayout(GfTableLayoutEditor* editor)
{
    GfTableLayoutEditor::endEditing(editor);
    // Unlocks even for a null editor. The edit is applied first, so a waiting doLayout finds a
    // finished tree.
    m_lock.Unlock();
}

// A count of -1 stands for all remaining children, and lower values are raised to it: -5 is stored
// as -1.
GfTableLayout& GfTableLayout::setAbsorbCount(long count)
{
    m_absorbCount = count < -1 ? -1 : count;
    return *this;
}

GfTableLayout& GfTableLayout::clearAbsorbCount()
{
    m_absorbCount = 0;
    return *this;
}

// Runs both passes over the tree, then absorbs children the tree did not take, and reports the
// root's requirement.
void GfTableLayout::doLayout(GfLayoutContext& ctx)
{
    XpSingleLock lock(&m_lock);
    GfLayoutSize requirement = GfLayoutSize::unconstrained();
    if (m_root)
    {
        m_root->layoutUpdateReq(ctx);
        // Set between the passes, because layoutAssign divides these bounds using the requirements
        // just gathered.
        m_root->m_cellLayout.m_bounds = ctx.getBounds();
        m_root->layoutAssign(ctx);
        requirement = m_root->m_cellLayout.m_requirement;
    }

    // Absorbing follows the tree's layout so that the tree gets its own views first. Absorbed
    // children are acquired without a commit, so they receive no bounds here.
    if (m_absorbCount == -1)
    {
        // Each call accounts for one more child, so the count falls; the empty answer only guards
        // against a container that changes under the pass.
        while (ctx.getUnacquiredCount() > 0)
        {
            if (!ctx.acquireNext())
            {
                break;
            }
        }
    }
    else
    {
        for (long i = 0; i < m_absorbCount; ++i)
        {
            ctx.acquireNext();
        }
    }
    // Without a root the table reports itself as unconstrained.
    ctx.setSizeRequirements(requirement);
}
