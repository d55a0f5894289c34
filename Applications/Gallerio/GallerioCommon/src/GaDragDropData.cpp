/*
 * Converts dragged or copied items to and from pasteboard text. There are two formats: a list of
 * path and version entries, each ended by "#", and a list of file URIs, one per line.
 * GaDragDropData checks which of them a pasteboard offers and, when asked to read, decodes each
 * into its own list. Decoding skips entries it cannot use and keeps the rest, within limits on
 * data size and entry count.
 */
#include "GaDragDropData.h"

#include <cctype>
#include <optional>
#include <string_view>

#include "CommandEncode.h"
#include "plat/Pasteboard.h"

namespace
{

using Text = XpStringT<char>;

std::optional<std::string> readBlock(const plat::Pasteboard& pasteboard, const char* type)
{
    std::optional<std::vector<std::uint8_t>> bytes = pasteboard.Data(type);
    // Data above the limit is treated like missing data, so nothing of it is decoded.
    if (!bytes || bytes->size() > GaDragDropData::kMaxDataBytes)
        return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// Characters that EncodeFileNames writes unchanged. The slash is among them so that the path keeps
// its separators. The ranges are spelled out because isalnum depends on the locale.
bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The path of a local file URI: "file:" with an empty or "localhost" authority, or none at all.
std::optional<std::string> localPath(std::string_view uri)
{
    constexpr std::string_view scheme = "file:";
    if (uri.size() < scheme.size())
        return std::nullopt;
    for (std::size_t i = 0; i < scheme.size(); ++i)
    {
        // The scheme is matched without regard to case. The cast matters because tolower is
        // undefined for negative char values.
        if (std::tolower(static_cast<unsigned char>(uri[i])) != scheme[i])
            return std::nullopt;
    }
    std::string_view rest = uri.substr(scheme.size());
    if (rest.substr(0, 2) == "//")
    {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos)
            return std::nullopt;
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost")
            return std::nullopt;
        rest.remove_prefix(slash);
    }
    // Only absolute paths pass. A bare "?" or "#" would begin a query or fragment; as part of a
    // file name they must arrive as %3F and %23.
    if (rest.empty() || rest.front() != '/' || rest.find_first_of("?#") != std::string_view::npos)
        return std::nullopt;
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i)
    {
        if (rest[i] != '%')
        {
            path += rest[i];
            continue;
        }
        // Both digits must lie within the text, so a "%" too near the end refuses the whole URI.
        // "%20" gives 2 * 16 + 0 = 32, a space.
        const int high = i + 2 < rest.size() ? hexValue(rest[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(rest[i + 2]) : -1;
        if (low < 0)
            return std::nullopt;
        const char c = static_cast<char>(high * 16 + low);
        // The path is later passed on as a C string, which an encoded NUL would cut short.
        if (c == '\0')
            return std::nullopt;
        path += c;
        i += 2;
    }
    return path;
}

} // namespace

// Versions are matched to paths by index, and a path without one gets -1. Each entry ends with
// "#", including the last, because DecodeContents ignores text after the final mark. That split
// also relies on the composed entry holding no "#" of its own.
std::string GaDragDropFormat::EncodeContents(const std::vector<Text>& paths, const std::vector<long>& versions)
{
    std::string text;
    for (std::size_t i = 0; i < paths.size(); ++i)
    {
        const Text entry = CommandEncode::ComposeMessage(paths[i], 1, i < versions.size() ? versions[i] : -1);
        text.append(entry.GetBuffer(), static_cast<std::size_t>(entry.Length()));
        text += '#';
    }
    return text;
}

std::string GaDragDropFormat::EncodeContents(const std::vector<PreviewKey>& items)
{
    std::vector<Text> paths;
    std::vector<long> versions;
    for (const PreviewKey& item : items)
    {
        paths.push_back(item.GetFilePath());
        versions.push_back(item.GetVersionID());
    }
    return EncodeContents(paths, versions);
}

std::string GaDragDropFormat::EncodeFileNames(const std::vector<Text>& paths)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string list;
    for (const Text& path : paths)
    {
        list += "file://";
        for (long i = 0; i < path.Length(); ++i)
        {
            // Unsigned, so that bytes above 127 give valid indexes into kHex: 0xC3 splits into 12
            // and 3 and is written as "%C3".
            const auto c = static_cast<unsigned char>(path[i]);
            if (isUnreserved(c))
            {
                list += static_cast<char>(c);
            }
            else
            {
                list += '%';
                list += kHex[c >> 4];
                list += kHex[c & 15];
            }
        }
        list += "\r\n";
    }
    return list;
}

