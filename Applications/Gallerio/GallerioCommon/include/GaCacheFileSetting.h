#pragma once

#include <cstdint>

#include "XpString.h"

// Registry values of the section "Settings" that hold the disk cache's folder and size.
extern const XpStringT<char> KEY_CACHEFILEDIR;     // "CacheFileDirectory"
extern const XpStringT<char> KEY_MAXCACHEFILESIZE; // "CacheFileMaxSize", in MB

// The cache sizes the preferences offer, in bytes: 0, 250, 500, 1024, 1536 and 2048 MB.
extern const std::uint32_t EnumerationCacheFileSize[6];

// Reads, checks and writes the disk-cache settings. Main thread.
class GaCacheFileSetting
{
public:
    // The user's cache folder joined with the browser's identifier.
    static void GetDefaultCacheFileDir(XpStringT<char>& dir);
    // The configured folder; the default when none is set or the set one is empty or relative.
    static void ReadCacheFileDir(XpStringT<char>& dir);
    // The configured size in bytes; 1024 MB when none is set or it is not one of the offered sizes.
    static void ReadCacheFileMaxSize(unsigned long& bytes);
    static void ReadValue(XpStringT<char>& dir, unsigned long& bytes);

    // False when the section cannot be created.
    static bool WriteCacheFileDir(XpStringT<char> const& dir);
    // Stored in MB (bytes >> 20).
    static bool WriteCacheFileMaxSize(unsigned long& bytes);
    // Both writes; 0 whatever they report.
    static long WriteValue(XpStringT<char> const& dir, unsigned long& bytes);
};

// Applies the settings to the disk cache: its folder (the configured one, or the default when the
// configured one is a link or not this user's folder) and its limits.
void UpdateDiskCacheProperty();
