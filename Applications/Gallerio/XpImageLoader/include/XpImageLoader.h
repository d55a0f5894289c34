#pragma once

#include <map>
#include <utility>

#include "XpImageProperty.h"
#include "XpSharedPtr.h"
#include "XpString.h"
#include "XpThreadSafe.h"

class XpMultiResolutionPixmap;

// Error numbers GetInstance throws, bare longs as the property's own are.
constexpr long xpLoaderErrorNoSize = 66;
constexpr long xpLoaderErrorNoThumbnail = 67;
constexpr long xpLoaderErrorJpegPixmapRefused = 75;
constexpr long xpLoaderErrorRawPixmapRefused = 85;
constexpr long xpLoaderErrorNoPixmapKind = 90;

// The browser's single entry to image files: one property per path and one preview per path and
// version, made nowhere else. Serves JPEG, TIFF, KX2 and ZRW files by the quick type of the path;
// every other path gets nothing.
//
// The property map is keyed by the path as the caller spells it and guarded by its own recursive
// lock: any thread may ask for properties. A property is made and read outside the lock, so two
// threads asking for one new path may both make one; the first registration wins. The preview map
// has no lock: Ready, GetInstance, Rotate and ReleaseInstance belong to the main thread.
class XpImageLoader : public XpSelfSharedPtr<XpImageLoader>
{
public:
    XpImageLoader();
    ~XpImageLoader();
    XpImageLoader(const XpImageLoader&) = delete;
    XpImageLoader& operator=(const XpImageLoader&) = delete;

    // Whether the loader serves the path's quick type.
    static bool TestFileType(const XpStringT<char>& path);

    // Registers the file's property, thumbnails not loaded yet.
    bool Ready(const XpStringT<char>& path);
    // False for a type not served, a file whose property cannot be read, and the raw files of the
    // two oldest camera models, which the browser does not show; true when a property is (or already
    // was) registered.
    bool ImageProperty_Initialize(const XpStringT<char>& path);

    // The registered property with its thumbnails loaded; one is made and registered (even when the
    // file cannot be read) when there is none. Empty for a type not served.
    XpSharedPtr<XpImageProperty> GetImageProperty(const XpStringT<char>& path);
    XpSharedPtr<XpImageProperty> FindImageProperty(const XpStringT<char>& path);
    // False, the registered one kept, when the path has one already.
    bool SetImageProperty(const XpStringT<char>& path, XpSharedPtr<XpImageProperty> property);

    // The preview of a version (a negative version counts as 0), made once and kept. Empty for a type
    // not served and for a version beyond the file's; throws xpLoaderErrorNoSize or
    // xpLoaderErrorNoThumbnail when the property lacks what a preview needs, xpLoaderErrorNoPixmapKind
    // for a file type without a preview kind, xpLoaderErrorJpegPixmapRefused or
    // xpLoaderErrorRawPixmapRefused when the preview refuses to start, and the property's own numbers
    // while it is made.
    XpSharedPtr<XpMultiResolutionPixmap> GetInstance(const XpStringT<char>& path, long version);
    // Forgets the previews of every version of the file and its property.
    void ReleaseInstance(const XpStringT<char>& path);
    // Turns the property's orientation and thumbnails and the previews of the path (any letter case);
    // the file is not touched. False, nothing turned, without a property or while any of those
    // previews is still loading.
    bool Rotate(const XpStringT<char>& path, bool clockwise);

private:
    typedef std::map<XpStringT<char>, XpSharedPtr<XpImageProperty>> PropertyMap;
    // By path, then version. The pair's own order would compare the strings' buffer addresses (the
    // string converts to a pointer), so equal paths would not meet.
    struct InstanceKeyLess
    {
        bool operator()(const std::pair<XpStringT<char>, long>& a,
                        const std::pair<XpStringT<char>, long>& b) const
        {
            if (a.first < b.first)
                return true;
            if (b.first < a.first)
                return false;
            return a.second < b.second;
        }
    };
    typedef std::map<std::pair<XpStringT<char>, long>, XpSharedPtr<XpMultiResolutionPixmap>, InstanceKeyLess>
        InstanceMap;

    void RemoveImageProperty(const XpStringT<char>& path);

    // Declared before the previews, so that they go first.
    XpThreadSafe<PropertyMap> m_properties;
    InstanceMap m_instances;
};

// The process's loader, made before the program's main function runs and kept until its exit.
extern XpSharedPtr<XpImageLoader> st_pImageLoader;
