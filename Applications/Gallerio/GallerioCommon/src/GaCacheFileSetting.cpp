#include "GaCacheFileSetting.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "HfApplication.h"
#include "XpDiskCache.h"
#include "XpDiskCachedPixmapBase.h"
#include "XpPathUtil.h"
#include "XpRegistry.h"
#include "plat/StandardFolders.h"

const XpStringT<char> KEY_CACHEFILEDIR("CacheFileDirectory");
const XpStringT<char> KEY_MAXCACHEFILESIZE("CacheFileMaxSize");

const std::uint32_t EnumerationCacheFileSize[6] = {0u, 262144000u, 524288000u, 1073741824u, 1610612736u,
                                                   2147483648u};

namespace
{

const char kSection[] = "Settings";
const char kBrowserIdentifier[] = "MirealGallerioKX";
constexpr long kDefaultMegabytes = 1024;
constexpr unsigned long kDefaultBytes = 1073741824ul;

struct RegistryCloser
{
    void operator()(XpRegistry* registry) const { XpDestroyRegistry(registry); }
};
using RegistryPtr = std::unique_ptr<XpRegistry, RegistryCloser>;

bool isOfferedSize(unsigned long bytes)
{
    return std::find(std::begin(EnumerationCacheFileSize), std::end(EnumerationCacheFileSize), bytes) !=
           std::end(EnumerationCacheFileSize);
}

// A folder the cache may be made in: missing (the cache then fails to make its folder, as before),
// or a real folder of this user. A link or another user's folder would let someone else see or
// swap the cached pictures.
bool isAcceptableFolder(const XpStringT<char>& dir)
{
    struct stat info;
    if (::lstat(dir.GetBuffer(), &info) != 0)
        return true;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

} // namespace

void GaCacheFileSetting::GetDefaultCacheFileDir(XpStringT<char>& dir)
{
    dir = XpPathUtil::Concatenate(XpStringT<char>(plat::CacheHome(false).c_str()), kBrowserIdentifier);
}

void GaCacheFileSetting::ReadCacheFileDir(XpStringT<char>& dir)
{
    XpStringT<char> fallback;
    GetDefaultCacheFileDir(fallback);
    dir = fallback;
    RegistryPtr section(HfOpenSubRegistry(kSection));
    if (section)
        dir = section->FindString(KEY_CACHEFILEDIR, fallback);
    // A relative folder would follow the program's working folder.
    if (dir.IsEmpty() || dir[0] != '/')
        dir = fallback;
}

void GaCacheFileSetting::ReadCacheFileMaxSize(unsigned long& bytes)
{
    bytes = kDefaultBytes;
    RegistryPtr section(HfOpenSubRegistry(kSection));
    if (!section)
        return;
    const long megabytes = section->FindInt32(KEY_MAXCACHEFILESIZE, kDefaultMegabytes);
    // Checked in MB: shifted first, a stored 4096 would wrap to 0 and turn the cache off.
    const unsigned long shifted =
        megabytes >= 0 && megabytes <= 4095 ? static_cast<unsigned long>(megabytes) << 20 : kDefaultBytes;
    bytes = isOfferedSize(shifted) ? shifted : kDefaultBytes;
}

void GaCacheFileSetting::ReadValue(XpStringT<char>& dir, unsigned long& bytes)
{
    ReadCacheFileDir(dir);
    ReadCacheFileMaxSize(bytes);
}

bool GaCacheFileSetting::WriteCacheFileDir(XpStringT<char> const& dir)
{
    RegistryPtr section(HfCreateSubRegistry(kSection));
    return section && section->AddString(KEY_CACHEFILEDIR, dir) == 0;
}

bool GaCacheFileSetting::WriteCacheFileMaxSize(unsigned long& bytes)
{
    RegistryPtr section(HfCreateSubRegistry(kSection));
    return section && section->AddInt32(KEY_MAXCACHEFILESIZE, static_cast<long>(bytes >> 20)) == 0;
}

long GaCacheFileSetting::WriteValue(XpStringT<char> const& dir, unsigned long& bytes)
{
    WriteCacheFileDir(dir);
    WriteCacheFileMaxSize(bytes);
    return 0;
}

void UpdateDiskCacheProperty()
{
    using Manager = XpDiskCache<XpDiskCachedPixmapBase>::Manager;

    XpStringT<char> dir;
    GaCacheFileSetting::ReadCacheFileDir(dir);
    XpStringT<char> fallback;
    GaCacheFileSetting::GetDefaultCacheFileDir(fallback);
    // The cache appends "/MRS_GallerioCache" itself, with one separator whether or not the folder
    // ends with one. It refuses a cache folder that is a link or not this user's; the default then.
    const bool configured = isAcceptableFolder(dir);
    if (!configured || (!XpDiskCachedPixmapBase::Initialize(dir) && ::access(dir.GetBuffer(), F_OK) == 0))
        XpDiskCachedPixmapBase::Initialize(fallback);

    unsigned long bytes = 0;
    GaCacheFileSetting::ReadCacheFileMaxSize(bytes);
    const double threeQuarters = std::clamp(static_cast<double>(bytes) * 0.75, 0.0, 4294967295.0);
    Manager::SetLimits(Manager::Limits{1000, 104857600ul, 52428800ul, bytes,
                                       static_cast<unsigned long>(static_cast<std::uint32_t>(threeQuarters))});
}
