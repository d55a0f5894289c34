/*
 * Splits error codes into a category name and a number, formats text from a va_list, and answers
 * string lookups by forwarding them to the table that Initialize loads.
 */
#include "XfStringsManager.h"

#include <cstdio>

namespace
{
// Index 3 and any index outside the table have no category.
const char* const kErrorCategories[] = {"Generic", "File", "Thread", nullptr, "Memory", "Ini", "DocumentRead"};
constexpr long kApplicationErrorCategoryIndex = 64;
const char* const kApplicationErrorCategory = "DocumentRead";

constexpr std::size_t kFormatBufferSize = 1024;
} // namespace

const char* ErrorCodeCategory(long code)
{
    // Bits 8 to 14 select the category: 0x0203 gives index 2, "Thread", and 0x4001 gives 64, the
    // application index. The mask keeps the index from being negative, so only the upper bound
    // needs a check.
    const long index = (code >> 8) & 0x7F;
    if (index == kApplicationErrorCategoryIndex)
    {
        return kApplicationErrorCategory;
    }
    if (index < static_cast<long>(std::size(kErrorCategories)))
    {
        return kErrorCategories[index];
    }
    return nullptr;
}

long ErrorCodeNumber(long code)
{
    // Keeps the low six bits, so 0x0245 gives 5; bit 6 belongs to neither the number nor the
    // category.
    return code & 0x3F;
}

XpStringT<char> FormatStringWithArgs(const XpStringT<char>& format, va_list arguments)
{
    if (format.IsEmpty())
    {
        return XpStringT<char>();
    }
    char buffer[kFormatBufferSize] = {};
    va_list copy;
    // vsnprintf leaves the list it reads in an indeterminate state, so it works on a copy.
    va_copy(copy, arguments);
    const int written = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (written < 0)
    {
        return XpStringT<char>();
    }
    // Text longer than 1023 characters arrives cut, because vsnprintf ends its output inside the
    // buffer.
    return XpStringT<char>(buffer);
}

XfStringsManager::XfStringsManager() = default;

XfStringsManager::~XfStringsManager() = default;

long XfStringsManager::Initialize(const char* path)
{
    return m_table.Initialize(path);
}

bool XfStringsManager::IsExistsTag(const char* path) const
{
    return m_table.IsExistsTag(path);
}

XpStringT<char> XfStringsManager::FindString(const char* group, const char* key) const
{
    return m_table.FindString(group, key);
}

XpStringT<char> XfStringsManager::FindString(const char* path) const
{
    return m_table.FindString(path);
}
