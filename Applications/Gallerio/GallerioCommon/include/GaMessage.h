#pragma once

// The browser's own messages to its views: one that carries a value and one that carries a call to run
// in the view's message loop. Either may be built on any thread; the framework delivers both on main.

#include "GfLink.h"
#include "GfMessage.h"
#include "XpSharedPtr.h"

// The thumbnail views post GaMessage with the numbers 3 to 8; the call message has its own.
constexpr long gaDelegateCommandMessageID = 9;

// The value is copied when the message is made, so the sender may change its own afterwards.
template <class T>
class GaMessage : public GfUserMessage
{
public:
    GaMessage(long id, const T& value) : GfUserMessage(id), m_value(value) {}

    T m_value;
};

class GaDelegateCommandMessage : public GfUserMessage
{
public:
    explicit GaDelegateCommandMessage(const GfLink<void>& link)
        : GfUserMessage(gaDelegateCommandMessageID), m_link(link.reference())
    {
    }

    // The link's own answer: false when its target is gone.
    bool invoke() { return m_link ? m_link->invoke() : false; }

private:
    XpSharedPtr<GfLink<void>> m_link;
};
