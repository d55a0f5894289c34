#pragma once

#include "XpString.h"

// Percent encoding and query parameters of the pipe messages, byte-wise over UTF-8. Keys and values
// handed to GetURLData and SetURLData are already encoded.
class URLEncode
{
public:
    // The 24 reserved characters become "%" and two upper-case hexadecimal digits; every other
    // byte, 0x80 and above and control characters included, is copied.
    static XpStringT<char> Encode(XpStringT<char> text);
    // "%" with two more bytes yields high x 16 + low (a byte that is no hexadecimal digit counts as
    // 0); a "%" near the end is copied as it is. A decoded byte 0 is dropped.
    static XpStringT<char> Decode(XpStringT<char> text);
    // The part before the first "?", or the whole text.
    static XpStringT<char> GetPureURL(XpStringT<char> text);
    // The still-encoded value of `key` in the query; empty when there is no query, no such key or
    // no value. A key counts only right after "?" or "&" and right before "=".
    static XpStringT<char> GetURLData(XpStringT<char> text, XpStringT<char> key);
    // The text with the parameter set, in its old place when it is already there, else appended.
    static XpStringT<char> SetURLData(XpStringT<char> text, XpStringT<char> key, XpStringT<char> value);
};
