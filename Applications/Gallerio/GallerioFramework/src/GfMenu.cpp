/*
 * Wraps a native menu, finds its items by tag through all submenu levels and connects them to
 * command links. A chosen item reaches the fragment's target, which passes the tag to the owning
 * GfMenu; that looks the id up in two tables, one for links without an argument and one for links
 * taking the id. Both tables are guarded by m_lock. An item must be in the menu before its link is
 * registered, because binding looks it up. The mutable and popup variants add building a menu and
 * showing it at a control's position.
 */
#include "GfMenu.h"

#include <exception>
#include <string>

#include "XpDebugHooks.h"

// _GfMenuManagerFragment

_GfMenuManagerFragment::_GfMenuManagerFragment(GfMenu* owner)
    : m_pOwner(owner), m_target([this](long tag) { delegateAction(tag); })
{
}

// Stops exceptions here, so that a failing command is traced and does not unwind into the platform
// code that called the target.
void _GfMenuManagerFragment::delegateAction(long tag)
{
    try
    {
        if (m_pOwner != nullptr)
        {
            m_pOwner->delegateFireMenuItem(tag);
        }
    }
    catch (const std::exception& error)
    {
        _XpTrace("GfMenu: a menu command threw: %s", error.what());
    }
    catch (...)
    {
        _XpTrace("GfMenu: a menu command threw");
    }
}

// GfMenu

GfMenu::GfMenu(const plat::Menu& menu) : m_menu(menu), m_pPartial(std::make_unique<_GfMenuManagerFragment>(this))
{
    XP_ASSERT(m_pPartial);
}

// Wraps the menu the item sits in, not the item's submenu.
GfMenu::GfMenu(const plat::MenuItem& item) : GfMenu(item.Owner()) {}

GfMenu::~GfMenu()
{
    XpSingleLock hold(&m_lock);
    // The fragment takes its connections along: the native menu may outlive this wrapper.
    m_pPartial.reset();
    m_commandLinks.clear();
    m_commandIDLinks.clear();
}

// Asks this menu first and then goes depth first through the submenus, so the first match wins if
// a tag occurs twice. The owner is written only on a hit; on a miss it keeps its old value.
plat::MenuItem GfMenu::searchItemRec(const plat::Menu& menu, long id, plat::Menu* owner)
{
    if (!menu)
    {
        return plat::MenuItem();
    }
    if (plat::MenuItem item = menu.ItemWithTag(id))
    {
        if (owner != nullptr)
        {
            *owner = menu;
        }
        return item;
    }
    const long count = menu.ItemCount();
    for (long index = 0; index < count; ++index)
    {
        const plat::Menu submenu = menu.ItemAt(index).Submenu();
        if (!submenu)
        {
            continue;
        }
        if (plat::MenuItem item = searchItemRec(submenu, id, owner))
        {
            return item;
        }
    }
    return plat::MenuItem();
}

plat::MenuItem GfMenu::getItem(long id, plat::Menu* owner) const
{
    return searchItemRec(m_menu, id, owner);
}

plat::MenuItem GfMenu::getSubItem(const plat::MenuItem& item, long id, plat::Menu* owner) const
{
    return searchItemRec(item.Submenu(), id, owner);
}

plat::MenuItem GfMenu::getItemByIndex(long index) const
{
    return m_menu.ItemAt(index);
}

plat::MenuItem GfMenu::getSubItemByIndex(const plat::MenuItem& item, long index) const
{
    return item.Submenu().ItemAt(index);
}

plat::Menu GfMenu::getItemSubmenu(const plat::MenuItem& item) const
{
    return item.Submenu();
}

plat::Menu GfMenu::getItemSubmenu(long id) const
{
    return getItem(id).Submenu();
}

bool GfMenu::setItemTextByIndex(long index, const XpStringT<char>& text)
{
    m_menu.ItemAt(index).SetTitle(std::string(text.GetBuffer()));
    return true;
}

bool GfMenu::isItemEnabled(long id) const
{
    const plat::MenuItem item = getItem(id);
    return item && item.IsEnabled();
}

