/*
 * Routes an action tag to the first non-null link that claims it, so the order of the links sets
 * their priority. A tag that no link claims goes to the forwarder, and without one sendAction
 * returns false.
 */
#include "HmActionRouter.h"

#include "plat/Menu.h"

bool HmActionResponder::validateMenuItem(plat::MenuItem& item)
{
    // Starts as false, so the item shows as off unless validateAction sets it.
    bool checked = false;
    const bool enabled = validateAction(item.Tag(), &checked);
    item.SetState(checked ? plat::MenuItemState::on : plat::MenuItemState::off);
    return enabled;
}

HmActionResponder* HmActionRouter::target(long tag) const
{
    for (HmActionResponder* responder : m_links)
    {
        if (responder != nullptr && responder->respondsToAction(tag))
            return responder;
    }
    return nullptr;
}

bool HmActionRouter::sendAction(long tag, const HmSender& sender)
{
    if (HmActionResponder* responder = target(tag))
    {
        responder->performAction(tag, sender);
        return true;
    }
    // A copy: the forwarder may replace itself while it runs.
    const Forwarder forwarder = m_forwarder;
    return forwarder ? forwarder(tag, sender) : false;
}
