#pragma once

#include <string>

#include "XpGeometry.h"
#include "XpPixmap.h"
#include "XpSharedPtr.h"
#include "XpString.h"

// The payload of one disk-cache entry: an RGBA crop that the cache manager can write to a file,
// drop from memory and read back. It has no lock of its own: its owner and the manager use it
// under the owning XpDiskCache's lock.
class XpDiskCachedPixmapBase
{
public:
    enum : long
    {
        stateInvalid = 0,
        stateNotInMemory = 1,
        stateInMemory = 2,
    };

    // The name of the cache folder inside the configured one.
    static constexpr const char* folderName = "MRS_GallerioCache";

    // Sets the cache folder to `folder` + "/" + folderName (no second "/" when `folder` ends with
    // one) and makes it ready: created mode 0700, and emptied of the files an earlier run left.
    // False when the folder is refused (a link, not a folder, not this user's); no file is then
    // written and previews are simply not paged out. Without a call the per-user temporary folder
    // is used.
    static bool Initialize(XpStringT<char> folder);
    // At quit: removes this cache's files and then the folder when it is empty.
    static void Finalize();
    // The cache folder; made from the per-user temporary folder on first use without Initialize.
    static XpStringT<char> GetDirectoryPath();

    XpDiskCachedPixmapBase();
    // Removes the file this object wrote: file names are never reused within a run.
    ~XpDiskCachedPixmapBase();
    XpDiskCachedPixmapBase(const XpDiskCachedPixmapBase&) = delete;
    XpDiskCachedPixmapBase& operator=(const XpDiskCachedPixmapBase&) = delete;

    // Keeps the part of `pixmap` (an XpPixmapCache) with its top-left at the rectangle's top-left
    // and the rectangle's size; the entry's file, if any, no longer counts. A crop of the same size
    // reuses the pixmap. False when the source holds no pixels or the crop cannot be made.
    bool Initialize(const XpSharedPtr<XpPixmapBase>& pixmap, XpRectTemplate<long> rect);
    // The crop, empty when it is not in memory.
    XpSharedPtr<XpPixmapBase> GetPixmap() const { return m_pixmap; }
    long GetState() const { return m_state; }
    // Tells the owning entry that its file no longer counts, drops the crop; state invalid.
    void InvalidateDiskCache();
    // The path of this object's file: the cache folder, "/", its number in "%x".
    XpStringT<char> GetCacheFilename() const;

    // For XpDiskCache and its manager, under the entry's lock ------------------------------------
    void forDiskCache_Initialize(long signal, void (*invalidate)(long));
    static bool forDiskCache_Compare(const XpDiskCachedPixmapBase& a, long stampA, const XpDiskCachedPixmapBase& b,
                                     long stampB)
    {
        (void)a;
        (void)b;
        return stampA < stampB;
    }
    long forDiskCache_getInstanceSize() const;
    // Writes the crop to a new file; n + 12, or 0 without a crop or when the write fails (then no
    // file is left and the entry keeps its only copy in memory).
    long forDiskCache_createDiskCache();
    // Drops the crop; returns its byte count.
    long forDiskCache_pageOut();
    // Reads the crop back from the file this object wrote in this run.
    bool forDiskCache_pageIn();
    void forDiskCache_pageInWithoutCache() {}
    void forDiskCache_removeDiskCache();

private:
    void removeWrittenFile();

    long m_signal = 0;
    void (*m_invalidate)(long) = nullptr;
    long m_state = stateInvalid;
    XpSharedPtr<XpPixmapBase> m_pixmap;
    unsigned long m_number;    // from a per-run counter: names are never reused
    std::string m_writtenPath; // the file written for the current crop, empty when none
};