void GfMenu::enableItem(long id, bool enable)
{
    plat::Menu owner;
    plat::MenuItem item = getItem(id, &owner);
    if (!item)
    {
        return;
    }
    // A menu that enables its items automatically would override the explicit state, so that is
    // switched off first. It stays off for the whole owning menu, not just for this item.
    owner.SetAutoenablesItems(false);
    item.SetEnabled(enable);
}

void GfMenu::checkItem(long id, bool check)
{
    if (plat::MenuItem item = getItem(id))
    {
        item.SetState(check ? plat::MenuItemState::on : plat::MenuItemState::off);
    }
}

// The range includes both ends, and ids without an item are skipped. With 10, 12 and 11 only item
// 11 ends up checked; a checked id outside the range clears them all.
void GfMenu::checkRadioItem(long first, long last, long checked)
{
    for (long id = first; id <= last; ++id)
    {
        checkItem(id, id == checked);
    }
}

bool GfMenu::isItemChecked(long id) const
{
    const plat::MenuItem item = getItem(id);
    return item && item.State() == plat::MenuItemState::on;
}

// Returns the new state, so false means either switched off or not found. A state other than on
// becomes on.
bool GfMenu::toggleItem(long id)
{
    plat::MenuItem item = getItem(id);
    if (!item)
    {
        return false;
    }
    item.SetState(item.State() == plat::MenuItemState::on ? plat::MenuItemState::off : plat::MenuItemState::on);
    return item.State() == plat::MenuItemState::on;
}

// Does nothing when the item is missing, so a link registered too early is stored but not
// connected.
void GfMenu::bindItem(long id)
{
    if (plat::MenuItem item = getItem(id))
    {
        m_pPartial->target().Bind(item);
    }
}

void GfMenu::unbindItem(long id)
{
    if (plat::MenuItem item = getItem(id))
    {
        m_pPartial->target().Unbind(item);
    }
}

void GfMenu::registerCommandLink(long id, const GfLink<void>& link, bool enable)
{
    XpSingleLock hold(&m_lock);
    // try_emplace keeps an existing entry: to replace the link for an id, remove the old one
    // first.
    m_commandLinks.try_emplace(id, link.reference());
    bindItem(id);
    if (enable)
    {
        enableItem(id, true);
    }
}

void GfMenu::registerCommandIDLink(long id, const GfLink<long>& link, bool enable)
{
    XpSingleLock hold(&m_lock);
    m_commandIDLinks.try_emplace(id, link.reference());
    bindItem(id);
    if (enable)
    {
        enableItem(id, true);
    }
}

void GfMenu::removeCommandLink(long id, bool disable)
{
    XpSingleLock hold(&m_lock);
    unbindItem(id);
    // Dropping the table's reference does not end a call in progress, since delegateFireMenuItem
    // holds its own.
    m_commandLinks.erase(id);
    if (disable)
    {
        enableItem(id, false);
    }
}

void GfMenu::removeCommandIDLink(long id, bool disable)
{
    XpSingleLock hold(&m_lock);
    unbindItem(id);
    m_commandIDLinks.erase(id);
    if (disable)
    {
        enableItem(id, false);
    }
}

// The lock stays held while the links run, so a link that changes registrations enters it again on
// the same thread, and other threads wait until the command returns. The result tells whether the
// id was registered, even if the stored link is null.
bool GfMenu::delegateFireMenuItem(long id)
{
    XpSingleLock hold(&m_lock);
    bool found = false;
    // Each link is held for its call: it may remove or re-register its own id while it runs.
    if (auto entry = m_commandLinks.find(id); entry != m_commandLinks.end())
    {
        found = true;
        const XpSharedPtr<GfLink<void>> link = entry->second;
        if (link)
        {
            link->invoke();
        }
    }
    // Looked up only after the first link has run, so changes that link made to this table already
    // count.
    if (auto entry = m_commandIDLinks.find(id); entry != m_commandIDLinks.end())
    {
        found = true;
        const XpSharedPtr<GfLink<long>> link = entry->second;
        if (link)
        {
            link->invoke(id);
        }
    }
    return found;
}

// GfMutableMenu

