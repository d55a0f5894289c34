#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "XpSingleton.h"
#include "XpSyncObject.h"
#include "XpThreadPattern.h"
#include "XpThreadSafe.h"

// The process-wide use counter: owners write its next value into their entry's stamp each time
// they use the entry, so a smaller stamp means less recently used.
inline long XpDiskCacheNextSerialNumber()
{
    static std::atomic<long> counter{1};
    return counter.fetch_add(1, std::memory_order_relaxed);
}

// One disk-cache entry around a payload T (XpDiskCachedPixmapBase). A process-wide manager thread
// "XpDiskCache" writes the payloads of the least recently used entries to files and drops them
// from memory when too many bytes are in memory, and deletes files when too many are on disk.
//
// Every operation runs under the entry's recursive lock. The manager holds its map's lock for a
// whole pass and takes entry locks inside it (map, then entry): never register or unregister an
// entry while holding an entry's lock.
template <class T>
class XpDiskCache
{
public:
    class Manager;

    struct DiskCacheInfo
    {
        XpDiskCache* cache = nullptr;
        // The payload's bytes in memory, refreshed each pass; the written length after a write.
        long size = 0;
        // The length of the entry's file while it is valid: what counts against the storage limits,
        // in memory or paged out.
        unsigned long fileSize = 0;
        // Written by the owner without the map's lock, read by the manager.
        std::atomic<long> stamp{0};
    };

    XpDiskCache() : m_pStamp(nullptr)
    {
        m_pStamp = m_manager->Register(this);
        XpSingleLock hold(&m_cs);
        m_object.forDiskCache_Initialize(reinterpret_cast<long>(this), &XpDiskCache::InvalidateDiskCache);
    }

    // Waits for a running pass before the entry goes; the file stays the payload's business.
    ~XpDiskCache() { m_manager->Unregister(this); }

    XpDiskCache(const XpDiskCache&) = delete;
    XpDiskCache& operator=(const XpDiskCache&) = delete;

    // Brings a paged-out payload back from its file. A file that cannot be read leaves the entry
    // in memory but empty, without a disk copy: its owner renders it again.
    void PageIn()
    {
        XpSingleLock hold(&m_cs);
        if (m_bInMemory)
            return;
        if (m_bEnableDiskCache)
            m_bEnableDiskCache = m_object.forDiskCache_pageIn();
        if (!m_bEnableDiskCache)
            m_object.forDiskCache_pageInWithoutCache();
        m_bInMemory = true;
    }

    // Drops the payload from memory when it is in memory and has a valid file.
    bool PageOut() { return pageOut() != 0; }

    // Writes the payload's file while there is no valid one: the bytes written, 0 for none.
    long createDiskCache()
    {
        XpSingleLock hold(&m_cs);
        if (m_bEnableDiskCache)
            return 0;
        const long written = m_object.forDiskCache_createDiskCache();
        if (written <= 0)
            return 0;
        m_bEnableDiskCache = true;
        return written;
    }

    // Deletes a valid file; false when there is none.
    bool removeDiskCache()
    {
        XpSingleLock hold(&m_cs);
        if (!m_bEnableDiskCache)
            return false;
        m_object.forDiskCache_removeDiskCache();
        m_bEnableDiskCache = false;
        return true;
    }

    // The payload's callback: `signal` is the entry. Its file no longer matches the payload.
    static void InvalidateDiskCache(long signal)
    {
        auto* cache = reinterpret_cast<XpDiskCache*>(signal);
        if (!cache)
            return;
        XpSingleLock hold(&cache->m_cs);
        cache->m_bEnableDiskCache = false;
    }

    // For the owner: hold GetLock() around every use of GetObject().
    XpCriticalSection& GetLock() { return m_cs; }
    T& GetObject() { return m_object; }

    // Marks the entry as just used.
    void Stamp() { m_pStamp->store(XpDiskCacheNextSerialNumber(), std::memory_order_relaxed); }
    long GetStamp() const { return m_pStamp->load(std::memory_order_relaxed); }

    bool IsInMemory()
    {
        XpSingleLock hold(&m_cs);
        return m_bInMemory;
    }

    bool IsEnableDiskCache()
    {
        XpSingleLock hold(&m_cs);
        return m_bEnableDiskCache;
    }

private:
    // The bytes dropped, 0 when nothing was paged out.
    long pageOut()
    {
        XpSingleLock hold(&m_cs);
        if (!m_bInMemory || !m_bEnableDiskCache)
            return 0;
        const long dropped = m_object.forDiskCache_pageOut();
        if (dropped == 0)
            return 0;
        m_bInMemory = false;
        return dropped;
    }

    long updateInstanceSize()
    {
        XpSingleLock hold(&m_cs);
        return m_object.forDiskCache_getInstanceSize();
    }

    XpSingleton<Manager> m_manager;
    XpCriticalSection m_cs;
    T m_object;
    bool m_bInMemory = true;
    bool m_bEnableDiskCache = false;
    std::atomic<long>* m_pStamp;
};

template <class T>
class XpDiskCache<T>::Manager : public XpThreadPattern
{
public:
    // Limits, shared by every manager of this payload type; byte counts compare as unsigned.
    static inline std::atomic<long> m_stSpanTime_TestPageOut{1000}; // milliseconds between passes
    static inline std::atomic<unsigned long> m_stCacheStateMemory_Start{1073741824};
    static inline std::atomic<unsigned long> m_stCacheStateMemory_Stop{805306368};
    static inline std::atomic<unsigned long> m_stCacheStateStorage_Start{2147483648ul};
    static inline std::atomic<unsigned long> m_stCacheStateStorage_Stop{1073741824};

