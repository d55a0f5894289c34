/*
 * Implements a path made of text components, with key and value pairs attached as data. Comparing,
 * hashing and concatenating work on the components alone, so two paths that differ just in their
 * data compare as equal and share a hash. Copying takes both parts, and ToString writes both.
 */
#include "HbCTP.h"

namespace
{
const char kSeparator[] = "::";
}

HbCTP::HbCTP() = default;

HbCTP::HbCTP(const XpStringT<char>& component) : m_path{component} {}

HbCTP::HbCTP(const std::vector<XpStringT<char>>& components) : m_path(components) {}

HbCTP::HbCTP(const HbCTP& other) = default;

HbCTP& HbCTP::operator=(const HbCTP& other) = default;

HbCTP::~HbCTP() = default;

void HbCTP::Copy(const HbCTP& other)
{
    *this = other;
}

XpStringT<char> HbCTP::Get(long i) const
{
    if (i < 0 || i >= GetCount())
    {
        return XpStringT<char>();
    }
    return m_path[static_cast<std::size_t>(i)];
}

// A missing key and a key stored with an empty value both give an empty string.
XpStringT<char> HbCTP::GetData(const XpStringT<char>& key) const
{
    for (const auto& [k, v] : m_data)
    {
        if (k == key)
        {
            return v;
        }
    }
    return XpStringT<char>();
}

// Replaces the value of a known key in place, so keys stay unique and keep the order of their
// first setting.
void HbCTP::SetData(const XpStringT<char>& key, const XpStringT<char>& value)
{
    for (auto& [k, v] : m_data)
    {
        if (k == key)
        {
            v = value;
            return;
        }
    }
    m_data.emplace_back(key, value);
}

HbCTP HbCTP::Concatenate(const HbCTP& other) const
{
    // Built from the components alone: the data of both paths is left behind.
    HbCTP result(m_path);
    result.m_path.insert(result.m_path.end(), other.m_path.begin(), other.m_path.end());
    return result;
}

HbCTP HbCTP::Concatenate(const XpStringT<char>& component) const
{
    HbCTP result(m_path);
    result.m_path.push_back(component);
    return result;
}

int HbCTP::Compare(const HbCTP& other) const
{
    // Length decides before content, so "b" sorts ahead of "a::a".
    if (m_path.size() != other.m_path.size())
    {
        return m_path.size() > other.m_path.size() ? 1 : -1;
    }
    for (std::size_t i = 0; i < m_path.size(); ++i)
    {
        if (m_path[i] > other.m_path[i])
        {
            return 1;
        }
        if (m_path[i] < other.m_path[i])
        {
            return -1;
        }
    }
    return 0;
}

// Components a and b with data k=v and m=n give "a::b?k=v&m=n".
XpStringT<char> HbCTP::ToString() const
{
    XpStringT<char> text;
    for (std::size_t i = 0; i < m_path.size(); ++i)
    {
        if (i > 0)
        {
            text += kSeparator;
        }
        text += m_path[i];
    }
    if (!m_data.empty())
    {
        text += "?";
        for (std::size_t i = 0; i < m_data.size(); ++i)
        {
            if (i > 0)
            {
                text += "&";
            }
            text += m_data[i].first;
            text += "=";
            text += m_data[i].second;
        }
    }
    return text;
}

uint32_t hash_HbCTP(const HbCTP& path)
{
    uint32_t hash = 0;
    for (const auto& component : path.m_path)
    {
        const char* bytes = component;
        uint32_t sum = 0;
        for (long i = 0; i < component.Length(); ++i)
        {
            // Signed bytes, summed with unsigned wrap-around.
            sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(bytes[i])));
        }
        // XOR ignores the order of components: "a" and "b" give 97 ^ 98 = 3 either way round.
        hash ^= sum;
    }
    return hash;
}
