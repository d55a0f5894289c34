#pragma once

#include "HbContents.h"
#include "XpSharedPtr.h"

// Results of the browser core's operations: 0 is success, and any result with a bit of 0xC000 set
// changed nothing.
enum : long
{
    hbErrorBadArgument = 0xC002,   // bad argument, or nothing to do
    hbErrorNotInitialized = 0xC003, // not initialised, or the decode thread is missing
    hbErrorNoContents = 0xC202,     // no item for the path
    hbErrorSuspendState = 0xC300,   // suspend or resume in the wrong state
    hbErrorNothingRead = 0xC401,
    hbErrorAborted = 0xC402,
};
constexpr long hbResultFailureMask = 0xC000;

inline bool HbIsFailure(long result)
{
    return (result & hbResultFailureMask) != 0;
}

// A unit of the browser core's slow work, run once on the decode thread and destroyed there. The high
// byte of the type is its priority class in the command queue.
class HbCommand
{
public:
    using Type = long;
    enum : long
    {
        EnumContents = 0x301,
        ReadThumbnail = 0x304,
        ReadVersionThumbnail = 0x305, // the request type; the command itself runs as ReadThumbnail
        ReadLargeImage = 0x306,
    };

    explicit HbCommand(Type type) : m_type(type) {}
    virtual ~HbCommand() = default;
    HbCommand(const HbCommand&) = delete;
    HbCommand& operator=(const HbCommand&) = delete;

    Type GetType() const { return m_type; }

    virtual void Execute() = 0;
    // The item the command is about; empty here.
    virtual XpSharedPtr<HbContents> GetContents() const { return XpSharedPtr<HbContents>(); }
    // Whether this command duplicates other, already queued, so that it need not be queued itself.
    virtual bool IsEqual(const HbCommand* other) const;

private:
    const Type m_type;
};

// A command about one item.
class HbCommandAboutContents : public HbCommand
{
public:
    HbCommandAboutContents(const XpSharedPtr<HbContents>& item, Type type) : HbCommand(type), m_item(item) {}

    XpSharedPtr<HbContents> GetContents() const override { return m_item; }

private:
    XpSharedPtr<HbContents> m_item;
};

// Commands of one exact type.
class EqualCommandType
{
public:
    explicit EqualCommandType(HbCommand::Type type) : m_type(type) {}
    bool operator()(const HbCommand* command) const { return command->GetType() == m_type; }

private:
    HbCommand::Type m_type;
};

// Commands about one of the items (the same item objects, not items of the same name), of the type or,
// with type 0, of any type. A command without an item matches only an empty entry of the list.
class IsOfTypeAndContents
{
public:
    IsOfTypeAndContents(const HbContentsVector& items, HbCommand::Type type) : m_items(items), m_type(type) {}
    bool operator()(const HbCommand* command) const;

private:
    const HbContentsVector& m_items;
    HbCommand::Type m_type;
};
