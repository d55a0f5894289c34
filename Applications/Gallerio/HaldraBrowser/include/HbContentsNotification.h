#pragma once

#include "HbCTP.h"
#include "HbContents.h"
#include "XpSharedPtr.h"

// Kinds of notice; an observer routes on them.
enum CNType : long
{
    CNTypeEnum = 1,
    CNTypeUpdate = 2,
    CNTypeProgress = 3,
    CNTypeDelete = 4,
};

// Stage or outcome of a notice.
enum CNState : long
{
    CNStateDone = 1,
    CNStateStarted = 2,
    CNStateInProgress = 3,
    CNStateFinished = 4,
    CNStateError = 5,
    CNStateAborted = 6,
};

// Detail codes of update (type 2) and delete (type 4) notices.
enum : long
{
    hbDetailThumbnail = 0x304,
    hbDetailVersionThumbnail = 0x305,
    hbDetailLargeImage = 0x306,
    hbDetailRotated = 0x401,
    hbDetailRemoved = 0,
    hbDetailAllCleared = 1,
};

// A notice about items, built by its poster and read, unchanged, on the notification thread. The
// sender owns it once it has been posted.
class HbContentsNotification
{
public:
    HbContentsNotification(CNType type, CNState state, const XpSharedPtr<HbContents>& item,
                           const XpSharedPtr<HbContentsVector>& children, long detail, const HbCTP& detailPath);
    HbContentsNotification(CNType type, CNState state, const XpSharedPtr<HbContents>& item, long detail,
                           const HbCTP& detailPath);
    virtual ~HbContentsNotification();
    HbContentsNotification(const HbContentsNotification&) = delete;
    HbContentsNotification& operator=(const HbContentsNotification&) = delete;

    CNType GetType() const { return m_type; }
    CNState GetState() const { return m_state; }
    XpSharedPtr<HbContents> GetParent() const { return m_item; }
    XpSharedPtr<HbContentsVector> GetChildren() const { return m_children; }
    long GetDetailInfo() const { return m_detail; }
    const HbCTP& GetDetailInfoCTP() const { return m_detailPath; }

private:
    CNType m_type;
    CNState m_state;
    XpSharedPtr<HbContents> m_item;
    XpSharedPtr<HbContentsVector> m_children;
    long m_detail;
    HbCTP m_detailPath;
};

// Receives the notices on the notification thread, with the sender's observer lock held: user-interface
// work goes to the main thread, and attaching or detaching from inside Update is not allowed.
class HbContentsObserver
{
public:
    virtual ~HbContentsObserver() = default;
    virtual long Update(HbContentsNotification* notification) = 0;
};
