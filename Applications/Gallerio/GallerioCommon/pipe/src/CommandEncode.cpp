/*
 * Converts between a request and the query text that travels through the pipe, with URLEncode
 * doing the escaping. ComposeMessage and ParseMessage mirror each other, so a change to the keys
 * or the encoding in one must be matched in the other.
 */
#include "CommandEncode.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "URLEncode.h"

long CommandEncode::XpStringToXpInt32(const XpStringT<char>& text)
{
    // strtol, not atoi: an overflow is defined, and the 64-bit result is brought into 32 bits.
    const long value = std::strtol(text.GetBuffer(), nullptr, 10);
    // 3000000000 fits the 64-bit long and comes back as 2147483647.
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return value;
}

XpStringT<char> CommandEncode::ComposeMessage(const XpStringT<char>& path, long command, long version)
{
    XpStringT<char> text = URLEncode::Encode(path);
    text = URLEncode::SetURLData(text, URLEncode::Encode(KEY_COMMAND),
                                 URLEncode::Encode(std::to_string(command).c_str()));
    text = URLEncode::SetURLData(text, URLEncode::Encode(KEY_VERSION),
                                 URLEncode::Encode(std::to_string(version).c_str()));
    return text;
}

bool CommandEncode::ParseMessage(const XpStringT<char>& message, Command& request)
{
    // Split before decoding: a decoded path may hold a "?" of its own and would be cut there.
    request.path = URLEncode::Decode(URLEncode::GetPureURL(message));
    request.command =
        XpStringToXpInt32(URLEncode::Decode(URLEncode::GetURLData(message, URLEncode::Encode(KEY_COMMAND))));
    request.version =
        XpStringToXpInt32(URLEncode::Decode(URLEncode::GetURLData(message, URLEncode::Encode(KEY_VERSION))));
    // The fields are already overwritten when this answers false.
    return !request.path.IsEmpty() && request.path[0] == '/';
}
