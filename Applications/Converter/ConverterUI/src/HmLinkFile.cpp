/*
 * Recognises a link file by its extension, reads it into memory under a size limit, and turns its
 * text into a path and an optional version. The results fit together in that order: the bytes from
 * HmReadLinkFile suit HmLinkSource, which checks and strips the prefix, and the rest suits
 * HmParseLinkSource. The first two report failure as an empty optional, while the parser always
 * returns a request and leaves its version untouched when there is none to read. No state is kept
 * between calls.
 */
#include "HmLinkFile.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "URLEncode.h"
#include "XpPathUtil.h"

namespace
{

// A null buffer becomes an empty string, because building std::string from a null pointer is
// undefined.
std::string Text(const XpStringT<char>& text)
{
    return text.GetBuffer() != nullptr ? std::string(text.GetBuffer()) : std::string();
}

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates, nothing past U+10FFFF.
bool IsUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size())
    {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        unsigned long code = 0;
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        // The range starts at C2 because C0 and C1 could only begin overlong two-byte forms. That
        // is why the range check after the loop looks at lengths 3 and 4 alone.
        if (lead >= 0xC2 && lead <= 0xDF)
        {
            length = 2;
            code = lead & 0x1F;
        }
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            length = 3;
            code = lead & 0x0F;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            length = 4;
            code = lead & 0x07;
        }
        else
        {
            return false;
        }
        // A sequence cut off by the end of the text is rejected before its missing bytes are read.
        // The subtraction can't wrap, since i is below the size here.
        if (text.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k)
        {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then
            // 0x20AC.
            code = (code << 6) | (next & 0x3F);
        }
        if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
            return false;
        i += length;
    }
    return true;
}

} // namespace

bool HmIsLinkFilePath(const std::string& path)
{
    const std::string extension = Text(XpPathUtil::GetFileExt(path.c_str()));
    if (extension.size() != 4 || extension[0] != '.')
        return false;
    for (std::size_t i = 1; i < 4; ++i)
    {
        const char c = static_cast<char>(extension[i] | 0x20);
        // The leading x only fills index 0, which the loop skips, so the letters compared are g, a
        // and x. Setting bit 0x20 lowers ASCII capitals, so ".GAX" matches as well.
        if (c != "xgax"[i])
            return false;
    }
    return true;
}

std::optional<std::string> HmReadLinkFile(const std::string& path)
{
    // With O_NONBLOCK, opening a FIFO that has no writer returns at once instead of hanging. The
    // type is then checked on the descriptor, so the file tested is the file read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> bytes;
    struct stat status = {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= 0 &&
        static_cast<unsigned long long>(status.st_size) <= kHmLinkFileMaxBytes)
    {
        // The file may have grown since: one byte more than the limit tells.
        std::string buffer(kHmLinkFileMaxBytes + 1, '\0');
        std::size_t filled = 0;
        bool failed = false;
        while (filled < buffer.size())
        {
            // A read may deliver less than was asked for, so the loop goes on until end of file or
            // a full buffer, and an interrupted call is repeated.
            const ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
            if (got == 0)
                break;
            if (got < 0)
            {
                if (errno == EINTR)
                    continue;
                failed = true;
                break;
            }
            filled += static_cast<std::size_t>(got);
        }
        // An empty file gives an empty string, which differs from the empty optional of a failure
        // or an oversized file.
        if (!failed && filled <= kHmLinkFileMaxBytes)
        {
            buffer.resize(filled);
            bytes = std::move(buffer);
        }
    }
    ::close(fd);
    return bytes;
}

std::optional<std::string> HmLinkSource(std::string_view text)
{
    const std::string_view prefix(kHmLinkFilePrefix);
    // The whole text must be UTF-8, not just the part after the prefix. A text that is the prefix
    // alone gives an empty source.
    if (text.size() < prefix.size() || text.substr(0, prefix.size()) != prefix || !IsUtf8(text))
        return std::nullopt;
    return std::string(text.substr(prefix.size()));
}

HmLinkRequest HmParseLinkSource(const std::string& source)
{
    HmLinkRequest request;
    const XpStringT<char> text(source.c_str());
    request.path = Text(URLEncode::GetPureURL(text));
    // The key is encoded before the lookup and the value decoded after it.
    const std::string value =
        Text(URLEncode::Decode(URLEncode::GetURLData(text, URLEncode::Encode(XpStringT<char>("Version")))));
    if (!value.empty())
    {
        long version = -1;
        const char* first = value.data();
        const char* last = value.data() + value.size();
        // The browser writes "%03d"; a leading "+" or spaces never come from it.
        const auto [end, error] = std::from_chars(first, last, version);
        // "007" gives 7, and digits followed by other characters give the leading number. A value
        // without leading digits, or one too large for long, leaves request.version at its
        // default.
        if (error == std::errc() && end != first)
            request.version = version;
    }
    return request;
}
