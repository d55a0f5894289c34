/*
 * Keeps an ordered list of toolbar items in step with a QToolBar that sits in a container view.
 * Each entry pairs an item with its native action: Make builds the native part, Follow copies
 * later item changes to it, and Release takes it out again. A toolbar with an identifier is filled
 * from its delegate, by LoadConfiguration, by the default set or by the customization menu; one
 * created in a parent view is filled by its owner through InsertItem. Changes to a delegate-made
 * arrangement are saved under the identifier, except while a whole set is being loaded.
 */
#include "plat/Toolbar.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QToolBar>
#include <QWidget>
#include <QWidgetAction>

#include <algorithm>
#include <optional>
#include <set>

#include "plat/Defaults.h"
#include "plat/Menu.h"
#include "plat/NativeView.h"

namespace plat
{

namespace
{
// A saved arrangement is the user's file: what it may make is bounded.
constexpr std::size_t kMostSavedItems = 100;
constexpr int kSpaceWidth = 8;

// These kinds are made without the delegate, may repeat in a saved arrangement and get no entry in
// the customization menu.
bool IsSpacing(const std::string& identifier)
{
    return identifier == kToolbarSeparatorItemIdentifier || identifier == kToolbarSpaceItemIdentifier ||
           identifier == kToolbarFlexibleSpaceItemIdentifier;
}

// Shows a view the toolbar does not own: handed back, not deleted, when the item leaves (the default
// widget of a plain widget action would die with the action).
class ViewAction final : public QWidgetAction
{
public:
    ViewAction(QWidget* view, QObject* parent) : QWidgetAction(parent), m_view(view) {}

protected:
    QWidget* createWidget(QWidget* parent) override
    {
        // One place at a time: the overflow menu gets a plain entry while the row shows the view.
        if (!m_view || !createdWidgets().isEmpty())
            return nullptr;
        m_view->setParent(parent);
        return m_view;
    }
    // Unparented so that the end of the toolbar does not delete the view. A parentless widget
    // counts as a window of its own, so it is hidden first.
    void deleteWidget(QWidget* widget) override
    {
        widget->hide();
        widget->setParent(nullptr);
    }

private:
    QPointer<QWidget> m_view;
};

// The disabled form of an item's image: the same shape faded to a third, so that an item that does
// nothing now reads differently from one that does whatever the style would make of it.
QImage Faded(const QImage& image)
{
    // This format does not premultiply colours, so scaling the alpha alone is enough: 255 becomes
    // 85 and 128 becomes 42, with the colours untouched.
    QImage faded = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < faded.height(); ++y)
    {
        auto* row = reinterpret_cast<QRgb*>(faded.scanLine(y));
        for (int x = 0; x < faded.width(); ++x)
            row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), qAlpha(row[x]) / 3);
    }
    return faded;
}

// A missing or null image gives an empty icon. The disabled pixmap is supplied here so that Qt
// does not have the style derive one.
QIcon IconOf(const std::shared_ptr<const Bitmap>& image)
{
    if (!image || image->Image().isNull())
        return QIcon();
    QIcon icon(QPixmap::fromImage(image->Image()));
    icon.addPixmap(QPixmap::fromImage(Faded(image->Image())), QIcon::Disabled);
    return icon;
}
} // namespace

// ---- items -----------------------------------------------------------------------------------------

ToolbarItem::ToolbarItem(std::string identifier) : m_identifier(std::move(identifier)) {}

// Label, tool tip and image notify on every call, even with an equal value.
void ToolbarItem::SetLabel(const std::string& label)
{
    m_label = label;
    Changed();
}

void ToolbarItem::SetToolTip(const std::string& toolTip)
{
    m_toolTip = toolTip;
    Changed();
}

void ToolbarItem::SetImage(std::shared_ptr<const Bitmap> image)
{
    m_image = std::move(image);
    Changed();
}

