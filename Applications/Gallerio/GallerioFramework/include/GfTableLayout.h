#pragma once

// A layout over a tree of cells: each cell is a grid of rows and columns of further cells, a leaf holding
// one layoutable, or an empty leaf with a fixed requirement. The tree is written through
// GfTableLayoutEditor like an HTML table (tr, td, tdEnd, trEnd), with optional styles per column, row and
// grid. A pass measures the tree bottom-up, then shares out each grid's width among its columns and its
// height among its rows, top-down.

#include "GfLayout.h"
#include "XpSharedPtr.h"
#include "XpSyncObject.h"

// The style of one column or row.
class GfTableLayoutDivision
{
public:
    float m_weight = 0.0f;       // share of a surplus or shortage
    bool m_fixed = false;        // sized m_fixedSize
    long m_fixedSize = 0;        // pixels
    bool m_proportional = false; // sized m_proportion of the available length
    float m_proportion = 0.0f;
    bool m_usePreferred = false; // informative only: the sizing rule does not read it
    bool m_flexible = true;      // starts from nothing and takes its share of a surplus
};

// How a grid spreads a surplus (grow) or takes back a shortage (shrink) over its columns and rows.
class GfTableLayoutCell
{
public:
    enum Mode : long
    {
        ModeNone = 0,     // nothing is spread
        ModeFlexible = 1, // among the flexible divisions only
        ModeAll = 2,      // among all divisions
    };

    long m_growMode = ModeFlexible;
    long m_shrinkMode = ModeFlexible;
};

namespace _GfTableLayoutInternal
{
class Cell;
class Editor;
} // namespace _GfTableLayoutInternal

// The caller's handle on an edit. Every structural call acts on the innermost open cell.
class GfTableLayoutEditor
{
public:
    static GfTableLayoutEditor* startEditing(const XpSharedPtr<_GfTableLayoutInternal::Cell>& root);
    // Applies what was written and destroys the editor.
    static void endEditing(GfTableLayoutEditor* editor);

    // Applies what was written unless endEditing did, closing any cell left open.
    ~GfTableLayoutEditor();
    GfTableLayoutEditor(const GfTableLayoutEditor&) = delete;
    GfTableLayoutEditor& operator=(const GfTableLayoutEditor&) = delete;

    GfTableLayoutEditor& tr();
    GfTableLayoutEditor& trEnd() { return *this; }
    // Merged cells are not supported: spans other than 1 are reported and taken as 1.
    GfTableLayoutEditor& td(long colSpan, long rowSpan);
    GfTableLayoutEditor& td() { return td(1, 1); }
    // Closes the innermost open cell; without one it is reported and ignored.
    GfTableLayoutEditor& tdEnd();

    GfTableLayoutEditor& setAsLeafView(const XpSharedPtr<IGfLayoutable>& view);
    GfTableLayoutEditor& setAsLeafAutoView();
    GfTableLayoutEditor& setAsEmptyLeaf(const GfLayoutSize& requirement);
    GfTableLayoutEditor& setAsEmptyLeaf();

    // The grow and shrink modes of the cell being written (they govern it once it is a grid).
    XpSharedPtr<GfTableLayoutCell> getStyle();
    // The style of the column or row that the cell being written lies in; created on demand.
    XpSharedPtr<GfTableLayoutDivision> createColStyle();
    XpSharedPtr<GfTableLayoutDivision> createRowStyle();
    XpSharedPtr<GfTableLayoutDivision> getColStyle();
    XpSharedPtr<GfTableLayoutDivision> getRowStyle();
    void deleteColStyle();
    void deleteRowStyle();

    // Once only: closes the cells left open (reported), then applies the root cell.
    void finalApply();

private:
    explicit GfTableLayoutEditor(const XpSharedPtr<_GfTableLayoutInternal::Cell>& root);
    // Applies the innermost open cell and makes its parent current.
    void closeInnermost();

    _GfTableLayoutInternal::Editor* m_pEditor;
    _GfTableLayoutInternal::Editor* m_pRootEditor;
    bool m_applied = false;
};

class GfTableLayout : public GfLayout
{
public:
    GfTableLayout();
    ~GfTableLayout() override;

    // Starts a new tree (the previous one is dropped at once) and holds the structure lock until
    // endEditLayout, so a pass on another thread waits for the edit to end.
    GfTableLayoutEditor* editLayout();
    void endEditLayout(GfTableLayoutEditor* editor);

    // Further children a pass acquires after placing the tree: the ones the tree leaves out. -1 (or any
    // smaller value) means all that remain.
    GfTableLayout& setAbsorbCount(long count);
    GfTableLayout& clearAbsorbCount();
    long getAbsorbCount() const { return m_absorbCount; }

    void doLayout(GfLayoutContext& ctx) override;

private:
    long m_absorbCount = 0;
    XpSharedPtr<_GfTableLayoutInternal::Cell> m_root;
    XpCriticalSection m_lock; // recursive
};
