#pragma once

// Commands without a target of their own (menu items, toolbar items, controls) go through the one
// router: it asks the responders in the order of a document window's chain (the focused view, the main
// window's controller, the current document, the application object, the delegate, the document
// controller) and the first that answers for the command's tag performs it and validates its menu item.
// What none of them answers for goes to a forwarder, when one is set. Main thread only.

#include <array>
#include <functional>

namespace plat
{
class MenuItem;
}

// A sender of a command: its tag and, for palette-group buttons, the frame origin (window, y-up).
struct HmSender
{
    long tag = 0;
    double frameX = 0;
    double frameY = 0;
    void* window = nullptr;
};

class HmActionResponder
{
public:
    virtual bool respondsToAction(long tag) = 0;
    virtual void performAction(long tag, const HmSender& sender) = 0;
    // A menu item of a tag it answers for: whether the item is enabled, and its check mark.
    virtual bool validateAction(long tag, bool* checked)
    {
        (void)tag;
        *checked = false;
        return true;
    }
    // A menu item's enabled state, its check mark set; by default validateAction's answer.
    virtual bool validateMenuItem(plat::MenuItem& item);

protected:
    ~HmActionResponder() = default;
};

class HmActionRouter
{
public:
    enum Link
    {
        focusedView,
        windowController,
        currentDocument,
        application,
        delegate,
        documentController,
        linkCount,
    };
    // Not owned; null takes the link out. A responder is taken out before it goes.
    void setResponder(Link link, HmActionResponder* responder) { m_links[link] = responder; }
    HmActionResponder* responder(Link link) const { return m_links[link]; }
    // Asked for what no responder answers for; answers whether it performed the command.
    using Forwarder = std::function<bool(long tag, const HmSender& sender)>;
    void setForwarder(Forwarder forwarder) { m_forwarder = std::move(forwarder); }

    // The first responder of the chain that answers for `tag`; null when none does.
    HmActionResponder* target(long tag) const;
    // Performs the command; false when nobody did.
    bool sendAction(long tag, const HmSender& sender);

private:
    std::array<HmActionResponder*, linkCount> m_links{};
    Forwarder m_forwarder;
};
