/*
 * Holds one browser item: its name and place in a tree, its file paths and types, its camera
 * values and its pictures. State is guarded by the item's own lock, and methods call one another
 * while holding it, so m_lock has to be re-entrant. The parent and the pictures are referenced
 * weakly: this item keeps neither alive, and callers must expect null. Thumbnail entries exist per
 * version and appear through SetVersionCount; before that the thumbnail calls return early. Texts
 * of camera values are built on first request and dropped by the matching setter.
 */
#include "HbContents.h"

#include "HbPixmapKeeper.h"
#include "HfTagValueFormatter.h"
#include "PictureVersion.h"
#include "XpPathUtil.h"

namespace
{
// One reader serves the whole process. It is atomic because SetThumbnailState may load it on one
// thread while another replaces it; null means that no reader is called.
std::atomic<HbContents::FileInfoReader> s_fileInfoReader{nullptr};
}

void HbContents::SetFileInfoReader(FileInfoReader reader)
{
    s_fileInfoReader.store(reader, std::memory_order_release);
}

// Slot 0 for path and type exists from the start, so code that reads m_filePaths[0] works even for
// an item without a file. With a parent the item's path extends the parent's: parent a::b and name
// c give a::b::c.
HbContents::HbContents(const XpStringT<char>& name, const XpSharedPtr<HbContents>& parent)
    : m_parent(parent),
      m_ctp(parent ? parent->GetCTP().Concatenate(name) : HbCTP(name)),
      m_name(name),
      m_filePaths(1),
      m_fileTypes(1, XpFileType{}),
      m_imageSize(0, 0)
{
}

HbContents::HbContents(const XpStringT<char>& name, const XpSharedPtr<HbContents>& parent,
                       const XpStringT<char>& filePath)
    : HbContents(name, parent)
{
    m_filePaths[0] = filePath;
    // A negative size, like the 0 by 0 of the other constructor, makes GetImageSize report failure
    // until a real size is stored.
    m_imageSize = XpSizeTemplate<long>(-1, -1);
}

HbContents::~HbContents() = default;

// Tree -----------------------------------------------------------------------------------------------

void HbContents::SetName(const XpStringT<char>& name)
{
    XpSingleLock lock(&m_lock);
    m_name = name;
    // createCTP takes the same lock again on this thread. Holding it since the name change keeps
    // other threads from reading the old path once the new name is in place.
    createCTP();
}

void HbContents::SetParent(const XpSharedPtr<HbContents>& parent)
{
    XpSingleLock lock(&m_lock);
    m_parent = parent;
    createCTP();
}

// Gives null for a root item and also once the parent has been destroyed, because m_parent is a
// weak reference.
XpSharedPtr<HbContents> HbContents::GetParent()
{
    XpSingleLock lock(&m_lock);
    return m_parent.lock();
}

// The owning pointer to this item is found through the parent, by looking up the child with this
// name. The result is null when there is no parent or the parent's GetChild finds nothing.
XpSharedPtr<HbContents> HbContents::GetThisPtr()
{
    XpSingleLock lock(&m_lock);
    const XpSharedPtr<HbContents> parent = m_parent.lock();
    if (!parent)
    {
        return XpSharedPtr<HbContents>();
    }
    return parent->GetChild(m_name);
}

// The child methods here describe an item without children: lookups give null, and changes report
// hbResultNoChange.
XpSharedPtr<HbContents> HbContents::GetChild(const XpStringT<char>&)
{
    return XpSharedPtr<HbContents>();
}

// The result is a null pointer, not an empty vector, so test it before iterating.
XpSharedPtr<HbContentsVector> HbContents::GetChildren()
{
    return XpSharedPtr<HbContentsVector>();
}

long HbContents::AddChild(const XpSharedPtr<HbContents>&)
{
    return hbResultNoChange;
}

long HbContents::RemoveChild(const XpSharedPtr<HbContents>&)
{
    return hbResultNoChange;
}

long HbContents::AddChildNoSort(const XpSharedPtr<HbContents>&)
{
    return hbResultNoChange;
}

