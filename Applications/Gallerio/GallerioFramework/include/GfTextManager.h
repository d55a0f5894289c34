#pragma once

// The framework's text: one manager measures and draws every single-line text of the framework's views,
// through a cache of natural sizes and one of laid-out lines.

#include <atomic>
#include <cstddef>
#include <list>
#include <map>
#include <memory>

#include "GfUtil.h"
#include "XpColor.h"
#include "XpGeometry.h"
#include "XpSharedPtr.h"
#include "XpString.h"
#include "XpSyncObject.h"

namespace plat
{
class TextLine;
}

// Text flags of Draw.
enum : long
{
    kGfTextCenter = 0x001,
    kGfTextRight = 0x002,          // wins over centre
    kGfTextVCenter = 0x004,
    kGfTextBottom = 0x008,         // wins over vertical centre
    kGfTextEllipsis = 0x100,       // a text wider than the rectangle ends in an ellipsis, not at a word
    kGfTextPointMode = 0x200,      // one line at the natural width, whatever the rectangle's width
    kGfTextLayoutFlags = 0x303     // the flags a layout depends on
};

// One recorded text and the area it answers for.
class GfTextData
{
public:
    XpStringT<char> m_text;
    XpStringT<char> m_toolTip;
    XpRectTemplate<long> m_rect;
};

struct _textInfoKey
{
    XpStringT<char> text;
    long size = 0;
    bool operator==(const _textInfoKey& other) const { return size == other.size && text == other.text; }
};

struct _textInfoKeyHash
{
    std::size_t operator()(const _textInfoKey& key) const;
};

struct _textInfo
{
    XpSizeTemplate<long> size;
    long naturalWidth = 0;
};

struct _textDataKey
{
    XpStringT<char> text;
    long size = 0;
    long flags = 0; // masked with kGfTextLayoutFlags
    long rectWidth = 0;
    long naturalWidth = 0;

    // A line that fits its rectangle is the same line whatever the width; point mode ignores the width.
    bool widthMatters() const { return rectWidth < naturalWidth && (flags & kGfTextPointMode) == 0; }
    bool operator==(const _textDataKey& other) const;
};

struct _textDataKeyHash
{
    std::size_t operator()(const _textDataKey& key) const;
};

// A cached layout: copies share the line.
struct _textData
{
    std::shared_ptr<const plat::TextLine> line;
    XpSizeTemplate<long> naturalSize;
};

class _GfTextCache
{
public:
    static constexpr unsigned long kCapacity = 512;

    _GfTextCache();
    ~_GfTextCache();
    _GfTextCache(const _GfTextCache&) = delete;
    _GfTextCache& operator=(const _GfTextCache&) = delete;

    // Both with m_lock held.
    _textInfo GetTextInfo(const XpStringT<char>& text, long size);
    _textData GetTextData(const XpStringT<char>& text, const XpRectTemplate<long>& rect, long size, long flags);

    // Lookups and misses of each cache, for tests and benchmarks; read them with m_lock held or when no
    // other thread uses the cache.
    struct Counters
    {
        unsigned long infoLookups = 0;
        unsigned long infoMisses = 0;
        unsigned long dataLookups = 0;
        unsigned long dataMisses = 0;
    };
    Counters counters() const { return m_counters; }
    const GfUtil::LRUCacheMap<_textInfoKey, _textInfo, _textInfoKeyHash>& infoCache() const { return m_infoCache; }
    const GfUtil::LRUCacheMap<_textDataKey, _textData, _textDataKeyHash>& dataCache() const { return m_dataCache; }

    XpCriticalSection m_lock;

private:
    GfUtil::LRUCacheMap<_textInfoKey, _textInfo, _textInfoKeyHash> m_infoCache;
    GfUtil::LRUCacheMap<_textDataKey, _textData, _textDataKeyHash> m_dataCache;
    Counters m_counters;
};

class GfTextManager
{
public:
    GfTextManager();
    ~GfTextManager();
    GfTextManager(const GfTextManager&) = delete;
    GfTextManager& operator=(const GfTextManager&) = delete;

    // Any thread. The natural size of the text in the UI font of that pixel size; (0, 0) for an empty text
    // or a size of 0.
    XpSizeTemplate<long> GetTextSize(const XpStringT<char>& text, long size);

    // Any thread, into its current drawing context (none: nothing is drawn). The handles are not used.
    // Returns 1 for an empty text (nothing drawn), else 0. The colour's alpha is not used.
    long Draw(void* collection, void* platformHandle, const XpStringT<char>& text, const XpRectTemplate<long>& rect,
              long size, const XpColor& colour, long flags);

    // Tooltip text collections.
    void* StartCollectingToolTipText(void* handle);
    void EndCollectingToolTipText(void* handle);
    XpSharedPtr<GfTextData> GetTextDataAtPoint(void* handle, const XpPointTemplate<long>& point);

    // Calls of GetTextSize and Draw under way or waiting for the cache; the manager must not be destroyed
    // while it is above 0.
    long UseCount() const { return m_useCount.load(std::memory_order_acquire); }
    _GfTextCache& cache() { return *m_cache; }

    long m_defaultFontSize = 14;

private:
    class Use;

    std::unique_ptr<_GfTextCache> m_cache;
    std::map<void*, std::list<XpSharedPtr<GfTextData>>> m_collections;
    XpCriticalSection m_lock;
    std::atomic<long> m_useCount{0};
};
