#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "HbCTP.h"
#include "XpDateTime.h"
#include "XpFileType.h"
#include "XpGeometry.h"
#include "XpGlobalPosition.h"
#include "XpPixmap.h"
#include "XpSharedPtr.h"
#include "XpString.h"
#include "XpSyncObject.h"

class HbContentsVector;
class HbPixmapKeeper;
class HbPropertyBase;
struct HbUISortInfo;
class XpTiffTagManager;
namespace tavu_ostrel_utility
{
class ReadOnlyPicVersionMgr;
}

// -3 unrated; 0 to 4 show as one to five stars.
using HbRanking = long;
constexpr HbRanking hbRankingUnrated = -3;

// Colour label bits.
using HbLabel = long;
enum : long
{
    hbLabelRed = 1,
    hbLabelGreen = 2,
    hbLabelBlue = 4,
};

// State of one version's thumbnail. Reads are not queued again for the negative states.
enum HbThumbnailState : long
{
    ThumbnailFileMissing = -2,
    ThumbnailUnreadable = -1,
    ThumbnailNotLoaded = 0,
    ThumbnailLoaded = 1,
};

// Result of the tree operations of an item, which has no children: finished, nothing changed.
constexpr long hbResultNoChange = 0xC000;

// One browsed item: an image file or the files of one shot, with its file facts, camera values, rating,
// label, development versions with a thumbnail each, and preview images. The main thread reads it while
// the decode thread writes it: multi-word values sit under the item's recursive lock, single scalars are
// atomics. Images are held weakly; the pixmap keeper owns them, and the keeper's lock is only ever taken
// after the item's.
class HbContents
{
public:
    struct VersionThumbnail
    {
        XpWeakPtr<XpPixmapBase> thumbnail;
        long state = ThumbnailNotLoaded;
    };

    // Fills an item's versions from its main file when a thumbnail state is written before they are
    // known. Installed once by the browser core; without it such a write is dropped.
    using FileInfoReader = void (*)(HbContents& item);
    static void SetFileInfoReader(FileInfoReader reader);

    HbContents(const XpStringT<char>& name, const XpSharedPtr<HbContents>& parent);
    HbContents(const XpStringT<char>& name, const XpSharedPtr<HbContents>& parent, const XpStringT<char>& filePath);
    virtual ~HbContents();
    HbContents(const HbContents&) = delete;
    HbContents& operator=(const HbContents&) = delete;

    // Tree. Items have no children here: the child operations report hbResultNoChange or do nothing.
    virtual void SetName(const XpStringT<char>& name);
    virtual XpSharedPtr<HbContents> GetParent();
    virtual XpSharedPtr<HbContents> GetThisPtr();
    virtual XpSharedPtr<HbContents> GetChild(const XpStringT<char>& name);
    virtual XpSharedPtr<HbContentsVector> GetChildren();
    virtual long AddChild(const XpSharedPtr<HbContents>& item);
    virtual long RemoveChild(const XpSharedPtr<HbContents>& item);
    virtual long AddChildNoSort(const XpSharedPtr<HbContents>& item);
    virtual void SortUniqueChildren();
    virtual void Sort(const HbUISortInfo& info);
    virtual long ClearChildren();
    virtual void ReserveChildren(long count);

    void SetParent(const XpSharedPtr<HbContents>& parent);
    // Copies: another thread may rename the item meanwhile.
    XpStringT<char> GetName() const;
    HbCTP GetCTP() const;

    // Files; entry 0 is the main file. An index outside the list reads as empty or 0 and writes nothing.
    long GetFileCount() const;
    XpStringT<char> GetFilePath() const { return GetFilePath(0); }
    XpStringT<char> GetFilePath(long i) const;
    void SetFilePath(const XpStringT<char>& path, long i);
    XpFileType GetFileType() const { return GetFileType(0); }
    XpFileType GetFileType(long i) const;
    void SetFileType(XpFileType type, long i);
    void SetFilePathAndType(const XpStringT<char>& path, XpFileType type, long i);
    void AddFilePathAndType(const XpStringT<char>& path, XpFileType type);
    // The main file's type is of the maker's raw class.
    bool IsRawFile() const;