void ToolbarItem::SetEnabled(bool enabled)
{
    // Validation passes set this again and again; an unchanged value stops here and saves
    // rebuilding the icon and its faded copy.
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    Changed();
}

void ToolbarItem::PerformAction()
{
    // A copy: the action may replace itself or remove the item.
    const std::function<void(ToolbarItem&)> action = m_action;
    if (action)
        action(*this);
}

// Follow installs the callback when an item gets its button or view in a bar and Release clears
// it, so changes to an item outside a bar just stay in the item.
void ToolbarItem::Changed()
{
    if (m_changed)
        m_changed();
}

// ---- the toolbar -----------------------------------------------------------------------------------

struct Toolbar::State
{
    // Cheap to copy, and a copy keeps the item alive. Stored entries have a non-null item, which
    // the rest of the code dereferences unchecked; the native pointers may turn null.
    struct Entry
    {
        std::shared_ptr<ToolbarItem> item;
        QPointer<QAction> action;
        QPointer<QWidget> spacer; // the toolbar's own widget of a space
        std::function<void()> plainValidator; // items inserted without a delegate
        // True for entries made by InsertItem: these are validated by plainValidator and not by
        // the item's own validator.
        bool plain = false;
    };
    std::string identifier;
    ToolbarDelegate* delegate = nullptr;
    bool allowsCustomization = false;
    bool autosaves = false;
    // Set once the configuration has been taken in. Until then Save writes nothing, so early
    // insertions cannot overwrite the saved arrangement.
    bool loaded = false;
    bool loading = false;
    bool visible = true;
    ToolbarDisplayMode displayMode = ToolbarDisplayMode::iconAndLabel;
    // May name an item that is not in the bar; the mark then appears when that item is inserted.
    std::string selected;
    std::unique_ptr<NativeView> container;
    QPointer<QToolBar> bar;
    std::vector<Entry> entries;

    // Takes the item's native parts out of the bar; the item object may live on elsewhere.
    void Release(Entry& entry)
    {
        // An item kept by someone else must stop updating an action that is on its way out.
        entry.item->m_changed = nullptr;
        if (entry.action && bar)
            bar->removeAction(entry.action);
        // The view is not the toolbar's to delete, so it must have left the bar before Qt deletes
        // the bar's children.
        if (NativeView* view = entry.item->View())
        {
            if (auto* widget = static_cast<QWidget*>(view->NativeHandle()))
            {
                widget->hide();
                widget->setParent(nullptr);
            }
        }
        // Deferred because the item may be removed from within its own action, while the signal of
        // that QAction is still running.
        if (entry.action)
            entry.action->deleteLater();
        // The action made by insertWidget owns the spacer too; the guarded pointer reads null if
        // it went first.
        if (entry.spacer)
            entry.spacer->deleteLater();
    }

    bool Selectable(const std::string& id, Toolbar& owner) const
    {
        if (delegate == nullptr)
            return false;
        // Asked afresh each time, so an item's selectability is settled when it is inserted.
        const std::vector<std::string> ids = delegate->toolbarSelectableItemIdentifiers(owner);
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }

    void Follow(Entry& entry)
    {
        QPointer<QAction> action = entry.action;
        // A raw pointer, since the lambda is stored in the item itself: it cannot outlive the
        // item, while a shared pointer would form a cycle and keep the item alive for good.
        ToolbarItem* item = entry.item.get();
        const bool viewItem = item->View() != nullptr;
        auto sync = [action, item, viewItem] {
            if (!action)
                return;
            const QString tip = QString::fromStdString(item->ToolTip());
            if (!viewItem)
            {
                action->setEnabled(item->IsEnabled());
                action->setIcon(IconOf(item->Image()));
                action->setText(QString::fromStdString(item->Label()));
            }
            else if (QWidget* widget = static_cast<QWidget*>(item->View()->NativeHandle()))
            {
                // The row shows the view itself, not the action: the tip goes where the pointer rests.
                widget->setToolTip(tip);
            }
            action->setToolTip(tip);
        };
        // Installed for later changes, then run once to give the new action its first state.
        item->m_changed = sync;
        sync();
    }