std::vector<Text> GaDragDropFormat::DecodeFileNames(const std::string& uriList)
{
    std::vector<Text> paths;
    std::size_t start = 0;
    // The limit counts accepted paths, so comments and refused lines do not use it up.
    while (start < uriList.size() && paths.size() < GaDragDropData::kMaxEntries)
    {
        // A last line without a newline is still read. Lines may end in LF alone or in CR LF,
        // since a trailing CR is removed below.
        std::size_t end = uriList.find('\n', start);
        if (end == std::string::npos)
            end = uriList.size();
        std::string_view line(uriList.data() + start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // In a URI list a line starting with "#" is a comment.
        if (line.empty() || line.front() == '#')
            continue;
        if (std::optional<std::string> path = localPath(line))
            paths.emplace_back(path->c_str());
    }
    return paths;
}

std::vector<PreviewKey> GaDragDropFormat::DecodeContents(const std::string& text)
{
    std::vector<PreviewKey> items;
    std::size_t position = 0;
    while (items.size() < GaDragDropData::kMaxEntries)
    {
        const std::size_t mark = text.find('#', position);
        if (mark == std::string::npos)
            break; // what follows the last "#" is no entry
        const std::string entry = text.substr(position, mark - position);
        // Moves past the mark before the entry is checked, so that skipping a bad entry cannot
        // leave the loop on the same one.
        position = mark + 1;
        CommandEncode::Command request;
        // A raw NUL would cut the entry short; relative paths would resolve against our own folder.
        if (entry.find('\0') != std::string::npos || !CommandEncode::ParseMessage(Text(entry.c_str()), request))
            continue;
        items.emplace_back(HbCTP(request.path), request.version);
    }
    return items;
}

// The two formats are read independently, so a pasteboard offering both fills both lists.
GaDragDropData::GaDragDropData(const plat::Pasteboard* pasteboard, bool read)
{
    readContents(pasteboard, read);
    readFilePaths(pasteboard, read);
}

void GaDragDropData::readContents(const plat::Pasteboard* pasteboard, bool read)
{
    if (pasteboard == nullptr || pasteboard->AvailableType({GaPasteboardType::kContents}) != GaPasteboardType::kContents)
        return;
    // Records that the type is offered, whatever happens next. The list can therefore be empty
    // although the flag is set: when read is false, when the data is missing or too large, or when
    // no entry decodes.
    hasContents = true;
    if (!read)
        return;
    if (std::optional<std::string> text = readBlock(*pasteboard, GaPasteboardType::kContents))
    {
        std::vector<PreviewKey> items = GaDragDropFormat::DecodeContents(*text);
        contents.insert(contents.end(), items.begin(), items.end());
    }
}

void GaDragDropData::readFilePaths(const plat::Pasteboard* pasteboard, bool read)
{
    if (pasteboard == nullptr ||
        pasteboard->AvailableType({GaPasteboardType::kFileNames}) != GaPasteboardType::kFileNames)
        return;
    hasFilePaths = true;
    if (!read)
        return;
    if (std::optional<std::string> list = readBlock(*pasteboard, GaPasteboardType::kFileNames))
    {
        std::vector<Text> paths = GaDragDropFormat::DecodeFileNames(*list);
        filePaths.insert(filePaths.end(), paths.begin(), paths.end());
    }
}
