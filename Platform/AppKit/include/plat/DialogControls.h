#pragma once

// The dialog kit's controls beyond the standard ones of Controls.h: text fields and labels, radio
// matrices, tables, tab views, progress bars, image views and boxes. Each is a native view placed in
// its parent's terms (y-up under a panel's content view); the object holds its widget weakly, as
// NativeView does. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "plat/NativeView.h"

namespace plat
{

class Bitmap;
class Panel;
class Window;

// Common to the kit's controls: the view, and the geometry helpers the builders share.
class DialogControl
{
public:
    virtual ~DialogControl();
    DialogControl(const DialogControl&) = delete;
    DialogControl& operator=(const DialogControl&) = delete;

    NativeView& View() { return *m_view; }
    const NativeView& View() const { return *m_view; }
    // Hidden, disabled and a zero frame: what a dialog's "empty frame" stands for.
    void SetEmptyFrame();

protected:
    explicit DialogControl(std::unique_ptr<NativeView> view) : m_view(std::move(view)) {}
    std::unique_ptr<NativeView> m_view;
};

// A text field: editable (one line) or static (wrapping, top-left).
class TextField : public DialogControl
{
public:
    static std::unique_ptr<TextField> Create(NativeView& parent, const ViewRect& frame, bool editable);
    ~TextField() override;

    bool IsEditable() const { return m_editable; }
    void SetStringValue(const std::string& text);
    std::string StringValue() const;
    // Editable fields: called after each change the user made to the text.
    void SetChangeDelegate(std::function<void()> changed);
    // The height the text needs when wrapped at `width`, in the field's font (measured in a box 10000 high).
    long MeasureHeight(long width) const;
    // Editable fields: called when editing ends (Return, or the focus leaving a changed text).
    void SetEndEditingAction(std::function<void()> ended);
    // The text's leading number, read with DecimalSeparator() (ReadLeadingNumber).
    double FloatValue() const;
    // FloatValue truncated toward zero, kept within the range of long.
    long IntValue() const;

private:
    TextField(std::unique_ptr<NativeView> view, bool editable);
    bool m_editable;
    struct Hook;
    std::unique_ptr<Hook> m_hook;
};

// The decimal separator numbers in fields are written and read with: the user's locale's, or the one a
// test set (0 gives the locale's back).
char DecimalSeparator();
void SetDecimalSeparatorOverride(char separator);
// The number at the start of `text` (spaces, a sign, digits, the separator and digits, an exponent);
// the rest is ignored. Text that starts with no number, and a number that is not finite, read as 0.
double ReadLeadingNumber(const std::string& text, char separator);

// A one-line static text.
class Label : public DialogControl
{
public:
    static std::unique_ptr<Label> Create(NativeView& parent, const ViewRect& frame, bool alignRight = false);
    void SetText(const std::string& text);
    std::string Text() const;
    // The natural width of the label's text in its font.
    long TextWidth() const;

private:
    using DialogControl::DialogControl;
};

// A group of radio buttons in rows and columns; cell id = row × columns + column. One cell is selected.
class RadioMatrix : public DialogControl
{
public:
    static std::unique_ptr<RadioMatrix> Create(NativeView& parent, const ViewRect& frame, long rows,
                                               long columns);
    ~RadioMatrix() override;

    long Rows() const { return m_rows; }
    long Columns() const { return m_columns; }
    void SetCellTitle(long row, long column, const std::string& title);
    // Out of range: nothing changes.
    void SelectCell(long row, long column);
    long SelectedRow() const;    // -1 when none
    long SelectedColumn() const; // -1 when none
    // After the user selected a cell.
    void SetAction(std::function<void()> action);

private:
    RadioMatrix(std::unique_ptr<NativeView> view, long rows, long columns);
    long m_rows;
    long m_columns;
    struct Hook;
    std::unique_ptr<Hook> m_hook;
};

// What a table cell holds: a number (check-box columns), a text or an image (drawn centred, scaled down
// to fit the cell when larger).
using TableValue = std::variant<long, std::string, std::shared_ptr<const Bitmap>>;

// The rows of a table, asked on the main thread whenever the table shows them.
class TableDataSource
{
public:
    virtual long NumberOfRows() = 0;
    // Nothing: an empty cell.
    virtual std::optional<TableValue> ObjectValue(const std::string& column, long row) = 0;
    // The user changed an editable cell (a check box: 0 or 1).
    virtual void SetObjectValue(const std::string& /*column*/, long /*row*/, const TableValue& /*value*/) {}

protected:
    ~TableDataSource() = default;
};

class TableView : public DialogControl
{
public:
    static std::unique_ptr<TableView> Create(NativeView& parent, const ViewRect& frame);
    ~TableView() override;

