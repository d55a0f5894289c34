/*
 * Implements the dialog controls, the table and the file panels on top of Qt widgets. The Create
 * functions build a widget, let KitAccess::Adopt tie it to the parent view and frame, and wrap the
 * result in a control object. Later calls go back from the control's view to the widget with a
 * checked cast and fall back to a neutral result when there is none. Callbacks sit in heap structs
 * beside the controls or in fields of the widgets, so Qt connections made once in setup find
 * whichever function was set last. The table pulls its cells from a TableDataSource through a Qt
 * model that remembers just the row count between reloads. The file panels run a QFileDialog,
 * which an armed ModalScript can answer in place of a user.
 */
#include "plat/DialogControls.h"

#include <QAbstractTableModel>
#include <QButtonGroup>
#include <QFileDialog>
#include <QIcon>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QRadioButton>
#include <QTabWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>

#include <QLocale>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>

#include "KitAccess.h"
#include "plat/Bitmap.h"
#include "plat/Panel.h"
#include "plat/Window.h"

namespace plat
{

namespace
{

// Kit widgets keep the toolkit's own handling of every event.
template <class Base>
class KitPeer : public detail::PeerWidget<Base>
{
public:
    // Forwards whatever the Qt base class takes: QLineEdit gets a parent alone, QGroupBox a title
    // and a parent.
    template <class... Args>
    explicit KitPeer(Args&&... args) : detail::PeerWidget<Base>(std::forward<Args>(args)...)
    {
        this->m_nativeBehaviour = true;
        // An opaque widget promises to paint each of its pixels. Kit widgets leave gaps, so Qt has
        // to draw the parent's background behind them first.
        this->setAttribute(Qt::WA_OpaquePaintEvent, false);
    }
};

// The result can be null, so the methods of the controls test it before they use the widget or
// anything the widget owns.
QWidget* WidgetOf(const NativeView& view)
{
    return detail::KitAccess::Widget(view);
}

// Null both when there is no widget and when it is of another class. TextField relies on the
// second case to tell its editable form, a QLineEdit, from its static one, a QLabel.
template <class T>
T* As(const NativeView& view)
{
    return dynamic_cast<T*>(WidgetOf(view));
}

} // namespace

DialogControl::~DialogControl() = default;

// Takes the control out of sight and out of use while the object stays valid, so its owner can go
// on calling it.
void DialogControl::SetEmptyFrame()
{
    m_view->SetHidden(true);
    m_view->SetEnabled(false);
    m_view->SetFrame({});
}

// --- text fields and labels

struct TextField::Hook
{
    // Run for edits by the user. Qt does not emit textEdited for setText(), so SetStringValue()
    // does not come back through here.
    std::function<void()> changed;
    // Run on editingFinished, which Qt emits when Return is pressed or the field loses the focus.
    std::function<void()> ended;
};

namespace
{

// Zero means no override, so the null character cannot itself be chosen as a separator. Atomic, as
// it is shared by all callers of DecimalSeparator() on whatever thread.
std::atomic<char> g_separatorOverride{0};

} // namespace

// The override wins; without one the default QLocale decides on each call, so a change of locale
// takes effect at once.
char DecimalSeparator()
{
    if (const char separator = g_separatorOverride.load())
    {
        return separator;
    }
    const QString point = QLocale().decimalPoint();
    // The result is one char, so a decimal point that is longer or outside ASCII cannot be
    // returned and '.' stands in. A locale with ',' gives ','; one with U+066B gives '.'.
    return point.size() == 1 && point.at(0).unicode() < 0x80 ? static_cast<char>(point.at(0).unicode()) : '.';
}

// Passing 0 removes the override and gives the choice back to the locale.
void SetDecimalSeparatorOverride(char separator)
{
    g_separatorOverride.store(separator);
}

// Collects the number at the start of the text into a plain form and converts that, ignoring
// whatever follows. With ',' as separator "  -12,5 mm" becomes "-12.5" and gives -12.5, while
// "1.234,5" gives 1, as the '.' ends the number. Text that does not start with a number gives 0.
double ReadLeadingNumber(const std::string& text, char separator)
{
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
    {
        ++at;
    }
    // Only the characters a number is written with: "inf" and "nan" are words here, not numbers.
    std::string number;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
    {
        number += text[at++];
    }
    // Copies a run of digits and returns its length. The counts before and after the separator are
    // added up, so "5," and ",5" both pass as numbers.
    const auto digits = [&]
    {
        std::size_t count = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        {
            number += text[at++];
            ++count;
        }
        return count;
    };
    std::size_t mantissa = digits();
    if (at < text.size() && text[at] == separator)
    {
        ++at;
        // std::from_chars knows '.' alone, whatever the locale, so the separator is replaced here
        // and not copied.
        number += '.';
        mantissa += digits();
    }
    // A lone sign or separator has no digit and is no number. Past this point the collected string
    // is known not to be empty, which the look at its first character below depends on.
    if (mantissa == 0)
    {
        return 0;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E'))
    {
        // The exponent is gathered apart and joined on only if it has a digit. "3e2" gives 300,
        // but "5em" is 5 followed by a word and must not hand a bare 'e' to the conversion.
        const std::size_t mark = at;
        std::string exponent = "e";
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        {
            exponent += text[at++];
        }
        std::size_t count = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        {
            exponent += text[at++];
            ++count;
        }
        if (count > 0)
        {
            number += exponent;
        }
        else
        {
            at = mark;
        }
    }
    const char* first = number.data();
    // std::from_chars accepts a leading minus but no plus, so the plus is stepped over.
    if (*first == '+')
    {
        ++first;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(first, number.data() + number.size(), value);
    (void)end;
    if (error == std::errc::result_out_of_range)
    {
        // Beyond a double: as large as a double gets, with its sign (a field's clamp then decides).
        return number[0] == '-' ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
    }
    return error == std::errc() && std::isfinite(value) ? value : 0;
}

// Connects the edit signals for a line edit. The static form is a label, which has neither signal,
// so functions set on it are stored but not called.
TextField::TextField(std::unique_ptr<NativeView> view, bool editable)
    : DialogControl(std::move(view)), m_editable(editable), m_hook(std::make_unique<Hook>())
{
    if (auto* edit = As<QLineEdit>(*m_view))
    {
        // The lambdas hold the heap-allocated hook and not the TextField itself. They look into it
        // when a signal comes, so a function set or replaced later needs no new connection.
        Hook* hook = m_hook.get();
        QObject::connect(edit, &QLineEdit::textEdited, edit,
                         [hook]
                         {
                             if (hook->changed)
                             {
                                 hook->changed();
                             }
                         });
        QObject::connect(edit, &QLineEdit::editingFinished, edit,
                         [hook]
                         {
                             if (hook->ended)
                             {
                                 hook->ended();
                             }
                         });
    }
}

TextField::~TextField()
{
    // The widget may outlive the object (its panel owns it): the connection must not call a dead hook.
    if (QWidget* widget = WidgetOf(*m_view))
    {
        // Both lambdas were connected with the widget as their context object, so naming it as
        // sender and as receiver removes them. This runs before m_hook is freed, as members are
        // destroyed after the destructor's body. With no widget left, its connections are gone
        // too.
        QObject::disconnect(widget, nullptr, widget, nullptr);
    }
}

// An editable field is a one-line edit; a static one is a label that wraps its words and starts at
// the top left.
std::unique_ptr<TextField> TextField::Create(NativeView& parent, const ViewRect& frame, bool editable)
{
    QWidget* parentWidget = WidgetOf(parent);
    if (editable)
    {
        auto* edit = new KitPeer<QLineEdit>(parentWidget);
        return std::unique_ptr<TextField>(
            new TextField(detail::KitAccess::Adopt(edit, &parent, frame), true));
    }
    auto* label = new KitPeer<QLabel>(parentWidget);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Left to itself a QLabel guesses whether its text is rich text, and a string with tags in it
    // would be shown formatted instead of as written.
    label->setTextFormat(Qt::PlainText);
    return std::unique_ptr<TextField>(new TextField(detail::KitAccess::Adopt(label, &parent, frame), false));
}

void TextField::SetStringValue(const std::string& text)
{
    const QString value = QString::fromStdString(text);
    if (auto* edit = As<QLineEdit>(*m_view))
    {
        edit->setText(value);
    }
    else if (auto* label = As<QLabel>(*m_view))
    {
        label->setText(value);
    }
}

std::string TextField::StringValue() const
{
    if (auto* edit = As<QLineEdit>(*m_view))
    {
        return edit->text().toStdString();
    }
    if (auto* label = As<QLabel>(*m_view))
    {
        return label->text().toStdString();
    }
    return {};
}

// An empty function switches the notification off, as the connection tests it before each call.
void TextField::SetChangeDelegate(std::function<void()> changed)
{
    m_hook->changed = std::move(changed);
}

void TextField::SetEndEditingAction(std::function<void()> ended)
{
    m_hook->ended = std::move(ended);
}

// The text is parsed again on each call with the separator in force at that moment, so the same
// text can read differently after SetDecimalSeparatorOverride().
double TextField::FloatValue() const
{
    return ReadLeadingNumber(StringValue(), DecimalSeparator());
}

// Cuts toward zero, so 2.7 gives 2 and -2.7 gives -2. Values beyond the range of long end at its
// limits, since converting such a double to long is undefined behaviour.
long TextField::IntValue() const
{
    const double value = std::trunc(FloatValue());
    constexpr double low = static_cast<double>(std::numeric_limits<long>::min());
    // With a 64-bit long the maximum has no exact double and rounds up to 2^63, which is itself
    // out of range. The test below therefore has to be >= and not >.
    constexpr double high = static_cast<double>(std::numeric_limits<long>::max());
    if (value <= low)
    {
        return std::numeric_limits<long>::min();
    }
    if (value >= high)
    {
        return std::numeric_limits<long>::max();
    }
    return static_cast<long>(value);
}

// The height the current text takes when its words are wrapped at the given width in the widget's
// own font. The 10000 is just generous room to lay the lines out in. Margins and frame of the
// widget are not added.
long TextField::MeasureHeight(long width) const
{
    QWidget* widget = WidgetOf(*m_view);
    if (widget == nullptr)
    {
        return 0;
    }
    const QFontMetrics metrics(widget->font());
    return metrics
        .boundingRect(QRect(0, 0, static_cast<int>(width), 10000), Qt::TextWordWrap,
                      QString::fromStdString(StringValue()))
        .height();
}

// Unlike the static form of TextField this label does not wrap its words and is centred
// vertically, so it suits a caption beside a control.
std::unique_ptr<Label> Label::Create(NativeView& parent, const ViewRect& frame, bool alignRight)
{
    auto* label = new KitPeer<QLabel>(WidgetOf(parent));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment((alignRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return std::unique_ptr<Label>(new Label(detail::KitAccess::Adopt(label, &parent, frame)));
}

void Label::SetText(const std::string& text)
{
    if (auto* label = As<QLabel>(*m_view))
    {
        label->setText(QString::fromStdString(text));
    }
}

std::string Label::Text() const
{
    auto* label = As<QLabel>(*m_view);
    return label != nullptr ? label->text().toStdString() : std::string();
}

// Width of the text set as one line in the label's font, without margins; 0 if the widget is gone.
long Label::TextWidth() const
{
    auto* label = As<QLabel>(*m_view);
    return label != nullptr ? QFontMetrics(label->font()).horizontalAdvance(label->text()) : 0;
}

// --- radio matrix

struct RadioMatrix::Hook
{
    // A child of the box widget and deleted with it. The pointer is not reset then, so the widget
    // has to be tested before this is used.
    QButtonGroup* group = nullptr;
    std::function<void()> action;
};

RadioMatrix::RadioMatrix(std::unique_ptr<NativeView> view, long rows, long columns)
    : DialogControl(std::move(view)), m_rows(rows), m_columns(columns), m_hook(std::make_unique<Hook>())
{
}

// The box may live on after this object, and its click handler holds a raw pointer to m_hook. The
// group's connections are cut while the group still exists; if the box is gone, the group went
// with it.
RadioMatrix::~RadioMatrix()
{
    if (m_hook->group != nullptr && WidgetOf(*m_view) != nullptr)
    {
        QObject::disconnect(m_hook->group, nullptr, nullptr, nullptr);
    }
}

// Lays out rows by columns of radio buttons in one exclusive group. The id of a button is row *
// columns + column: with 2 rows and 3 columns the cell in row 1, column 2 gets id 5, and
// SelectedRow() and SelectedColumn() get back 5 / 3 = 1 and 5 % 3 = 2.
std::unique_ptr<RadioMatrix> RadioMatrix::Create(NativeView& parent, const ViewRect& frame, long rows,
                                                 long columns)
{
    // At least one row and one column, as the cell size below and the selected row and column
    // later are found by dividing by these.
    rows = std::max(rows, 1L);
    columns = std::max(columns, 1L);
    auto* box = new KitPeer<QWidget>(WidgetOf(parent));
    std::unique_ptr<RadioMatrix> matrix(
        new RadioMatrix(detail::KitAccess::Adopt(box, &parent, frame), rows, columns));
    auto* group = new QButtonGroup(box);
    group->setExclusive(true);
    matrix->m_hook->group = group;
    // Cells get whole pixels and the remainder stays free at the right and bottom edges: 3 columns
    // in a width of 100 are 33 wide each and leave 1.
    const int cellWidth = static_cast<int>(frame.width / columns);
    const int cellHeight = static_cast<int>(frame.height / rows);
    for (long row = 0; row < rows; ++row)
    {
        for (long column = 0; column < columns; ++column)
        {
            auto* button = new QRadioButton(box);
            button->setGeometry(static_cast<int>(column) * cellWidth, static_cast<int>(row) * cellHeight,
                                cellWidth, cellHeight);
            // A name built from the position, such as cell1_2, lets a single button be found among
            // the children of the box.
            button->setObjectName(QStringLiteral("cell%1_%2").arg(row).arg(column));
            group->addButton(button, static_cast<int>(row * columns + column));
        }
    }
    Hook* hook = matrix->m_hook.get();
    // idClicked comes from clicks, also on the cell that is already chosen. SelectCell() uses
    // setChecked(), which does not emit it, so a selection made by code does not run the action.
    QObject::connect(group, &QButtonGroup::idClicked, box,
                     [hook](int)
                     {
                         if (hook->action)
                         {
                             hook->action();
                         }
                     });
    return matrix;
}

void RadioMatrix::SetCellTitle(long row, long column, const std::string& title)
{
    // Row and column have to be checked one by one, as a wrong pair can still give the id of a
    // real button: in a grid of 3 columns, row 0 with column 3 gives id 3, which is row 1, column
    // 0.
    if (WidgetOf(*m_view) == nullptr || row < 0 || column < 0 || row >= m_rows || column >= m_columns)
    {
        return;
    }
    if (QAbstractButton* button = m_hook->group->button(static_cast<int>(row * m_columns + column)))
    {
        button->setText(QString::fromStdString(title));
    }
}

void RadioMatrix::SelectCell(long row, long column)
{
    if (WidgetOf(*m_view) == nullptr || row < 0 || column < 0 || row >= m_rows || column >= m_columns)
    {
        return;
    }
    if (QAbstractButton* button = m_hook->group->button(static_cast<int>(row * m_columns + column)))
    {
        // The group is exclusive, so checking this button unchecks the one chosen before.
        button->setChecked(true);
    }
}

long RadioMatrix::SelectedRow() const
{
    // The group gives -1 while no button is checked, as is the case after Create() until a click
    // or SelectCell(). That is passed on as -1 and not divided.
    const int id = WidgetOf(*m_view) != nullptr ? m_hook->group->checkedId() : -1;
    return id < 0 ? -1 : id / m_columns;
}

long RadioMatrix::SelectedColumn() const
{
    const int id = WidgetOf(*m_view) != nullptr ? m_hook->group->checkedId() : -1;
    return id < 0 ? -1 : id % m_columns;
}

void RadioMatrix::SetAction(std::function<void()> action)
{
    m_hook->action = std::move(action);
}

// --- table

namespace
{

// What the table knows of one column. The model, the delegate and the resize handler all work on
// the same entries, found by the column's index.
struct Column
{
    // The name under which the data source is asked for the cells. FindColumn() stops at the first
    // match, so a second column of the same name could not be reached through the setters.
    std::string identifier;
    // Follows the header: the resize handler writes each accepted size here, and SizeToFit()
    // starts from it.
    long width = 0;
    // Kept up by the resize handler, which puts a narrower section back to this width.
    long minWidth = 0;
    // Such a column shows a check box and no text, and is the one kind of column a user can
    // change.
    bool checkBox = false;
    QString title;
    std::optional<bool> wraps;                    // unset: the table's own word wrap
    std::optional<Qt::TextElideMode> truncation; // unset: the table's own elide mode
};

// Qt model over the data source. Cell values are not cached: each query goes to the source with
// the column's identifier and the row, so a repaint shows the source's present values, while a
// changed number of rows shows after Reload().
class SourceModel : public QAbstractTableModel
{
public:
    std::vector<Column> columns;
    // Not owned. It has to stay alive while it is set; SetDataSource(nullptr) detaches it.
    TableDataSource* source = nullptr;
    long rows = 0; // as of the last reload: the view never asks past it

    int rowCount(const QModelIndex& parent) const override
    {
        // A valid parent is a cell, and cells of a flat table have no children. Qt expects 0 for
        // them here and in columnCount().
        return parent.isValid() ? 0 : static_cast<int>(rows);
    }
    int columnCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(columns.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (source == nullptr || !index.isValid() || index.column() >= static_cast<int>(columns.size()))
        {
            return {};
        }
        const Column& column = columns[static_cast<size_t>(index.column())];
        // The role is checked before the source is asked, so the many other roles a view queries,
        // such as fonts and tooltips, cost no call to the source.
        if ((column.checkBox && role != Qt::CheckStateRole) ||
            (!column.checkBox && role != Qt::DisplayRole && role != Qt::DecorationRole))
        {
            return {};
        }
        const std::optional<TableValue> value = source->ObjectValue(column.identifier, index.row());
        // The source has nothing for this cell, which is shown empty.
        if (!value)
        {
            return {};
        }
        if (const auto* image = std::get_if<std::shared_ptr<const Bitmap>>(&*value))
        {
            if (role != Qt::DecorationRole || !*image)
            {
                return {};
            }
            // A deep copy, so the image held by the variant does not depend on the bitmap's own
            // pixels or lifetime.
            return (*image)->Image().copy();
        }
        if (role == Qt::DecorationRole)
        {
            return {};
        }
        if (column.checkBox)
        {
            // Just a non-zero number counts as checked; a source that answers with text gets an
            // unchecked box.
            const long* number = std::get_if<long>(&*value);
            return (number != nullptr && *number != 0) ? Qt::Checked : Qt::Unchecked;
        }
        if (const std::string* text = std::get_if<std::string>(&*value))
        {
            return QString::fromStdString(*text);
        }
        if (const long* number = std::get_if<long>(&*value))
        {
            return QString::number(*number);
        }
        return {}; // an image: the delegate draws it
    }

    // The image of a cell, or null.
    std::shared_ptr<const Bitmap> ImageAt(const QModelIndex& index) const
    {
        if (source == nullptr || !index.isValid() || index.column() >= static_cast<int>(columns.size()) ||
            index.row() >= rows)
        {
            return nullptr;
        }
        // Asks the source directly, not through data(), to get the shared pointer itself. Holding
        // it keeps the bitmap alive while the delegate draws it, and no pixels are copied.
        const std::optional<TableValue> value =
            source->ObjectValue(columns[static_cast<size_t>(index.column())].identifier, index.row());
        if (!value)
        {
            return nullptr;
        }
        const auto* image = std::get_if<std::shared_ptr<const Bitmap>>(&*value);
        return image != nullptr ? *image : nullptr;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
            section >= static_cast<int>(columns.size()))
        {
            return {};
        }
        return columns[static_cast<size_t>(section)].title;
    }

    // Called by the view when the user toggles a check box. The source receives 1 or 0 as a
    // number; other columns and roles are refused.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (source == nullptr || !index.isValid() || role != Qt::CheckStateRole ||
            !columns[static_cast<size_t>(index.column())].checkBox)
        {
            return false;
        }
        const long state = value.toInt() == Qt::Checked ? 1 : 0;
        source->SetObjectValue(columns[static_cast<size_t>(index.column())].identifier, index.row(),
                               TableValue(state));
        // Makes the view query the cell again, so the box shows what the source now answers, even
        // if it did not take the new state.
        Q_EMIT dataChanged(index, index);
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (index.isValid() && columns[static_cast<size_t>(index.column())].checkBox)
        {
            // Without this flag the item delegate ignores clicks on the check box and setData() is
            // not reached.
            f |= Qt::ItemIsUserCheckable;
        }
        return f;
    }

    void AppendColumn(const Column& column)
    {
        // Announced as a full reset, which also drops the view's selection. The row count stays as
        // it was, so columns can be added before or after the source is set.
        beginResetModel();
        columns.push_back(column);
        endResetModel();
    }

    void Reload()
    {
        beginResetModel();
        // Read between the two reset calls, so the view learns of the new count together with the
        // reset. A negative count is taken as 0, as is a missing source.
        rows = source != nullptr ? std::max(0L, source->NumberOfRows()) : 0;
        endResetModel();
    }
};

// Per-column wrapping and truncation of text, and image cells drawn centred over the row's background.
class CellDelegate : public QStyledItemDelegate
{
public:
    CellDelegate(SourceModel& model, QObject* parent) : QStyledItemDelegate(parent), m_model(model) {}

    // The base class draws background, selection and text first, and the image goes on top. Images
    // are only ever shrunk: 64 by 32 in a cell of 40 by 40 becomes 40 by 20, set 10 below the
    // cell's top, while a smaller image keeps its size.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        const std::shared_ptr<const Bitmap> image = m_model.ImageAt(index);
        if (!image || image->Width() < 1 || image->Height() < 1)
        {
            return;
        }
        QSize size(static_cast<int>(image->Width()), static_cast<int>(image->Height()));
        if (size.width() > option.rect.width() || size.height() > option.rect.height())
        {
            size.scale(option.rect.size(), Qt::KeepAspectRatio);
        }
        const QRect target(option.rect.x() + (option.rect.width() - size.width()) / 2,
                           option.rect.y() + (option.rect.height() - size.height()) / 2, size.width(),
                           size.height());
        // The view uses the same painter for the cells that follow, so the render hint must not
        // stay set.
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter->drawImage(target, image->Image());
        painter->restore();
    }

protected:
    // Runs for each item before it is drawn. The base class fills the option from the model and
    // the table's settings, and the column's own choices then override these.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // An image cell is drawn once, centred, by paint(): not also as the style's decoration.
        option->features &= ~QStyleOptionViewItem::HasDecoration;
        option->icon = QIcon();
        if (!index.isValid() || index.column() >= static_cast<int>(m_model.columns.size()))
        {
            return;
        }
        const Column& column = m_model.columns[static_cast<size_t>(index.column())];
        // Unset leaves the bit as the table's own word wrap put it, so both true and false have to
        // be written out here.
        if (column.wraps)
        {
            if (*column.wraps)
                option->features |= QStyleOptionViewItem::WrapText;
            else
                option->features &= ~QStyleOptionViewItem::WrapText;
        }
        if (column.truncation)
        {
            option->textElideMode = *column.truncation;
        }
    }

private:
    SourceModel& m_model;
};

// The table with its owner's hook run after its own handling of a press.
class TablePeer : public KitPeer<QTableView>
{
public:
    using KitPeer<QTableView>::KitPeer;
    std::function<void(TableView::InputKind)> m_hook;
    // Gets the row that was double-clicked.
    std::function<void(long)> m_doubleAction;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // The base class goes first, so the hook finds the selection as this press has left it.
        KitPeer<QTableView>::mousePressEvent(event);
        RunHook(TableView::InputKind::mouseDown);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        KitPeer<QTableView>::mouseDoubleClickEvent(event);
        // Qt delivers the second press of a double-click as this event in place of a press event.
        // Reporting it as mouseDown lets the hook hear of both presses.
        RunHook(TableView::InputKind::mouseDown);
        // After the hook, as the second click's own handling comes first; the row under the pointer then.
        const QModelIndex index = indexAt(event->position().toPoint());
        // Copied for the same reason as in RunHook(). A double-click on the empty area has no
        // valid index and runs no action.
        if (const auto action = m_doubleAction; action && index.isValid())
        {
            action(index.row());
        }
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Handled first, so after an arrow key the hook already sees the new row.
        KitPeer<QTableView>::keyPressEvent(event);
        RunHook(TableView::InputKind::keyDown);
    }

private:
    void RunHook(TableView::InputKind kind)
    {
        // A copy: the hook may replace itself or reload the table.
        if (const auto hook = m_hook)
        {
            hook(kind);
        }
    }
};

} // namespace

