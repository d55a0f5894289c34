/*
 * Finds the object that reads and writes an image for a given file type. JPEG and TIFF objects are
 * built here, and other types come from a shared table of factories filled through
 * RegisterImageIo. A path is first turned into a type and then follows the same route, and the tag
 * manager lookup asks the object so found. A lock guards the table, and an empty pointer stands
 * for an unknown type, a null path or a lack of memory.
 */
#include <map>
#include <mutex>
#include <new>

#include "XpFormatChecker.h"
#include "XpImageIo.h"
#include "XpImageIoJpeg.h"
#include "XpImageIoTiff.h"

namespace
{

// Built on first use, so code that registers during static initialisation already finds a working
// lock; registry() relies on the same rule.
std::mutex& registryLock()
{
    static std::mutex lock;
    return lock;
}

std::map<XpFileType, XpImageIoUtil::Factory>& registry()
{
    static std::map<XpFileType, XpImageIoUtil::Factory> factories;
    return factories;
}

bool hasBuiltInObject(XpFileType type)
{
    return xpFileTypeGroupOf(type) == xpFileTypeGroupJpeg || type == xpFileTypeTiff;
}

XpSharedPtr<XpImageIo> registeredObject(XpFileType type)
{
    // The factory is copied out under the lock and run after its release, so a factory that itself
    // registers types does not deadlock.
    XpImageIoUtil::Factory factory = nullptr;
    {
        const std::lock_guard<std::mutex> hold(registryLock());
        const auto found = registry().find(type);
        if (found != registry().end())
        {
            factory = found->second;
        }
    }
    return factory != nullptr ? factory(type) : XpSharedPtr<XpImageIo>();
}

} // namespace

// Refuses the built-in types, because GetImageIoByType would not consult the table for them. A
// null factory removes the entry and succeeds even if there was none; a second factory replaces
// the first.
bool XpImageIoUtil::RegisterImageIo(XpFileType type, Factory factory)
{
    if (hasBuiltInObject(type))
    {
        return false;
    }
    try
    {
        const std::lock_guard<std::mutex> hold(registryLock());
        if (factory == nullptr)
        {
            registry().erase(type);
        }
        else
        {
            registry()[type] = factory;
        }
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

XpSharedPtr<XpImageIo> XpImageIoUtil::GetImageIoByType(XpFileType type)
{
    try
    {
        if (xpFileTypeGroupOf(type) == xpFileTypeGroupJpeg)
        {
            return XpSharedPtr<XpImageIo>(new XpImageIoJpeg);
        }
        switch (type)
        {
        case xpFileTypeTiff:
            return XpSharedPtr<XpImageIo>(new XpImageIoTiff);
        default:
            // The raw files' object belongs to the raw file layer, which registers it.
            return registeredObject(type);
        }
    }
    catch (const std::bad_alloc&)
    {
        return XpSharedPtr<XpImageIo>();
    }
}

XpSharedPtr<XpImageIo> XpImageIoUtil::GetImageIoByPathName(const char* path)
{
    if (path == nullptr)
    {
        return XpSharedPtr<XpImageIo>();
    }
    return GetImageIoByType(XpFormatChecker::GetFileTypeQuickly(XpStringT<char>(path)));
}

XpSharedPtr<XpTiffTagManager> XpImageIoUtil::GetTiffTagManagerByPathName(const char* path)
{
    const XpSharedPtr<XpImageIo> io = GetImageIoByPathName(path);
    if (!io)
    {
        return XpSharedPtr<XpTiffTagManager>();
    }
    return io->GetTiffTagManagerByPathname(XpStringT<char>(path));
}
