/*
 * Keeps items in a flat table keyed by path, hands out content ids, and offers the table as a view
 * in which each stored item is visible. Single table calls lock for themselves, but an iterator
 * does not, so hold Lock or LockView for a whole walk. Where both locks are needed, the table lock
 * is taken before the id lock. Both must be re-entrant, since renumbering calls the allocator
 * while holding them.
 */
#include "HbContentsFlat.h"

#include <climits>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>

#include "HbContents.h"

namespace
{

// The view borrows the text's buffer and is valid only while that text lives unchanged. A null
// buffer counts as empty.
std::string_view bytesOf(const XpStringT<char>& text)
{
    const char* buffer = text.GetBuffer();
    return buffer != nullptr ? std::string_view(buffer, std::strlen(buffer)) : std::string_view();
}

} // namespace

std::size_t HbCTPBucketHash::operator()(const HbCTP& path) const
{
    const long count = path.GetCount();
    std::size_t hash = static_cast<std::size_t>(count);
    for (long i = 0; i < count; ++i)
    {
        // The usual combine: order-sensitive, so "a"::"b" and "b"::"a" differ.
        const std::size_t component = std::hash<std::string_view>()(bytesOf(path.Get(i)));
        hash ^= component + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
    }
    return hash;
}

// Must agree with HbCTPBucketHash: paths that compare equal here need the same component bytes, or
// a lookup could search the wrong bucket.
bool HbCTPEqual::operator()(const HbCTP& a, const HbCTP& b) const
{
    return a == b;
}

// ---- HbContentsFlat ----

HbContentsFlat::HbContentsFlat() : m_nextContentID(0)
{
}

HbContentsFlat::~HbContentsFlat() = default;

void HbContentsFlat::Lock()
{
    m_tableLock.Lock();
}

void HbContentsFlat::Unlock()
{
    m_tableLock.Unlock();
}

long HbContentsFlat::Count()
{
    XpSingleLock lock(&m_tableLock);
    return static_cast<long>(m_map.size());
}

bool HbContentsFlat::Contains(const HbCTP& path)
{
    XpSingleLock lock(&m_tableLock);
    return m_map.find(path) != m_map.end();
}

bool HbContentsFlat::TryGet(const HbCTP& path, XpSharedPtr<HbContents>& out)
{
    XpSingleLock lock(&m_tableLock);
    const auto found = m_map.find(path);
    if (found == m_map.end())
    {
        // Clearing the output on a miss lets ContentsForCTP ignore the result and simply return
        // the pointer.
        out = XpSharedPtr<HbContents>();
        return false;
    }
    out = found->second;
    return true;
}

// Accepts only items whose path has one component. A false result has two forms: stored is null if
// the item was refused, or holds the item already at that path. Adding x and then another item
// named x returns false with the first x, which stays in place.
bool HbContentsFlat::TryAddNew(const XpSharedPtr<HbContents>& item, XpSharedPtr<HbContents>& stored)
{
    if (!item)
    {
        stored = XpSharedPtr<HbContents>();
        return false;
    }
    HbCTP path = item->GetCTP();
    if (path.GetCount() != 1)
    {
        stored = XpSharedPtr<HbContents>();
        return false;
    }
    XpSingleLock lock(&m_tableLock);
    const auto [position, added] = m_map.try_emplace(std::move(path), item);
    stored = position->second;
    return added;
}

bool HbContentsFlat::Remove(const HbCTP& path)
{
    XpSingleLock lock(&m_tableLock);
    return m_map.erase(path) != 0;
}

void HbContentsFlat::Clear()
{
    XpSingleLock lock(&m_tableLock);
    m_map.clear();
}

long HbContentsFlat::AllocNewContentID()
{
    XpSingleLock table(&m_tableLock);
    XpSingleLock id(&m_idLock);
    // Renumber before the counter could run past the largest long (signed overflow).
    if (m_nextContentID == LONG_MAX)
        ReindexContentIDs();
    return m_nextContentID++;
}

// Moves the counter past an id that is already in use. With the counter at 10, id 41 moves it to
// 42 and id 5 leaves it at 10. LONG_MAX is kept as it is, so the next allocation renumbers.
long HbContentsFlat::ForceAllocContentID(long id)
{
    XpSingleLock table(&m_tableLock);
    XpSingleLock idLock(&m_idLock);
    if (id >= m_nextContentID)
        m_nextContentID = id == LONG_MAX ? LONG_MAX : id + 1;
    return id;
}

void HbContentsFlat::ReindexContentIDs()
{
    XpSingleLock table(&m_tableLock);
    XpSingleLock id(&m_idLock);
    // The reset must come before the loop: AllocNewContentID would otherwise still see LONG_MAX
    // and call back into this method. Three items get 0, 1 and 2, and the next new id is 3; ids
    // noted earlier no longer apply.
    m_nextContentID = 0;
    for (auto& [path, item] : m_map)
    {
        if (item)
            item->SetContentID(AllocNewContentID());
    }
}

HbContentsFlatIterator HbContentsFlat::Iterator()
{
    return HbContentsFlatIterator(this);
}

// ---- HbContentsFlatIterator ----

HbContentsFlatIterator::HbContentsFlatIterator(HbContentsFlat* table)
    : m_table(table), m_position(table->m_map.begin())
{
}

bool HbContentsFlatIterator::hasNext()
{
    return m_position != m_table->m_map.end();
}

// Refers to the entry that next() returned last, not to the one ahead, so call next() first.
HbCTP HbContentsFlatIterator::key()
{
    return m_lastKey;
}

XpSharedPtr<HbContents> HbContentsFlatIterator::value()
{
    return m_lastValue;
}

XpSharedPtr<HbContents> HbContentsFlatIterator::next()
{
    if (m_position == m_table->m_map.end())
        return XpSharedPtr<HbContents>();
    // Key and value are copied before the position moves on, so they stay readable at the end of
    // the walk.
    m_lastKey = m_position->first;
    m_lastValue = m_position->second;
    ++m_position;
    return m_lastValue;
}

// ---- HbContentsFlatFullView ----

HbContentsFlatFullView::HbContentsFlatFullView(HbContentsFlat* table) : m_table(table)
{
}

bool HbContentsFlatFullView::IsCTPVisible(const HbCTP& path)
{
    return m_table->Contains(path);
}

XpSharedPtr<HbContents> HbContentsFlatFullView::ContentsForCTP(const HbCTP& path)
{
    XpSharedPtr<HbContents> item;
    m_table->TryGet(path, item);
    return item;
}

long HbContentsFlatFullView::GetVisibleCTPCount()
{
    return m_table->Count();
}

// The iterator keeps a plain pointer to the table, which must outlive it.
XpSharedPtr<HbDatabaseViewIterator> HbContentsFlatFullView::GetViewIterator()
{
    return XpSharedPtr<HbDatabaseViewIterator>(new HbContentsFlatIterator(m_table));
}

void HbContentsFlatFullView::LockView()
{
    m_table->Lock();
}

void HbContentsFlatFullView::UnlockView()
{
    m_table->Unlock();
}
