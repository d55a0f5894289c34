/*
 * Caches pictures in three lists, for thumbnails, large and huge images, each dropping its least
 * recently used entry when a new one passes the limit. A KeepList pairs a linked list ordered from
 * oldest to newest with a hash index of iterators into it, so lookup, reordering and removal do
 * not walk the list. KeepList does no locking; the register, pick-up and unregister calls take
 * m_lock around it. The limits come from the machine's memory and the large-image size, and are
 * worked out at construction and again when that size is set.
 */
#include "HbPixmapKeeper.h"

#include <atomic>
#include <functional>

#include "XpSystemInfo.h"

namespace
{
std::atomic<uint64_t> s_physicalBytesForTesting{0};

// Memory of one 640 x 480 image at three bytes per pixel: the unit of the thumbnail limit.
constexpr double kVgaBytes = 921600.0;
// Below this much memory the thumbnail and large-image limits double and the huge-image limit halves.
constexpr uint64_t kSmallMachineBytes = 209715200;
constexpr unsigned long kMinThumbnailNum = 550;
constexpr uint64_t kBytesPerHugeImage = 2250000;

uint64_t physicalBytes()
{
    const uint64_t forTesting = s_physicalBytesForTesting.load(std::memory_order_relaxed);
    return forTesting != 0 ? forTesting : XpSystemInfo::GetTotalPhysicalBytes();
}

// Truncated into the 32-bit range; NaN counts as 0.
unsigned long toCount(double value)
{
    // Written as a negated test so that NaN, which fails the comparison, lands here too.
    if (!(value > 0.0))
    {
        return 0;
    }
    if (value >= 4294967295.0)
    {
        return 4294967295UL;
    }
    return static_cast<unsigned long>(static_cast<uint32_t>(value));
}
} // namespace

std::size_t HbPixmapKeeper::KeyHash::operator()(const Key& key) const noexcept
{
    std::size_t hash = std::hash<long>()(key.contentID);
    // The shifts and additions make the order of the two fields count: a plain XOR would give
    // content 1 version 2 the same hash as content 2 version 1.
    hash ^= std::hash<long>()(key.version) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
    return hash;
}

void HbPixmapKeeper::KeepList::Regist(const Key& key, XpSharedPtr<XpPixmapBase> pixmap, unsigned long maximum)
{
    // A key registered again keeps its node and index entry: only the image and the order change.
    const auto found = m_index.find(key);
    if (found != m_index.end())
    {
        found->second->pixmap = std::move(pixmap);
        m_list.splice(m_list.end(), m_list, found->second);
        return;
    }
    m_list.push_back(HbPixmapKeepData{key.version, key.contentID, std::move(pixmap)});
    m_index.emplace(key, std::prev(m_list.end()));
    // The new entry is already in the list here, so a maximum of 0 evicts it at once and keeps
    // nothing.
    if (m_list.size() > maximum)
    {
        // The key is read from the node itself, so the index entry must go before the node does.
        const HbPixmapKeepData& oldest = m_list.front();
        m_index.erase(Key{oldest.version, oldest.contentID});
        m_list.pop_front();
    }
}

void HbPixmapKeeper::KeepList::PickUp(const Key& key)
{
    const auto found = m_index.find(key);
    if (found != m_index.end())
    {
        // splice keeps the iterator in the index valid.
        m_list.splice(m_list.end(), m_list, found->second);
    }
}

void HbPixmapKeeper::KeepList::UnRegist(const Key& key)
{
    const auto found = m_index.find(key);
    if (found != m_index.end())
    {
        // The iterator lives in the index entry, so the list node is erased first.
        m_list.erase(found->second);
        m_index.erase(found);
    }
}

void HbPixmapKeeper::KeepList::Clear()
{
    m_index.clear();
    m_list.clear();
}

HbPixmapKeeper::HbPixmapKeeper() : m_largeImageSize(160, 160), m_hugeImageSize(0, 0)
{
    calcMaxThumbnailNum();
}

HbPixmapKeeper::~HbPixmapKeeper()
{
    ClearAllPixmap();
}

void HbPixmapKeeper::RegistThumbnail(long version, long contentID, XpSharedPtr<XpPixmapBase> pixmap)
{
    XpSingleLock lock(&m_lock);
    m_thumbnails.Regist(Key{version, contentID}, pixmap, m_maxThumbnailNum);
}

void HbPixmapKeeper::RegistLargeImage(long contentID, XpSharedPtr<XpPixmapBase> pixmap)
{
    XpSingleLock lock(&m_lock);
    // Large and huge images are kept one per item, so their keys use version 0 throughout.
    m_largeImages.Regist(Key{0, contentID}, pixmap, m_maxLargeImageNum);
}

void HbPixmapKeeper::RegistHugeImage(long contentID, XpSharedPtr<XpPixmapBase> pixmap)
{
    XpSingleLock lock(&m_lock);
    m_hugeImages.Regist(Key{0, contentID}, pixmap, m_maxHugeImageNum);
}

void HbPixmapKeeper::PickUpThumbnail(long version, long contentID)
{
    XpSingleLock lock(&m_lock);
    m_thumbnails.PickUp(Key{version, contentID});
}