void HbContents::SortUniqueChildren() {}

void HbContents::Sort(const HbUISortInfo&) {}

long HbContents::ClearChildren()
{
    return hbResultNoChange;
}

void HbContents::ReserveChildren(long) {}

XpStringT<char> HbContents::GetName() const
{
    return readLocked(m_name);
}

HbCTP HbContents::GetCTP() const
{
    return readLocked(m_ctp);
}

// Root first, one component per ancestor, the item's own name last. The ancestors' locks are taken
// inside this one: child before parent, always.
void HbContents::createCTP()
{
    XpSingleLock lock(&m_lock);
    HbCTP path(m_name);
    // The path grows from its end to its front. For item c under b under a it starts as c, becomes
    // b::c, then a::b::c. The comparison with this ends the walk if the parent chain leads back to
    // this item.
    for (XpSharedPtr<HbContents> ancestor = GetParent(); ancestor && ancestor.get() != this;
         ancestor = ancestor->GetParent())
    {
        path = HbCTP(ancestor->GetName()).Concatenate(path);
    }
    m_ctp = path;
}

// Files ----------------------------------------------------------------------------------------------

long HbContents::GetFileCount() const
{
    XpSingleLock lock(&m_lock);
    return static_cast<long>(m_filePaths.size());
}

XpStringT<char> HbContents::GetFilePath(long i) const
{
    XpSingleLock lock(&m_lock);
    if (i < 0 || i >= static_cast<long>(m_filePaths.size()))
    {
        return XpStringT<char>();
    }
    return m_filePaths[static_cast<std::size_t>(i)];
}

// An index outside the existing slots is ignored. New slots come from AddFilePathAndType, not from
// here.
void HbContents::SetFilePath(const XpStringT<char>& path, long i)
{
    XpSingleLock lock(&m_lock);
    if (i >= 0 && i < static_cast<long>(m_filePaths.size()))
    {
        m_filePaths[static_cast<std::size_t>(i)] = path;
    }
}

XpFileType HbContents::GetFileType(long i) const
{
    XpSingleLock lock(&m_lock);
    if (i < 0 || i >= static_cast<long>(m_fileTypes.size()))
    {
        return XpFileType{};
    }
    return m_fileTypes[static_cast<std::size_t>(i)];
}

void HbContents::SetFileType(XpFileType type, long i)
{
    XpSingleLock lock(&m_lock);
    if (i >= 0 && i < static_cast<long>(m_fileTypes.size()))
    {
        m_fileTypes[static_cast<std::size_t>(i)] = type;
    }
}

// The lock is held over both setters, so another thread's change cannot fall between them and
// leave the path of one file with the type of another.
void HbContents::SetFilePathAndType(const XpStringT<char>& path, XpFileType type, long i)
{
    XpSingleLock lock(&m_lock);
    SetFilePath(path, i);
    SetFileType(type, i);
}

void HbContents::AddFilePathAndType(const XpStringT<char>& path, XpFileType type)
{
    // Both vectors grow under one lock, which keeps a path and its type at the same index. Slot 0
    // already exists, so the first file added to a new item gets index 1.
    XpSingleLock lock(&m_lock);
    m_filePaths.push_back(path);
    m_fileTypes.push_back(type);
}

bool HbContents::IsRawFile() const
{
    return xpFileTypeGroupOf(GetFileType(0)) == xpFileTypeGroupRaw;
}

// Camera values and their texts -------------------------------------------------------------------------

void HbContents::SetFocalLength(double value)
{
    XpSingleLock lock(&m_lock);
    m_focalLength = value;
    // Emptying the text makes GetFocalLengthString format the new value on its next call; without
    // this it would go on returning the text of the old one.
    m_focalLengthString = XpStringT<char>();
}

double HbContents::GetShutterSpeed() const
{
    XpSingleLock lock(&m_lock);
    if (m_shutterSpeedNumerator < 0)
    {
        return -1.0;
    }
    // Both parts are converted before dividing: 1 over 250 gives 0.004, where integer division
    // would give 0.
    return static_cast<double>(m_shutterSpeedNumerator) / static_cast<double>(m_shutterSpeedDenominator);
}

