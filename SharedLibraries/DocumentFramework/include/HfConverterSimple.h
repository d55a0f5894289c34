#pragma once

#include <atomic>

#include "HfConverter.h"

class XpCmmManager;

// Darkens, in place, the parts of a display tile outside the image's high-definition (aspect)
// rectangle: each byte of such a pixel is halved. Source and destination are the same tile.
class HfConverterAspectMask : public HfConverter
{
public:
    HfConverterAspectMask() = default;

    // Keeps the image type; the extra argument is not read.
    long Initialize(XpSharedPtr<HfDocument> document, hfImageType imageType, const void* extra) override;
    // Works on the source tile only.
    long Convert(XpSharedPtr<HfDocument> document, XpSharedPtr<HfTile> source,
                 XpSharedPtr<HfTile> destination) override;
    long Abort() override;

private:
    hfImageType m_imageType = hfImageTypeMain;
};

// Matches a finished display tile in place from the renderer pixmap's colour space to an output
// profile. The colour world is built once in Initialize and is read-only afterwards (its transform
// keeps no cache), so any number of workers may match through it at once.
class HfConverterICCProfile : public HfConverter
{
public:
    HfConverterICCProfile();
    ~HfConverterICCProfile() override;

    // extra: the output profile's path, a NUL-terminated UTF-8 string. 0 (also when the input profile
    // file is missing), hferrPixmapGone without a path, hferrNoColorMatching for a colour space that
    // has no profile in this program.
    long Initialize(XpSharedPtr<HfDocument> document, hfImageType imageType, const void* extra) override;
    // Matches the part of the source tile inside image 0's valid rectangle; a failed match is ignored.
    long Convert(XpSharedPtr<HfDocument> document, XpSharedPtr<HfTile> source,
                 XpSharedPtr<HfTile> destination) override;

private:
    XpCmmManager* m_cmm;
};

// Fills tiles of the full-size display cache with a nearest-neighbour enlargement of a lower level's
// display cache, as a stand-in until the real conversion arrives. Convert returns
// hferrTileLeftInvalid on success so that the destination tile stays invalid.
class HfConverterZoomImage : public HfConverter
{
public:
    HfConverterZoomImage() = default;
    ~HfConverterZoomImage() override;

    // extra: three longs, the pixmap type, the source resolution and the destination resolution.
    // xperrGeneric for an invalid document, a missing pixmap, or a pixmap no wider or taller than its
    // two margins; the maps are then left as they were. xperrNoMemory: no maps.
    long Initialize(XpSharedPtr<HfDocument> document, hfImageType imageType, const void* extra) override;
    // Waits up to about 100 ms for the source region to be converted; hferrPixmapGone when it is not,
    // when aborted, or when a pixmap is gone.
    long Convert(XpSharedPtr<HfDocument> document, XpSharedPtr<HfTile> source,
                 XpSharedPtr<HfTile> destination) override;
    // For good: every later Convert of this converter gives up at its wait.
    long Abort() override;

private:
    hfImageType m_imageType = hfImageTypeMain;
    // The source column / row of each destination column / row; allocated with calloc, freed with free.
    long* m_columnMap = nullptr;
    long* m_rowMap = nullptr;
    std::atomic<bool> m_abort{false};
    // The sizes the maps were made for: the destination's (entries per map) and the source's.
    long m_columnCount = 0;
    long m_rowCount = 0;
    long m_sourceWidth = 0;
    long m_sourceHeight = 0;
};