    // Columns by identifier, left to right; a check-box column shows a check box with an empty title.
    void AddColumn(const std::string& identifier, long width, bool checkBox = false);
    long ColumnCount() const;
    // The header shows once a column has a title.
    void SetColumnTitle(const std::string& identifier, const std::string& title);
    std::string ColumnTitle(const std::string& identifier) const;
    // The width no resize takes the column below, the user's or SizeToFit's; a narrower column widens
    // at once. Negative widths count as 0.
    void SetColumnMinWidth(const std::string& identifier, long width);
    long ColumnMinWidth(const std::string& identifier) const;
    long ColumnWidth(const std::string& identifier) const;
    // The source is not owned; null empties the table.
    void SetDataSource(TableDataSource* source);
    void ReloadData();
    long NumberOfRows() const;
    // A row's height; rows lie 2 pixels further apart.
    long RowHeight() const;
    void ScrollRowToVisible(long row);
    // Columns widen to their minimum widths; the last one takes what is left of the table's width.
    void SizeToFit();
    // The width `text` takes in the table's cell font.
    long MeasureText(const std::string& text) const;
    // The row shown at the top, for tests of scrolling.
    long FirstVisibleRow() const;

    // One row selected at a time once a delegate is set. The delegate runs after each change, the user's
    // or the program's, but not when a reload drops the selection.
    void SetSelectionDelegate(std::function<void()> changed);
    // Text cells of every column wrap at word boundaries, and a text taller than its cell ends in an
    // ellipsis.
    void SetTextCellsWrap(bool wrap);
    bool TextCellsWrap() const;
    // Rows, their cells, selection and the input that reaches the table's owner.
    void SetRowHeight(long height);
    // Text cells of the column wrap at the column's width instead of running on in one line.
    void SetCellWraps(const std::string& identifier, bool wraps);
    enum class Truncation
    {
        none,
        middle,
        tail,
    };
    // How a one-line text too long for its cell is shortened.
    void SetTruncation(const std::string& identifier, Truncation truncation);
    // -1 without a selection; the first selected row otherwise.
    long SelectedRow() const;
    // Selects the row alone (the selection is replaced); -1 or a row out of range clears it.
    void SelectRow(long row);
    // Called with the row after a double click on one.
    void SetDoubleAction(std::function<void(long row)> action);
    // Called after the table handled a mouse press (every click of a double click) or a key press
    // itself, so the selection the press made is already there.
    enum class InputKind
    {
        mouseDown,
        keyDown,
    };
    void SetInputHook(std::function<void(InputKind kind)> hook);
    // Called with the column's identifier after its width changed, by the user or the program.
    void SetColumnResizeDelegate(std::function<void(const std::string& identifier)> resized);

private:
    explicit TableView(std::unique_ptr<NativeView> view);
    struct Model;
    std::unique_ptr<Model> m_model;
};

// Pages with tabs; each page is a view whose children are placed y-up from its bottom.
class TabView : public DialogControl
{
public:
    static std::unique_ptr<TabView> Create(NativeView& parent, const ViewRect& frame, long pages);
    ~TabView() override;
    long PageCount() const;
    NativeView& Page(long index);
    void SetPageTitle(long index, const std::string& title);
    void SelectPage(long index);
    long SelectedPage() const;

private:
    using DialogControl::DialogControl;
    std::vector<std::unique_ptr<NativeView>> m_pages;
};

// A bar for 0 to 100 percent, in steps of 0.1 (the toolkit's range 0 to 1000).
class ProgressBar : public DialogControl
{
public:
    static std::unique_ptr<ProgressBar> Create(NativeView& parent, const ViewRect& frame);
    void SetValue(double percent);
    double Value() const;

private:
    using DialogControl::DialogControl;
};

// Shows an image. Without a paint handler the bitmap is drawn at its size, centred; with one the handler
// paints into the view's backing bitmap (y-down, the whole view).
class ImageView : public DialogControl
{
public:
    static std::unique_ptr<ImageView> Create(NativeView& parent, const ViewRect& frame);
    ~ImageView() override;
    void SetImage(const Bitmap* image); // copied; null clears
    const Bitmap* Image() const;
    void SetPaintHandler(std::function<void(Bitmap& target)> paint);

