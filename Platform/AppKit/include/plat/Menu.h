#pragma once

// Menus: a menu bar, menus and their items, as handles over the toolkit's objects. Handles are weak:
// copies refer to the same native object, and once that object is gone every call is a no-op and
// queries answer empty, false or 0. Items are kept in the order of their menu; an item holds at most
// one submenu. Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "plat/ViewTypes.h"

namespace plat
{

class Menu;

enum class MenuItemState
{
    off = 0,
    on = 1,
    mixed = -1,
};

class MenuItem
{
public:
    MenuItem() = default;

    bool IsAlive() const;
    explicit operator bool() const { return IsAlive(); }
    bool operator==(const MenuItem& other) const;

    long Tag() const;
    void SetTag(long tag);
    std::string Title() const;
    void SetTitle(const std::string& title);
    // A checked item shows its mark; mixed shows none here. A choice leaves the state as it was: the
    // program sets it.
    MenuItemState State() const;
    void SetState(MenuItemState state);
    bool IsEnabled() const;
    void SetEnabled(bool enabled);
    bool IsSeparator() const;
    // The key that chooses the item while its window is active, in portable text ("Ctrl+Shift+S", "F1");
    // Ctrl is the command modifier. Empty takes it away; text that names no key leaves none.
    std::string KeyEquivalent() const;
    void SetKeyEquivalent(const std::string& keys);

    // The menu that holds the item (empty once removed), and the menu the item opens (empty for none).
    Menu Owner() const;
    Menu Submenu() const;
    // A menu is the submenu of one item at a time; an empty menu takes the submenu away.
    void SetSubmenu(const Menu& submenu);

    // Chooses the item as a user would (tests, and the pop-up hook's answer).
    void Trigger();

    void* NativeHandle() const; // a QAction*

private:
    friend class MenuAccess;
    struct Ref;
    explicit MenuItem(std::shared_ptr<const Ref> ref) : m_ref(std::move(ref)) {}
    std::shared_ptr<const Ref> m_ref;
};

class Menu
{
public:
    Menu() = default;

    // A new empty menu that nobody owns: the creator calls Destroy() when done with it. Items start
    // enabled and the menu enables its items automatically until told otherwise.
    static Menu Create(const std::string& title);
    // Deletes the menu and its items once the loop turns (it may be showing now); handles then turn
    // empty.
    void Destroy();

    bool IsAlive() const;
    explicit operator bool() const { return IsAlive(); }
    bool operator==(const Menu& other) const;

    std::string Title() const;
    // Also the title of the item that opens the menu, which a menu bar shows.
    void SetTitle(const std::string& title);

    // Kept for the program's own validation of items; nothing here enables items by itself.
    bool AutoenablesItems() const;
    void SetAutoenablesItems(bool autoenables);

    long ItemCount() const;
    MenuItem ItemAt(long index) const;         // empty out of range
    MenuItem ItemWithTag(long tag) const;      // the first in item order; this menu only
    MenuItem InsertItem(long index, const std::string& title, long tag); // index clamped to 0 … count
    MenuItem InsertSeparator(long index);
    // Takes the item out of the menu and deletes it once the loop turns.
    bool RemoveItemAt(long index);

    // Runs just before the menu shows (opened from its bar, as a submenu or as a pop-up), so the program
    // can validate its items then; for a menu of a window's bar also before a key with a modifier is
    // matched against the key equivalents. One hook a menu; an empty function removes it. A bar never
    // shows.
    void SetWillShow(std::function<void(const Menu& menu)> willShow);

    void* NativeHandle() const; // a QMenu* or a QMenuBar*

private:
    friend class MenuAccess;
    struct Ref;
    explicit Menu(std::shared_ptr<const Ref> ref) : m_ref(std::move(ref)) {}
    std::shared_ptr<const Ref> m_ref;
};

// The program's menu bar: its items open the top-level menus. Seen as a Menu, so that one wrapper
// serves both.
class MenuBar
{
public:
    // A new bar of its own (not placed in a window); deleted with the handle.
    static std::unique_ptr<MenuBar> Create();
    ~MenuBar();
    MenuBar(const MenuBar&) = delete;
    MenuBar& operator=(const MenuBar&) = delete;

    Menu AsMenu() const;
    void* NativeHandle() const; // a QMenuBar*

private:
    explicit MenuBar(Menu menu) : m_menu(std::move(menu)) {}
    Menu m_menu;
};

// The receiver of the choices of the items bound to it: `fire` gets the chosen item's tag. Its
// connections die with it, so an item chosen after its destruction reaches nobody. An exception from
// `fire` is reported and stops there.
class MenuTarget
{
public:
    explicit MenuTarget(std::function<void(long tag)> fire);
    ~MenuTarget();
    MenuTarget(const MenuTarget&) = delete;
    MenuTarget& operator=(const MenuTarget&) = delete;

    // Binding twice keeps one connection.
    void Bind(const MenuItem& item);
    void Unbind(const MenuItem& item);
    bool IsBound(const MenuItem& item) const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Shows `menu` as a context menu with its top-left at `globalPoint` (screen, y-down) and returns once it
// has closed; a chosen item has then been triggered. A menu bar cannot pop up: nothing happens.
void PopUpContextMenu(const Menu& menu, ViewPoint globalPoint);

// Test hook: while set, PopUpContextMenu runs no loop of its own. It asks the answerer which item the
// user chose (an empty item: none) and triggers it before returning. Returns the answerer it replaced.
using PopUpMenuAnswerer = std::function<MenuItem(const Menu& menu, ViewPoint globalPoint)>;
PopUpMenuAnswerer SetPopUpMenuAnswerer(PopUpMenuAnswerer answerer);

} // namespace plat