void HbPixmapKeeper::PickUpLargeImage(long contentID)
{
    XpSingleLock lock(&m_lock);
    m_largeImages.PickUp(Key{0, contentID});
}

void HbPixmapKeeper::PickUpHugeImage(long contentID)
{
    XpSingleLock lock(&m_lock);
    m_hugeImages.PickUp(Key{0, contentID});
}

void HbPixmapKeeper::UnRegistThumbnail(long version, long contentID)
{
    XpSingleLock lock(&m_lock);
    m_thumbnails.UnRegist(Key{version, contentID});
}

void HbPixmapKeeper::UnRegistLargeImage(long contentID)
{
    XpSingleLock lock(&m_lock);
    m_largeImages.UnRegist(Key{0, contentID});
}

void HbPixmapKeeper::UnRegistHugeImage(long contentID)
{
    XpSingleLock lock(&m_lock);
    m_hugeImages.UnRegist(Key{0, contentID});
}

void HbPixmapKeeper::SetLargeImageSize(const XpSizeTemplate<long>& size)
{
    {
        XpSingleLock lock(&m_lock);
        m_largeImageSize = size;
    }
    // calcMaxThumbnailNum takes m_lock itself, so it is called after the scope above has released
    // it.
    calcMaxThumbnailNum();
}

XpSizeTemplate<long> HbPixmapKeeper::GetLargeImageSize() const
{
    XpSingleLock lock(&m_lock);
    return m_largeImageSize;
}

void HbPixmapKeeper::SetHugeImageSize(const XpSizeTemplate<long>& size)
{
    XpSingleLock lock(&m_lock);
    // No recalculation: the huge-image limit depends on memory alone.
    m_hugeImageSize = size;
}

XpSizeTemplate<long> HbPixmapKeeper::GetHugeImageSize() const
{
    XpSingleLock lock(&m_lock);
    return m_hugeImageSize;
}

void HbPixmapKeeper::ClearAllHugeImages()
{
    XpSingleLock lock(&m_lock);
    m_hugeImages.Clear();
}

void HbPixmapKeeper::ClearAllPixmap()
{
    m_thumbnails.Clear();
    m_largeImages.Clear();
    m_hugeImages.Clear();
}

// Example with 1073741824 bytes and a 160 x 160 large size: largeBytes is 76800 and ratio about
// 0.08, so the weights are 3 and 1 and the limits 3495 thumbnails, 873 large and 477 huge images.
void HbPixmapKeeper::calcMaxThumbnailNum()
{
    const uint64_t memory = physicalBytes();
    const double p = static_cast<double>(memory);
    const unsigned long factor = memory >= kSmallMachineBytes ? 1 : 2;

    XpSingleLock lock(&m_lock);
    const double largeBytes =
        static_cast<double>(m_largeImageSize.w) * static_cast<double>(m_largeImageSize.h) * 3.0;
    const double ratio = largeBytes / kVgaBytes;
    double thumbnailWeight = 3.0;
    double largeWeight = 1.0;
    // Bigger large images shift the weight from thumbnails to them: 640 x 480 gives ratio 1 and
    // weights 1 and 3.
    if (ratio > 0.8)
    {
        thumbnailWeight = 1.0;
        largeWeight = 3.0;
    }
    else if (ratio > 0.4)
    {
        thumbnailWeight = 2.0;
        largeWeight = 2.0;
    }
    // The factor is applied after truncation: with weight 3, 100000000 bytes give 325 and then
    // 650, not 651.
    m_maxThumbnailNum = factor * toCount(thumbnailWeight * p / kVgaBytes);
    if (m_maxThumbnailNum < kMinThumbnailNum)
    {
        m_maxThumbnailNum = kMinThumbnailNum;
    }
    // A large size with no area makes the quotient infinite, which toCount turns into its upper
    // bound.
    m_maxLargeImageNum = factor * toCount(largeWeight * p / 16.0 / largeBytes);
    m_maxHugeImageNum = static_cast<unsigned long>(memory / kBytesPerHugeImage / factor);
}

unsigned long HbPixmapKeeper::GetMaxThumbnailNum() const
{
    XpSingleLock lock(&m_lock);
    return m_maxThumbnailNum;
}

unsigned long HbPixmapKeeper::GetMaxLargeImageNum() const
{
    XpSingleLock lock(&m_lock);
    return m_maxLargeImageNum;
}

unsigned long HbPixmapKeeper::GetMaxHugeImageNum() const
{
    XpSingleLock lock(&m_lock);
    return m_maxHugeImageNum;
}

unsigned long HbPixmapKeeper::GetThumbnailCount() const
{
    XpSingleLock lock(&m_lock);
    return m_thumbnails.Count();
}

unsigned long HbPixmapKeeper::GetLargeImageCount() const
{
    XpSingleLock lock(&m_lock);
    return m_largeImages.Count();
}

unsigned long HbPixmapKeeper::GetHugeImageCount() const
{
    XpSingleLock lock(&m_lock);
    return m_hugeImages.Count();
}

void HbPixmapKeeper::SetPhysicalBytesForTesting(uint64_t bytes)
{
    // Shared by all keepers in the process, with 0 going back to the real memory size. An existing
    // keeper picks it up at its next SetLargeImageSize.
    s_physicalBytesForTesting.store(bytes, std::memory_order_relaxed);
}