void HbContents::GetShutterSpeed(long& numerator, long& denominator) const
{
    XpSingleLock lock(&m_lock);
    numerator = m_shutterSpeedNumerator;
    denominator = m_shutterSpeedDenominator;
}

void HbContents::SetShutterSpeed(long numerator, long denominator)
{
    XpSingleLock lock(&m_lock);
    m_shutterSpeedNumerator = numerator;
    m_shutterSpeedDenominator = denominator;
    m_shutterSpeedString = XpStringT<char>();
}

void HbContents::SetFNumber(double value)
{
    XpSingleLock lock(&m_lock);
    m_fNumber = value;
    m_fNumberString = XpStringT<char>();
}

void HbContents::SetMaxApertureValue(double value)
{
    XpSingleLock lock(&m_lock);
    m_maxApertureValue = value;
    m_maxApertureValueString = XpStringT<char>();
}

// The name is derived from the first file path when first asked for, then kept. An empty result is
// not remembered as such, so the next call derives it again.
XpStringT<char> HbContents::GetDisplayName()
{
    XpSingleLock lock(&m_lock);
    if (m_displayName.IsEmpty())
    {
        m_displayName = XpPathUtil::GetFileFullNameForDisplay(m_filePaths[0]);
    }
    return m_displayName;
}

// A negative focal length counts as not set and is not formatted, which leaves the text empty
// after SetFocalLength. The f-number and maximum aperture texts follow the same pattern.
XpStringT<char> HbContents::GetFocalLengthString()
{
    XpSingleLock lock(&m_lock);
    if (m_focalLength >= 0.0 && m_focalLengthString.IsEmpty())
    {
        m_focalLengthString = XfTiffTagHelper::GetFocalLengthString(m_focalLength);
    }
    return m_focalLengthString;
}

XpStringT<char> HbContents::GetShutterSpeedString()
{
    XpSingleLock lock(&m_lock);
    if (m_shutterSpeedDenominator >= 0 && m_shutterSpeedString.IsEmpty())
    {
        m_shutterSpeedString = XfTiffTagHelper::GetExposureTimeString(m_shutterSpeedNumerator, m_shutterSpeedDenominator);
    }
    return m_shutterSpeedString;
}

XpStringT<char> HbContents::GetFNumberString()
{
    XpSingleLock lock(&m_lock);
    if (m_fNumber >= 0.0 && m_fNumberString.IsEmpty())
    {
        m_fNumberString = XfTiffTagHelper::GetFNumberString(m_fNumber);
    }
    return m_fNumberString;
}

XpStringT<char> HbContents::GetMaxApertureValueString()
{
    XpSingleLock lock(&m_lock);
    if (m_maxApertureValue >= 0.0 && m_maxApertureValueString.IsEmpty())
    {
        m_maxApertureValueString = XfTiffTagHelper::GetFNumberString(m_maxApertureValue);
    }
    return m_maxApertureValueString;
}

// On failure the caller's size is left untouched, so it must not be used unless the result is
// true.
bool HbContents::GetImageSize(XpSizeTemplate<long>& size) const
{
    XpSingleLock lock(&m_lock);
    if (m_imageSize.w <= 0 || m_imageSize.h <= 0)
    {
        return false;
    }
    size = m_imageSize;
    return true;
}

// Versions and images ----------------------------------------------------------------------------------

XpSharedPtr<tavu_ostrel_utility::ReadOnlyPicVersionMgr> HbContents::GetReadOnlyPicVersionMgr() const
{
    return readLocked(m_versions);
}

