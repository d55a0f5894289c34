/*
 * Measures and draws single lines of text through two caches: one from text and font size to
 * natural size, one from text, size, layout flags and, where it matters, width to a shaped line.
 * Measuring needs the first cache; drawing asks the first to build the key for the second, then
 * aligns the shared line in its own rectangle. Both run under the cache's lock. Tooltip records
 * are kept apart, in collections by handle under the manager's own lock.
 */
#include "GfTextManager.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "plat/CurrentContext.h"
#include "plat/DrawingContext.h"
#include "plat/TextLine.h"

namespace
{

std::size_t sizeHash(const XpStringT<char>& text, long size)
{
    return XpStringHashValue(text.GetBuffer()) ^ static_cast<std::size_t>(size) * 414775u;
}

std::string utf8(const XpStringT<char>& text)
{
    return std::string(text.GetBuffer(), static_cast<std::size_t>(text.Length()));
}

int colourComponent(long value)
{
    // 300 becomes 255 and -5 becomes 0.
    return static_cast<int>(std::clamp(value, 0L, 255L));
}

} // namespace

std::size_t _textInfoKeyHash::operator()(const _textInfoKey& key) const
{
    return sizeHash(key.text, key.size);
}

bool _textDataKey::operator==(const _textDataKey& other) const
{
    // Two keys whose width does not matter are equal whatever their rectangles, so rectangles 100
    // and 200 wide share one line. The natural width is not compared, since it follows from text
    // and size.
    if (size != other.size || flags != other.flags || widthMatters() != other.widthMatters() || text != other.text)
    {
        return false;
    }
    return !widthMatters() || rectWidth == other.rectWidth;
}

std::size_t _textDataKeyHash::operator()(const _textDataKey& key) const
{
    // Must agree with operator==: the rectangle width enters the hash only when it matters, or
    // equal keys would land on different hashes. Inverting the bits keeps the two kinds of key
    // apart.
    const std::size_t hash = sizeHash(key.text, key.size) ^ static_cast<std::size_t>(key.flags) * 1651811u;
    return key.widthMatters() ? hash ^ static_cast<std::size_t>(key.rectWidth) * 9512289u : ~hash;
}

namespace
{

_textInfo infoOf(double width, double height)
{
    _textInfo info;
    // Rounded up, so a line laid out at this width is not cut for a lost fraction: 41.2 by 15.6
    // gives 42 by 16.
    info.size = XpSizeTemplate<long>(static_cast<long>(std::ceil(width)), static_cast<long>(std::ceil(height)));
    info.naturalWidth = info.size.w;
    return info;
}

} // namespace

_GfTextCache::_GfTextCache() : m_infoCache(kCapacity), m_dataCache(kCapacity) {}

_GfTextCache::~_GfTextCache() = default;

// Takes no lock itself: the caller must hold m_lock, as GetTextSize and Draw do. The same goes for
// GetTextData.
_textInfo _GfTextCache::GetTextInfo(const XpStringT<char>& text, long size)
{
    const _textInfoKey key{text, size};
    _textInfo info;
    ++m_counters.infoLookups;
    if (m_infoCache.get(key, info))
    {
        return info;
    }
    ++m_counters.infoMisses;
    const plat::TextLine::Size natural = plat::TextLine::NaturalSize(utf8(text), size);
    info = infoOf(natural.width, natural.height);
    m_infoCache.insert(key, info);
    return info;
}

_textData _GfTextCache::GetTextData(const XpStringT<char>& text, const XpRectTemplate<long>& rect, long size,
                                    long flags)
{
    const auto cut = (flags & kGfTextEllipsis) != 0 ? plat::TextLine::Cut::ElideTail
                                                    : plat::TextLine::Cut::WordBoundary;
    const _textInfoKey infoKey{text, size};
    _textInfo info;
    std::shared_ptr<const plat::TextLine> whole;
    ++m_counters.infoLookups;
    if (!m_infoCache.get(infoKey, info))
    {
        ++m_counters.infoMisses;
        // A caption not measured yet: one layout of the whole text gives its size and, when it fits, the line
        // itself, so a new caption is shaped once.
        whole = std::make_shared<const plat::TextLine>(utf8(text), size, plat::TextLine::kWholeLine, cut);
        info = infoOf(whole->Width(), whole->Height());
        m_infoCache.insert(infoKey, info);
    }
    // The natural width goes into the key, which is why the size had to be found first. Flags
    // outside kGfTextLayoutFlags are masked out, so texts differing only in those share a line.
    const _textDataKey key{text, size, flags & kGfTextLayoutFlags, rect.Width(), info.naturalWidth};
    _textData data;
    ++m_counters.dataLookups;
    if (m_dataCache.get(key, data))
    {
        return data;
    }
    ++m_counters.dataMisses;
    // A line that fits is laid out at its own width, so any rectangle it fits may reuse it; alignment is
    // applied when it is drawn.
    if (whole && !key.widthMatters())
    {
        // Available only when the size was missing above. A text measured earlier by GetTextSize
        // has a cached size but no line, so it is shaped in the other branch.
        data.line = std::move(whole);
    }
    else
    {
        const long width = key.widthMatters() ? rect.Width() : info.naturalWidth;
        data.line = std::make_shared<const plat::TextLine>(utf8(text), size, static_cast<double>(width), cut);
    }
    // Stays the size of the whole text even when the line was cut; Draw takes its height, and in
    // point mode its width, from here.
    data.naturalSize = info.size;
    m_dataCache.insert(key, data);
    return data;
}

