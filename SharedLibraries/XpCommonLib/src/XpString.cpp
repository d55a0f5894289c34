#include "XpString.h"

template class XpStringT<char>;
template class XpStringT<wchar_t>;