    // The native part of `item` before the entry now at `index`.
    Entry Make(const std::shared_ptr<ToolbarItem>& item, std::size_t index, bool selectable)
    {
        Entry entry;
        entry.item = item;
        // Null makes Qt append, which is what an index at the end of the list asks for.
        QAction* before = index < entries.size() ? entries[index].action.data() : nullptr;
        const std::string& id = item->ItemIdentifier();
        if (id == kToolbarSeparatorItemIdentifier)
        {
            entry.action = bar->insertSeparator(before);
            return entry;
        }
        if (id == kToolbarSpaceItemIdentifier || id == kToolbarFlexibleSpaceItemIdentifier)
        {
            auto* spacer = new QWidget(bar);
            // A plain space has a fixed width; a flexible one expands into whatever width the row
            // has left.
            if (id == kToolbarSpaceItemIdentifier)
                spacer->setFixedWidth(kSpaceWidth);
            else
                spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            entry.spacer = spacer;
            entry.action = bar->insertWidget(before, spacer);
            return entry;
        }
        if (NativeView* view = item->View())
        {
            auto* widget = static_cast<QWidget*>(view->NativeHandle());
            // An entry without an action tells the caller that nothing was inserted.
            if (widget == nullptr)
                return entry;
            // Both dimensions must be positive to count. A minimum of 0 by 24 is passed over and
            // the widget is fixed at its current size, so the bar's layout cannot stretch it.
            const ViewSize size = item->MinSize();
            if (size.width > 0 && size.height > 0)
                widget->setFixedSize(static_cast<int>(size.width), static_cast<int>(size.height));
            else
                widget->setFixedSize(widget->size());
            auto* action = new ViewAction(widget, bar);
            bar->insertAction(before, action);
            entry.action = action;
            // Reparenting in createWidget hides the widget, so it has to be shown again once it is
            // in the row.
            widget->show();
            Follow(entry);
            return entry;
        }
        auto* action = new QAction(bar);
        action->setCheckable(selectable);
        // Weak, so that the connection does not keep a removed item alive; the lock below holds
        // the item while its action runs, even if that action removes it.
        std::weak_ptr<ToolbarItem> weak = item;
        QObject::connect(action, &QAction::triggered, action, [this, weak, selectable, id] {
            const std::shared_ptr<ToolbarItem> held = weak.lock();
            if (!held)
                return;
            // Selection comes before the action, which can then read the new state. Qt has already
            // toggled the checkable action by now, so a click on the selected item would uncheck
            // it without this call.
            if (selectable)
                Select(id);
            held->PerformAction();
        });
        bar->insertAction(before, action);
        entry.action = action;
        Follow(entry);
        return entry;
    }

    // Leaves at most the entries with this identifier checked; an identifier that is not in the
    // bar clears every mark. setChecked does not emit triggered, so no item action runs from here.
    void Select(const std::string& id)
    {
        selected = id;
        for (Entry& entry : entries)
        {
            if (entry.action && entry.action->isCheckable())
                entry.action->setChecked(entry.item->ItemIdentifier() == id);
        }
    }

    void Save()
    {
        // The identifier is the key in the defaults, so a toolbar without one is never saved.
        if (!autosaves || loading || !loaded || identifier.empty())
            return;
        std::vector<std::string> ids;
        for (const Entry& entry : entries)
            ids.push_back(entry.item->ItemIdentifier());
        Defaults::Standard().SetStringArray(identifier, ids);
        Defaults::Standard().Synchronize();
    }
};

