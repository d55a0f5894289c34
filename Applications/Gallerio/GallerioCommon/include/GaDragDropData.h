#pragma once

// What items carry when they leave the browser by drag or copy, and what a drop or the clipboard offers
// back: file names as a list of file URIs, and a private list that another browser window turns back
// into items with their versions.

#include <cstdint>
#include <string>
#include <vector>

#include "Preview.h"
#include "XpGeometry.h"
#include "XpString.h"

namespace plat
{
class Pasteboard;
}

namespace GaPasteboardType
{
// Declared in this order.
inline constexpr const char* kTIFF = "image/tiff";
inline constexpr const char* kFileNames = "text/uri-list";
inline constexpr const char* kContents = "application/x-tavurawapp-clipboard";
} // namespace GaPasteboardType

class GaDragDropData
{
public:
    // Data from other programs is read only up to these bounds: a larger block is refused whole, entries
    // past the count are cut.
    static constexpr std::size_t kMaxDataBytes = 16u << 20;
    static constexpr std::size_t kMaxEntries = 100000;

    // With `read` false only the flags are set (drag tracking); the drop reads the lists too.
    GaDragDropData(const plat::Pasteboard* pasteboard, bool read);
    GaDragDropData(const GaDragDropData&) = default;
    GaDragDropData& operator=(const GaDragDropData&) = default;

    bool IsSupportData() const { return hasContents || hasFilePaths; }
    // A null pasteboard leaves the record as it is.
    void readContents(const plat::Pasteboard* pasteboard, bool read);
    void readFilePaths(const plat::Pasteboard* pasteboard, bool read);

    long paneIndex = -1;
    std::vector<XpStringT<char>> filePaths;
    std::vector<PreviewKey> contents;
    XpPointTemplate<long> dropPoint;
    bool hasContents = false;
    bool hasFilePaths = false;
};

// The two lists as they are written. Each private entry is a pipe message with command 1 followed by "#".
namespace GaDragDropFormat
{
std::string EncodeContents(const std::vector<PreviewKey>& items);
std::string EncodeContents(const std::vector<XpStringT<char>>& paths, const std::vector<long>& versions);
// "file://" URIs, one a line, each line ended by CR LF.
std::string EncodeFileNames(const std::vector<XpStringT<char>>& paths);
// Absolute local paths only: a URI of another host, a relative path or one holding a NUL is skipped.
std::vector<XpStringT<char>> DecodeFileNames(const std::string& uriList);
std::vector<PreviewKey> DecodeContents(const std::string& text);
} // namespace GaDragDropFormat