    long GetContentID() const { return m_contentID.load(std::memory_order_relaxed); }
    void SetContentID(long id) { m_contentID.store(id, std::memory_order_relaxed); }

    int64_t GetSize() const { return readLocked(m_size); }
    void SetSize(int64_t size) { writeLocked(m_size, size); }
    XpDateTime GetCreateDateTime() const { return readLocked(m_createDateTime); }
    void SetCreateDateTime(const XpDateTime& value) { writeLocked(m_createDateTime, value); }
    XpDateTime GetModifyDateTime() const { return readLocked(m_modifyDateTime); }
    void SetModifyDateTime(const XpDateTime& value) { writeLocked(m_modifyDateTime, value); }
    XpDateTime GetDateTimeOriginal() const { return readLocked(m_dateTimeOriginal); }
    void SetDateTimeOriginal(const XpDateTime& value) { writeLocked(m_dateTimeOriginal, value); }
    XpStringT<char> GetMake() const { return readLocked(m_make); }
    void SetMake(const XpStringT<char>& value) { writeLocked(m_make, value); }
    XpStringT<char> GetModel() const { return readLocked(m_model); }
    void SetModel(const XpStringT<char>& value) { writeLocked(m_model, value); }

    // Setting a number forgets its cached display text.
    double GetFocalLength() const { return readLocked(m_focalLength); }
    void SetFocalLength(double value);
    // numerator / denominator seconds; -1.0 with a negative numerator.
    double GetShutterSpeed() const;
    void GetShutterSpeed(long& numerator, long& denominator) const;
    void SetShutterSpeed(long numerator, long denominator);
    double GetFNumber() const { return readLocked(m_fNumber); }
    void SetFNumber(double value);
    double GetMaxApertureValue() const { return readLocked(m_maxApertureValue); }
    void SetMaxApertureValue(double value);

    // Display texts, made once and cached; empty while the number is missing.
    XpStringT<char> GetDisplayName();
    void SetDisplayName(const XpStringT<char>& name) { writeLocked(m_displayName, name); }
    XpStringT<char> GetFocalLengthString();
    XpStringT<char> GetShutterSpeedString();
    XpStringT<char> GetFNumberString();
    XpStringT<char> GetMaxApertureValueString();

    long GetISO() const { return readLocked(m_iso); }
    void SetISO(long value) { writeLocked(m_iso, value); }
    long GetFlash() const { return readLocked(m_flash); }
    void SetFlash(long value) { writeLocked(m_flash, value); }
    XpGlobalPosition GetGlobalPosition() const { return readLocked(m_globalPosition); }
    void SetGlobalPostion(const XpGlobalPosition& value) { writeLocked(m_globalPosition, value); }

    HbRanking GetRanking() const { return m_ranking.load(std::memory_order_relaxed); }
    void SetRanking(HbRanking value) { m_ranking.store(value, std::memory_order_relaxed); }
    HbLabel GetLabel() const { return m_label.load(std::memory_order_relaxed); }
    void SetLabel(HbLabel value) { m_label.store(value, std::memory_order_relaxed); }
    // One atomic step, so toggles from two threads never lose one another.
    void ToggleLabel(HbLabel bits) { m_label.fetch_xor(bits, std::memory_order_relaxed); }

    // False, leaving size alone, while the size is unknown (a side of 0 or less).
    bool GetImageSize(XpSizeTemplate<long>& size) const;
    void SetImageSize(const XpSizeTemplate<long>& size) { writeLocked(m_imageSize, size); }
    bool IsFineThumbnail() const { return m_fineThumbnail.load(std::memory_order_relaxed); }
    void SetFineThumbnail(bool fine) { m_fineThumbnail.store(fine, std::memory_order_relaxed); }