// Takes ownership of the raw pointer, so the caller must not delete it or pass it in a second
// time. Passing null removes the current list.
void HbContents::SetReadOnlyPicVersionMgr(tavu_ostrel_utility::ReadOnlyPicVersionMgr* versions)
{
    // Readers hold the list through their own pointers, so the old one dies with its last reader,
    // and never under this item's lock.
    XpSharedPtr<tavu_ostrel_utility::ReadOnlyPicVersionMgr> owned(versions);
    // Declared before the lock on purpose: locals are destroyed in reverse order, so the lock is
    // released first and only then can this pointer drop the last reference to the old list.
    XpSharedPtr<tavu_ostrel_utility::ReadOnlyPicVersionMgr> old;
    XpSingleLock lock(&m_lock);
    old = m_versions;
    m_versions = owned;
}

void HbContents::SetVersionCount(unsigned long count)
{
    XpSingleLock lock(&m_lock);
    if (count > kMostVersionItems)
        count = kMostVersionItems;
    m_versionCount = count;
    m_versionThumbnails.resize(count);
    // A copy of the entry count that can be read without the lock. The thumbnail methods use it to
    // leave early for items with no entries, so it must be updated whenever the vector is resized.
    m_versionThumbnailCount.store(m_versionThumbnails.size(), std::memory_order_release);
}

// Turns a version number into an entry index, with a negative number meaning the current version.
// If m_versionCurrent is 2, version -1 gives 2 with three entries but -1 with two. The vector is
// read without locking here, so the caller must hold m_lock.
long HbContents::versionIndex(long version) const
{
    const unsigned long index = version < 0 ? m_versionCurrent : static_cast<unsigned long>(version);
    if (index >= m_versionThumbnails.size())
    {
        return -1;
    }
    return static_cast<long>(index);
}

void HbContents::SetThumbnail(const XpSharedPtr<XpPixmapBase>& pixmap, long version)
{
    if (m_versionThumbnailCount.load(std::memory_order_acquire) == 0)
    {
        return;
    }
    XpSingleLock lock(&m_lock);
    // The index is checked again under the lock, because the number of entries may have changed
    // since the unlocked test above.
    const long index = versionIndex(version);
    if (index < 0)
    {
        return;
    }
    if (m_pixmapKeeper)
    {
        if (pixmap)
        {
            m_pixmapKeeper->RegistThumbnail(index, GetContentID(), pixmap);
        }
        else
        {
            m_pixmapKeeper->UnRegistThumbnail(index, GetContentID());
        }
    }
    // The entry refers to the picture weakly, so something else has to own it. The load state is
    // separate and is not changed here; use SetThumbnailState for that.
    m_versionThumbnails[static_cast<std::size_t>(index)].thumbnail = pixmap;
}

// Returns the picture if it still exists and tells the keeper that it was used. If it has gone, a
// positive state is reset to ThumbnailNotLoaded, so that the entry does not go on claiming a
// picture it can no longer supply.
XpSharedPtr<XpPixmapBase> HbContents::GetThumbnail(long version)
{
    if (m_versionThumbnailCount.load(std::memory_order_acquire) == 0)
    {
        return XpSharedPtr<XpPixmapBase>();
    }
    XpSingleLock lock(&m_lock);
    const long index = versionIndex(version);
    if (index < 0)
    {
        return XpSharedPtr<XpPixmapBase>();
    }
    VersionThumbnail& entry = m_versionThumbnails[static_cast<std::size_t>(index)];
    XpSharedPtr<XpPixmapBase> thumbnail = entry.thumbnail.lock();
    if (thumbnail)
    {
        if (m_pixmapKeeper)
        {
            m_pixmapKeeper->PickUpThumbnail(index, GetContentID());
        }
    }
    else if (entry.state > 0)
    {
        setThumbnailStateAt(ThumbnailNotLoaded, index);
    }
    return thumbnail;
}

long HbContents::GetThumbnailState(long version)
{
    if (m_versionThumbnailCount.load(std::memory_order_acquire) == 0)
    {
        return ThumbnailNotLoaded;
    }
    XpSingleLock lock(&m_lock);
    const long index = versionIndex(version);
    if (index < 0)
    {
        return ThumbnailNotLoaded;
    }
    VersionThumbnail& entry = m_versionThumbnails[static_cast<std::size_t>(index)];
    // A positive state holds only as long as the picture exists. Zero and negative states are
    // returned as stored, with or without a picture.
    if (entry.state > 0 && !entry.thumbnail.lock())
    {
        entry.state = ThumbnailNotLoaded;
    }
    return entry.state;
}

