// Small image files for the document-framework tests, made by the raw-file generator's TIFF layout.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "HistoryFixture.h"
#include "NailFixture.h"
#include "RawFixture.h"
#include "ZrwFixture.h"

namespace hftest
{

// An uncompressed 8-bit RGB TIFF of one strip holding `pixels` (three bytes a pixel), with the
// orientation tag when it is not 0 and the profile embedded when there is one; the last `shortBy`
// bytes of the file cut off.
inline rawfixture::Bytes StripTiff(long width, long height, const rawfixture::Bytes& pixels, uint16_t orientation = 0,
                                   const rawfixture::Bytes& profile = {}, int shortBy = 0)
{
    rawfixture::TiffLayout layout;
    const int ifd = layout.AddIfd();
    const uint32_t stripBytes = static_cast<uint32_t>(width * height * 3);
    layout.Long(ifd, 256, {static_cast<uint32_t>(width)});
    layout.Long(ifd, 257, {static_cast<uint32_t>(height)});
    layout.Short(ifd, 258, {8, 8, 8});
    layout.Short(ifd, 259, {1});
    layout.Short(ifd, 262, {2});
    layout.BlobRef(ifd, 273, layout.AddBlob(pixels));
    if (orientation != 0)
        layout.Short(ifd, 274, {orientation});
    layout.Short(ifd, 277, {3});
    layout.Long(ifd, 278, {static_cast<uint32_t>(height)});
    layout.Long(ifd, 279, {stripBytes});
    layout.Short(ifd, 284, {1});
    if (!profile.empty())
        layout.Undefined(ifd, 34675, profile);
    rawfixture::Bytes file = layout.Build();
    file.resize(file.size() - static_cast<std::size_t>(shortBy));
    return file;
}

// An ICC profile of the 128-byte header and one "desc" tag.
inline rawfixture::Bytes IccProfile(const std::string& description)
{
    auto put32 = [](rawfixture::Bytes& b, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            b.push_back(static_cast<uint8_t>(v >> shift));
    };
    rawfixture::Bytes desc = {'d', 'e', 's', 'c', 0, 0, 0, 0};
    put32(desc, static_cast<uint32_t>(description.size() + 1));
    desc.insert(desc.end(), description.begin(), description.end());
    desc.push_back(0);
    desc.insert(desc.end(), 8 + 3 + 67, 0); // empty Unicode and ScriptCode parts
    rawfixture::Bytes profile(128, 0);
    put32(profile, 1);
    profile.insert(profile.end(), {'d', 'e', 's', 'c'});
    put32(profile, 128 + 4 + 12);
    put32(profile, static_cast<uint32_t>(desc.size()));
    profile.insert(profile.end(), desc.begin(), desc.end());
    const uint32_t size = static_cast<uint32_t>(profile.size());
    for (int i = 0; i < 4; ++i)
        profile[static_cast<std::size_t>(i)] = static_cast<uint8_t>(size >> (24 - 8 * i));
    std::copy_n("mntrRGB XYZ ", 12, &profile[12]);
    std::copy_n("acsp", 4, &profile[36]);
    return profile;
}

// A camera file with three picture versions, as shot (0), A (1) and B (2), each with a screen-nail of
// the given size (version k's `nailWidthStep` × k wider); the history names `current` as the current one
// (B unless told). `makerNoteNail` is the maker note's screen-nail size (height, width), absent when empty.
inline rawfixture::Bytes ThreeVersionZrw(int width, int height, int nailWidth = 800, int nailHeight = 536,
                                         uint32_t current = 2, int nailWidthStep = 0,
                                         std::vector<uint32_t> makerNoteNail = {})
{
    using namespace rawfixture;
    ZrwFile d;
    d.version = 4;
    d.model = 257;
    d.width = width;
    d.height = height;
    d.area[0] = 0;
    d.area[1] = 0;
    d.area[2] = width;
    d.area[3] = height;
    d.orientation = 1;
    d.screennailSize = std::move(makerNoteNail);
    ZrwMode mode;
    mode.name = "Standard";
    d.modes.push_back(mode);
    const Bytes camera = AddCameraExtras(MakeZrwFile(d), SolidJpeg(640, 428, {100, 100, 100}), "2025:01:02 03:04:05");
    HistoryDesc history;
    history.current = current;
    for (int salt = 0; salt < 3; ++salt)
    {
        HistoryVersion v;
        v.tags = SaneVersionTags(salt);
        v.original = "2026:01:0" + std::to_string(1 + salt) + " 10:11:12";
        v.modified = "2026:02:03 04:05:0" + std::to_string(salt);
        v.screennail = SolidJpeg(nailWidth + nailWidthStep * salt, nailHeight, {Rgb{uint8_t(60 * salt), 90, 200}}, 95);
        history.versions.push_back(v);
    }
    return AppendHistory(camera, MakeHistoryBlock(history));
}

} // namespace hftest
