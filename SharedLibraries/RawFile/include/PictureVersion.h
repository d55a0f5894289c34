#ifndef RAWFILE_PICTUREVERSION_H
#define RAWFILE_PICTUREVERSION_H

#include "Adjuster.h"
#include "TheCurve.h"
#include "XpDateTime.h"
#include "XpPixmap.h"
#include "XpRotateDirection.h"
#include "XpShadingCorrection.h"
#include "XpString.h"
#include "XpSyncObject.h"
#include "XpToneCurve.h"

#include <cstdint>
#include <vector>

class XpImageIoProgressCallback;
class XpTiffTagIFD;
class XpTiffTagManager;

namespace tavu_ostrel_utility
{

class KXF;

// One development version of a raw file's image: settings, two date-time texts and a cached screennail.
// Owned by its manager; takes no locks.
class PictureVersion
{
public:
    PictureVersion(uint32_t id, KXF& context, XpPixmapCache* screennail);
    ~PictureVersion();
    PictureVersion(PictureVersion const&) = delete;
    PictureVersion& operator=(PictureVersion const&) = delete;

    uint32_t GetID() const { return m_id; }
    // The raw-file context the version belongs to.
    KXF& GetContext() const { return m_context; }
    tavu_morvane::Adjuster GetAdjuster() const { return m_adjuster; }
    void SetAdjuster(tavu_morvane::Adjuster const& adjuster);
    XpToneCurve GetXpToneCurve(xpToneCurveType type) const;
    // Slot 0 Y, 1 R, 2 G, 3 B.
    the_curve::ToneCurve* GetOstrelToneCurve(the_curve::curve_channel channel);
    // Four editable curves, R, G, B, Y; the record curves are rebuilt from them.
    void SetToneCurves(XpToneCurve const* curves);
    void SetPeripheralIllumination(XpShadingCorrection const& shading);
    XpShadingCorrection const& GetPeripheralIllumination() const { return m_shading; }
    XpStringT<char> GetDateTimeOriginal() const { return m_dateTimeOriginal; }
    XpStringT<char> GetDateTimeModified() const { return m_dateTimeModified; }

    // Each result stays owned by the version; null when development fails.
    XpPixmapCache* GetScreenNail();
    XpPixmapCache* GetFastestThumbnail();
    // A cached screennail larger than 640 x 480, else a new development.
    XpPixmapCache* GetLargeScreenNail();

private:
    friend class PicVersionMgr;

    XpPixmapCache* develop(bool fast);
    void setScreenNail(XpPixmapCache* screennail);

    uint32_t m_id;
    tavu_morvane::Adjuster m_adjuster;
    the_curve::ToneCurve m_recordCurves[4];
    XpToneCurve m_toneCurves[4]; // R, G, B, Y
    XpShadingCorrection m_shading;
    KXF& m_context;
    XpPixmapCache* m_screennail;
    XpStringT<char> m_dateTimeOriginal;
    XpStringT<char> m_dateTimeModified;
};

// The editable versions of an open raw-file context. Results: 0; 1 no source manager; 2 index or
// identifier not found; 3 the version may not be deleted; 4 a version or screennail could not be made;
// 5 the file could not be opened or written; 6 its tag tree could not be read.
class PicVersionMgr
{
public:
    // A history holds at most this many versions; a longer one is refused on reading.
    static constexpr unsigned long kMaxVersions = 999;

    // The versions a loaded tag tree's history holds, or -1 when it claims more than the file carries:
    // every version needs a record of its own, its IFD (and its screennail, where it lies inside the
    // file) apart from every other version's. 0 without a history.
    static long CountStoredVersions(XpTiffTagManager const& tags, long long fileSize);

    PicVersionMgr(KXF& context, XpStringT<char> const& path);
    ~PicVersionMgr();
    PicVersionMgr(PicVersionMgr const&) = delete;
    PicVersionMgr& operator=(PicVersionMgr const&) = delete;

    long InitializePicVersionMgr(PicVersionMgr const* source, unsigned int currentId);
    long InitializePicVersionMgrBySrcMgr(PicVersionMgr const* source, unsigned int currentId);

    unsigned int GetNumPicVersion() const { return static_cast<unsigned int>(m_versions.size()); }
    PictureVersion* GetVersionByIndex(unsigned int index);
    long GetIndexByID(unsigned long id) const;
    PictureVersion* GetVersionByID(unsigned long id);
    uint32_t GetCurrentPicVersionID() const { return m_currentId; }
    // Null when no version carries the current identifier.
    PictureVersion* GetCurrentVersion();
    long SetCurrentVersionByIndex(unsigned int index);
    long SetCurrentVersionByID(unsigned long id);