    struct Limits
    {
        long spanTime;
        unsigned long memoryStart;
        unsigned long memoryStop;
        unsigned long storageStart;
        unsigned long storageStop;
    };
    // The limits as one group: a pass works with all old or all new values, never a mix.
    static void SetLimits(const Limits& limits)
    {
        std::lock_guard<std::mutex> hold(m_stLimitsLock);
        m_stSpanTime_TestPageOut.store(limits.spanTime);
        m_stCacheStateMemory_Start.store(limits.memoryStart);
        m_stCacheStateMemory_Stop.store(limits.memoryStop);
        m_stCacheStateStorage_Start.store(limits.storageStart);
        m_stCacheStateStorage_Stop.store(limits.storageStop);
    }
    static Limits GetLimits()
    {
        std::lock_guard<std::mutex> hold(m_stLimitsLock);
        return Limits{m_stSpanTime_TestPageOut.load(), m_stCacheStateMemory_Start.load(),
                      m_stCacheStateMemory_Stop.load(), m_stCacheStateStorage_Start.load(),
                      m_stCacheStateStorage_Stop.load()};
    }

    // What one pass did.
    struct PassResult
    {
        long filesWritten = 0;
        long pagedOut = 0;
        long filesRemoved = 0;
    };

    Manager() { Initialize(XpStringT<char>("XpDiskCache")); }
    ~Manager() override { Finalize(); }

    std::atomic<long>* Register(XpDiskCache* cache)
    {
        XpSingleLock hold(&m_map.m_cs);
        DiskCacheInfo& info = m_map.m_value[cache];
        info.cache = cache;
        return &info.stamp;
    }

    void Unregister(XpDiskCache* cache)
    {
        XpSingleLock hold(&m_map.m_cs);
        m_map.m_value.erase(cache);
    }

    bool ThreadProcedure() override
    {
        {
            std::unique_lock<std::mutex> sleep(m_sleepMutex);
            const long span = std::max<long>(0, m_stSpanTime_TestPageOut.load());
            if (m_wake.wait_for(sleep, std::chrono::milliseconds(span), [this] { return m_stopping; }))
                return true;
        }
        RunPass();
        return true;
    }

    // Wakes the sleeping worker before the base stops and joins it.
    void Finalize() override
    {
        {
            std::lock_guard<std::mutex> hold(m_sleepMutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        XpThreadPattern::Finalize();
        std::lock_guard<std::mutex> hold(m_sleepMutex);
        m_stopping = false;
    }

    // One pass without the sleep: when more than the memory start limit is in memory, the least
    // recently used payloads are written and paged out down to the stop limit; when the files
    // then pass the storage start limit, the oldest files go down to the storage stop limit.
    PassResult RunPass()
    {
        PassResult result;
        const Limits limits = GetLimits();
        XpSingleLock hold(&m_map.m_cs);
        struct Item
        {
            DiskCacheInfo* info;
            long stamp;
        };
        std::vector<Item> items;
        items.reserve(m_map.m_value.size());
        unsigned long memory = 0;
        unsigned long storage = 0;
        for (auto& [cache, info] : m_map.m_value)
        {
            XpSingleLock entry(&cache->m_cs);
            info.size = cache->m_object.forDiskCache_getInstanceSize();
            if (cache->m_bInMemory && info.size > 0)
                memory += static_cast<unsigned long>(info.size);
            if (cache->m_bEnableDiskCache)
                storage += info.fileSize;
            items.push_back(Item{&info, 0});
        }
        if (memory <= limits.memoryStart)
            return result;

        // Stamps change under the sort: order by one reading of them.
        for (Item& item : items)
            item.stamp = item.info->stamp.load(std::memory_order_relaxed);
        std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
            return T::forDiskCache_Compare(a.info->cache->m_object, a.stamp, b.info->cache->m_object, b.stamp);
        });

        const unsigned long memoryStop = limits.memoryStop;
        const unsigned long storageStart = limits.storageStart;
        const unsigned long storageStop = limits.storageStop;
        for (Item& item : items)
        {
            if (memory <= memoryStop)
                break;
            DiskCacheInfo& info = *item.info;
            {
                XpSingleLock entry(&info.cache->m_cs);
                if (!info.cache->m_bInMemory)
                    continue;
                if (!info.cache->m_bEnableDiskCache)
                {
                    const long written = info.cache->createDiskCache();
                    info.size = written;
                    info.fileSize = written > 0 ? static_cast<unsigned long>(written) : 0;
                    if (written > 0)
                    {
                        ++result.filesWritten;
                        storage += info.fileSize;
                    }
                }
                if (info.size <= 0)
                    continue;
                const long dropped = info.cache->pageOut();
                if (dropped > 0)
                {
                    ++result.pagedOut;
                    memory -= std::min(memory, static_cast<unsigned long>(dropped));
                }
            }
            if (storage > storageStart)
            {
                for (Item& old : items)
                {
                    if (storage <= storageStop)
                        break;
                    if (old.info->cache->removeDiskCache())
                    {
                        ++result.filesRemoved;
                        storage -= std::min(storage, old.info->fileSize);
                    }
                }
            }
        }
        return result;
    }

private:
    static inline std::mutex m_stLimitsLock;
    XpThreadSafe<std::map<XpDiskCache*, DiskCacheInfo>> m_map;
    std::mutex m_sleepMutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
};