void HbContents::SetThumbnailState(long state, long version)
{
    XpSingleLock lock(&m_lock);
    if (m_versionThumbnails.empty())
    {
        // With no entries there is nowhere to store the state, so the reader gets a chance to fill
        // in the item first. It runs on this thread with m_lock held.
        if (const FileInfoReader reader = s_fileInfoReader.load(std::memory_order_acquire))
        {
            reader(*this);
        }
        // After the reader has run, the state goes to the current version whatever version was
        // asked for. If there are still no entries, versionIndex gives -1 and the state is
        // dropped.
        version = -1;
    }
    const long index = versionIndex(version);
    if (index >= 0)
    {
        setThumbnailStateAt(state, index);
    }
}

void HbContents::setThumbnailStateAt(long state, long index)
{
    m_versionThumbnails[static_cast<std::size_t>(index)].state = state;
}

// The keeper is told first, under this item's lock, and a null pixmap withdraws the registration.
// The item then stores a weak reference, so GetLargeImage can return null later without another
// call here. The huge image works the same way.
void HbContents::SetLargeImage(const XpSharedPtr<XpPixmapBase>& pixmap)
{
    XpSingleLock lock(&m_lock);
    if (m_pixmapKeeper)
    {
        if (pixmap)
        {
            m_pixmapKeeper->RegistLargeImage(GetContentID(), pixmap);
        }
        else
        {
            m_pixmapKeeper->UnRegistLargeImage(GetContentID());
        }
    }
    m_largeImage = pixmap;
}

XpSharedPtr<XpPixmapBase> HbContents::GetLargeImage()
{
    XpSingleLock lock(&m_lock);
    XpSharedPtr<XpPixmapBase> image = m_largeImage.lock();
    if (image && m_pixmapKeeper)
    {
        m_pixmapKeeper->PickUpLargeImage(GetContentID());
    }
    return image;
}

void HbContents::SetHugeImage(const XpSharedPtr<XpPixmapBase>& pixmap)
{
    XpSingleLock lock(&m_lock);
    if (m_pixmapKeeper)
    {
        if (pixmap)
        {
            m_pixmapKeeper->RegistHugeImage(GetContentID(), pixmap);
        }
        else
        {
            m_pixmapKeeper->UnRegistHugeImage(GetContentID());
        }
    }
    m_hugeImage = pixmap;
}

XpSharedPtr<XpPixmapBase> HbContents::GetHugeImage()
{
    XpSingleLock lock(&m_lock);
    XpSharedPtr<XpPixmapBase> image = m_hugeImage.lock();
    if (image && m_pixmapKeeper)
    {
        m_pixmapKeeper->PickUpHugeImage(GetContentID());
    }
    return image;
}

void HbContents::InvalidateAllImages()
{
    XpSingleLock lock(&m_lock);
    const XpSharedPtr<XpPixmapBase> none;
    for (long i = 0; i < static_cast<long>(m_versionThumbnails.size()); ++i)
    {
        // An explicit index reaches each version in turn; the default of -1 style lookup would
        // touch just the current one. The null pixmap also unregisters the thumbnail from the
        // keeper.
        SetThumbnail(none, i);
        // SetThumbnail leaves the state alone, so it is reset separately. This clears zero and
        // negative states too, which the getters would otherwise keep.
        setThumbnailStateAt(ThumbnailNotLoaded, i);
    }
    SetFineThumbnail(false);
    SetLargeImage(none);
    SetHugeImage(none);
}

// Properties and copies ----------------------------------------------------------------------------------

void HbContents::SetProperty(long id, const XpSharedPtr<HbPropertyBase>& property)
{
    XpSingleLock lock(&m_lock);
    m_properties[id] = property;
}

// Tests for the id, not for a value: an id stored with a null property still counts as existing.
bool HbContents::IsExistProperty(long id) const
{
    XpSingleLock lock(&m_lock);
    return m_properties.count(id) != 0;
}

