#pragma once

#include <cstddef>
#include <unordered_map>

#include "HbCTP.h"
#include "HbDatabaseView.h"
#include "XpSharedPtr.h"
#include "XpSyncObject.h"

class HbContents;

// Buckets a contents path by a strong hash of the bytes of its components. hash_HbCTP (a sum of
// bytes) stays the path's published hash, but as a bucket hash it files names such as IMG_0001 ...
// IMG_9999 into a few dozen buckets, and look-ups then compare paths linearly.
struct HbCTPBucketHash
{
    std::size_t operator()(const HbCTP& path) const;
};

// Equality of the components; the extra key/value data plays no part, as in HbCTP::Compare.
struct HbCTPEqual
{
    bool operator()(const HbCTP& a, const HbCTP& b) const;
};

class HbContentsFlatIterator;

// The table of all browsed file items, keyed by their one-component contents path, and the allocator
// of their content identifiers. Lock order: the table lock, then the identifier lock, on every path
// that takes both.
class HbContentsFlat
{
public:
    using Map = std::unordered_map<HbCTP, XpSharedPtr<HbContents>, HbCTPBucketHash, HbCTPEqual>;

    HbContentsFlat();
    virtual ~HbContentsFlat();
    HbContentsFlat(const HbContentsFlat&) = delete;
    HbContentsFlat& operator=(const HbContentsFlat&) = delete;

    // The table lock (recursive), for callers that make several operations atomic.
    void Lock();
    void Unlock();

    long Count();
    bool Contains(const HbCTP& path);
    // True and the stored item in out; else false and out empty.
    bool TryGet(const HbCTP& path, XpSharedPtr<HbContents>& out);
    // True when the item was stored; false, with stored the item already under its path (or empty for
    // an empty item or a path of other than one component), otherwise.
    bool TryAddNew(const XpSharedPtr<HbContents>& item, XpSharedPtr<HbContents>& stored);
    bool Remove(const HbCTP& path);
    // Content identifiers are not given back.
    void Clear();

    long AllocNewContentID();
    // For an item that brings its own identifier: later ones are allocated above it.
    long ForceAllocContentID(long id);
    // Numbers every stored item anew from 0, in map order.
    void ReindexContentIDs();

    HbContentsFlatIterator Iterator();

private:
    friend class HbContentsFlatIterator;

    Map m_map;
    XpCriticalSection m_tableLock;
    long m_nextContentID;
    XpCriticalSection m_idLock;
};

// A walk over a table; the caller holds the table's lock for the whole walk. Copies share only the
// table and the current item.
class HbContentsFlatIterator : public HbDatabaseViewIterator
{
public:
    explicit HbContentsFlatIterator(HbContentsFlat* table);

    bool hasNext() override;
    HbCTP key() override;
    XpSharedPtr<HbContents> value() override;
    XpSharedPtr<HbContents> next() override;

private:
    XpSharedPtr<HbContents> m_lastValue;
    HbCTP m_lastKey;
    HbContentsFlat* m_table; // not owned
    HbContentsFlat::Map::iterator m_position;
};

// The whole table as a database view. Refers to the table without owning it: neither the view nor its
// iterators may outlive it.
class HbContentsFlatFullView : public HbDatabaseView
{
public:
    explicit HbContentsFlatFullView(HbContentsFlat* table);

    bool IsCTPVisible(const HbCTP& path) override;
    XpSharedPtr<HbContents> ContentsForCTP(const HbCTP& path) override;
    long GetVisibleCTPCount() override;
    XpSharedPtr<HbDatabaseViewIterator> GetViewIterator() override;
    void LockView() override;
    void UnlockView() override;

private:
    HbContentsFlat* m_table; // not owned
};
