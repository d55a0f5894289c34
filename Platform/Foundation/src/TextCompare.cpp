/*
 * Orders two UTF-8 strings without regard to case and with runs of digits compared as numbers, so
 * "a2" comes before "A10". Both strings are walked in step: where both stand at a digit, whole
 * runs are consumed, otherwise one code point from each is decoded and folded. Bytes that are not
 * valid UTF-8 get values of their own and sort after real characters. A difference in leading
 * zeros decides only when nothing else does.
 */
#include "plat/TextCompare.h"

#include "plat/Locale.h"

#include <cstdint>
#include <cwctype>

namespace plat
{

namespace
{

// Above U+10FFFF, so a stray byte never equals a real character.
constexpr uint32_t kInvalidByteBase = 0x110000;

bool IsDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// Reads one code point at p (p < end) and advances p.
uint32_t DecodeUtf8(const unsigned char*& p, const unsigned char* end)
{
    const unsigned char lead = *p;
    if (lead < 0x80)
    {
        ++p;
        return lead;
    }
    int extra = 0;
    uint32_t cp = 0;
    uint32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0)
    {
        extra = 1;
        cp = lead & 0x1F;
        minimum = 0x80;
    }
    else if ((lead & 0xF0) == 0xE0)
    {
        extra = 2;
        cp = lead & 0x0F;
        minimum = 0x800;
    }
    else if ((lead & 0xF8) == 0xF0)
    {
        extra = 3;
        cp = lead & 0x07;
        minimum = 0x10000;
    }
    else
    {
        ++p;
        return kInvalidByteBase + lead;
    }
    // The lead byte and its continuation bytes must all fit: E2 82 at the end leaves 2 bytes where
    // 3 are needed, so E2 alone is consumed as invalid.
    if (end - p <= extra)
    {
        ++p;
        return kInvalidByteBase + lead;
    }
    for (int i = 1; i <= extra; ++i)
    {
        const unsigned char c = p[i];
        if ((c & 0xC0) != 0x80)
        {
            ++p;
            return kInvalidByteBase + lead;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past the Unicode range: C0 80 decodes to 0,
    // below the minimum of 0x80.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    {
        ++p;
        return kInvalidByteBase + lead;
    }
    p += extra + 1;
    return cp;
}

uint32_t FoldCase(uint32_t cp)
{
    if (cp < 0x80)
        return (cp >= 'A' && cp <= 'Z') ? cp + ('a' - 'A') : cp;
    if (cp >= kInvalidByteBase)
        return cp;
    return static_cast<uint32_t>(towlower_l(static_cast<wint_t>(cp), Utf8CtypeLocale()));
}

int Sign(long long v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

} // namespace

int CompareNumericNoCase(std::string_view a, std::string_view b)
{
    auto pa = reinterpret_cast<const unsigned char*>(a.data());
    auto pb = reinterpret_cast<const unsigned char*>(b.data());
    const auto ea = pa + a.size();
    const auto eb = pb + b.size();
    int zeroTie = 0;

    while (pa < ea && pb < eb)
    {
        if (IsDigit(*pa) && IsDigit(*pb))
        {
            const auto za = pa;
            const auto zb = pb;
            while (pa < ea && *pa == '0')
                ++pa;
            while (pb < eb && *pb == '0')
                ++pb;
            const auto sa = pa;
            const auto sb = pb;
            while (pa < ea && IsDigit(*pa))
                ++pa;
            while (pb < eb && IsDigit(*pb))
                ++pb;
            // Without leading zeros the longer run is the larger number; equal lengths compare digit by
            // digit.
            if (pa - sa != pb - sb)
                return Sign((pa - sa) - (pb - sb));
            // The runs are equally long here, so bounding x also bounds y. Comparing digits
            // instead of parsed numbers lets runs of any length work without overflow.
            for (auto x = sa, y = sb; x < pa; ++x, ++y)
            {
                if (*x != *y)
                    return *x < *y ? -1 : 1;
            }
            // The first run with a different count of zeros sets the tie: "a01" against "a1" gives
            // 1 - 0, so "a01" sorts later.
            if (zeroTie == 0)
                zeroTie = Sign((sa - za) - (sb - zb));
            continue;
        }
        const uint32_t ca = FoldCase(DecodeUtf8(pa, ea));
        const uint32_t cb = FoldCase(DecodeUtf8(pb, eb));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (pa < ea)
        return 1;
    if (pb < eb)
        return -1;
    return zeroTie;
}

} // namespace plat
