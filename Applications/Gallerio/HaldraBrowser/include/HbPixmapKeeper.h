#pragma once

#include <cstdint>
#include <list>
#include <unordered_map>

#include "XpGeometry.h"
#include "XpPixmap.h"
#include "XpSharedPtr.h"
#include "XpSyncObject.h"

// Holds the strong references to the items' decoded images in three least-recently-used lists
// (thumbnails, large images, huge images) and drops the oldest entry of a list that grows past its
// limit. Items keep only weak references, so a dropped image dies unless someone still draws it.
// Registration, pick-up and unregistration take one recursive lock; it is taken after an item's own
// lock and calls nothing back, so a pixmap freed by an eviction runs no code of an item.
class HbPixmapKeeper
{
public:
    // One entry: its key and the reference that keeps the image alive. A thumbnail's key is its
    // version and its item's content id; a large or huge image's is the content id with version 0.
    struct HbPixmapKeepData
    {
        long version = 0;
        long contentID = 0;
        XpSharedPtr<XpPixmapBase> pixmap;
    };

    HbPixmapKeeper();
    virtual ~HbPixmapKeeper();
    HbPixmapKeeper(const HbPixmapKeeper&) = delete;
    HbPixmapKeeper& operator=(const HbPixmapKeeper&) = delete;

    // Replaces any entry of the same key and makes the new one the most recently used; drops the least
    // recently used entry when the list then exceeds its limit.
    void RegistThumbnail(long version, long contentID, XpSharedPtr<XpPixmapBase> pixmap);
    void RegistLargeImage(long contentID, XpSharedPtr<XpPixmapBase> pixmap);
    void RegistHugeImage(long contentID, XpSharedPtr<XpPixmapBase> pixmap);

    // Marks the entry as the most recently used; an absent key changes nothing.
    void PickUpThumbnail(long version, long contentID);
    void PickUpLargeImage(long contentID);
    void PickUpHugeImage(long contentID);

    // Drops the entry and its reference; an absent key changes nothing.
    void UnRegistThumbnail(long version, long contentID);
    void UnRegistLargeImage(long contentID);
    void UnRegistHugeImage(long contentID);

    // The large-image size sets all three limits; the huge-image size none.
    void SetLargeImageSize(const XpSizeTemplate<long>& size);
    XpSizeTemplate<long> GetLargeImageSize() const;
    void SetHugeImageSize(const XpSizeTemplate<long>& size);
    XpSizeTemplate<long> GetHugeImageSize() const;

    void ClearAllHugeImages();
    // Only for the destructor: takes no lock.
    void ClearAllPixmap();

    // Limits from the physical memory and the large-image size.
    void calcMaxThumbnailNum();

    unsigned long GetMaxThumbnailNum() const;
    unsigned long GetMaxLargeImageNum() const;
    unsigned long GetMaxHugeImageNum() const;
    unsigned long GetThumbnailCount() const;
    unsigned long GetLargeImageCount() const;
    unsigned long GetHugeImageCount() const;

    // Replaces the machine's physical memory size in calcMaxThumbnailNum; 0 asks the machine again.
    static void SetPhysicalBytesForTesting(uint64_t bytes);

private:
    struct Key
    {
        long version;
        long contentID;
        bool operator==(const Key& other) const = default;
    };
    struct KeyHash
    {
        std::size_t operator()(const Key& key) const noexcept;
    };

    // Oldest first; the index finds a key's entry without walking the list.
    class KeepList
    {
    public:
        void Regist(const Key& key, XpSharedPtr<XpPixmapBase> pixmap, unsigned long maximum);
        void PickUp(const Key& key);
        void UnRegist(const Key& key);
        void Clear();
        unsigned long Count() const { return static_cast<unsigned long>(m_list.size()); }

    private:
        std::list<HbPixmapKeepData> m_list;
        std::unordered_map<Key, std::list<HbPixmapKeepData>::iterator, KeyHash> m_index;
    };

    mutable XpCriticalSection m_lock;
    unsigned long m_maxThumbnailNum = 0;
    KeepList m_thumbnails;
    unsigned long m_maxLargeImageNum = 0;
    KeepList m_largeImages;
    unsigned long m_maxHugeImageNum = 0;
    KeepList m_hugeImages;
    XpSizeTemplate<long> m_largeImageSize;
    XpSizeTemplate<long> m_hugeImageSize;
};