void HbContents::CopyData(const HbContents& other)
{
    if (&other == this)
    {
        return;
    }
    // Through a private snapshot, so that the two items' locks are never held together.
    HbContents snapshot{XpStringT<char>(), XpSharedPtr<HbContents>()};
    {
        XpSingleLock lock(&other.m_lock);
        snapshot.copyDataFields(other);
    }
    // The other item's lock has been released by now. If both were held, two threads copying a to
    // b and b to a could each wait for the lock that the other one has.
    XpSingleLock lock(&m_lock);
    copyDataFields(snapshot);
}

// Copies file and camera data but not the name, parent, path or pictures, so the target keeps its
// place in the tree. It takes no lock itself; CopyData locks the shared item on either side of the
// snapshot. A new data field must be added here, or copies will lack it.
void HbContents::copyDataFields(const HbContents& from)
{
    // This copies the pointers, so both items then share the same property objects.
    m_properties = from.m_properties;
    m_filePaths = from.m_filePaths;
    m_fileTypes = from.m_fileTypes;
    m_displayName = from.m_displayName;
    m_size = from.m_size;
    m_createDateTime = from.m_createDateTime;
    m_modifyDateTime = from.m_modifyDateTime;
    m_dateTimeOriginal = from.m_dateTimeOriginal;
    m_make = from.m_make;
    m_model = from.m_model;
    m_focalLength = from.m_focalLength;
    m_focalLengthString = from.m_focalLengthString;
    m_shutterSpeedNumerator = from.m_shutterSpeedNumerator;
    m_shutterSpeedDenominator = from.m_shutterSpeedDenominator;
    m_shutterSpeedString = from.m_shutterSpeedString;
    m_fNumber = from.m_fNumber;
    m_fNumberString = from.m_fNumberString;
    m_iso = from.m_iso;
    m_flash = from.m_flash;
    m_globalPosition = from.m_globalPosition;
    SetRanking(from.GetRanking());
    m_imageSize = from.m_imageSize;
    m_versionCount = from.m_versionCount;
    m_colorSpace = from.m_colorSpace;
    m_exposureProgram = from.m_exposureProgram;
    m_exposureBias = from.m_exposureBias;
    m_maxApertureValue = from.m_maxApertureValue;
    m_maxApertureValueString = from.m_maxApertureValueString;
    m_meteringMode = from.m_meteringMode;
    m_lightSource = from.m_lightSource;
    m_whiteBalance = from.m_whiteBalance;
    m_sceneCaptureType = from.m_sceneCaptureType;
    m_contrast = from.m_contrast;
    m_saturation = from.m_saturation;
    m_sharpness = from.m_sharpness;
    m_colorTemperature = from.m_colorTemperature;
    m_enhanceLevel = from.m_enhanceLevel;
    m_imageStabilizer = from.m_imageStabilizer;
    m_lensName = from.m_lensName;
    m_imageFinish = from.m_imageFinish;
    SetLabel(from.GetLabel());
}

// HbContentsVector ----------------------------------------------------------------------------------------

HbContentsVector::HbContentsVector(long count)
{
    // Reserves room without adding elements, so the vector starts empty. The test matters because
    // a negative count converted to size_t would become a huge request.
    if (count > 0)
    {
        reserve(static_cast<std::size_t>(count));
    }
}

// Matches by name, not by pointer, so a different object with the same name is found. The search
// is linear, skips null elements and returns the first match, or end() for a null item.
HbContentsVector::iterator HbContentsVector::find(const XpSharedPtr<HbContents>& item)
{
    if (!item)
    {
        return end();
    }
    const XpStringT<char> name = item->GetName();
    for (auto it = begin(); it != end(); ++it)
    {
        if (*it && (*it)->GetName() == name)
        {
            return it;
        }
    }
    return end();
}

HbContentsVector::const_iterator HbContentsVector::find(const XpSharedPtr<HbContents>& item) const
{
    return const_cast<HbContentsVector*>(this)->find(item);
}
