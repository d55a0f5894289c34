/*
 * Converts between UTF-8 and wide text and formats numbers in the user's locale. The C library
 * functions used here follow the calling thread's locale, so each operation switches it with
 * uselocale and restores it afterwards, leaving other threads alone. The locale objects are made
 * once and kept for the life of the process.
 */
#include "plat/Locale.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <vector>

namespace plat
{

locale_t Utf8CtypeLocale()
{
    // glibc has no locale named "UTF-8"; "C.UTF-8" is always built in.
    static const locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (!l)
            l = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
        return l;
    }();
    return loc;
}

namespace
{

// Restores the thread's locale when the scope ends.
class ScopedThreadLocale
{
public:
    explicit ScopedThreadLocale(locale_t loc) : m_previous(uselocale(loc)) {}
    ~ScopedThreadLocale() { uselocale(m_previous); }

private:
    locale_t m_previous;
};

} // namespace

std::wstring Utf8ToWide(const char* text, size_t length)
{
    std::wstring result;
    if (!text || length == 0)
        return result;
    result.reserve(length);
    ScopedThreadLocale scope(Utf8CtypeLocale());
    mbstate_t state{};
    size_t i = 0;
    while (i < length)
    {
        wchar_t wc = 0;
        size_t n = mbrtowc(&wc, text + i, length - i, &state);
        if (n == 0)
            break; // an embedded terminator ends the text
        // Invalid or cut-off input costs one byte and yields one replacement character, so "a",
        // 0xFF, "b" becomes three characters. The state is undefined after an error and must be
        // reset.
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2))
        {
            result.push_back(L'\uFFFD');
            state = mbstate_t{};
            ++i;
            continue;
        }
        result.push_back(wc);
        i += n;
    }
    return result;
}

std::string WideToUtf8(const wchar_t* text, size_t length)
{
    std::string result;
    if (!text || length == 0)
        return result;
    result.reserve(length);
    ScopedThreadLocale scope(Utf8CtypeLocale());
    char buf[MB_LEN_MAX > 8 ? MB_LEN_MAX : 8];
    // Stops at a zero character, as Utf8ToWide does.
    for (size_t i = 0; i < length && text[i] != 0; ++i)
    {
        wchar_t wc = text[i];
        const auto cp = static_cast<uint32_t>(wc);
        // Surrogates and values above 0x10FFFF have no UTF-8 form.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            wc = L'\uFFFD';
        mbstate_t state{};
        size_t n = wcrtomb(buf, wc, &state);
        if (n == static_cast<size_t>(-1))
        {
            state = mbstate_t{};
            n = wcrtomb(buf, L'\uFFFD', &state);
            if (n == static_cast<size_t>(-1))
                continue;
        }
        result.append(buf, n);
    }
    return result;
}

locale_t UserNumericLocale()
{
    static const locale_t loc = [] {
        // "" takes the category from the environment; a name the system lacks falls back to "C".
        locale_t l = newlocale(LC_NUMERIC_MASK | LC_CTYPE_MASK, "", static_cast<locale_t>(0));
        if (!l)
            l = newlocale(LC_NUMERIC_MASK | LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (!l)
            l = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
        return l;
    }();
    return loc;
}

// Returns an empty string for a null format or when formatting fails.
std::string FormatWithUserLocale(const char* format, va_list args)
{
    if (!format)
        return std::string();
    locale_t previous = uselocale(UserNumericLocale());
    va_list copy;
    // Formatting uses up a va_list, and a long result needs a second pass, so each pass works on a
    // copy.
    va_copy(copy, args);
    char small[256];
    int n = vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    std::string result;
    // n leaves out the terminator: 255 characters still fit in `small`, while 256 need the second
    // pass with 257 bytes.
    if (n >= 0 && n < static_cast<int>(sizeof small))
    {
        result.assign(small, static_cast<size_t>(n));
    }
    else if (n >= 0)
    {
        std::vector<char> big(static_cast<size_t>(n) + 1);
        va_copy(copy, args);
        vsnprintf(big.data(), big.size(), format, copy);
        va_end(copy);
        result.assign(big.data(), static_cast<size_t>(n));
    }
    uselocale(previous);
    return result;
}

} // namespace plat
