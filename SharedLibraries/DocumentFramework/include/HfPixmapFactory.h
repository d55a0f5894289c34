#pragma once

#include "HfPixmap.h"
#include "HfTile.h"
#include "HfTypes.h"
#include "XpSharedPtr.h"

class HfDocument;

// The engine's plane set that holds a resolution level's developed planes: the full-size level (3 in
// the browser, 2 in the converter) is set 0, the thumbnail 1 (one eighth), the icon 2 (one sixteenth).
// The factory and the raw development converter both go through this one table.
int HfEnginePlaneSet(hfImageResolution resolution);

// Makes the pixmaps of an image and cuts them into tiles. A route runs, per level, from the pixmap
// read from the file to a destination type; a raw document's route passes through the engine-output
// pixmap, which views the engine's own planes. Made pixmaps are registered with the image, which then
// holds them. No state and no lock: the caller holds the document's write lock.
class HfPixmapFactory
{
public:
    HfPixmapFactory() = delete;

    // A new pixmap of the kind for `type`, without pixel object; empty for a type with no kind (0, 3,
    // above 10, and 6 in the browser).
    static XpSharedPtr<HfPixmap> CreatePixmapByType(hfPixmapType type);

    // The image's pixmap of `type` at `level`, made when missing: sized width x height (sides swapped
    // for a quarter turn), converted from `source`, turned by `direction`, with invalid tiles cloned
    // from `sourceTiles` and turned with it. width and height are the source's unturned size. An
    // existing pixmap is returned unchanged, whatever the direction. Empty when the type has no kind,
    // the image does not exist or the pixmap cannot be sized; nothing is registered then. A display cache
    // takes the image's spare memory when it has its size, and then only its pixels outside the tiles
    // are set (white): the conversion writes the tiles, which until then show the replaced picture.
    static XpSharedPtr<HfPixmap> createPixmap(XpSharedPtr<HfDocument> doc, hfPixmapType type, hfImageType image,
                                              hfImageResolution level, XpSharedPtr<HfPixmap> source, long width,
                                              long height, HfTileArray& sourceTiles, hfRotateDirection direction);

    // For every level from the icon to the full-size level that has an original pixmap, makes what the
    // image lacks of the route to `type`: the originals are cut into tiles once (the icon as a single
    // tile) and validated; a raw original gets the engine-output pixmap viewing the engine planes of
    // the level's set; then the destination, turned by the image's rotate direction unless `unrotated`.
    // An engine-output pixmap that views those planes is never touched again (running conversions read
    // it without a lock); one that does not is replaced by a new one, and the pixmaps made from it go.
    // True when every level walked has a pixmap of `type` or no original. A level whose engine planes
    // are missing or not of the original's size gets no destination (the converters would write
    // outside them). False for an empty document, and at once when an engine-output pixmap has no
    // engine pixmap. Pixmaps made before a failure stay registered.
    static bool CreatePixmapsByRoute(XpSharedPtr<HfDocument> doc, hfPixmapType type, hfImageType image,
                                     bool unrotated);

    // Makes white the pixels of a display cache that no tile covers; the conversion writes the rest.
    // Tiles that do not make up a plain grid get the whole cache white.
    static void WhitenOutsideTiles(HfPixmapCache& cache);

    // Readies white memory in the image's display-cache spare for the largest level that has an original,
    // turned by the image's rotate direction, so that the first display cache made after a read (on the
    // main thread) does not fill a full-size block itself. Takes the document's read lock for the size
    // only; the caller holds no lock of the document.
    static void PrepareDisplayCache(HfDocument& doc, hfImageType image);
};