    struct Hook;

private:
    using DialogControl::DialogControl;
    std::unique_ptr<Hook> m_hook;
};

// Painting helpers for image views' handlers, in the bitmap's y-down pixels.
void FillBitmapRect(Bitmap& target, const ViewRect& rect, unsigned char r, unsigned char g, unsigned char b,
                    unsigned char a = 255);
// Source-over at (x, y).
void CompositeBitmap(Bitmap& target, const Bitmap& source, long x, long y);

// A titled frame around a group of controls.
class Box : public DialogControl
{
public:
    static std::unique_ptr<Box> Create(NativeView& parent, const ViewRect& frame, const std::string& title);
    void SetTitle(const std::string& title);
    std::string Title() const;

private:
    using DialogControl::DialogControl;
};

// The file panels, non-native, application-modal or (with a parent panel) as a window-modal sheet; the
// script answers them in tests. Nothing: the user cancelled.
struct FilePanelOptions
{
    std::string title;
    std::string directory;
    std::string fileName;           // SavePanel: the proposed name
    std::vector<std::string> types; // extensions without the dot; empty: all files
    bool chooseFolders = false;     // OpenPanel
    bool allowsMultiple = false;    // OpenPanel
    Panel* sheetParent = nullptr;
};

class OpenPanel
{
public:
    static std::optional<std::vector<std::string>> RunModal(const FilePanelOptions& options);
    // The panel as a sheet over `parent`'s window, without a loop of its own: returns at once, and
    // `done` runs on the main thread when the panel ends (nothing: cancelled). Only `parent` is blocked
    // meanwhile. The script answers it in tests as it answers a run.
    using SheetDone = std::function<void(std::optional<std::vector<std::string>> paths)>;
    static void BeginSheet(const FilePanelOptions& options, Window& parent, SheetDone done);
};

class SavePanel
{
public:
    static std::optional<std::string> RunModal(const FilePanelOptions& options);

    // A save panel kept between runs: its title, required extension, accessory and overwrite question
    // hold for every run, and the ones set while it runs apply at once.
    SavePanel();
    ~SavePanel();
    SavePanel(const SavePanel&) = delete;
    SavePanel& operator=(const SavePanel&) = delete;

    void SetTitle(const std::string& title);
    const std::string& Title() const { return m_title; }
    // Without the dot; empty: any. An answer not ending in ".<extension>" (any case) gets it added.
    void SetRequiredFileType(const std::string& extension);
    const std::string& RequiredFileType() const { return m_requiredType; }
    // Placed below the file list during a run (null: none); the caller keeps owning it. Between runs it
    // has no parent and is hidden. It is there also when the script answers the run.
    void SetAccessoryView(NativeView* view);
    NativeView* AccessoryView() const { return m_accessory; }
    // On by default: an existing file chosen by the user is replaced only after a question.
    void SetConfirmOverwrite(bool confirm) { m_confirmOverwrite = confirm; }
    bool ConfirmOverwrite() const { return m_confirmOverwrite; }

    // The chosen path (with the required extension), or nothing on Cancel. Of `options`, the folder,
    // proposed name and sheet parent are used; the title is this panel's.
    std::optional<std::string> Run(const FilePanelOptions& options);
    // The running dialog (a QWidget*), null outside a run.
    void* NativeHandle() const { return m_dialog; }

private:
    void ApplyType();
    std::string m_title;
    std::string m_requiredType;
    NativeView* m_accessory = nullptr;
    bool m_confirmOverwrite = true;
    void* m_dialog = nullptr;
};

} // namespace plat