namespace
{
// Hands back the container and sets `bar` to the toolbar inside it. The bar is a Qt child of the
// container's widget and goes with it.
std::unique_ptr<NativeView> MakeRow(NativeView* parent, const ViewRect& frame, QPointer<QToolBar>& bar)
{
    std::unique_ptr<NativeView> container = NativeView::Create(parent, nullptr, frame);
    auto* holder = static_cast<QWidget*>(container->NativeHandle());
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    // The row paints its band in the window's own colours: the holder draws nothing of its own.
    container->SetOpaque(false);
    holder->setAutoFillBackground(true);
    bar = new QToolBar(holder);
    // The band paints its own background: a button that leaves its chosen look paints nothing where its
    // panel was, which would keep showing it.
    bar->setAutoFillBackground(true);
    bar->setMovable(false);
    bar->setFloatable(false);
    layout->addWidget(bar);
    return container;
}
} // namespace

// This kind has no identifier and counts as loaded, so LoadConfiguration and Save do nothing for
// it, and no customization menu is attached.
std::unique_ptr<Toolbar> Toolbar::Create(NativeView& parent, const ViewRect& frame)
{
    auto state = std::make_unique<State>();
    state->container = MakeRow(&parent, frame, state->bar);
    state->loaded = true; // filled by its owner
    return std::unique_ptr<Toolbar>(new Toolbar(std::move(state)));
}

// Starts without a parent and without items: the owner places the row, sets the delegate and then
// calls LoadConfiguration.
std::unique_ptr<Toolbar> Toolbar::Create(const std::string& identifier)
{
    auto state = std::make_unique<State>();
    state->identifier = identifier;
    state->container = MakeRow(nullptr, {0, 0, 100, 32}, state->bar);
    std::unique_ptr<Toolbar> toolbar(new Toolbar(std::move(state)));
    Toolbar* self = toolbar.get();
    QToolBar* bar = self->m_state->bar;
    bar->setContextMenuPolicy(Qt::CustomContextMenu);
    // The bar is the context object, so the connection ends with it. The point arrives in bar
    // coordinates and the menu needs screen ones.
    QObject::connect(bar, &QWidget::customContextMenuRequested, bar, [self, bar](const QPoint& at) {
        const QPoint global = bar->mapToGlobal(at);
        self->RunCustomizationMenu({global.x(), global.y()});
    });
    return toolbar;
}

Toolbar::Toolbar(std::unique_ptr<State> state) : m_state(std::move(state)) {}

Toolbar::~Toolbar()
{
    // Done while the bar still exists, so that foreign views are unparented before the container
    // deletes its children.
    for (State::Entry& entry : m_state->entries)
        m_state->Release(entry);
    m_state->entries.clear();
}

const std::string& Toolbar::Identifier() const
{
    return m_state->identifier;
}

void Toolbar::SetDelegate(ToolbarDelegate* delegate)
{
    m_state->delegate = delegate;
}

ToolbarDelegate* Toolbar::Delegate() const
{
    return m_state->delegate;
}

void Toolbar::SetAllowsUserCustomization(bool allows)
{
    m_state->allowsCustomization = allows;
}

bool Toolbar::AllowsUserCustomization() const
{
    return m_state->allowsCustomization;
}

// Governs reading as well as writing: it must be on before LoadConfiguration for a saved
// arrangement to be used.
void Toolbar::SetAutosavesConfiguration(bool autosaves)
{
    m_state->autosaves = autosaves;
}

bool Toolbar::AutosavesConfiguration() const
{
    return m_state->autosaves;
}

void Toolbar::SetDisplayMode(ToolbarDisplayMode mode)
{
    m_state->displayMode = mode;
    if (!m_state->bar)
        return;
    switch (mode)
    {
    case ToolbarDisplayMode::iconOnly:
        m_state->bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
        break;
    case ToolbarDisplayMode::labelOnly:
        m_state->bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
        break;
    case ToolbarDisplayMode::iconAndLabel:
        m_state->bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        break;
    }
}

ToolbarDisplayMode Toolbar::DisplayMode() const
{
    return m_state->displayMode;
}

