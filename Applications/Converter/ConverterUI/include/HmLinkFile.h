#pragma once

// The browser's link files (".gax"): "MRCGA:" then a path and a query whose "Version" value names the
// picture version to show. The file is untrusted: it is read only when it is a regular file small enough
// for any path, and its text only when it is UTF-8.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

inline constexpr const char* kHmLinkFilePrefix = "MRCGA:";
// No path and query the browser writes comes near this.
inline constexpr std::size_t kHmLinkFileMaxBytes = 64 * 1024;

struct HmLinkRequest
{
    std::string path;
    // -1: the file's current version.
    long version = -1;
};

// The extension of the last path component is ".gax", in any case.
bool HmIsLinkFilePath(const std::string& path);

// The file's bytes: opened without waiting (a FIFO never blocks), a regular file of at most
// kHmLinkFileMaxBytes. Nothing for anything else.
std::optional<std::string> HmReadLinkFile(const std::string& path);

// What follows the exact prefix, when the bytes are UTF-8 text that starts with it.
std::optional<std::string> HmLinkSource(std::string_view text);

// The link text after the prefix: the path up to the first "?", not decoded; the version from the
// query, -1 when it is missing, empty, not a number or out of range.
HmLinkRequest HmParseLinkSource(const std::string& source);
