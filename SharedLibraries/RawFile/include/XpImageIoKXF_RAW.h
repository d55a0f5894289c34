#ifndef RAWFILE_XPIMAGEIOKXF_RAW_H
#define RAWFILE_XPIMAGEIOKXF_RAW_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "XpImageIo.h"

namespace tavu_ostrel_utility
{
class KXF;
class PicVersionMgr;
} // namespace tavu_ostrel_utility

// The image-IO object of the maker's raw files (KXF, KX2, ZRW). It never develops raw data: it reads
// the JPEG screennail and thumbnail a raw file carries, its image size, and does the raw files' own
// file work (generation test, in-place rotation, current-version switch, short-file padding, save-as
// through a raw-file context and the ZRW writer).
//
// Holds no file between calls; one thread uses an object at a time.
class XpImageIoKXF_RAW : public XpImageIo
{
public:
    XpImageIoKXF_RAW() = default;
    // type: the file-type code of the files it is made for; it decides the maker-note hint.
    explicit XpImageIoKXF_RAW(XpFileType type) : m_fileType(type) {}
    ~XpImageIoKXF_RAW() override = default;

    // Registers this object with the image-IO factory for the KXF, KX2 and ZRW types. Programs call
    // it once at start-up; calling it again changes nothing.
    static void Register();

    using XpImageIo::Load;

    XpPixmapCache* LoadByPathname(XpStringT<char> path, long scale, XpImageIoProgressCallback* callback,
                                  bool sRGB, bool applyOrientation) override;
    XpPixmapCache* LoadByPathname(XpStringT<char> path, XpSizeTemplate<long> size,
                                  XpImageIoProgressCallback* callback, bool sRGB,
                                  bool applyOrientation) override;
    XpPixmapCache* LoadThumbnailByPathname(XpStringT<char> path) override;
    XpSharedPtr<XpTiffTagManager> GetTiffTagManagerByPathname(XpStringT<char> path) override;
    long RotateRelativeByPathname(XpStringT<char> path, xpRotateDirection direction) override;
    XpPixmapCache* LoadThumbnail(XpAbstractFile* file, long long offset) override;
    virtual XpPixmapCache* LoadByPathname(XpStringT<char> path, long width, long height, long scale,
                                          XpImageIoProgressCallback* callback, bool sRGB,
                                          bool applyOrientation);

    // ".ZRW" files of the first generation (Software "VL-D1 v...") and of the second.
    static bool IsZRW_v1(XpStringT<char> path);
    static bool IsZRW_v2(XpStringT<char> path);

    // 0, or 0x8602 for a first-generation KXF file shorter than its model's full size; the missing
    // byte count is then in GetPaddingCount().
    long checkKX1File(XpStringT<char> path);
    uint64_t GetPaddingCount() const { return m_paddingCount; }

    // Opens path in context with versions; a short first-generation KXF file is first padded with
    // zero bytes when question(path) agrees, and notice(path) told when that worked. An engine error
    // code (6 when the file stays short).
    long OpenKxfRetry(tavu_ostrel_utility::KXF* context, XpStringT<char> path,
                      const std::function<bool(XpStringT<char>)>& question,
                      const std::function<void(XpStringT<char>)>& notice);

    // The current picture version's index (0xD000 of the history IFD), read or switched in place; a
    // switch rewrites the embedded screennail and thumbnail from the version's screennail.
    static long GetCurrentVersionIndex(XpStringT<char> path, unsigned long* index);
    static long SetCurrentVersionIndex(XpStringT<char> path, unsigned long index);

    // Writes a ZRW copy of source developed with the versions' current settings to target, through a
    // temporary "tmp_<n>.ZRWtmp" beside it that is renamed over target only when complete. Both copy
    // every version (settings, screennail, dates); the target's current version is the manager's.
    // dateTimeOriginal (may be null or empty) must equal the source's, else 0x8111 and nothing is
    // written. target may equal source. On failure target is untouched and the temporary removed,
    // except when the final rename fails: the complete temporary then stays.
    static long SaveKX2_SaveAs(XpStringT<char> source, XpStringT<char> target,
                               tavu_ostrel_utility::PicVersionMgr* versions, xpRotateDirection direction,
                               const char* dateTimeOriginal, XpImageIoProgressCallback* progress);
    static long SaveKX2_SaveAsSrcPicVersionMgr(XpStringT<char> source, XpStringT<char> target,
                                               tavu_ostrel_utility::PicVersionMgr* versions,
                                               xpRotateDirection direction, const char* dateTimeOriginal,
                                               XpImageIoProgressCallback* progress);

    // Removes the save-as temporaries in folder that no live save holds (left by killed or failed
    // saves); files that are one of keep (by identity, whatever their names) stay.
    static void RemoveDeadSaveTemporaries(const std::string& folder, const std::vector<std::string>& keep);

    // Encodes pixmap as a bare JPEG at quality 90, 80, ... 10 and writes the first encoding of at most
    // maximum bytes at offset; false, nothing written, when none fits or a write fails.
    static bool writeNailJpeg(XpPixmapCache* pixmap, XpAbstractFile* file, long long offset,
                              long long maximum);

protected:
    XpTiffTagManager::MakerNoteHint makerNoteHint() const override;
    long seekToTiffPart(XpAbstractFile* file, long long offset) override;
    long getMainImageDimensionImpl(XpAbstractFile* file, long long offset, XpSizeTemplate<long>* size,
                                   bool ignoreOrientation) override;

    // The JPEG screennail reached through JPEGInterchangeFormat of IFD0 (else IFD1); null with the
    // code in m_error. width and height: the size handed to the JPEG reader, 0 for none.
    XpPixmapCache* loadScreennail(XpAbstractFile* file, long long offset, unsigned short* orientation,
                                  bool sRGB, unsigned long scale, bool crop, long width, long height);
    // The same from the file at path, turned upright when applyOrientation asks it.
    XpPixmapCache* loadScreennailByPathname(XpStringT<char> const& path, bool sRGB, unsigned long scale,
                                            bool crop, long width, long height, bool applyOrientation);

    static long saveKX2_impl(XpStringT<char> source, XpStringT<char> target,
                             tavu_ostrel_utility::PicVersionMgr* versions, bool rotate,
                             xpRotateDirection direction, const char* dateTimeOriginal,
                             XpImageIoProgressCallback* progress, bool copyAll);

private:
    uint64_t m_paddingCount = 0;
    XpFileType m_fileType = xpFileTypeUnknown;
};

#endif