// Counts a call from before it waits for the cache until it is done with the manager.
class GfTextManager::Use
{
public:
    explicit Use(GfTextManager& manager) : m_manager(manager) { m_manager.m_useCount.fetch_add(1); }
    // The release order makes the work done under this use visible to a thread that reads the
    // lowered count with acquire order.
    ~Use() { m_manager.m_useCount.fetch_sub(1, std::memory_order_release); }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

private:
    GfTextManager& m_manager;
};

GfTextManager::GfTextManager() : m_cache(std::make_unique<_GfTextCache>()) {}

GfTextManager::~GfTextManager() = default;

XpSizeTemplate<long> GfTextManager::GetTextSize(const XpStringT<char>& text, long size)
{
    if (text.IsEmpty() || size <= 0)
    {
        return XpSizeTemplate<long>(0, 0);
    }
    // Declared before the lock, so it is destroyed after it: the count drops only once the cache's
    // lock has been released. Draw keeps the same order.
    const Use use(*this);
    XpSingleLock lock(&m_cache->m_lock);
    return m_cache->GetTextInfo(text, size).size;
}

long GfTextManager::Draw(void* /*collection*/, void* /*platformHandle*/, const XpStringT<char>& text,
                         const XpRectTemplate<long>& rect, long size, const XpColor& colour, long flags)
{
    if (text.IsEmpty())
    {
        // Only empty text gives 1, whatever the size or context. A missing context or a size of 0
        // or less gives 0, as does a drawn text.
        return 1;
    }
    plat::DrawingContext* context = plat::CurrentContext();
    if (size <= 0 || context == nullptr)
    {
        return 0;
    }
    const Use use(*this);
    XpSingleLock lock(&m_cache->m_lock);
    const _textData data = m_cache->GetTextData(text, rect, size, flags);

    // The cached line does not know the rectangle it was made for: align it in this one.
    const double container = (flags & kGfTextPointMode) != 0 ? static_cast<double>(data.naturalSize.w)
                                                              : static_cast<double>(rect.Width());
    double x = static_cast<double>(rect.left);
    if ((flags & kGfTextRight) != 0)
    {
        x += container - data.line->Width();
    }
    else if ((flags & kGfTextCenter) != 0)
    {
        x += (container - data.line->Width()) / 2;
    }
    const long height = data.naturalSize.h;
    long y = rect.top;
    if ((flags & kGfTextBottom) != 0)
    {
        y = rect.bottom - height;
    }
    else if ((flags & kGfTextVCenter) != 0)
    {
        // Both halves are whole-number divisions: top 0, bottom 25 and height 15 give 12 - 7 = 5.
        y = (rect.top + rect.bottom) / 2 - height / 2;
    }
    data.line->Draw(*context, x, static_cast<double>(y), colourComponent(colour.GetIntRed()),
                    colourComponent(colour.GetIntGreen()), colourComponent(colour.GetIntBlue()));
    return 0;
}

void* GfTextManager::StartCollectingToolTipText(void* handle)
{
    XpSingleLock lock(&m_lock);
    if (handle != nullptr)
    {
        // A known handle is reused: its old records go and the same handle comes back.
        m_collections.erase(handle);
        return handle;
    }
    // The keys are kept in order: the first gap above 0 is the answer.
    std::uintptr_t candidate = 1;
    // With keys 1, 2 and 4 the walk stops at 4 and returns 3; with no keys it returns 1. Such a
    // handle is a plain number and must not be dereferenced.
    for (auto it = m_collections.lower_bound(reinterpret_cast<void*>(candidate)); it != m_collections.end(); ++it)
    {
        if (reinterpret_cast<std::uintptr_t>(it->first) != candidate)
        {
            break;
        }
        ++candidate;
    }
    return reinterpret_cast<void*>(candidate);
}

void GfTextManager::EndCollectingToolTipText(void* handle)
{
    XpSingleLock lock(&m_lock);
    if (handle != nullptr)
    {
        m_collections.erase(handle);
    }
}

XpSharedPtr<GfTextData> GfTextManager::GetTextDataAtPoint(void* handle, const XpPointTemplate<long>& point)
{
    XpSingleLock lock(&m_lock);
    const auto found = m_collections.find(handle);
    if (found != m_collections.end())
    {
        for (const XpSharedPtr<GfTextData>& record : found->second)
        {
            // The first match in stored order wins where rectangles overlap; empty records are
            // skipped. The returned pointer shares ownership, so the record outlives a later erase
            // of its collection.
            if (record && record->m_rect.PtInRect(point))
            {
                return record;
            }
        }
    }
    return XpSharedPtr<GfTextData>();
}