    long GetColorSpace() const { return readLocked(m_colorSpace); }
    void SetColorSpace(long value) { writeLocked(m_colorSpace, value); }
    long GetExposureProgram() const { return readLocked(m_exposureProgram); }
    void SetExposureProgram(long value) { writeLocked(m_exposureProgram, value); }
    double GetExposureBias() const { return readLocked(m_exposureBias); }
    void SetExposureBias(double value) { writeLocked(m_exposureBias, value); }
    long GetMeteringMode() const { return readLocked(m_meteringMode); }
    void SetMeteringMode(long value) { writeLocked(m_meteringMode, value); }
    long GetLightSource() const { return readLocked(m_lightSource); }
    void SetLightSource(long value) { writeLocked(m_lightSource, value); }
    long GetWhiteBalance() const { return readLocked(m_whiteBalance); }
    void SetWhiteBalance(long value) { writeLocked(m_whiteBalance, value); }
    long GetSceneCaptureType() const { return readLocked(m_sceneCaptureType); }
    void SetSceneCaptureType(long value) { writeLocked(m_sceneCaptureType, value); }
    long GetContrast() const { return readLocked(m_contrast); }
    void SetContrast(long value) { writeLocked(m_contrast, value); }
    long GetSaturation() const { return readLocked(m_saturation); }
    void SetSaturation(long value) { writeLocked(m_saturation, value); }
    long GetSharpness() const { return readLocked(m_sharpness); }
    void SetSharpness(long value) { writeLocked(m_sharpness, value); }
    long GetColorTemperature() const { return readLocked(m_colorTemperature); }
    void SetColorTemperature(long value) { writeLocked(m_colorTemperature, value); }
    long GetEnhanceLevel() const { return readLocked(m_enhanceLevel); }
    void SetEnhanceLevel(long value) { writeLocked(m_enhanceLevel, value); }
    long GetImageStabilizer() const { return readLocked(m_imageStabilizer); }
    void SetImageStabilizer(long value) { writeLocked(m_imageStabilizer, value); }
    XpStringT<char> GetLensName() const { return readLocked(m_lensName); }
    void SetLensName(const XpStringT<char>& value) { writeLocked(m_lensName, value); }
    long GetImageFinish() const { return readLocked(m_imageFinish); }
    void SetImageFinish(long value) { writeLocked(m_imageFinish, value); }

    XpSharedPtr<HbPixmapKeeper> GetPixmapKeeper() const { return readLocked(m_pixmapKeeper); }
    void SetPixmapKeeper(const XpSharedPtr<HbPixmapKeeper>& keeper) { writeLocked(m_pixmapKeeper, keeper); }

    // The picture versions of a raw file; the item owns the list it is given.
    XpSharedPtr<tavu_ostrel_utility::ReadOnlyPicVersionMgr> GetReadOnlyPicVersionMgr() const;
    void SetReadOnlyPicVersionMgr(tavu_ostrel_utility::ReadOnlyPicVersionMgr* versions);

    // Versions and images. A negative version means the current one; a version at or past the end of
    // the version table reads as an empty table (empty, 0) and writes nothing.
    unsigned long GetVersionCount() const { return readLocked(m_versionCount); }
    // A file's versions show as at most this many items, a tenth of the smaller contents limit: one
    // file's history never crowds the other pictures of a folder out.
    static constexpr unsigned long kMostVersionItems = 100;
    // Also sizes the version table: new entries are empty and not loaded. Kept to kMostVersionItems.
    void SetVersionCount(unsigned long count);
    unsigned long GetVersionCurrent() const { return readLocked(m_versionCurrent); }
    void SetVersionCurrent(unsigned long version) { writeLocked(m_versionCurrent, version); }

    void SetThumbnail(const XpSharedPtr<XpPixmapBase>& pixmap, long version);
    // A thumbnail the keeper gave up turns a loaded state back into not loaded.
    XpSharedPtr<XpPixmapBase> GetThumbnail(long version);
    long GetThumbnailState(long version);
    void SetThumbnailState(long state, long version);
    void SetLargeImage(const XpSharedPtr<XpPixmapBase>& pixmap);
    XpSharedPtr<XpPixmapBase> GetLargeImage();
    void SetHugeImage(const XpSharedPtr<XpPixmapBase>& pixmap);
    XpSharedPtr<XpPixmapBase> GetHugeImage();
    // Forgets every image and state, so that all of them are read again.
    void InvalidateAllImages();

