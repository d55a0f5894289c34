/*
 * Carries an event to a view as one object: a kind and an id fixed at construction, plus whatever
 * payload the derived class adds. A receiver reads the kind first, then the id, and only then
 * casts down to the class that holds the payload. The constructors store their arguments
 * unchecked, so whoever builds a message must pair the id with the right class. The handled flag
 * is the one field meant to travel back from handler to sender.
 */
#pragma once

// Messages to views: small heap objects, framework ones (kind 0) identified by GfBaseMessageID and
// application ones (kind 1, GfUserMessage and the application's classes derived from it) by a number
// of the application's choosing.

#include "XpGeometry.h"

// Mouse ids run in blocks of four per button, in the order click, double click, down, up. The
// right button's block starts at 7, so its down is 7 + 2 = 9. X1 and X2 share the block at 15, so
// the id alone can't tell them apart.
enum GfBaseMessageID : long
{
    GfBaseMessageID_Destroy = 0,
    GfBaseMessageID_Create = 1,
    GfBaseMessageID_Size = 2,
    GfBaseMessageID_MouseLClick = 3,
    GfBaseMessageID_MouseLDblClick = 4,
    GfBaseMessageID_MouseLDown = 5,
    GfBaseMessageID_MouseLUp = 6,
    GfBaseMessageID_MouseRClick = 7,
    GfBaseMessageID_MouseRDblClick = 8,
    GfBaseMessageID_MouseRDown = 9,
    GfBaseMessageID_MouseRUp = 10,
    GfBaseMessageID_MouseMClick = 11,
    GfBaseMessageID_MouseMDblClick = 12,
    GfBaseMessageID_MouseMDown = 13,
    GfBaseMessageID_MouseMUp = 14,
    GfBaseMessageID_MouseXClick = 15,
    GfBaseMessageID_MouseXDblClick = 16,
    GfBaseMessageID_MouseXDown = 17,
    GfBaseMessageID_MouseXUp = 18,
    GfBaseMessageID_MouseWheel = 19,
    GfBaseMessageID_MouseMove = 20,
    GfBaseMessageID_MouseEnter = 21,
    GfBaseMessageID_MouseExit = 22,
    GfBaseMessageID_KeyDown = 23,
    GfBaseMessageID_KeyUp = 24,
    GfBaseMessageID_FocusSet = 25,
    GfBaseMessageID_FocusLost = 26,
    GfBaseMessageID_Paint = 27,
    GfBaseMessageID_PaintLost = 28,
    GfBaseMessageID_AutoScroll = 29,
    GfBaseMessageID_UnhandledNative = 30,
    GfBaseMessageID_PrivateInternal = 31,
    GfBaseMessageID_Enable = 32,
    GfBaseMessageID_Disable = 33,
    GfBaseMessageID_Drop = 34,
};

enum GfPrivateInternalMsgID : long
{
    GfPrivateInternalMsgID_ValidateLayout = 0,
    GfPrivateInternalMsgID_ValidateImmediately = 1,
};

// Bit sets.
enum GfMouseButton : long
{
    // Left and middle together are 1 | 4 = 5. The | yields a plain long, so the result needs a
    // cast back to the enum; the fixed underlying type makes such unnamed values valid.
    GfMouseButton_None = 0,
    GfMouseButton_Left = 1,
    GfMouseButton_Right = 2,
    GfMouseButton_Middle = 4,
    GfMouseButton_X1 = 8,
    GfMouseButton_X2 = 16,
};

enum GfOptionKey : long
{
    GfOptionKey_None = 0,
    GfOptionKey_Shift = 1,
    GfOptionKey_Command = 2,
    GfOptionKey_Control = 4,
};

using GfKey = unsigned short;

class GfMessage
{
public:
    enum Kind : long
    {
        Kind_Base = 0,
        Kind_User = 1,
    };

    virtual ~GfMessage() = default;
    GfMessage(const GfMessage&) = delete;
    GfMessage& operator=(const GfMessage&) = delete;

    long m_kind;
    // Meaningful only together with m_kind: 1 is Create under Kind_Base but an application's own
    // number under Kind_User.
    long m_id;
    bool m_handled = false;

protected:
    GfMessage(long kind, long id) : m_kind(kind), m_id(id) {}
};

class GfBaseMessage : public GfMessage
{
public:
    explicit GfBaseMessage(GfBaseMessageID id) : GfMessage(Kind_Base, id) {}
};

class GfMouseMessage : public GfBaseMessage
{
public:
    // button and buttons share a type, as do point and wheel, so swapped arguments compile
    // silently.
    GfMouseMessage(GfBaseMessageID id, GfMouseButton button, const XpPointTemplate<long>& point, long clickCount,
                   const XpPointTemplate<long>& wheel, GfMouseButton buttons, GfOptionKey options)
        : GfBaseMessage(id), m_button(button), m_point(point), m_clickCount(clickCount), m_buttons(buttons),
          m_options(options), m_wheel(wheel)
    {
    }

    GfMouseButton m_button;
    XpPointTemplate<long> m_point;
    long m_clickCount;
    GfMouseButton m_buttons;
    GfOptionKey m_options;
    XpPointTemplate<long> m_wheel;
};

class GfKeyMessage : public GfBaseMessage
{
public:
    GfKeyMessage(GfBaseMessageID id, GfKey key, long keyCode, bool repeat, long count, GfOptionKey options)
        : GfBaseMessage(id), m_key(key), m_keyCode(keyCode), m_repeat(repeat), m_count(count), m_options(options)
    {
    }

    GfKey m_key;
    long m_keyCode;
    bool m_repeat;
    long m_count;
    GfOptionKey m_options;
};

// The dropped data is the drop handler's; the message does not own it.
class GfDropMessage : public GfBaseMessage
{
public:
    GfDropMessage(GfBaseMessageID id, void* data) : GfBaseMessage(id), m_data(data) {}

    // Untyped, so sender and handler must agree on what it points to.
    void* m_data;
};

class GfPrivateInternalMessage : public GfBaseMessage
{
public:
    explicit GfPrivateInternalMessage(GfPrivateInternalMsgID sub)
        : GfBaseMessage(GfBaseMessageID_PrivateInternal), m_sub(sub)
    {
    }

    // Tells these messages apart, since m_id is 31 for each of them.
    GfPrivateInternalMsgID m_sub;
};

class GfAutoScrollMessage : public GfBaseMessage
{
public:
    // The id comes from the caller, so the class alone doesn't guarantee
    // GfBaseMessageID_AutoScroll.
    GfAutoScrollMessage(GfBaseMessageID id, const XpPointTemplate<long>& delta) : GfBaseMessage(id), m_delta(delta) {}

    XpPointTemplate<long> m_delta;
};

// Never produced on this platform; the parameter type of the unhandled-native handler.
class GfNativeMessage
{
};

class GfUserMessage : public GfMessage
{
public:
    explicit GfUserMessage(long id) : GfMessage(Kind_User, id) {}
};
