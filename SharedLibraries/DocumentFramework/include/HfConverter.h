#pragma once

#include "HfObject.h"
#include "HfTypes.h"
#include "XpSharedPtr.h"

class HfDocument;
class HfTile;

enum : long
{
    // No colour space profile to match from.
    hferrNoColorMatching = 0x8800,
    // The zoom converter's success: pixels written, the destination tile must stay invalid.
    hferrTileLeftInvalid = 0xC400,
};

// A tile converter: turns one tile of a document pixmap into the tile of the same index of another.
// One object serves every tile of a conversion step and may run on several workers at once, so
// per-tile state lives on the stack of Convert. Results: 0, xperrGeneric, hferrPixmapGone,
// hferrNoColorMatching or hferrTileLeftInvalid.
class HfConverter : public HfObject
{
public:
    HfConverter() = default;
    ~HfConverter() override = default;
    HfConverter(const HfConverter&) = delete;
    HfConverter& operator=(const HfConverter&) = delete;

    // Set-up before the first Convert; the base ignores its arguments and returns 0.
    virtual long Initialize(XpSharedPtr<HfDocument> document, hfImageType imageType, const void* extra);
    virtual long Convert(XpSharedPtr<HfDocument> document, XpSharedPtr<HfTile> source,
                         XpSharedPtr<HfTile> destination) = 0;
    // Asks running Convert calls to stop; the base does nothing and returns 0.
    virtual long Abort();
};