    // Further properties by property id.
    void SetProperty(long id, const XpSharedPtr<HbPropertyBase>& property);
    bool IsExistProperty(long id) const;
    XpSharedPtr<HbPropertyBase> GetProperty(long id);
    void SetTiffTagProperties(const XpSharedPtr<XpTiffTagManager>& tags);

    // Takes the other item's data; keeps this item's path, name, parent, content id, current version,
    // version list, images, keeper and fine flag.
    void CopyData(const HbContents& other);

private:
    template <class T>
    T readLocked(const T& field) const
    {
        XpSingleLock lock(&m_lock);
        return field;
    }
    template <class T>
    void writeLocked(T& field, const T& value)
    {
        XpSingleLock lock(&m_lock);
        field = value;
    }

    void createCTP();
    // The fields CopyData takes; the caller holds the locks that matter.
    void copyDataFields(const HbContents& from);
    // The table index of version (negative: the current one), or -1 when it lies outside the table.
    long versionIndex(long version) const;
    void setThumbnailStateAt(long state, long index);

    mutable XpCriticalSection m_lock;
    XpSharedPtr<tavu_ostrel_utility::ReadOnlyPicVersionMgr> m_versions;
    XpWeakPtr<HbContents> m_parent;
    HbCTP m_ctp;
    XpStringT<char> m_name;
    unsigned long m_versionCount = ~0UL;
    unsigned long m_versionCurrent = ~0UL;
    std::map<long, XpSharedPtr<HbPropertyBase>> m_properties;
    std::vector<XpStringT<char>> m_filePaths;
    std::vector<XpFileType> m_fileTypes;
    std::atomic<long> m_contentID{-1};
    XpStringT<char> m_displayName;
    int64_t m_size = 0;
    XpDateTime m_createDateTime;
    XpDateTime m_modifyDateTime;
    XpDateTime m_dateTimeOriginal;
    XpStringT<char> m_make;
    XpStringT<char> m_model;
    double m_focalLength = -1.0;
    XpStringT<char> m_focalLengthString;
    long m_shutterSpeedNumerator = -1;
    long m_shutterSpeedDenominator = -1;
    XpStringT<char> m_shutterSpeedString;
    double m_fNumber = -1.0;
    XpStringT<char> m_fNumberString;
    long m_iso = -1;
    long m_flash = -1;
    XpGlobalPosition m_globalPosition;
    std::atomic<HbRanking> m_ranking{hbRankingUnrated};
    std::vector<VersionThumbnail> m_versionThumbnails;
    // The table's size, readable without the lock so that an item without versions answers at once.
    std::atomic<std::size_t> m_versionThumbnailCount{0};
    XpWeakPtr<XpPixmapBase> m_largeImage;
    XpWeakPtr<XpPixmapBase> m_hugeImage;
    XpSharedPtr<HbPixmapKeeper> m_pixmapKeeper;
    XpSizeTemplate<long> m_imageSize;
    std::atomic<bool> m_fineThumbnail{false};
    long m_colorSpace = -1;
    long m_exposureProgram = -1;
    double m_exposureBias = 0.0;
    double m_maxApertureValue = -1.0;
    XpStringT<char> m_maxApertureValueString;
    long m_meteringMode = -1;
    long m_lightSource = -1;
    long m_whiteBalance = -1;
    long m_sceneCaptureType = -1;
    long m_contrast = -1;
    long m_saturation = -1;
    long m_sharpness = -1;
    long m_colorTemperature = -1;
    long m_enhanceLevel = -1;
    long m_imageStabilizer = -1;
    XpStringT<char> m_lensName;
    long m_imageFinish = -1;
    std::atomic<HbLabel> m_label{0};
};

// The shared list of items that views, commands and notifications pass around.
class HbContentsVector : public std::vector<XpSharedPtr<HbContents>>
{
public:
    using base = std::vector<XpSharedPtr<HbContents>>;

    HbContentsVector() = default;
    // Empty, with room for count items.
    explicit HbContentsVector(long count);
    HbContentsVector(base::const_iterator first, base::const_iterator last) : base(first, last) {}

    // The first element named as item (by name, not by identity), or end().
    iterator find(const XpSharedPtr<HbContents>& item);
    const_iterator find(const XpSharedPtr<HbContents>& item) const;
};