void Toolbar::SetVisible(bool visible)
{
    // The wish is remembered even when the row has no parent yet, and IsVisible reports this wish,
    // not what is on the screen.
    m_state->visible = visible;
    // A row not placed yet would show as a window of its own.
    auto* row = static_cast<QWidget*>(m_state->container->NativeHandle());
    if (row != nullptr && row->parentWidget() != nullptr)
    {
        row->setVisible(visible);
        // A window not on the screen sends no show or hide events: its content follows on this request.
        QEvent request(QEvent::LayoutRequest);
        // Delivered before the call returns, so an event on the stack is fine.
        QCoreApplication::sendEvent(row, &request);
    }
}

bool Toolbar::IsVisible() const
{
    return m_state->visible;
}

void Toolbar::LoadConfiguration()
{
    State& s = *m_state;
    if (s.loaded)
        return;
    // Set before the delegate check, so the delegate has to be in place at the first call: a later
    // one returns at once.
    s.loaded = true;
    if (s.delegate == nullptr)
        return;
    std::vector<std::string> ids;
    std::optional<std::vector<std::string>> saved;
    if (s.autosaves && !s.identifier.empty())
        saved = Defaults::Standard().GetStringArray(s.identifier);
    if (saved)
    {
        // Each item once (spacing may repeat), and no more of them than a toolbar can show.
        std::set<std::string> seen;
        for (const std::string& id : *saved)
        {
            // The cap counts the identifiers kept, spacing included, and not the ones skipped as
            // repeats.
            if (ids.size() >= kMostSavedItems)
                break;
            // Spacing is tested first and so does not enter `seen`. Saved A, separator, A,
            // separator becomes A, separator, separator.
            if (IsSpacing(id) || seen.insert(id).second)
                ids.push_back(id);
        }
    }
    else
    {
        ids = s.delegate->toolbarDefaultItemIdentifiers(*this);
    }
    // Without this each insertion would save, and the stored arrangement would be replaced by a
    // half-filled one.
    s.loading = true;
    // Appending at the current size leaves no gap for an identifier the delegate declines.
    for (const std::string& id : ids)
        InsertItemWithItemIdentifier(id, static_cast<long>(s.entries.size()));
    s.loading = false;
}

std::vector<std::shared_ptr<ToolbarItem>> Toolbar::Items() const
{
    std::vector<std::shared_ptr<ToolbarItem>> items;
    for (const State::Entry& entry : m_state->entries)
        items.push_back(entry.item);
    return items;
}

