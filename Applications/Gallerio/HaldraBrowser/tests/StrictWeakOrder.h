// Checks that a comparison is a strict weak order over a set of values, by brute force over every
// triple: irreflexive, asymmetric, transitive, and with transitive equivalence. The standard sorts and
// ordered maps are undefined for anything less.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace sortorder
{

// Empty when the order holds; else which law broke at which positions of values.
template <class T, class Less>
std::string StrictWeakOrderViolation(const std::vector<T>& values, Less less)
{
    const std::size_t n = values.size();
    auto at = [](const char* law, std::size_t a, std::size_t b, std::size_t c)
    { return std::string(law) + " fails at " + std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(c); };
    auto equivalent = [&](std::size_t a, std::size_t b) { return !less(values[a], values[b]) && !less(values[b], values[a]); };
    for (std::size_t a = 0; a < n; ++a)
    {
        if (less(values[a], values[a]))
            return at("irreflexivity", a, a, a);
        for (std::size_t b = 0; b < n; ++b)
        {
            if (less(values[a], values[b]) && less(values[b], values[a]))
                return at("asymmetry", a, b, b);
            for (std::size_t c = 0; c < n; ++c)
            {
                if (less(values[a], values[b]) && less(values[b], values[c]) && !less(values[a], values[c]))
                    return at("transitivity", a, b, c);
                if (equivalent(a, b) && equivalent(b, c) && !equivalent(a, c))
                    return at("transitive equivalence", a, b, c);
            }
        }
    }
    return std::string();
}

} // namespace sortorder
