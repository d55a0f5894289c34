#pragma once

// Menu wrappers: enable, check, retitle and bind native menu items by command id (the item's tag).
// A chosen bound item calls the links registered under its id: the void link, then the id link. The
// program sets the enabled and checked states itself. Main thread only.

#include <memory>
#include <unordered_map>

#include "GfControl.h"
#include "GfLink.h"
#include "XpSharedPtr.h"
#include "XpString.h"
#include "XpSyncObject.h"
#include "plat/Menu.h"

class GfMenu;

// The receiving end of a wrapper's bound items. Its connections die with it, and it dies with the
// wrapper: an item chosen after the wrapper is gone calls nothing.
class _GfMenuManagerFragment
{
public:
    explicit _GfMenuManagerFragment(GfMenu* owner);
    _GfMenuManagerFragment(const _GfMenuManagerFragment&) = delete;
    _GfMenuManagerFragment& operator=(const _GfMenuManagerFragment&) = delete;

    // A choice of a bound item with the given tag. Exceptions stop here.
    void delegateAction(long tag);

    plat::MenuTarget& target() { return m_target; }

    GfMenu* m_pOwner; // not owned

private:
    plat::MenuTarget m_target;
};

class GfMenu
{
public:
    // Wraps a menu without owning it.
    explicit GfMenu(const plat::Menu& menu);
    // Wraps the menu that holds the item (not the item's submenu).
    explicit GfMenu(const plat::MenuItem& item);
    virtual ~GfMenu();
    GfMenu(const GfMenu&) = delete;
    GfMenu& operator=(const GfMenu&) = delete;

    plat::Menu getMenuHandle() const { return m_menu; }

    // Depth first: a tag on a shallower level wins, and among submenus the first in item order.
    static plat::MenuItem searchItemRec(const plat::Menu& menu, long id, plat::Menu* owner);
    plat::MenuItem getItem(long id, plat::Menu* owner = nullptr) const;
    plat::MenuItem getSubItem(const plat::MenuItem& item, long id, plat::Menu* owner = nullptr) const;
    plat::MenuItem getItemByIndex(long index) const;
    plat::MenuItem getSubItemByIndex(const plat::MenuItem& item, long index) const;
    plat::Menu getItemSubmenu(const plat::MenuItem& item) const;
    plat::Menu getItemSubmenu(long id) const;

    bool setItemTextByIndex(long index, const XpStringT<char>& text);
    bool isItemEnabled(long id) const;
    // Also switches automatic enabling off for the menu that holds the item.
    void enableItem(long id, bool enable);
    void checkItem(long id, bool check);
    void checkRadioItem(long first, long last, long checked);
    bool isItemChecked(long id) const;
    // Off and mixed become on; answers whether the item is now on.
    bool toggleItem(long id);

    // One link per id and map: a second registration under the same id keeps the first.
    void registerCommandLink(long id, const GfLink<void>& link, bool enable);
    void registerCommandIDLink(long id, const GfLink<long>& link, bool enable);
    void removeCommandLink(long id, bool disable);
    void removeCommandIDLink(long id, bool disable);

    // Answers whether a link was registered under the id; dead links stay registered.
    bool delegateFireMenuItem(long id);

protected:
    plat::Menu m_menu; // not owned here
    std::unique_ptr<_GfMenuManagerFragment> m_pPartial;
    XpCriticalSection m_lock; // recursive: a link may register or remove commands of this menu
    std::unordered_map<long, XpSharedPtr<GfLink<void>>> m_commandLinks;
    std::unordered_map<long, XpSharedPtr<GfLink<long>>> m_commandIDLinks;

private:
    void bindItem(long id);
    void unbindItem(long id);
};

class GfMutableMenu : public GfMenu
{
public:
    // A new empty menu of its own, automatic enabling off.
    GfMutableMenu();
    explicit GfMutableMenu(const plat::Menu& menu);
    explicit GfMutableMenu(const plat::MenuItem& item);
    ~GfMutableMenu() override;

    void addItem(long id, const XpStringT<char>& title);
    void addItem(long id, const XpStringT<char>& title, const GfLink<void>& link);
    void addItem(long id, const XpStringT<char>& title, const GfLink<long>& link);
    void addSeparator();

    bool setItemText(const plat::MenuItem& item, const XpStringT<char>& text);
    bool setItemText(long id, const XpStringT<char>& text);
    // The title of the top-level item's submenu: what a menu bar shows.
    void setRootItemText(long index, const XpStringT<char>& text);
    bool setItemSubmenu(long id, const plat::Menu& submenu);
    bool setItemSubmenu(long id, GfMenu* submenu);
    bool clearItemSubmenu(long id);
    bool deleteMenu(long index);
    long getItemCount() const;

protected:
    plat::Menu m_pMenu; // the menu made and owned here; empty when wrapping
};

class GfPopupMenu : public GfMutableMenu
{
public:
    GfPopupMenu() = default;
    explicit GfPopupMenu(const plat::Menu& menu) : GfMutableMenu(menu) {}

    // Shows the menu at `point` in the control's coordinates and returns once it has closed; a chosen
    // item's links have run by then. The caller keeps this menu alive across the call: the loop inside
    // serves other events meanwhile.
    void trackPopupMenu(const XpPointTemplate<long>& point, XpSharedPtr<GfControl> control);
};