void Toolbar::InsertItemWithItemIdentifier(const std::string& identifier, long index)
{
    State& s = *m_state;
    if (!s.bar)
        return;
    std::shared_ptr<ToolbarItem> item;
    if (IsSpacing(identifier))
        item = std::make_shared<ToolbarItem>(identifier);
    else if (s.delegate != nullptr)
        item = s.delegate->toolbarItemForItemIdentifier(*this, identifier, true);
    // The item must carry the identifier asked for, because lookups, selection and saving go by
    // the item's own identifier.
    if (!item || item->ItemIdentifier() != identifier)
        return;
    // With three entries, index 9 appends at 3 and -1 goes to the front.
    const std::size_t at = static_cast<std::size_t>(std::clamp(index, 0L, static_cast<long>(s.entries.size())));
    const bool selectable = s.Selectable(identifier, *this);
    State::Entry entry = s.Make(item, at, selectable);
    if (!entry.action)
        return;
    // The list is extended after Make, which looks up the action now at this index to place the
    // new one before it. The same index in both keeps list and bar in one order.
    s.entries.insert(s.entries.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
    // A new action starts unchecked; applying the current selection again marks it if it is the
    // selected one.
    if (selectable)
        s.Select(s.selected);
    s.Save();
}

void Toolbar::RemoveItemAtIndex(long index)
{
    State& s = *m_state;
    if (index < 0 || index >= static_cast<long>(s.entries.size()))
        return;
    // The entry leaves the list before its native parts go, so code set off by the release finds
    // the list without it.
    State::Entry entry = std::move(s.entries[static_cast<std::size_t>(index)]);
    s.entries.erase(s.entries.begin() + index);
    s.Release(entry);
    s.Save();
}

// The first match counts, which matters for spacing, as that can occur more than once.
long Toolbar::IndexOfItem(const std::string& identifier) const
{
    for (std::size_t i = 0; i < m_state->entries.size(); ++i)
    {
        if (m_state->entries[i].item->ItemIdentifier() == identifier)
            return static_cast<long>(i);
    }
    return kNotFound;
}

ViewRect Toolbar::ItemFrame(long index) const
{
    const State& s = *m_state;
    if (index < 0 || index >= static_cast<long>(s.entries.size()) || !s.bar)
        return {};
    QAction* action = s.entries[static_cast<std::size_t>(index)].action.data();
    QWidget* shown = action != nullptr ? s.bar->widgetForAction(action) : nullptr;
    auto* row = static_cast<QWidget*>(s.container->NativeHandle());
    // Visibility is judged relative to the row, so the frame is available before the window is on
    // the screen. An item hidden in the row gives an empty rectangle.
    if (shown == nullptr || row == nullptr || !shown->isVisibleTo(row))
        return {};
    const QPoint at = shown->mapTo(row, QPoint(0, 0));
    return {at.x(), at.y(), shown->width(), shown->height()};
}

void Toolbar::SetSelectedItemIdentifier(const std::string& identifier)
{
    m_state->Select(identifier);
}

const std::string& Toolbar::SelectedItemIdentifier() const
{
    return m_state->selected;
}

void Toolbar::UseDefaultSet()
{
    State& s = *m_state;
    if (s.delegate == nullptr)
        return;
    // Holds saving back until the new set is complete; the call at the end then writes it once.
    s.loading = true;
    // Removing from the end shifts no other entries.
    while (!s.entries.empty())
        RemoveItemAtIndex(static_cast<long>(s.entries.size()) - 1);
    for (const std::string& id : s.delegate->toolbarDefaultItemIdentifiers(*this))
        InsertItemWithItemIdentifier(id, static_cast<long>(s.entries.size()));
    s.loading = false;
    s.Save();
}

void Toolbar::RunCustomizationMenu(ViewPoint globalPoint)
{
    State& s = *m_state;
    if (!s.allowsCustomization || s.delegate == nullptr)
        return;
    // The allowed items the delegate can make, each with its palette label; the spacing kinds and the
    // system's customise and print items have no entry here.
    std::vector<std::string> choices;
    Menu menu = Menu::Create("");
    menu.SetAutoenablesItems(false);
    for (const std::string& id : s.delegate->toolbarAllowedItemIdentifiers(*this))
    {
        if (IsSpacing(id) || id == kToolbarCustomizeToolbarItemIdentifier || id == kToolbarPrintItemIdentifier)
            continue;
        // This sample is for its palette label and is not inserted; choosing the entry later asks
        // the delegate for the item again.
        const std::shared_ptr<ToolbarItem> sample = s.delegate->toolbarItemForItemIdentifier(*this, id, false);
        if (!sample)
            continue;
        const std::string title = !sample->PaletteLabel().empty() ? sample->PaletteLabel() : id;
        // Tags are the position in `choices` plus one, which leaves 0 for a menu closed without a
        // choice. Two choices get tags 1 and 2, and the default set gets 3.
        MenuItem entry = menu.InsertItem(menu.ItemCount(), title, static_cast<long>(choices.size()) + 1);
        entry.SetEnabled(true);
        entry.SetState(IndexOfItem(id) != kNotFound ? MenuItemState::on : MenuItemState::off);
        choices.push_back(id);
    }
    menu.InsertSeparator(menu.ItemCount());
    const long defaultTag = static_cast<long>(choices.size()) + 1;
    menu.InsertItem(menu.ItemCount(), "Use Default Set", defaultTag).SetEnabled(true);
    long chosen = 0;
    // The handler just records the tag. The toolbar is changed further down, after the menu has
    // closed and been destroyed.
    MenuTarget target([&chosen](long tag) { chosen = tag; });
    for (long i = 0; i < menu.ItemCount(); ++i)
    {
        if (!menu.ItemAt(i).IsSeparator())
            target.Bind(menu.ItemAt(i));
    }
    PopUpContextMenu(menu, globalPoint);
    menu.Destroy();
    if (chosen == defaultTag)
    {
        UseDefaultSet();
        return;
    }
    if (chosen < 1 || chosen > static_cast<long>(choices.size()))
        return;
    const std::string& id = choices[static_cast<std::size_t>(chosen - 1)];
    // Each entry works as a toggle: an item in the bar is removed, an absent one is appended.
    const long at = IndexOfItem(id);
    if (at != kNotFound)
        RemoveItemAtIndex(at);
    else
        InsertItemWithItemIdentifier(id, static_cast<long>(s.entries.size()));
}

void Toolbar::InsertItem(const std::string& identifier, NativeView& view, std::function<void()> validator)
{
    State& s = *m_state;
    const auto held = std::find_if(s.entries.begin(), s.entries.end(), [&](const State::Entry& entry) {
        return entry.item->ItemIdentifier() == identifier;
    });
    // An entry with this identifier is replaced, and the new one goes to the end, not to the old
    // place. The release has to come before Make: the same view may be passed again, and a later
    // release would pull it out of its new place.
    if (held != s.entries.end())
    {
        State::Entry entry = std::move(*held);
        s.entries.erase(held);
        s.Release(entry);
    }
    // With no widget behind the view, the call amounts to removing the old entry.
    if (view.NativeHandle() == nullptr || !s.bar)
        return;
    auto item = std::make_shared<ToolbarItem>(identifier);
    item->SetView(&view);
    State::Entry entry = s.Make(item, s.entries.size(), false);
    entry.plain = true;
    entry.plainValidator = std::move(validator);
    s.entries.push_back(std::move(entry));
}

// Null both for an unknown identifier and for an item without a view.
NativeView* Toolbar::ItemView(const std::string& identifier) const
{
    const long at = IndexOfItem(identifier);
    return at == kNotFound ? nullptr : m_state->entries[static_cast<std::size_t>(at)].item->View();
}

std::vector<std::string> Toolbar::ItemIdentifiers() const
{
    std::vector<std::string> identifiers;
    for (const State::Entry& entry : m_state->entries)
        identifiers.push_back(entry.item->ItemIdentifier());
    return identifiers;
}

void Toolbar::ValidateVisibleItems()
{
    if (!IsVisible())
        return;
    // A validator may change the items: walk a copy of the list.
    std::vector<State::Entry> due;
    for (const State::Entry& entry : m_state->entries)
    {
        if (!entry.action || !entry.action->isVisible())
            continue;
        // A view the owner has hidden is not validated until it shows again.
        if (entry.item->View() != nullptr && entry.item->View()->IsHidden())
            continue;
        // Entries without a validator are left out and keep their enabled state.
        if (entry.plain ? static_cast<bool>(entry.plainValidator) : static_cast<bool>(entry.item->Validator()))
            due.push_back(entry);
    }
    for (State::Entry& entry : due)
    {
        // A plain validator returns nothing and updates its view itself; an item's validator
        // returns the enabled state to set. The copied entry keeps the item alive should the
        // validator remove it.
        if (entry.plain)
            entry.plainValidator();
        else
            entry.item->SetEnabled(entry.item->Validator()(*entry.item));
    }
}

NativeView& Toolbar::View()
{
    return *m_state->container;
}

} // namespace plat