    // curves: four editable curves R, G, B, Y.
    long AddNewVersion(tavu_morvane::Adjuster const& adjuster, XpToneCurve const* curves,
                       XpShadingCorrection const& shading, XpDateTime const& original,
                       XpDateTime const& modified);
    // On success the screennail belongs to the new version; otherwise it stays the caller's.
    long AddNewVersionWithScreenNail(tavu_morvane::Adjuster const& adjuster, XpToneCurve const* curves,
                                     XpShadingCorrection const& shading, XpDateTime const& original,
                                     XpDateTime const& modified, XpPixmapCache* screennail);
    long SetVersionParameters(tavu_morvane::Adjuster const& adjuster, XpToneCurve const* curves,
                              XpShadingCorrection const& shading, XpDateTime const& original,
                              XpDateTime const& modified);
    long CopyVersionByIndex(unsigned int index, bool withScreenNail);
    long CopyVersionByID(unsigned long id);
    long CopyMgrVersionByIndex(PicVersionMgr& source, unsigned int index);
    long DeleteVersionByIndex(unsigned int index);
    long DeleteVersionByID(unsigned long id);
    void DirtyScreennail(unsigned int index);

    // Fills the adjuster, four record curves (slots Y, R, G, B) and the shading from one version IFD.
    static void getPicVersionIfdTags(tavu_morvane::Adjuster& adjuster, the_curve::ToneCurve* curves,
                                     XpTiffTagIFD* ifd, XpShadingCorrection* shading);
    // A new history tree the caller owns, or null (a screennail failed or the callback asked to stop).
    // Progress runs from rangeStart to rangeEnd.
    XpTiffTagManager* buildTree(XpImageIoProgressCallback* progress, unsigned long rangeStart,
                                unsigned long rangeEnd);
    // Stores every version in the file: 0, or 1 (no development information or no 0x7241 entry),
    // 4 (no tree; stopped), 5 (open or write failed), 6 (tag tree unreadable).
    long WriteBack(XpImageIoProgressCallback* progress, unsigned long rangeStart, unsigned long rangeEnd);
    // Whether every version has a screennail larger than 640 x 480: the write-back develops nothing.
    bool HasLargeScreenNails() const;

    // Whether the initial pair was made because the file had no history.
    bool IsHistoryCreated() const { return m_historyCreated; }
    XpStringT<char> const& GetPath() const { return m_path; }

private:
    uint32_t newId() const;
    // Takes the version: appends it, or deletes it and returns 4 when memory runs out.
    long adopt(PictureVersion* version);
    // Appends a version; recordCurves and toneCurves may be null.
    long addNewVersionImpl(tavu_morvane::Adjuster const& adjuster, the_curve::ToneCurve const* recordCurves,
                           XpToneCurve const* toneCurves, XpShadingCorrection const& shading, bool develop);
    long copyVersion(PictureVersion& source, bool withScreenNail);
    long initializeFromFile();

    std::vector<PictureVersion*> m_versions;
    uint32_t m_currentId;
    KXF& m_context;
    XpStringT<char> m_path;
    bool m_historyCreated;
};

// A stored version as the browser sees it.
class ReadOnlyPictureVersion
{
public:
    ReadOnlyPictureVersion() = default;
    ~ReadOnlyPictureVersion();
    ReadOnlyPictureVersion(ReadOnlyPictureVersion const&) = delete;
    ReadOnlyPictureVersion& operator=(ReadOnlyPictureVersion const&) = delete;

    XpPixmapCache* GetScreenNail() const { return m_screennail; }
    XpStringT<char> GetDateTimeOriginal() const { return m_dateTimeOriginal; }
    XpStringT<char> GetDateTimeModified() const { return m_dateTimeModified; }

private:
    friend class ReadOnlyPicVersionMgr;

    XpPixmapCache* m_screennail = nullptr;
    XpStringT<char> m_dateTimeOriginal;
    XpStringT<char> m_dateTimeModified;
};

// The stored screennails and date-times of a file, read without a raw-file context. Versions whose
// screennail cannot be decoded are kept as empty placeholders so that indices match the file.
class ReadOnlyPicVersionMgr
{
public:
    // oneVersion: decode only the version at index, at full size; the others stay empty.
    ReadOnlyPicVersionMgr(XpStringT<char> const& path, bool oneVersion, unsigned long index);
    ~ReadOnlyPicVersionMgr();
    ReadOnlyPicVersionMgr(ReadOnlyPicVersionMgr const&) = delete;
    ReadOnlyPicVersionMgr& operator=(ReadOnlyPicVersionMgr const&) = delete;

    unsigned int GetNumPicVersion() const;
    ReadOnlyPictureVersion* GetVersionByIndex(unsigned int index);
    // 0xFFFFFFFF when unknown.
    uint32_t GetCurrentVersionIndex() const { return m_currentIndex; }
    // A copy the caller owns, or null.
    XpPixmapCache* GetClonedScreennail(unsigned int index);
    void RotateReadOnlyPicVersionMgr(xpRotateDirection direction);

private:
    std::vector<ReadOnlyPictureVersion*> m_versions;
    uint32_t m_currentIndex;
    mutable XpCriticalSection m_lock;
};

} // namespace tavu_ostrel_utility

#endif
