#pragma once

// Containers of the framework: a hash map whose entries also form a list in an order the caller
// controls, a least-recently-used cache over it, and a plain string-keyed map.

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <unordered_map>
#include <utility>

#include "XpString.h"

namespace GfUtil
{

template <class K, class V, class Hash = std::hash<K>, class Equal = std::equal_to<K>,
          class Alloc = std::allocator<std::pair<K, V>>>
class link_hash_map
{
    using List = std::list<std::pair<K, V>, Alloc>;

public:
    using value_type = std::pair<K, V>;
    using iterator = typename List::iterator;
    using const_iterator = typename List::const_iterator;

    link_hash_map() = default;
    link_hash_map(const link_hash_map& other) : m_list(other.m_list) { reindex(); }

    // The copy is indexed on its own entries, so it outlives the source.
    link_hash_map& operator=(const link_hash_map& other)
    {
        if (this != &other)
        {
            m_index.clear();
            m_list = other.m_list;
            reindex();
        }
        return *this;
    }

    ~link_hash_map()
    {
        m_index.clear();
        m_list.clear();
    }

    iterator begin() { return m_list.begin(); }
    iterator end() { return m_list.end(); }
    const_iterator begin() const { return m_list.begin(); }
    const_iterator end() const { return m_list.end(); }
    std::size_t size() const { return m_list.size(); }
    bool empty() const { return m_list.empty(); }

    iterator find(const K& key)
    {
        const auto found = m_index.find(key);
        return found == m_index.end() ? m_list.end() : found->second;
    }

    const_iterator find(const K& key) const
    {
        const auto found = m_index.find(key);
        return found == m_index.end() ? m_list.end() : const_iterator(found->second);
    }

    // A present key gets entry's value (and, with move, goes just before pos); an absent one is inserted
    // before pos. The bool tells whether the entry is new.
    std::pair<iterator, bool> _insert(iterator pos, const value_type& entry, bool move)
    {
        const auto found = m_index.find(entry.first);
        if (found != m_index.end())
        {
            iterator it = found->second;
            it->second = entry.second;
            if (move)
            {
                m_list.splice(pos, m_list, it);
            }
            return {it, false};
        }
        iterator it = m_list.insert(pos, entry);
        try
        {
            m_index.emplace(it->first, it);
        }
        catch (...)
        {
            m_list.erase(it);
            throw;
        }
        return {it, true};
    }

    std::pair<iterator, bool> insert(const value_type& entry, bool move) { return _insert(end(), entry, move); }

    // Resets a present key's value to the default before returning it.
    V& operator[](const K& key) { return insert(value_type(key, V()), false).first->second; }

    // Moves [first, last) before pos in its order. A pos inside the range moves nothing.
    iterator splice(iterator pos, iterator first, iterator last)
    {
        if (first == last)
        {
            return pos;
        }
        if (pos == first)
        {
            return first;
        }
        for (iterator it = first; it != last; ++it)
        {
            if (it == pos)
            {
                return first;
            }
        }
        m_list.splice(pos, m_list, first, last);
        return first;
    }

    iterator move(iterator pos, iterator it)
    {
        if (it == end())
        {
            return end();
        }
        m_list.splice(pos, m_list, it);
        return it;
    }

    std::pair<iterator, bool> _erase(iterator it)
    {
        if (it == end())
        {
            return {end(), false};
        }
        const auto found = m_index.find(it->first);
        if (found == m_index.end())
        {
            return {end(), false};
        }
        m_index.erase(found);
        return {m_list.erase(it), true};
    }

    void clear()
    {
        m_index.clear();
        m_list.clear();
    }

private:
    void reindex()
    {
        for (iterator it = m_list.begin(); it != m_list.end(); ++it)
        {
            m_index.emplace(it->first, it);
        }
    }

    List m_list;
    std::unordered_map<K, iterator, Hash, Equal> m_index;
};

template <class V>
using StringMap = std::unordered_map<XpStringT<char>, V>;

// Least recently used at the front, most recently used at the back.
template <class K, class V, class Hash = std::hash<K>, class Equal = std::equal_to<K>>
class LRUCacheMap
{
public:
    explicit LRUCacheMap(unsigned long capacity) : m_capacity(capacity) {}
    virtual ~LRUCacheMap() = default;

    // Drops the least recently used entry; false when there is none.
    virtual bool removeLastRecentlyUsed()
    {
        if (m_map.empty())
        {
            return false;
        }
        m_map._erase(m_map.begin());
        return true;
    }

    virtual void limitMap()
    {
        while (m_map.size() > m_capacity && removeLastRecentlyUsed())
        {
        }
    }

    // A hit becomes the most recently used.
    bool get(const K& key, V& value)
    {
        const auto it = m_map.find(key);
        if (it == m_map.end())
        {
            return false;
        }
        m_map.move(m_map.end(), it);
        value = it->second;
        return true;
    }

    void insert(const K& key, const V& value)
    {
        m_map.insert(std::pair<K, V>(key, value), true);
        limitMap();
    }

    std::size_t size() const { return m_map.size(); }
    unsigned long capacity() const { return m_capacity; }
    const link_hash_map<K, V, Hash, Equal>& entries() const { return m_map; }

private:
    link_hash_map<K, V, Hash, Equal> m_map;
    unsigned long m_capacity;
};

} // namespace GfUtil
