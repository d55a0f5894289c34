#pragma once

#include "HbCTP.h"
#include "XpSharedPtr.h"

class HbContents;

// A walk over the items of a database view. Takes no lock: the caller holds the view's lock
// (LockView) for the whole walk.
class HbDatabaseViewIterator
{
public:
    virtual ~HbDatabaseViewIterator() = default;

    virtual bool hasNext() = 0;
    // The path and the item of the last next(); empty before the first.
    virtual HbCTP key() = 0;
    virtual XpSharedPtr<HbContents> value() = 0;
    // The next item, or an empty one at the end.
    virtual XpSharedPtr<HbContents> next() = 0;
};

// The items a browser controller enumerates into its views.
class HbDatabaseView
{
public:
    virtual ~HbDatabaseView() = default;

    virtual bool IsCTPVisible(const HbCTP& path) = 0;
    virtual XpSharedPtr<HbContents> ContentsForCTP(const HbCTP& path) = 0;
    virtual long GetVisibleCTPCount() = 0;
    virtual XpSharedPtr<HbDatabaseViewIterator> GetViewIterator() = 0;
    virtual void LockView() = 0;
    virtual void UnlockView() = 0;
};
