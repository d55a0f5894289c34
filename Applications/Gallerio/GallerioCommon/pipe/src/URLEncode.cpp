#include "URLEncode.h"

#include <cstring>
#include <string>

namespace
{

const char kReserved[] = " <>#%\"{}|\\^[]`;/?:@&=+$,";
const char kHexDigits[] = "0123456789ABCDEF";

std::string bytesOf(const XpStringT<char>& text)
{
    return std::string(text.GetBuffer(), static_cast<std::size_t>(text.Length()));
}

XpStringT<char> toXp(const std::string& text)
{
    return XpStringT<char>(text.c_str());
}

int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

// The position of the first occurrence of `key` after the query's "?" that stands right after "?" or
// "&" and right before "="; npos when none does.
std::size_t findParameter(const std::string& text, const std::string& key)
{
    const std::size_t query = text.find('?');
    if (query == std::string::npos || key.empty())
        return std::string::npos;
    for (std::size_t at = text.find(key, query); at != std::string::npos; at = text.find(key, at + 1))
    {
        if (at == 0)
            continue;
        const char before = text[at - 1];
        const std::size_t after = at + key.size();
        if ((before == '&' || before == '?') && after < text.size() && text[after] == '=')
            return at;
    }
    return std::string::npos;
}

} // namespace

XpStringT<char> URLEncode::Encode(XpStringT<char> text)
{
    std::string out;
    const std::string in = bytesOf(text);
    out.reserve(in.size());
    for (const char c : in)
    {
        if (c != '\0' && std::strchr(kReserved, c) != nullptr)
        {
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += kHexDigits[byte >> 4];
            out += kHexDigits[byte & 15];
        }
        else
        {
            out += c;
        }
    }
    return toXp(out);
}

XpStringT<char> URLEncode::Decode(XpStringT<char> text)
{
    const std::string in = bytesOf(text);
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
    {
        if (in[i] == '%' && i + 2 < in.size())
        {
            const int value = hexValue(static_cast<unsigned char>(in[i + 1])) * 16 +
                              hexValue(static_cast<unsigned char>(in[i + 2]));
            if (value != 0)
                out += static_cast<char>(value);
            i += 2;
        }
        else
        {
            out += in[i];
        }
    }
    return toXp(out);
}

XpStringT<char> URLEncode::GetPureURL(XpStringT<char> text)
{
    const std::string in = bytesOf(text);
    const std::size_t query = in.find('?');
    return query == std::string::npos ? text : toXp(in.substr(0, query));
}

XpStringT<char> URLEncode::GetURLData(XpStringT<char> text, XpStringT<char> key)
{
    const std::string in = bytesOf(text);
    const std::string name = bytesOf(key);
    const std::size_t at = findParameter(in, name);
    if (at == std::string::npos)
        return XpStringT<char>();
    const std::size_t start = at + name.size() + 1;
    const std::size_t end = in.find('&', start);
    return toXp(in.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

XpStringT<char> URLEncode::SetURLData(XpStringT<char> text, XpStringT<char> key, XpStringT<char> value)
{
    const std::string in = bytesOf(text);
    const std::string name = bytesOf(key);
    const std::string parameter = name + "=" + bytesOf(value);
    if (name.empty())
        return text;
    if (in.find('?') == std::string::npos)
        return toXp(in + "?" + parameter);
    const std::size_t at = findParameter(in, name);
    if (at == std::string::npos)
        return toXp(in + "&" + parameter);
    const std::size_t next = in.find('&', at + name.size() + 1);
    std::string out = in.substr(0, at) + parameter;
    if (next != std::string::npos)
        out += in.substr(next);
    return toXp(out);
}
