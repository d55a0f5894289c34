/*
 * Keeps one property per picture path and one preview object per path and version, creating them
 * on request. GetInstance tests the type, obtains the property, picks the JPEG/TIFF or the raw
 * preview class and stores the result for the next call. The property map is locked for a single
 * lookup, insertion or removal at a time, whereas m_instances has no lock, so GetInstance,
 * ReleaseInstance and Rotate must not run at the same time. A file type that is not served gives
 * an empty result, while a served file without size or thumbnail makes GetInstance throw.
 */
#include "XpImageLoader.h"

#include <vector>

#include "XpFileType.h"
#include "XpFormatChecker.h"
#include "XpMultiResolutionPixmapJPG.h"
#include "XpMultiResolutionPixmapRAW.h"
#include "XpSyncObject.h"

XpSharedPtr<XpImageLoader> st_pImageLoader = XpImageLoader::CreateInstance();

namespace
{

// ZRW with picture versions, as the property records it after analysis.
constexpr XpFileType kZrwWithVersions = static_cast<XpFileType>(0x10030402);

// Applied to the quick type test, which is why JPEG appears by its extension value here;
// GetInstance compares the property's own type with xpFileTypeJpeg.
bool IsServedType(XpFileType type)
{
    return type == xpFileTypeJpegByExtension || type == xpFileTypeTiff || type == xpFileTypeKx2 ||
           type == xpFileTypeZrw || type == kZrwWithVersions;
}

// The two oldest camera models' raw files are not shown by the browser.
bool IsRefusedModel(const XpStringT<char>& model)
{
    return model.CompareNoCase("VX-C2") == 0 || model.CompareNoCase("VX-C1") == 0;
}

// The turn that shows the picture upright, by its Exif orientation.
XpRotateDirection DirectionOfOrientation(long orientation)
{
    switch (orientation)
    {
    case 6:
        return xpRotateRight;
    case 8:
        return xpRotateLeft;
    case 3:
        return xpRotateHalf;
    // Covers orientation 1, unknown values and the mirrored orientations 2, 4, 5 and 7, which are
    // shown without a turn or a flip.
    default:
        return xpRotateNone;
    }
}

} // namespace

XpImageLoader::XpImageLoader() = default;

XpImageLoader::~XpImageLoader() = default;

bool XpImageLoader::TestFileType(const XpStringT<char>& path)
{
    return IsServedType(XpFormatChecker::GetFileTypeQuickly(path));
}

bool XpImageLoader::Ready(const XpStringT<char>& path)
{
    return ImageProperty_Initialize(path);
}

// Stores the property only after it was read and its model accepted, unlike GetImageProperty,
// which also stores one whose reading failed.
bool XpImageLoader::ImageProperty_Initialize(const XpStringT<char>& path)
{
    if (!TestFileType(path))
        return false;
    if (FindImageProperty(path))
        return true;
    XpSharedPtr<XpImageProperty> property(new XpImageProperty);
    if (!property->Initialize(path))
        return false;
    // The model test is limited to raw files: a JPEG or TIFF from a refused model is still
    // accepted.
    const bool raw = !XpFormatChecker::IsJpegFileType(path) && !XpFormatChecker::IsTiffFileType(path);
    if (raw && IsRefusedModel(property->GetModelName()))
        return false;
    SetImageProperty(path, property);
    return true;
}

XpSharedPtr<XpImageProperty> XpImageLoader::GetImageProperty(const XpStringT<char>& path)
{
    if (!TestFileType(path))
        return XpSharedPtr<XpImageProperty>();
    XpSharedPtr<XpImageProperty> property = FindImageProperty(path);
    if (property)
    {
        // A property stored by ImageProperty_Initialize may have no thumbnail yet. Loading is
        // tried again at each request for as long as version 0 has none.
        if (!property->GetPixmap(0))
            property->InitializePixmap(path);
        return property;
    }
    property = XpSharedPtr<XpImageProperty>(new XpImageProperty);
    // A file that cannot be read still gets its property, so it is not read again at every request.
    property->Initialize(path);
    // The file is read without holding the lock, so another thread may have stored a property for
    // this path meanwhile. The stored one wins, and callers share it.
    if (!SetImageProperty(path, property))
        property = FindImageProperty(path);
    if (property && !property->GetPixmap(0))
        property->InitializePixmap(path);
    return property;
}

XpSharedPtr<XpImageProperty> XpImageLoader::FindImageProperty(const XpStringT<char>& path)
{
    XpSingleLock hold(&m_properties.m_cs);
    const auto found = m_properties.m_value.find(path);
    return found != m_properties.m_value.end() ? found->second : XpSharedPtr<XpImageProperty>();
}

