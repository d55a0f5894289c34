/*
 * Instantiates the string template for char and wchar_t, except under Clang.
 */
#include "XpString.h"

#if !defined(__clang__)
template class XpStringT<char>;
template class XpStringT<wchar_t>;
#endif
