#include "plat/Menu.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QVariant>

#include <cstdio>
#include <exception>

namespace plat
{

struct MenuItem::Ref
{
    QPointer<QAction> action;
};

struct Menu::Ref
{
    QPointer<QWidget> widget; // a QMenu or a QMenuBar
};

namespace
{

// The tag, state and automatic-enabling flag have no native counterpart: they ride as properties.
constexpr const char* kTagProperty = "platMenuTag";
constexpr const char* kStateProperty = "platMenuState";
constexpr const char* kAutoenablesProperty = "platMenuAutoenables";

PopUpMenuAnswerer& popUpAnswerer()
{
    static PopUpMenuAnswerer answerer;
    return answerer;
}

// The one connection of an item to the target its choices go to, kept as a child of the item so that
// it dies with it. Found by name: the class has no meta-object of its own.
constexpr const char* kBindingName = "platMenuBinding";

class Binding : public QObject
{
public:
    explicit Binding(QAction* action) : QObject(action) { setObjectName(QString::fromLatin1(kBindingName)); }
    QPointer<QObject> context;
    QMetaObject::Connection connection;
};

Binding* bindingOf(QAction* action)
{
    if (action == nullptr)
    {
        return nullptr;
    }
    return static_cast<Binding*>(
        action->findChild<QObject*>(QString::fromLatin1(kBindingName), Qt::FindDirectChildrenOnly));
}

} // namespace

// Reaches the private constructors of the handles from the functions here.
class MenuAccess
{
public:
    static MenuItem Item(QAction* action)
    {
        if (action == nullptr)
        {
            return MenuItem();
        }
        return MenuItem(std::make_shared<const MenuItem::Ref>(MenuItem::Ref{action}));
    }
    static Menu Of(QWidget* widget)
    {
        if (widget == nullptr)
        {
            return Menu();
        }
        return Menu(std::make_shared<const Menu::Ref>(Menu::Ref{widget}));
    }
    static QAction* Action(const MenuItem& item) { return static_cast<QAction*>(item.NativeHandle()); }
    static QWidget* Widget(const Menu& menu) { return static_cast<QWidget*>(menu.NativeHandle()); }
};

namespace
{

QAction* actionOf(const MenuItem& item)
{
    return MenuAccess::Action(item);
}

QWidget* widgetOf(const Menu& menu)
{
    return MenuAccess::Widget(menu);
}

MenuItemState stateOf(const QAction& action)
{
    const QVariant state = action.property(kStateProperty);
    return state.isValid() ? static_cast<MenuItemState>(state.toInt()) : MenuItemState::off;
}

// A checkable action flips its check mark on every choice; the state belongs to the program, so the
// mark is put back from it.
void showState(QAction& action)
{
    const MenuItemState state = stateOf(action);
    action.setCheckable(state != MenuItemState::off);
    action.setChecked(state == MenuItemState::on);
}

QAction* newAction(QWidget& menu, const std::string& title, long tag)
{
    auto* action = new QAction(QString::fromStdString(title), &menu);
    action->setProperty(kTagProperty, QVariant::fromValue<qlonglong>(tag));
    QObject::connect(action, &QAction::triggered, action, [action] { showState(*action); });
    return action;
}

QAction* insertAt(QWidget& menu, long index, QAction* action)
{
    QAction* before = nullptr;
    {
        // Let go of the copy before inserting: a list still shared is copied whole by the insert, which
        // made filling a long menu quadratic.
        const QList<QAction*> actions = menu.actions();
        if (index >= 0 && index < actions.size())
            before = actions[static_cast<int>(index)];
    }
    menu.insertAction(before, action);
    return action;
}

} // namespace

// MenuItem

bool MenuItem::IsAlive() const
{
    return m_ref && !m_ref->action.isNull();
}

bool MenuItem::operator==(const MenuItem& other) const
{
    return NativeHandle() == other.NativeHandle();
}

void* MenuItem::NativeHandle() const
{
    return m_ref ? m_ref->action.data() : nullptr;
}

long MenuItem::Tag() const
{
    QAction* action = actionOf(*this);
    return action != nullptr ? static_cast<long>(action->property(kTagProperty).toLongLong()) : 0;
}

void MenuItem::SetTag(long tag)
{
    if (QAction* action = actionOf(*this))
    {
        action->setProperty(kTagProperty, QVariant::fromValue<qlonglong>(tag));
    }
}

std::string MenuItem::Title() const
{
    QAction* action = actionOf(*this);
    return action != nullptr ? action->text().toStdString() : std::string();
}

void MenuItem::SetTitle(const std::string& title)
{
    if (QAction* action = actionOf(*this))
    {
        action->setText(QString::fromStdString(title));
    }
}

MenuItemState MenuItem::State() const
{
    QAction* action = actionOf(*this);
    return action != nullptr ? stateOf(*action) : MenuItemState::off;
}

void MenuItem::SetState(MenuItemState state)
{
    if (QAction* action = actionOf(*this))
    {
        action->setProperty(kStateProperty, static_cast<int>(state));
        showState(*action);
    }
}

bool MenuItem::IsEnabled() const
{
    QAction* action = actionOf(*this);
    return action != nullptr && action->isEnabled();
}

void MenuItem::SetEnabled(bool enabled)
{
    if (QAction* action = actionOf(*this))
    {
        action->setEnabled(enabled);
    }
}

std::string MenuItem::KeyEquivalent() const
{
    QAction* action = actionOf(*this);
    return action != nullptr ? action->shortcut().toString(QKeySequence::PortableText).toStdString() : std::string();
}

void MenuItem::SetKeyEquivalent(const std::string& keys)
{
    if (QAction* action = actionOf(*this))
    {
        const QKeySequence sequence = QKeySequence::fromString(QString::fromStdString(keys), QKeySequence::PortableText);
        action->setShortcut(sequence.count() == 1 && sequence[0].key() != Qt::Key_unknown ? sequence : QKeySequence());
    }
}

bool MenuItem::IsSeparator() const
{
    QAction* action = actionOf(*this);
    return action != nullptr && action->isSeparator();
}

Menu MenuItem::Owner() const
{
    QAction* action = actionOf(*this);
    return action != nullptr ? MenuAccess::Of(qobject_cast<QWidget*>(action->parent())) : Menu();
}

Menu MenuItem::Submenu() const
{
    QAction* action = actionOf(*this);
    return action != nullptr ? MenuAccess::Of(action->menu()) : Menu();
}

void MenuItem::SetSubmenu(const Menu& submenu)
{
    QAction* action = actionOf(*this);
    if (action == nullptr)
    {
        return;
    }
    // A menu bar opens no other menu's item.
    action->setMenu(qobject_cast<QMenu*>(widgetOf(submenu)));
}

void MenuItem::Trigger()
{
    if (QAction* action = actionOf(*this))
    {
        action->trigger();
    }
}

// Menu

Menu Menu::Create(const std::string& title)
{
    auto* menu = new QMenu(QString::fromStdString(title));
    menu->setProperty(kAutoenablesProperty, true);
    return MenuAccess::Of(menu);
}

void Menu::Destroy()
{
    if (QWidget* widget = widgetOf(*this))
    {
        widget->hide();
        widget->deleteLater();
    }
}

bool Menu::IsAlive() const
{
    return m_ref && !m_ref->widget.isNull();
}

bool Menu::operator==(const Menu& other) const
{
    return NativeHandle() == other.NativeHandle();
}

void* Menu::NativeHandle() const
{
    return m_ref ? m_ref->widget.data() : nullptr;
}

std::string Menu::Title() const
{
    auto* menu = qobject_cast<QMenu*>(widgetOf(*this));
    return menu != nullptr ? menu->title().toStdString() : std::string();
}

void Menu::SetTitle(const std::string& title)
{
    // The item that opens the menu is its menu action, whose text follows the title.
    if (auto* menu = qobject_cast<QMenu*>(widgetOf(*this)))
    {
        menu->setTitle(QString::fromStdString(title));
    }
}

bool Menu::AutoenablesItems() const
{
    QWidget* widget = widgetOf(*this);
    if (widget == nullptr)
    {
        return false;
    }
    const QVariant autoenables = widget->property(kAutoenablesProperty);
    return !autoenables.isValid() || autoenables.toBool();
}

namespace
{

// The hook lives in a named child, so a new one replaces it and both die with the menu. Found by name:
// the class has no meta-object of its own.
constexpr const char* kWillShowName = "platMenuWillShow";

class WillShowHook : public QObject
{
public:
    explicit WillShowHook(QMenu* menu) : QObject(menu) { setObjectName(QString::fromLatin1(kWillShowName)); }
    std::function<void(const Menu& menu)> willShow;
};

WillShowHook* willShowHookOf(QMenu* menu)
{
    return static_cast<WillShowHook*>(
        menu->findChild<QObject*>(QString::fromLatin1(kWillShowName), Qt::FindDirectChildrenOnly));
}

void runWillShowHooks(QWidget& menuOrBar, int depth)
{
    if (depth > 16)
    {
        return;
    }
    if (auto* menu = qobject_cast<QMenu*>(&menuOrBar))
    {
        if (WillShowHook* hook = willShowHookOf(menu); hook != nullptr && hook->willShow)
        {
            // A copy: the hook may replace itself.
            const std::function<void(const Menu& menu)> willShow = hook->willShow;
            willShow(MenuAccess::Of(menu));
        }
    }
    const QList<QAction*> actions = menuOrBar.actions();
    for (const QPointer<QAction> action : actions)
    {
        if (action && action->menu() != nullptr)
        {
            runWillShowHooks(*action->menu(), depth + 1);
        }
    }
}

} // namespace

namespace detail
{

void RunMenuWillShowHooks(QWidget& bar)
{
    runWillShowHooks(bar, 0);
}

} // namespace detail

void Menu::SetWillShow(std::function<void(const Menu& menu)> willShow)
{
    auto* menu = qobject_cast<QMenu*>(widgetOf(*this));
    if (menu == nullptr)
    {
        return;
    }
    delete willShowHookOf(menu);
    if (!willShow)
    {
        return;
    }
    auto* hook = new WillShowHook(menu);
    hook->willShow = std::move(willShow);
    QObject::connect(menu, &QMenu::aboutToShow, hook,
                     [menu, hook]()
                     {
                         const std::function<void(const Menu& menu)> willShow = hook->willShow;
                         willShow(MenuAccess::Of(menu));
                     });
}

void Menu::SetAutoenablesItems(bool autoenables)
{
    if (QWidget* widget = widgetOf(*this))
    {
        widget->setProperty(kAutoenablesProperty, autoenables);
    }
}

long Menu::ItemCount() const
{
    QWidget* widget = widgetOf(*this);
    return widget != nullptr ? static_cast<long>(widget->actions().size()) : 0;
}

MenuItem Menu::ItemAt(long index) const
{
    QWidget* widget = widgetOf(*this);
    if (widget == nullptr)
    {
        return MenuItem();
    }
    const QList<QAction*> actions = widget->actions();
    return index >= 0 && index < actions.size() ? MenuAccess::Item(actions[static_cast<int>(index)]) : MenuItem();
}

MenuItem Menu::ItemWithTag(long tag) const
{
    QWidget* widget = widgetOf(*this);
    if (widget == nullptr)
    {
        return MenuItem();
    }
    for (QAction* action : widget->actions())
    {
        if (action->property(kTagProperty).toLongLong() == tag)
        {
            return MenuAccess::Item(action);
        }
    }
    return MenuItem();
}

MenuItem Menu::InsertItem(long index, const std::string& title, long tag)
{
    QWidget* widget = widgetOf(*this);
    if (widget == nullptr)
    {
        return MenuItem();
    }
    return MenuAccess::Item(insertAt(*widget, index, newAction(*widget, title, tag)));
}

MenuItem Menu::InsertSeparator(long index)
{
    QWidget* widget = widgetOf(*this);
    if (widget == nullptr)
    {
        return MenuItem();
    }
    QAction* separator = newAction(*widget, std::string(), 0);
    separator->setSeparator(true);
    return MenuAccess::Item(insertAt(*widget, index, separator));
}

bool Menu::RemoveItemAt(long index)
{
    QWidget* widget = widgetOf(*this);
    if (widget == nullptr)
    {
        return false;
    }
    const QList<QAction*> actions = widget->actions();
    if (index < 0 || index >= actions.size())
    {
        return false;
    }
    QAction* action = actions[static_cast<int>(index)];
    widget->removeAction(action);
    if (action->parent() == widget)
    {
        // Deferred: the item may be the one whose choice is running now.
        action->setParent(nullptr);
        action->deleteLater();
    }
    return true;
}

// MenuBar

std::unique_ptr<MenuBar> MenuBar::Create()
{
    // Every bar is shown in its window (Window::SetMenuBar): without this, each new bar first asks the
    // desktop's session bus for a global menu, which where none answers held the start up for 90 ms.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar, true);
    auto* bar = new QMenuBar();
    bar->setProperty(kAutoenablesProperty, true);
    return std::unique_ptr<MenuBar>(new MenuBar(MenuAccess::Of(bar)));
}

MenuBar::~MenuBar()
{
    m_menu.Destroy();
}

Menu MenuBar::AsMenu() const
{
    return m_menu;
}

void* MenuBar::NativeHandle() const
{
    return m_menu.NativeHandle();
}

// MenuTarget

struct MenuTarget::State
{
    std::function<void(long)> fire;
    std::unique_ptr<QObject> context; // the receiving end of every binding
};

MenuTarget::MenuTarget(std::function<void(long tag)> fire) : m_state(std::make_unique<State>())
{
    m_state->fire = std::move(fire);
    m_state->context = std::make_unique<QObject>();
}

MenuTarget::~MenuTarget()
{
    // Cuts every binding at once; a choice running now keeps its own copy of `fire`.
    m_state->context.reset();
}

void MenuTarget::Bind(const MenuItem& item)
{
    QAction* action = actionOf(item);
    if (action == nullptr)
    {
        return;
    }
    Binding* binding = bindingOf(action);
    if (binding != nullptr && binding->context == m_state->context.get() && binding->connection)
    {
        return;
    }
    if (binding != nullptr)
    {
        // An item reports to one target: a new one replaces the old.
        QObject::disconnect(binding->connection);
        delete binding;
    }
    binding = new Binding(action);
    binding->context = m_state->context.get();
    State* state = m_state.get();
    binding->connection = QObject::connect(action, &QAction::triggered, state->context.get(), [state, action] {
        // The handler may destroy this target: nothing of it is touched after the call.
        const std::function<void(long)> fire = state->fire;
        const long tag = static_cast<long>(action->property(kTagProperty).toLongLong());
        try
        {
            fire(tag);
        }
        catch (const std::exception& error)
        {
            std::fprintf(stderr, "plat::MenuTarget: a menu handler threw: %s\n", error.what());
        }
        catch (...)
        {
            std::fprintf(stderr, "plat::MenuTarget: a menu handler threw\n");
        }
    });
}

void MenuTarget::Unbind(const MenuItem& item)
{
    Binding* binding = bindingOf(actionOf(item));
    if (binding != nullptr && binding->context == m_state->context.get())
    {
        QObject::disconnect(binding->connection);
        delete binding;
    }
}

bool MenuTarget::IsBound(const MenuItem& item) const
{
    Binding* binding = bindingOf(actionOf(item));
    return binding != nullptr && binding->context == m_state->context.get() && binding->connection;
}

// Pop-up

PopUpMenuAnswerer SetPopUpMenuAnswerer(PopUpMenuAnswerer answerer)
{
    PopUpMenuAnswerer previous = std::move(popUpAnswerer());
    popUpAnswerer() = std::move(answerer);
    return previous;
}

void PopUpContextMenu(const Menu& menu, ViewPoint globalPoint)
{
    auto* qmenu = qobject_cast<QMenu*>(widgetOf(menu));
    if (qmenu == nullptr)
    {
        return;
    }
    if (const PopUpMenuAnswerer answerer = popUpAnswerer())
    {
        MenuItem chosen = answerer(menu, globalPoint);
        chosen.Trigger();
        return;
    }
    qmenu->exec(QPoint(static_cast<int>(globalPoint.x), static_cast<int>(globalPoint.y)));
}

} // namespace plat
