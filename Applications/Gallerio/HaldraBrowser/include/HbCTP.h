#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "XpString.h"

// A contents path: the key of an item in the browser core's table and the address that commands and
// notifications carry. Components run outermost first; a path made from one string keeps that string
// whole, separator or not. The key/value data rides along but plays no part in order or hash.
class HbCTP
{
public:
    HbCTP();
    explicit HbCTP(const XpStringT<char>& component);
    explicit HbCTP(const std::vector<XpStringT<char>>& components);
    HbCTP(const HbCTP& other);
    HbCTP& operator=(const HbCTP& other);
    ~HbCTP();

    void Copy(const HbCTP& other);

    long GetCount() const { return static_cast<long>(m_path.size()); }
    // Component i; an index outside the path gives the empty string.
    XpStringT<char> Get(long i) const;

    // The value under key; empty when absent.
    XpStringT<char> GetData(const XpStringT<char>& key) const;
    // A new key goes after the others; an existing key keeps its place and takes the new value.
    void SetData(const XpStringT<char>& key, const XpStringT<char>& value);

    // The components of both paths; the data of neither.
    HbCTP Concatenate(const HbCTP& other) const;
    HbCTP Concatenate(const XpStringT<char>& component) const;

    // -1, 0 or 1: more components is greater; equal counts compare component by component.
    int Compare(const HbCTP& other) const;

    // Components joined by "::", then "?key=value&key=value" in insertion order; nothing escaped.
    XpStringT<char> ToString() const;

    friend bool operator==(const HbCTP& a, const HbCTP& b) { return a.m_path == b.m_path; }
    friend bool operator!=(const HbCTP& a, const HbCTP& b) { return !(a == b); }

private:
    friend uint32_t hash_HbCTP(const HbCTP& path);

    std::vector<XpStringT<char>> m_path;
    // Few pairs at most, so a list in insertion order is both the map and its order.
    std::vector<std::pair<XpStringT<char>, XpStringT<char>>> m_data;
};

// XOR over the components of each component's byte sum, bytes taken as signed chars. Weak on purpose:
// preview keys build on these exact values; tables that need spread hash the bytes themselves.
uint32_t hash_HbCTP(const HbCTP& path);