// Rows are RowHeight() apart plus this, as the tables the dialogs' formulas were made for.
constexpr int kIntercellSpacing = 2;

struct TableView::Model
{
    SourceModel* model = nullptr; // owned by the widget
    // Held apart so the connections made once reach the function set last.
    std::unique_ptr<std::function<void()>> selectionDelegate;
    // A reload restores the selection it found: no change for the delegate.
    bool reloading = false;
    // Gets the identifier of the column whose width has changed.
    std::function<void(const std::string&)> resizeDelegate;
};

TableView::TableView(std::unique_ptr<NativeView> view)
    : DialogControl(std::move(view)), m_model(std::make_unique<Model>())
{
}

TableView::~TableView() = default;

// Builds the table with header and grid hidden, its model and its delegate, and connects the
// resize handler. The header appears with the first column title.
std::unique_ptr<TableView> TableView::Create(NativeView& parent, const ViewRect& frame)
{
    auto* table = new TablePeer(WidgetOf(parent));
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->setShowGrid(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Sections of 19 pixels, for which RowHeight() reports 17.
    table->verticalHeader()->setDefaultSectionSize(17 + kIntercellSpacing);
    auto* model = new SourceModel;
    // A view does not take ownership of its model or its item delegate, so both are given the
    // table as parent and are deleted with it.
    model->setParent(table);
    table->setModel(model);
    table->setItemDelegate(new CellDelegate(*model, table));
    std::unique_ptr<TableView> view(new TableView(detail::KitAccess::Adopt(table, &parent, frame)));
    view->m_model->model = model;
    // sectionResized comes for drags by the user as well as for setColumnWidth(), so AddColumn(),
    // SetColumnMinWidth() and SizeToFit() pass through here too when they change a width.
    QObject::connect(table->horizontalHeader(), &QHeaderView::sectionResized, table,
                     [table, state = view->m_model.get()](int index, int, int size)
                     {
                         if (index < 0 || static_cast<size_t>(index) >= state->model->columns.size())
                         {
                             return;
                         }
                         Column& column = state->model->columns[static_cast<size_t>(index)];
                         // With a minimum of 40 a drag to 25 sets the width to 40. The nested
                         // signal stores 40 and calls the delegate, and this outer call then
                         // returns without storing the 25.
                         if (size < column.minWidth)
                         {
                             // Re-enters with the minimum, which reports the change once.
                             table->setColumnWidth(index, static_cast<int>(column.minWidth));
                             return;
                         }
                         column.width = size;
                         if (state->resizeDelegate)
                         {
                             // Copied first, so the function stays intact if it sets another
                             // delegate while it runs.
                             const auto call = state->resizeDelegate;
                             call(column.identifier);
                         }
                     });
    return view;
}

// The column is appended first, since the header has no section to size before that. It starts
// without a title, with minimum 0 and with the table's own wrap and truncation.
void TableView::AddColumn(const std::string& identifier, long width, bool checkBox)
{
    if (WidgetOf(*m_view) == nullptr)
    {
        return;
    }
    SourceModel& model = *m_model->model;
    model.AppendColumn({identifier, width, 0, checkBox, QString(), std::nullopt, std::nullopt});
    As<QTableView>(*m_view)->setColumnWidth(static_cast<int>(model.columns.size() - 1),
                                            static_cast<int>(width));
}

long TableView::ColumnCount() const
{
    // The model is deleted with the widget and its pointer is not cleared, so the table's methods
    // test the widget before they touch the model.
    return WidgetOf(*m_view) != nullptr ? static_cast<long>(m_model->model->columns.size()) : 0;
}

namespace
{

// Returns the first column of that name, or null; the index is written on a match only. The
// pointer leads into the columns vector and is good until the next AddColumn().
Column* FindColumn(SourceModel& model, const std::string& identifier, int* index = nullptr)
{
    for (size_t i = 0; i < model.columns.size(); ++i)
    {
        if (model.columns[i].identifier == identifier)
        {
            if (index != nullptr)
            {
                *index = static_cast<int>(i);
            }
            return &model.columns[i];
        }
    }
    return nullptr;
}

} // namespace

void TableView::SetColumnTitle(const std::string& identifier, const std::string& title)
{
    int index = -1;
    auto* table = As<QTableView>(*m_view);
    Column* column = table != nullptr ? FindColumn(*m_model->model, identifier, &index) : nullptr;
    if (column == nullptr)
    {
        return;
    }
    column->title = QString::fromStdString(title);
    // One titled column brings up the header for the whole table; columns without a title get an
    // empty heading. An unknown identifier has returned above and leaves the header hidden.
    table->horizontalHeader()->show();
    Q_EMIT m_model->model->headerDataChanged(Qt::Horizontal, index, index);
}

std::string TableView::ColumnTitle(const std::string& identifier) const
{
    Column* column = WidgetOf(*m_view) != nullptr ? FindColumn(*m_model->model, identifier) : nullptr;
    return column != nullptr ? column->title.toStdString() : std::string();
}

void TableView::SetColumnMinWidth(const std::string& identifier, long width)
{
    if (WidgetOf(*m_view) == nullptr)
    {
        return;
    }
    int index = -1;
    if (Column* column = FindColumn(*m_model->model, identifier, &index))
    {
        // Kept between 0 and 1048576, so the later conversion to int cannot overflow.
        column->minWidth = std::clamp<long>(width, 0, 1L << 20);
        auto* table = As<QTableView>(*m_view);
        // A column that is already too narrow is widened now and does not wait for the next
        // resize.
        if (table->columnWidth(index) < column->minWidth)
        {
            table->setColumnWidth(index, static_cast<int>(column->minWidth));
        }
    }
}

long TableView::ColumnMinWidth(const std::string& identifier) const
{
    Column* column = WidgetOf(*m_view) != nullptr ? FindColumn(*m_model->model, identifier) : nullptr;
    return column != nullptr ? column->minWidth : 0;
}

long TableView::ColumnWidth(const std::string& identifier) const
{
    int index = -1;
    auto* table = As<QTableView>(*m_view);
    if (table == nullptr || FindColumn(*m_model->model, identifier, &index) == nullptr)
    {
        return 0;
    }
    // Taken from the live header and not from Column::width, so it is what is on screen.
    return table->columnWidth(index);
}

// Loads the new source's rows at once. Unlike ReloadData() it does not carry the selection over.
void TableView::SetDataSource(TableDataSource* source)
{
    if (WidgetOf(*m_view) == nullptr)
    {
        return;
    }
    m_model->model->source = source;
    m_model->model->Reload();
}

// A model reset drops the selection, so rows are noted by number, the model is reset, and the rows
// still in range are selected again. With rows 2 and 7 selected and 5 rows after the reload, row 2
// stays. The number counts, not the content: if the source put a row in above, the selection is on
// a different entry.
void TableView::ReloadData()
{
    auto* table = As<QTableView>(*m_view);
    if (table == nullptr)
    {
        return;
    }
    // A reload keeps the selected rows that are still there, as the selection is the owner's state.
    std::vector<int> selected;
    for (const QModelIndex& index : table->selectionModel()->selectedRows())
    {
        selected.push_back(index.row());
    }
    // The current row, from which the keyboard moves on, is separate from the selection in Qt and
    // has to be saved by itself.
    const int current = table->currentIndex().isValid() ? table->currentIndex().row() : -1;
    // Stays set until the selection is back, as the select() below would otherwise reach the
    // selection delegate as a change.
    m_model->reloading = true;
    m_model->model->Reload();
    QItemSelection keep;
    for (const int row : selected)
    {
        if (row < m_model->model->rows)
        {
            keep.select(m_model->model->index(row, 0), m_model->model->index(row, 0));
        }
    }
    if (current >= 0 && current < m_model->model->rows)
    {
        // NoUpdate moves just the current row; the selection is left to the call below.
        table->selectionModel()->setCurrentIndex(m_model->model->index(current, 0), QItemSelectionModel::NoUpdate);
    }
    // Rows widens the column 0 entries gathered above to whole rows. With nothing to keep this
    // leaves the selection empty.
    table->selectionModel()->select(keep, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_model->reloading = false;
}

// The count of the last reload. The source is not asked, so this agrees with what the table shows.
long TableView::NumberOfRows() const
{
    return WidgetOf(*m_view) != nullptr ? m_model->model->rows : 0;
}

// Takes the spacing off again, so it returns what SetRowHeight() was given: 20 is stored as a
// section of 22 and read back as 20.
long TableView::RowHeight() const
{
    auto* table = As<QTableView>(*m_view);
    return table != nullptr ? table->verticalHeader()->defaultSectionSize() - kIntercellSpacing : 0;
}

void TableView::ScrollRowToVisible(long row)
{
    auto* table = As<QTableView>(*m_view);
    if (table == nullptr || row < 0 || row >= m_model->model->rows)
    {
        return;
    }
    // Scrolls no further than needed, and not at all if the row is already in view.
    table->scrollTo(m_model->model->index(static_cast<int>(row), 0));
}

// Gives the last column the space the others leave. In a viewport of 300 with columns of 100, 80
// and 50 the last becomes 300 - 180 = 120. If the others already fill the width, it keeps its own,
// so the last column grows here but is not made narrower.
void TableView::SizeToFit()
{
    auto* table = As<QTableView>(*m_view);
    if (table == nullptr)
    {
        return;
    }
    SourceModel& model = *m_model->model;
    long used = 0;
    for (size_t i = 0; i < model.columns.size(); ++i)
    {
        Column& column = model.columns[i];
        // Raised to the minimum before it is counted in, so the space left for the last column is
        // worked out from widths the resize handler will accept.
        column.width = std::max(column.width, column.minWidth);
        if (i + 1 == model.columns.size())
        {
            column.width = std::max(column.width, static_cast<long>(table->viewport()->width()) - used);
        }
        table->setColumnWidth(static_cast<int>(i), static_cast<int>(column.width));
        used += column.width;
    }
}

// Width of the text on one line in the table's font; the padding of a cell is not included.
long TableView::MeasureText(const std::string& text) const
{
    QWidget* widget = WidgetOf(*m_view);
    return widget != nullptr ? QFontMetrics(widget->font()).horizontalAdvance(QString::fromStdString(text))
                             : 0;
}

long TableView::FirstVisibleRow() const
{
    auto* table = As<QTableView>(*m_view);
    // The row at the top edge of the viewport, which may be partly scrolled out. -1 if no row lies
    // there, as in an empty table.
    return table != nullptr ? table->rowAt(0) : -1;
}

// Also switches the table to single selection, so a change is a move from one row to another or to
// none.
void TableView::SetSelectionDelegate(std::function<void()> changed)
{
    auto* table = As<QTableView>(*m_view);
    if (table == nullptr)
    {
        return;
    }
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // One connection, whatever the number of delegates set.
    if (!m_model->selectionDelegate)
    {
        QObject::connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, table,
                         [model = m_model.get()]
                         {
                             if (!model->reloading && model->selectionDelegate && *model->selectionDelegate)
                             {
                                 // A copy, since the delegate may set a new one, and that would
                                 // destroy the function while it runs.
                                 const auto call = *model->selectionDelegate;
                                 call();
                             }
                         });
    }
    // Stored even when the given function is empty. The pointer is then no longer null, which
    // tells the next call that the connection exists, and the handler skips an empty function.
    m_model->selectionDelegate = std::make_unique<std::function<void()>>(std::move(changed));
}

void TableView::SetRowHeight(long height)
{
    if (auto* table = As<QTableView>(*m_view))
    {
        // The height is limited before the spacing is added: 0 counts as 1 and gives a section of
        // 3.
        table->verticalHeader()->setDefaultSectionSize(
            static_cast<int>(std::clamp<long>(height, 1, 1L << 20)) + kIntercellSpacing);
    }
}

void TableView::SetCellWraps(const std::string& identifier, bool wraps)
{
    auto* table = As<QTableView>(*m_view);
    if (Column* column = table != nullptr ? FindColumn(*m_model->model, identifier) : nullptr)
    {
        // From now on this column ignores SetTextCellsWrap(). The model has not changed, so the
        // repaint has to be asked for.
        column->wraps = wraps;
        table->viewport()->update();
    }
}

void TableView::SetTruncation(const std::string& identifier, Truncation truncation)
{
    auto* table = As<QTableView>(*m_view);
    if (Column* column = table != nullptr ? FindColumn(*m_model->model, identifier) : nullptr)
    {
        // Values other than middle and tail mean no ellipsis: the text is simply cut off at the
        // cell's edge.
        column->truncation = truncation == Truncation::middle ? Qt::ElideMiddle
                             : truncation == Truncation::tail ? Qt::ElideRight
                                                              : Qt::ElideNone;
        table->viewport()->update();
    }
}

// The selected rows come in no promised order and there may be several, so the lowest is looked
// for. -1 if none is selected.
long TableView::SelectedRow() const
{
    auto* table = As<QTableView>(*m_view);
    if (table == nullptr)
    {
        return -1;
    }
    long first = -1;
    for (const QModelIndex& index : table->selectionModel()->selectedRows())
    {
        if (first < 0 || index.row() < first)
        {
            first = index.row();
        }
    }
    return first;
}

// A row out of range, such as -1, clears the selection. Either way the change passes through the
// selection model, so the selection delegate hears of it as it does of a click.
void TableView::SelectRow(long row)
{
    auto* table = As<QTableView>(*m_view);
    if (table == nullptr)
    {
        return;
    }
    if (row < 0 || row >= m_model->model->rows)
    {
        table->selectionModel()->clearSelection();
        return;
    }
    table->selectionModel()->setCurrentIndex(m_model->model->index(static_cast<int>(row), 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TableView::SetDoubleAction(std::function<void(long row)> action)
{
    if (auto* table = dynamic_cast<TablePeer*>(WidgetOf(*m_view)))
    {
        table->m_doubleAction = std::move(action);
    }
}

void TableView::SetInputHook(std::function<void(InputKind kind)> hook)
{
    if (auto* table = dynamic_cast<TablePeer*>(WidgetOf(*m_view)))
    {
        table->m_hook = std::move(hook);
    }
}

void TableView::SetColumnResizeDelegate(std::function<void(const std::string& identifier)> resized)
{
    // Kept in the shared state and not in the widget; the handler connected in Create() looks it
    // up at each resize.
    m_model->resizeDelegate = std::move(resized);
}

// Sets the default for columns without a choice of their own. Text that does not fit is then cut
// at its end, whichever wrap is chosen.
void TableView::SetTextCellsWrap(bool wrap)
{
    if (auto* table = As<QTableView>(*m_view))
    {
        table->setWordWrap(wrap);
        table->setTextElideMode(Qt::ElideRight);
    }
}

bool TableView::TextCellsWrap() const
{
    auto* table = As<QTableView>(*m_view);
    return table != nullptr && table->wordWrap();
}

// --- tabs

std::unique_ptr<TabView> TabView::Create(NativeView& parent, const ViewRect& frame, long pages)
{
    auto* tabs = new KitPeer<QTabWidget>(WidgetOf(parent));
    std::unique_ptr<TabView> view(new TabView(detail::KitAccess::Adopt(tabs, &parent, frame)));
    for (long i = 0; i < pages; ++i)
    {
        // Made without a parent, as addTab() moves the page into the tab widget, which owns it
        // from then on. The view kept in m_pages only borrows it.
        auto* page = new detail::DefaultPeer(nullptr);
        page->m_unflipped = true;
        page->setAttribute(Qt::WA_OpaquePaintEvent, false);
        tabs->addTab(page, QString());
        // Pushed in the order of the tabs, so one index serves both for m_pages and for the tab
        // widget.
        view->m_pages.push_back(detail::KitAccess::Borrow(page));
    }
    return view;
}

TabView::~TabView() = default;

long TabView::PageCount() const
{
    return static_cast<long>(m_pages.size());
}

NativeView& TabView::Page(long index)
{
    // at() throws std::out_of_range for a bad index, negative ones included, as they turn into
    // huge unsigned values. The other page methods ignore a bad index, but this one has to return
    // a reference.
    return *m_pages.at(static_cast<size_t>(index));
}

void TabView::SetPageTitle(long index, const std::string& title)
{
    if (auto* tabs = As<QTabWidget>(*m_view); tabs != nullptr && index >= 0 && index < tabs->count())
    {
        tabs->setTabText(static_cast<int>(index), QString::fromStdString(title));
    }
}

void TabView::SelectPage(long index)
{
    if (auto* tabs = As<QTabWidget>(*m_view); tabs != nullptr && index >= 0 && index < tabs->count())
    {
        tabs->setCurrentIndex(static_cast<int>(index));
    }
}

long TabView::SelectedPage() const
{
    auto* tabs = As<QTabWidget>(*m_view);
    // Qt gives -1 when there are no pages, the same result as for a missing widget.
    return tabs != nullptr ? tabs->currentIndex() : -1;
}

// --- progress bar, image view, box

std::unique_ptr<ProgressBar> ProgressBar::Create(NativeView& parent, const ViewRect& frame)
{
    auto* bar = new KitPeer<QProgressBar>(WidgetOf(parent));
    // QProgressBar counts in integers, so one step stands for a tenth of a percent.
    bar->setRange(0, 1000);
    bar->setValue(0);
    bar->setTextVisible(false);
    return std::unique_ptr<ProgressBar>(new ProgressBar(detail::KitAccess::Adopt(bar, &parent, frame)));
}

void ProgressBar::SetValue(double percent)
{
    if (auto* bar = As<QProgressBar>(*m_view))
    {
        // Limited to 0 to 100 and rounded to the nearest step: 33.36 gives 333.6 + 0.5, cut to
        // 334, which Value() returns as 33.4.
        const int value = static_cast<int>(std::clamp(percent, 0.0, 100.0) * 10.0 + 0.5);
        // Progress of less than a step causes no repaint.
        if (value == bar->value())
        {
            return;
        }
        // The toolkit's bar paints itself at once at every visible step, with a round trip to the display
        // server each time: progress that comes with every converted tile held the main loop up. With
        // updates off for the change, the bar is painted at the loop's next paint, once for many steps.
        const bool updates = bar->updatesEnabled();
        bar->setUpdatesEnabled(false);
        bar->setValue(value);
        // Puts back the earlier state and not simply true, so a caller who has switched updates
        // off keeps them off.
        bar->setUpdatesEnabled(updates);
        bar->update();
    }
}

double ProgressBar::Value() const
{
    auto* bar = As<QProgressBar>(*m_view);
    return bar != nullptr ? bar->value() / 10.0 : 0.0;
}

struct ImageView::Hook
{
    // The view's own copy, made by SetImage().
    std::unique_ptr<Bitmap> image;
    // While set, it draws in place of the image; the image is kept for when the handler is
    // removed.
    std::function<void(Bitmap&)> paint;
};

namespace
{

class ImageWidget : public KitPeer<QWidget>
{
public:
    using KitPeer::KitPeer;
    // Owned by the ImageView. Null until Create() has set it and again once the view is destroyed;
    // the widget then paints nothing.
    ImageView::Hook* hook = nullptr;

protected:
    void paintEvent(QPaintEvent*) override;
};

} // namespace

// Builds a fresh bitmap of the widget's size for each paint, has the handler or the image fill it,
// and then draws it over the widget. The handler thus works on a Bitmap and needs no Qt painter.
void ImageWidget::paintEvent(QPaintEvent*)
{
    if (hook == nullptr || width() <= 0 || height() <= 0)
    {
        return;
    }
    std::unique_ptr<Bitmap> backing = Bitmap::Create(width(), height(), width() * 4, true);
    if (!backing)
    {
        return;
    }
    // The handler need not cover the whole bitmap, and what it leaves out must show the background
    // and not stale memory.
    backing->Image().fill(Qt::transparent);
    if (hook->paint)
    {
        hook->paint(*backing);
    }
    else if (hook->image)
    {
        // This painter ends with the block, before the backing is read below; two painters may not
        // work with the same image at once.
        QPainter painter(&backing->Image());
        const QImage& image = hook->image->Image();
        // Centred at its own size, without scaling. An image wider than the widget gets a negative
        // offset and loses as much on the left as on the right: 140 in 100 starts at -20.
        painter.drawImage((width() - image.width()) / 2, (height() - image.height()) / 2, image);
    }
    QPainter painter(this);
    painter.drawImage(0, 0, backing->Image());
}

std::unique_ptr<ImageView> ImageView::Create(NativeView& parent, const ViewRect& frame)
{
    auto* widget = new ImageWidget(WidgetOf(parent));
    std::unique_ptr<ImageView> view(new ImageView(detail::KitAccess::Adopt(widget, &parent, frame)));
    view->m_hook = std::make_unique<Hook>();
    widget->hook = view->m_hook.get();
    return view;
}

ImageView::~ImageView()
{
    // The widget may live on in its panel, and a later paint must not reach the freed hook.
    if (auto* widget = As<ImageWidget>(*m_view))
    {
        widget->hook = nullptr;
    }
}

// Copies the pixels, so the caller's bitmap is not needed afterwards. Null removes the image, and
// so does a failed allocation.
void ImageView::SetImage(const Bitmap* image)
{
    m_hook->image.reset();
    if (image != nullptr)
    {
        m_hook->image =
            Bitmap::Create(image->Width(), image->Height(), image->Width() * 4, image->Premultiplied());
        if (m_hook->image)
        {
            QPainter painter(&m_hook->image->Image());
            // Source mode writes colour and alpha as they are. The default mode would blend
            // transparent parts with whatever the new bitmap holds.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(0, 0, image->Image());
        }
    }
    m_view->Invalidate();
}

// The view's own copy, or null; it is good until the next SetImage().
const Bitmap* ImageView::Image() const
{
    return m_hook->image.get();
}

void ImageView::SetPaintHandler(std::function<void(Bitmap& target)> paint)
{
    m_hook->paint = std::move(paint);
    m_view->Invalidate();
}

void FillBitmapRect(Bitmap& target, const ViewRect& rect, unsigned char r, unsigned char g, unsigned char b,
                    unsigned char a)
{
    QPainter painter(&target.Image());
    // Replaces the pixels instead of blending, so a fill with alpha 0 erases the rectangle.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(static_cast<int>(rect.x), static_cast<int>(rect.y), static_cast<int>(rect.width),
                           static_cast<int>(rect.height)),
                     QColor(r, g, b, a));
}

// Blends the source over the target by its alpha at the given offset; parts beyond the target's
// edges are clipped.
void CompositeBitmap(Bitmap& target, const Bitmap& source, long x, long y)
{
    QPainter painter(&target.Image());
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(static_cast<int>(x), static_cast<int>(y), source.Image());
}

std::unique_ptr<Box> Box::Create(NativeView& parent, const ViewRect& frame, const std::string& title)
{
    auto* box = new KitPeer<QGroupBox>(QString::fromStdString(title), WidgetOf(parent));
    return std::unique_ptr<Box>(new Box(detail::KitAccess::Adopt(box, &parent, frame)));
}

void Box::SetTitle(const std::string& title)
{
    if (auto* box = As<QGroupBox>(*m_view))
        box->setTitle(QString::fromStdString(title));
}

std::string Box::Title() const
{
    const auto* box = As<QGroupBox>(*m_view);
    return box != nullptr ? box->title().toStdString() : std::string();
}

// --- file panels

namespace
{

// Presents a file dialog to ModalScript as a run that can be answered with paths or cancelled.
// There is no Panel behind it, so a script has the native handle to work with.
class FileRun : public ModalRun
{
public:
    FileRun(std::string builder, QFileDialog& dialog) : m_builder(std::move(builder)), m_dialog(dialog) {}
    const std::string& Builder() const override { return m_builder; }
    Panel* GetPanel() const override { return nullptr; }
    void* NativeHandle() const override { return &m_dialog; }
    void AnswerPaths(const std::vector<std::string>& paths) override
    {
        // Answer and flag are set before the dialog ends, since the code that runs when it ends
        // reads both.
        answer = paths;
        answered = true;
        // QFileDialog declares done() protected, while it is public in QDialog. The call is
        // virtual, so the file dialog's own version still runs.
        static_cast<QDialog&>(m_dialog).done(QDialog::Accepted);
    }
    void Cancel() override
    {
        // Counts as answered too, so the time limit does not report a run that was cancelled in
        // time.
        answered = true;
        static_cast<QDialog&>(m_dialog).done(QDialog::Rejected);
    }

    std::vector<std::string> answer;
    bool answered = false;

private:
    std::string m_builder;
    QFileDialog& m_dialog;
};

// Runs the dialog; the script answers it in tests. Nothing on Cancel.
std::optional<std::vector<std::string>> RunFileDialog(const char* builder, QFileDialog& dialog,
                                                      const FilePanelOptions& options)
{
    // Keeps to Qt's own dialog, which is an ordinary widget on every platform.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setWindowTitle(QString::fromStdString(options.title));
    if (!options.directory.empty())
    {
        dialog.setDirectory(QString::fromStdString(options.directory));
    }
    if (!options.types.empty())
    {
        QStringList patterns;
        for (const std::string& type : options.types)
        {
            // Types are given without a dot. "png" and "jpg" become the single filter "*.png
            // *.jpg", which shows both kinds together.
            patterns << QStringLiteral("*.") + QString::fromStdString(type);
        }
        dialog.setNameFilter(patterns.join(QLatin1Char(' ')));
    }
    dialog.setWindowModality(options.sheetParent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    FileRun run(builder, dialog);
    // A refused run counts as cancelled, and the dialog is not shown.
    if (!ModalScript::Begin(run))
    {
        return std::nullopt;
    }
    if (ModalScript::IsArmed())
    {
        // The timer cannot fire before exec() starts its event loop, so the script finds the
        // dialog already running.
        QTimer::singleShot(0, &dialog, [&run] { ModalScript::RunScript(run); });
        QTimer::singleShot(ModalScript::TimeLimit(), &dialog,
                           [&run, &dialog]
                           {
                               if (!run.answered)
                               {
                                   // A script that leaves the dialog open would block exec() for
                                   // good. The failure is reported and the dialog closed, so the
                                   // run ends as cancelled.
                                   ModalScript::Fail("modal run left open: " + run.Builder());
                                   run.Cancel();
                               }
                           });
    }
    if (dialog.exec() != QDialog::Accepted)
    {
        return std::nullopt;
    }
    if (run.answered)
    {
        // Paths from the script are returned as they were given; the dialog's own selection is not
        // consulted.
        return run.answer;
    }
    std::vector<std::string> paths;
    for (const QString& path : dialog.selectedFiles())
    {
        paths.push_back(path.toStdString());
    }
    return paths;
}

QWidget* SheetParent(const FilePanelOptions& options)
{
    return options.sheetParent != nullptr ? static_cast<QWidget*>(options.sheetParent->NativeHandle())
                                          : nullptr;
}

} // namespace

std::optional<std::vector<std::string>> OpenPanel::RunModal(const FilePanelOptions& options)
{
    QFileDialog dialog(SheetParent(options));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Choosing folders takes precedence over allowing several files, so with both set a folder is
    // picked.
    dialog.setFileMode(options.chooseFolders    ? QFileDialog::Directory
                       : options.allowsMultiple ? QFileDialog::ExistingFiles
                                                : QFileDialog::ExistingFile);
    return RunFileDialog("OpenPanel", dialog, options);
}

// Returns without waiting; the answer arrives through done, with no value on cancel. RunModal()
// can keep its dialog and run on the stack, but here both have to outlast this call.
void OpenPanel::BeginSheet(const FilePanelOptions& options, Window& parent, SheetDone done)
{
    // Deleted once it has answered; the run's script and time limit are timers of the dialog, so none
    // outlives it.
    auto* dialog = new QFileDialog(static_cast<QWidget*>(parent.NativeHandle()));
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setWindowTitle(QString::fromStdString(options.title));
    if (!options.directory.empty())
    {
        dialog->setDirectory(QString::fromStdString(options.directory));
    }
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(options.chooseFolders    ? QFileDialog::Directory
                        : options.allowsMultiple ? QFileDialog::ExistingFiles
                                                 : QFileDialog::ExistingFile);
    dialog->setWindowModality(Qt::WindowModal);
    // Shared by the handler and the timers, each holding a reference, so the run exists for as
    // long as one of them may use it.
    auto run = std::make_shared<FileRun>("OpenPanel", *dialog);
    // Connected before ModalScript::Begin(), so a refused run ends through this handler as well.
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog, run, done = std::move(done)](int result)
                     {
                         std::optional<std::vector<std::string>> paths;
                         if (result == QDialog::Accepted)
                         {
                             if (run->answered)
                             {
                                 paths = run->answer;
                             }
                             else
                             {
                                 paths.emplace();
                                 for (const QString& path : dialog->selectedFiles())
                                 {
                                     paths->push_back(path.toStdString());
                                 }
                             }
                         }
                         // Also set when the user has answered, so a time limit that fires before
                         // the dialog is deleted finds nothing to report.
                         run->answered = true;
                         // This handler runs inside the dialog's own signal, so deletion has to
                         // wait for the event loop.
                         dialog->deleteLater();
                         if (done)
                         {
                             done(std::move(paths));
                         }
                     });
    if (!ModalScript::Begin(*run))
    {
        // Emits finished, so done is called with no value before BeginSheet() returns.
        static_cast<QDialog*>(dialog)->done(QDialog::Rejected);
        return;
    }
    if (ModalScript::IsArmed())
    {
        QTimer::singleShot(0, dialog, [run] { ModalScript::RunScript(*run); });
        QTimer::singleShot(ModalScript::TimeLimit(), dialog,
                           [run]
                           {
                               if (!run->answered)
                               {
                                   ModalScript::Fail("modal run left open: " + run->Builder());
                                   run->Cancel();
                               }
                           });
    }
    dialog->open();
}

std::optional<std::string> SavePanel::RunModal(const FilePanelOptions& options)
{
    QFileDialog dialog(SheetParent(options));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!options.fileName.empty())
    {
        dialog.selectFile(QString::fromStdString(options.fileName));
    }
    std::optional<std::vector<std::string>> paths = RunFileDialog("SavePanel", dialog, options);
    // A script may accept with an empty list, which is treated as a cancel; front() would have
    // nothing to return.
    if (!paths || paths->empty())
    {
        return std::nullopt;
    }
    return paths->front();
}

