#pragma once

#include <locale.h>

#include <cstdarg>
#include <string>

namespace plat
{

// The process-wide UTF-8 character-type locale used by every width conversion.
// Made once; never freed.
locale_t Utf8CtypeLocale();

// UTF-8 to 32-bit code points and back, through the UTF-8 locale. A byte sequence
// that is not UTF-8 becomes U+FFFD; a code point with no UTF-8 form (a surrogate,
// or above U+10FFFF) is written as U+FFFD. Never reads or writes outside the buffers.
std::wstring Utf8ToWide(const char* text, size_t length);
std::string WideToUtf8(const wchar_t* text, size_t length);

// The user's numeric conventions (LC_ALL, LC_NUMERIC, LANG), falling back to "C".
locale_t UserNumericLocale();

// printf-style formatting with the user's numeric conventions.
std::string FormatWithUserLocale(const char* format, va_list args);

} // namespace plat