bool XpImageLoader::SetImageProperty(const XpStringT<char>& path, XpSharedPtr<XpImageProperty> property)
{
    XpSingleLock hold(&m_properties.m_cs);
    // insert leaves an existing entry untouched and reports false, which GetImageProperty uses to
    // notice that it came second.
    return m_properties.m_value.insert(std::make_pair(path, property)).second;
}

void XpImageLoader::RemoveImageProperty(const XpStringT<char>& path)
{
    // The map may hold the last reference: the property is destroyed after the lock is left.
    XpSharedPtr<XpImageProperty> removed;
    {
        XpSingleLock hold(&m_properties.m_cs);
        const auto found = m_properties.m_value.find(path);
        if (found == m_properties.m_value.end())
            return;
        removed = found->second;
        m_properties.m_value.erase(found);
    }
}

// The same path and version give the same shared preview until ReleaseInstance. A preview is
// stored only after its Initialize succeeded, so a call that threw is tried afresh next time.
XpSharedPtr<XpMultiResolutionPixmap> XpImageLoader::GetInstance(const XpStringT<char>& path, long version)
{
    if (version < 0)
        version = 0;
    if (!TestFileType(path))
        return XpSharedPtr<XpMultiResolutionPixmap>();
    const auto found = m_instances.find(std::make_pair(path, version));
    if (found != m_instances.end())
        return found->second;

    XpSharedPtr<XpImageProperty> property = FindImageProperty(path);
    if (!property)
        property = GetImageProperty(path);
    const long versions = property->GetZRWv2Version();
    // With 3 versions, 0 to 2 pass and 3 gives an empty result. A count of 0 skips this test, and
    // the thumbnail check below decides.
    if (versions > 0 && version >= versions)
        return XpSharedPtr<XpMultiResolutionPixmap>();
    if (!property->GetPixmap(0))
        property->InitializePixmap(path);

    const XpSizeTemplate<long> size = property->GetMainDimention(true);
    if (size.w == 0 && size.h == 0)
        throw xpLoaderErrorNoSize;
    if (!property->GetPixmap(version))
        throw xpLoaderErrorNoThumbnail;
    const XpFileType type = property->GetFileType();
    XpSharedPtr<XpMultiResolutionPixmap> pixmap;
    // Set together with the class, so that the single throw after Initialize reports which kind of
    // preview refused.
    long refused;
    if (type == xpFileTypeJpeg || type == xpFileTypeTiff)
    {
        pixmap = XpMultiResolutionPixmapJPG::CreateInstance();
        refused = xpLoaderErrorJpegPixmapRefused;
    }
    else if (type == xpFileTypeKx2 || type == xpFileTypeZrw || type == kZrwWithVersions)
    {
        pixmap = XpMultiResolutionPixmapRAW::CreateInstance();
        refused = xpLoaderErrorRawPixmapRefused;
    }
    else
    {
        throw xpLoaderErrorNoPixmapKind;
    }
    if (!pixmap->Initialize(pixmap, path, type, version, size,
                            DirectionOfOrientation(property->GetOrientation()), property->GetPixmap(version)))
        throw refused;
    m_instances[std::make_pair(path, version)] = pixmap;
    return pixmap;
}

// Drops the loader's references only: a preview still held elsewhere lives on, but the next
// GetInstance makes a new one. If no property is stored, GetImageProperty reads the file to learn
// the version count.
void XpImageLoader::ReleaseInstance(const XpStringT<char>& path)
{
    const XpSharedPtr<XpImageProperty> property = GetImageProperty(path);
    if (!property)
        return;
    const long versions = property->GetZRWv2Version();
    // A file without versions has its preview under version 0, so the loop must run at least once.
    const long count = versions > 0 ? versions : 1;
    for (long version = 0; version < count; ++version)
        m_instances.erase(std::make_pair(path, version));
    RemoveImageProperty(path);
}

// Works in two passes so that a refusal changes nothing: all previews of the path, whatever their
// version, must have a pixmap available before the property or any preview is turned.
bool XpImageLoader::Rotate(const XpStringT<char>& path, bool clockwise)
{
    std::vector<XpSharedPtr<XpMultiResolutionPixmap>> previews;
    for (const auto& [key, preview] : m_instances)
    {
        if (key.first.CompareNoCase(path) != 0 || !preview)
            continue;
        if (!preview->TestPixmapAvailable())
            return false;
        previews.push_back(preview);
    }
    const XpSharedPtr<XpImageProperty> property = GetImageProperty(path);
    if (!property)
        return false;
    // Turned even when no preview exists, since the property is kept separately from the previews.
    property->Rotate(clockwise);
    for (const XpSharedPtr<XpMultiResolutionPixmap>& preview : previews)
        preview->SetRotateDirection(clockwise);
    return true;
}