namespace
{

// Tests for a dot and the extension at the end, ignoring case, with at least one character in
// front: "a.PNG" matches "png". ".png" does not, as its 4 characters are no more than 3 + 1.
bool EndsWithExtension(const std::string& path, const std::string& extension)
{
    if (path.size() <= extension.size() + 1 || path[path.size() - extension.size() - 1] != '.')
        return false;
    return QString::fromStdString(path.substr(path.size() - extension.size()))
               .compare(QString::fromStdString(extension), Qt::CaseInsensitive) == 0;
}

} // namespace

SavePanel::SavePanel() = default;

SavePanel::~SavePanel() = default;

void SavePanel::SetTitle(const std::string& title)
{
    m_title = title;
    // m_dialog is set just while Run() is showing the dialog. Otherwise the title is stored and
    // used by the next run.
    if (auto* dialog = static_cast<QFileDialog*>(m_dialog))
        dialog->setWindowTitle(QString::fromStdString(title));
}

// Can be called while the dialog is open, for instance from a control in the accessory view;
// suffix and filter then change at once.
void SavePanel::SetRequiredFileType(const std::string& extension)
{
    m_requiredType = extension;
    ApplyType();
}

void SavePanel::ApplyType()
{
    auto* dialog = static_cast<QFileDialog*>(m_dialog);
    if (dialog == nullptr)
        return;
    const QString type = QString::fromStdString(m_requiredType);
    // The dialog adds this suffix to a typed name that has none. An empty type adds nothing and
    // lists all files.
    dialog->setDefaultSuffix(type);
    dialog->setNameFilter(type.isEmpty() ? QStringLiteral("*") : QStringLiteral("*.") + type);
}

