#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

// The process-wide list of recently used preview images with a byte budget. It holds the strong
// references: the least recently used items are dropped once the total passes the limit.
//
// The load thread marks images used while destroying threads erase them, so one mutex guards the
// list and the total. Each entry keeps the size counted when it was added, and erase subtracts
// exactly that, so the total always equals the sum over the list.
template <class T>
class LRU
{
public:
    // The budget a preview sets once per process.
    static constexpr unsigned long previewLimit = 209715200; // 200 MiB

    LRU() = default;
    LRU(const LRU&) = delete;
    LRU& operator=(const LRU&) = delete;

    void SetLimit(unsigned long limit)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_limit = limit;
    }

    // Puts `item` at the front. A new item adds size(item) to the total; one already listed only
    // moves. Then the oldest items go until the total is within the limit, so an item larger than
    // the limit leaves again at once.
    template <class SizeFunction>
    void NotifyUsed(T item, SizeFunction size)
    {
        std::vector<T> dropped; // released after the mutex: a destructor may be slow or re-enter
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            unsigned long bytes = 0;
            bool found = false;
            for (auto it = m_list.begin(); it != m_list.end(); ++it)
            {
                if (it->first == item)
                {
                    bytes = it->second;
                    m_list.erase(it);
                    found = true;
                    break;
                }
            }
            if (!found)
            {
                const long counted = static_cast<long>(size(item));
                bytes = counted > 0 ? static_cast<unsigned long>(counted) : 0;
                m_total += bytes;
            }
            m_list.emplace_front(std::move(item), bytes);
            while (m_total > m_limit && !m_list.empty())
            {
                m_total -= m_list.back().second;
                dropped.push_back(std::move(m_list.back().first));
                m_list.pop_back();
            }
        }
    }

    // Removes `item` when listed, with the size that was counted for it.
    void erase(const T& item)
    {
        T dropped;
        std::lock_guard<std::mutex> hold(m_mutex);
        for (auto it = m_list.begin(); it != m_list.end(); ++it)
        {
            if (it->first == item)
            {
                m_total -= it->second;
                dropped = std::move(it->first);
                m_list.erase(it);
                break;
            }
        }
        // `dropped` is declared before the guard, so it is released after the mutex.
    }

    unsigned long GetTotal() const
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_total;
    }

    unsigned long GetLimit() const
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_limit;
    }

    std::size_t GetCount() const
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_list.size();
    }

    bool Contains(const T& item) const
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        for (const auto& entry : m_list)
        {
            if (entry.first == item)
                return true;
        }
        return false;
    }

private:
    mutable std::mutex m_mutex;
    std::deque<std::pair<T, unsigned long>> m_list; // most recently used first, with its counted size
    unsigned long m_limit = 0;
    unsigned long m_total = 0;
};