GfMutableMenu::GfMutableMenu() : GfMenu(plat::Menu::Create(std::string())), m_pMenu(m_menu)
{
    XP_ASSERT(m_pMenu);
    m_pMenu.SetAutoenablesItems(false);
}

GfMutableMenu::GfMutableMenu(const plat::Menu& menu) : GfMenu(menu) {}

GfMutableMenu::GfMutableMenu(const plat::MenuItem& item) : GfMenu(item) {}

GfMutableMenu::~GfMutableMenu()
{
    m_pMenu.Destroy();
}

void GfMutableMenu::addItem(long id, const XpStringT<char>& title)
{
    const plat::MenuItem pItem = m_menu.InsertItem(m_menu.ItemCount(), std::string(title.GetBuffer()), id);
    XP_ASSERT(pItem);
}

void GfMutableMenu::addItem(long id, const XpStringT<char>& title, const GfLink<void>& link)
{
    addItem(id, title);
    // Must follow the insertion: registering finds the new item by its tag in order to bind and
    // enable it.
    registerCommandLink(id, link, true);
}

void GfMutableMenu::addItem(long id, const XpStringT<char>& title, const GfLink<long>& link)
{
    addItem(id, title);
    registerCommandIDLink(id, link, true);
}

void GfMutableMenu::addSeparator()
{
    m_menu.InsertSeparator(m_menu.ItemCount());
}

bool GfMutableMenu::setItemText(const plat::MenuItem& item, const XpStringT<char>& text)
{
    if (!item)
    {
        return false;
    }
    // SetTitle is called on a copy of the handle because the parameter is const.
    plat::MenuItem(item).SetTitle(std::string(text.GetBuffer()));
    return true;
}

bool GfMutableMenu::setItemText(long id, const XpStringT<char>& text)
{
    return setItemText(getItem(id), text);
}

void GfMutableMenu::setRootItemText(long index, const XpStringT<char>& text)
{
    // Changes the title of the submenu under the item, not that of the item itself.
    m_menu.ItemAt(index).Submenu().SetTitle(std::string(text.GetBuffer()));
}

bool GfMutableMenu::setItemSubmenu(long id, const plat::Menu& submenu)
{
    plat::Menu owner;
    plat::MenuItem item = getItem(id, &owner);
    if (!item || !owner)
    {
        return false;
    }
    if (item.Submenu())
    {
        // An old submenu is detached before the new one is attached.
        item.SetSubmenu(plat::Menu());
    }
    item.SetSubmenu(submenu);
    return true;
}

// Attaches only the native handle; a null pointer clears the submenu. Commands registered on the
// passed GfMenu still run through that wrapper, whose destruction disconnects them, so it has to
// live as long as they are needed.
bool GfMutableMenu::setItemSubmenu(long id, GfMenu* submenu)
{
    return setItemSubmenu(id, submenu != nullptr ? submenu->getMenuHandle() : plat::Menu());
}

bool GfMutableMenu::clearItemSubmenu(long id)
{
    plat::Menu owner;
    plat::MenuItem item = getItem(id, &owner);
    if (!item || !owner)
    {
        return false;
    }
    item.SetSubmenu(plat::Menu());
    return true;
}

bool GfMutableMenu::deleteMenu(long index)
{
    if (!m_menu)
    {
        return false;
    }
    m_menu.RemoveItemAt(index);
    return true;
}

long GfMutableMenu::getItemCount() const
{
    return m_menu.ItemCount();
}

// GfPopupMenu

void GfPopupMenu::trackPopupMenu(const XpPointTemplate<long>& point, XpSharedPtr<GfControl> control)
{
    GfBaseUIControl* handle = control ? control->getHandle() : nullptr;
    plat::NativeView* pView = handle != nullptr ? handle->m_pView : nullptr;
    XP_ASSERT(pView);
    if (pView == nullptr)
    {
        return;
    }
    // A live view always sits in a window; a dead one has none.
    const bool pWindow = pView->IsAlive();
    XP_ASSERT(pWindow);
    if (!pWindow)
    {
        return;
    }
    const XpPointTemplate<long> screen = control->pointToScreen(point);
    // `control` stays held across the loop inside.
    plat::PopUpContextMenu(m_menu, {screen.x, screen.y});
}