void SavePanel::SetAccessoryView(NativeView* view)
{
    // Borrowed, not owned. Run() reads it once at its start, so a view set while the dialog is
    // open is used by the next run.
    m_accessory = view;
}

std::optional<std::string> SavePanel::Run(const FilePanelOptions& options)
{
    QFileDialog dialog(SheetParent(options));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Has to come before the layout is asked for below: the accessory goes into the grid of Qt's
    // own dialog, which a native one does not offer.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !m_confirmOverwrite);
    if (!options.fileName.empty())
        dialog.selectFile(QString::fromStdString(options.fileName));
    NativeView* accessory = m_accessory;
    QWidget* widget = accessory != nullptr ? static_cast<QWidget*>(accessory->NativeHandle()) : nullptr;
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()); grid != nullptr && widget != nullptr)
    {
        // The layout sizes widgets by their hints and minimum, not by their present size, and
        // could squeeze the view without this.
        widget->setMinimumSize(widget->size());
        // A new row below the others, across the full width of the dialog.
        grid->addWidget(widget, grid->rowCount(), 0, 1, grid->columnCount());
        // Qt hides a widget when it gets a new parent, so it has to be shown again.
        widget->show();
    }
    // Title and type come from the panel's own setters; the title and types in the given options
    // are not used.
    FilePanelOptions shown = options;
    shown.title = m_title;
    shown.types.clear();
    if (!m_requiredType.empty())
        shown.types.push_back(m_requiredType);
    // Opens the way for SetTitle() and SetRequiredFileType() to reach the dialog. It is set before
    // ApplyType(), which does nothing without it, and cleared right after the run, as the dialog
    // lives on this stack frame.
    m_dialog = &dialog;
    ApplyType();
    std::optional<std::vector<std::string>> paths = RunFileDialog("SavePanel", dialog, shown);
    m_dialog = nullptr;
    // The dialog deletes its children: the accessory leaves it first, whoever set it.
    if (accessory != nullptr && accessory->IsAlive())
        accessory->MoveToParent(nullptr);
    if (!paths || paths->empty())
        return std::nullopt;
    std::string path = paths->front();
    // A scripted answer does not pass through the dialog's default suffix, and a user may type
    // another one. With "png" required "shot.jpg" becomes "shot.jpg.png", while "shot.PNG" stays.
    // The type is read after the run, so a change made in the open dialog counts.
    if (!m_requiredType.empty() && !EndsWithExtension(path, m_requiredType))
        path += "." + m_requiredType;
    return path;
}

} // namespace plat
