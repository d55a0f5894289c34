// The property-list reader and the settings-tree loader on arbitrary bytes. Besides not crashing:
// whatever the reader accepts, the writer writes and the reader reads back to the same values;
// whatever the tree loads, it saves and loads again.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "XpIniDict.h"
#include "plat/PropertyList.h"

namespace
{

// Equal as the writer keeps them: NaN stays NaN, dates lose their fraction of a second.
bool SameAfterWriting(const plat::PlistValue& read, const plat::PlistValue& back)
{
    using Kind = plat::PlistValue::Kind;
    if (read.GetKind() != back.GetKind())
    {
        return false;
    }
    switch (read.GetKind())
    {
    case Kind::Real:
        return std::isnan(read.GetReal()) ? std::isnan(back.GetReal()) : read.GetReal() == back.GetReal();
    case Kind::Date:
        return std::floor(read.GetDate()) == back.GetDate();
    case Kind::Array:
    {
        const auto& a = read.GetArray();
        const auto& b = back.GetArray();
        if (a.size() != b.size())
        {
            return false;
        }
        for (std::size_t k = 0; k < a.size(); ++k)
        {
            if (!SameAfterWriting(a[k], b[k]))
            {
                return false;
            }
        }
        return true;
    }
    case Kind::Dictionary:
    {
        const auto& a = read.GetDictionary();
        const auto& b = back.GetDictionary();
        if (a.size() != b.size())
        {
            return false;
        }
        for (std::size_t k = 0; k < a.size(); ++k)
        {
            if (a[k].first != b[k].first || !SameAfterWriting(a[k].second, b[k].second))
            {
                return false;
            }
        }
        return true;
    }
    default:
        return read == back;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    plat::PlistValue value;
    if (plat::ReadPropertyList(data, size, value) == plat::PlistStatus::Ok)
    {
        std::string xml;
        if (plat::WritePropertyList(value, xml) != plat::PlistStatus::Ok)
        {
            __builtin_trap();
        }
        plat::PlistValue back;
        if (plat::ReadPropertyList(xml.data(), xml.size(), back) != plat::PlistStatus::Ok ||
            !SameAfterWriting(value, back))
        {
            __builtin_trap();
        }
    }

    const std::vector<std::uint8_t> bytes(data, data + size);
    XpIniDict dict;
    if (dict.LoadFromMemFile(bytes) == 0)
    {
        std::vector<std::uint8_t> saved;
        XpIniDict again;
        if (dict.SaveToMemFile(&saved) == 0 && again.LoadFromMemFile(saved) != 0)
        {
            __builtin_trap();
        }
    }
    return 0;
}
