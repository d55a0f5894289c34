/*
 * Provides the process-wide services reached through g_pApplication: string tables, registry
 * access and notification delivery. Text lookups take a snapshot of the tables and ask them in
 * order, and the first non-empty answer wins. Sub-registry helpers work below the registry that
 * SetRegistryKey opens, so that call has to come first. A posted notification goes to the
 * application's notification manager and comes back to Update after the other observers have seen
 * it.
 */
#include "XfApplication.h"

#include <cstdarg>
#include <cstdio>

#include "XpErrors.h"
#include "XpPathUtil.h"
#include "XpSystemInfo.h"

// The constructor does not set this pointer. While it is null, text lookups give an empty text,
// the registry helpers give null and posted notifications are dropped.
XfApplication* g_pApplication = nullptr;

namespace
{
// The global domain is opened only for reading here; write access is asked for only in the user
// domain and below the application's own registry.
enum : long
{
    kUserDomain = 0,
    kGlobalDomain = 1,
    kAccessRead = XpRegistry::AccessRead,
    kAccessReadWrite = XpRegistry::AccessRead | XpRegistry::AccessWrite,
};

const char* const kCurrentVersionValue = "CurrentVersion";

// Lookups work on this copy with the tables' lock released. That matters because a formatted
// lookup calls XfFindString from inside a table, which takes the same non-recursive mutex again
// and would deadlock if it were still held.
std::vector<XpSharedPtr<XfStringsManager>> copyTables()
{
    if (g_pApplication == nullptr)
    {
        return {};
    }
    return g_pApplication->CopyStringsManagers();
}

template <class Ask>
XpStringT<char> askTables(Ask ask)
{
    return AskStringTables(copyTables(), ask);
}

// Null until SetRegistryKey has opened the application's registry. A caller that gets a registry
// ends its use with XpDestroyRegistry.
XpRegistry* createSubRegistry(const XpStringT<char>& name, long access)
{
    if (g_pApplication == nullptr || g_pApplication->GetRegistry() == nullptr)
    {
        return nullptr;
    }
    return XpCreateSubRegistry(g_pApplication->GetRegistry(), name, access);
}

// Builds the path from the application's key, then the name if there is one, then the current
// version if asked. With key K, name N and a CurrentVersion value of 3, it opens K, N and 3 joined
// in that order. Without a CurrentVersion value the path stays at K and N.
XpRegistry* xfCreateRegistry(const XpStringT<char>& name, bool followCurrentVersion, long domain, long access)
{
    if (g_pApplication == nullptr)
    {
        return nullptr;
    }
    XpStringT<char> path = g_pApplication->GetRegistryKey();
    if (!name.IsEmpty())
    {
        path = XpPathUtil::Concatenate(path, name);
    }
    if (followCurrentVersion)
    {
        // Looked for in the global domain whatever domain was asked for.
        if (XpRegistry* versions = XpCreateRegistry(path, kGlobalDomain, kAccessRead))
        {
            if (versions->IsExists(kCurrentVersionValue))
            {
                path = XpPathUtil::Concatenate(path, versions->FindString(kCurrentVersionValue, ""));
            }
            // This registry served only to read the version; the one returned is opened
            // separately, in the domain and with the access the caller asked for.
            XpDestroyRegistry(versions);
        }
    }
    return XpCreateRegistry(path, domain, access);
}
} // namespace

XfApplication::XfApplication() : m_registry(nullptr)
{
    // Registered before any other observer, and new observers go to the front: the application is the
    // last observer of every delivery.
    m_notificationManager.AddObserver(this);
    // An uninitialized table, so that GetStringsManager has a front element before
    // InitializeStringsManagers has run.
    m_stringsManagers.push_back(XpSharedPtr<XfStringsManager>(new XfStringsManager));
}

XfApplication::~XfApplication()
{
    // First: a delivery still running on the dispatch thread finishes before anything it uses goes.
    m_notificationManager.RemoveObserver(this);
    XpDestroyRegistry(m_registry);
    m_registry = nullptr;
}

// Gives the first table only, the one lookups ask first. The shared pointer keeps it alive even if
// InitializeStringsManagers replaces the list meanwhile.
XpSharedPtr<XfStringsManager> XfApplication::GetStringsManager()
{
    std::lock_guard<std::mutex> lock(m_stringsManagersLock);
    return m_stringsManagers.front();
}

std::vector<XpSharedPtr<XfStringsManager>> XfApplication::CopyStringsManagers() const
{
    std::lock_guard<std::mutex> lock(m_stringsManagersLock);
    return m_stringsManagers;
}

// The old registry is destroyed before the new one is opened, so pointers to it obtained earlier
// must no longer be used. On failure both keys are already stored, m_registry is null and the
// sub-registry helpers return null until a later call succeeds.
long XfApplication::SetRegistryKey(const XpStringT<char>& key, const XpStringT<char>& mainKey)
{
    m_registryKey = key;
    m_registryMainKey = mainKey;
    XpDestroyRegistry(m_registry);
    m_registry = XpCreateRegistry(XpPathUtil::Concatenate(key, mainKey), kUserDomain, kAccessReadWrite);
    return m_registry != nullptr ? long(0) : long(xperrGeneric);
}

// For the version 10 kind, 10.2 is refused while 10.3 and 11.0 are accepted; for the other family
// 5.0 is the lowest accepted. Any other kind is refused whatever its numbers.
bool XfIsSupportedPlatformVersion(long kind, long major, long minor)
{
    switch (kind)
    {
    case XpSystemInfo::platformVersion10AndLater:
        return major > 10 || (major == 10 && minor > 2);
    case XpSystemInfo::platformOtherFamily:
        return major > 5 || (major == 5 && minor >= 0);
    default:
        return false;
    }
}

bool XfApplication::IsSupportedPlatform() const
{
    // These starting values are ones XfIsSupportedPlatformVersion refuses, so a query that fills
    // in nothing counts as unsupported.
    XpSystemInfo::platformType kind = XpSystemInfo::platformBelowVersion10;
    long major = 0;
    long minor = 0;
    XpSystemInfo::GetPlatformInfo(&kind, &major, &minor);
    return XfIsSupportedPlatformVersion(kind, major, minor);
}

// The application is both the observer and the plug handed on here. Running last, it sees the
// applied and aborted states the earlier observers left.
void XfApplication::Update(XpSharedPtr<XfNotification> notification)
{
    XfPassOnAsLastObserver(*this, notification);
}

long XfApplication::LoadApplicationSettings(const XpStringT<char>&)
{
    return xperrGeneric;
}

long XfApplication::StoreApplicationSettings(const XpStringT<char>&)
{
    return xperrGeneric;
}

// All or nothing: the first file that fails discards the tables already loaded, leaves one
// uninitialized table in their place and returns that file's error. If the second of three files
// fails, the first one's texts are gone too and the third is never read.
long XfApplication::InitializeStringsManagers(const std::vector<XpStringT<char>>& files)
{
    std::vector<XpSharedPtr<XfStringsManager>> tables;
    long result = 0;
    for (const XpStringT<char>& file : files)
    {
        XpSharedPtr<XfStringsManager> table(new XfStringsManager);
        result = table->Initialize(file);
        if (result != 0)
        {
            tables.clear();
            tables.push_back(XpSharedPtr<XfStringsManager>(new XfStringsManager));
            break;
        }
        tables.push_back(table);
    }
    // Files are loaded before the lock is taken, so lookups continue on the old list meanwhile.
    // After the swap the local vector holds the old tables; being declared before the lock, it
    // releases them only once the mutex is free.
    std::lock_guard<std::mutex> lock(m_stringsManagersLock);
    m_stringsManagers.swap(tables);
    return result;
}

XfApplication* XfGetApplication()
{
    return g_pApplication;
}

XfNotificationManager* XfGetNotificationManager()
{
    return g_pApplication != nullptr ? g_pApplication->GetNotificationManager() : nullptr;
}

void XfPostNotify(XpSharedPtr<XfNotification> notification)
{
    if (g_pApplication != nullptr)
    {
        g_pApplication->GetNotificationManager()->Notify(std::move(notification));
    }
}

XpRegistry* XfCreateSubRegistry(const XpStringT<char>& name)
{
    return createSubRegistry(name, kAccessReadWrite);
}

XpRegistry* XfOpenSubRegistry(const XpStringT<char>& name)
{
    return createSubRegistry(name, kAccessRead);
}

XpRegistry* XfOpenGlobalDomainRegistry(const XpStringT<char>& name, bool followCurrentVersion)
{
    return xfCreateRegistry(name, followCurrentVersion, kGlobalDomain, kAccessRead);
}

XpRegistry* XfOpenUserDomainRegistry(const XpStringT<char>& name, bool followCurrentVersion)
{
    return xfCreateRegistry(name, followCurrentVersion, kUserDomain, kAccessRead);
}

XpRegistry* XfCreateUserDomainRegistry(const XpStringT<char>& name, bool followCurrentVersion)
{
    return xfCreateRegistry(name, followCurrentVersion, kUserDomain, kAccessReadWrite);
}

// Each version of this template leaves the value untouched when it returns false, so a caller can
// preset a default. The existence check tells a missing entry from one that happens to hold the
// fallback passed to the read.
template <>
bool XfCheckAndReadRegistry<long>(XpRegistry* registry, const XpStringT<char>& name, long& value)
{
    if (registry == nullptr || !registry->IsExists(name))
    {
        return false;
    }
    value = registry->FindInt32(name, 0);
    return true;
}

template <>
bool XfCheckAndReadRegistry<unsigned long>(XpRegistry* registry, const XpStringT<char>& name,
                                           unsigned long& value)
{
    if (registry == nullptr || !registry->IsExists(name))
    {
        return false;
    }
    // Uses the same read as the long version, so a negative result wraps: -1 becomes the largest
    // unsigned long.
    value = static_cast<unsigned long>(registry->FindInt32(name, 0));
    return true;
}

template <>
bool XfCheckAndReadRegistry<bool>(XpRegistry* registry, const XpStringT<char>& name, bool& value)
{
    if (registry == nullptr || !registry->IsExists(name))
    {
        return false;
    }
    value = registry->FindBool(name, false);
    return true;
}

template <>
bool XfCheckAndReadRegistry<XpStringT<char>>(XpRegistry* registry, const XpStringT<char>& name,
                                             XpStringT<char>& value)
{
    if (registry == nullptr || !registry->IsExists(name))
    {
        return false;
    }
    value = registry->FindString(name, "");
    return true;
}

template <>
bool XfCheckAndReadRegistry<std::vector<XpStringT<char>>>(XpRegistry* registry, const XpStringT<char>& name,
                                                          std::vector<XpStringT<char>>& value)
{
    if (registry == nullptr || !registry->IsExists(name))
    {
        return false;
    }
    value = registry->FindStringArray(name, std::vector<XpStringT<char>>());
    return true;
}

XpStringT<char> XfFindString(const char* path)
{
    return askTables([path](const XfStringsManager& table) { return table.FindString(path); });
}

XpStringT<char> XfFindString(const char* group, const char* key)
{
    return askTables([group, key](const XfStringsManager& table) { return table.FindString(group, key); });
}

// Each table is handed its own copy of the arguments, but its answer is formatted from the text
// XfFindString finds over all tables, not from that table alone.
XpStringT<char> XfFindStringWithArgs(const char* path, ...)
{
    va_list arguments;
    va_start(arguments, path);
    XpStringT<char> text = AskStringTablesWithArgs(
        copyTables(), arguments,
        [path](const XfStringsManager& table, va_list copy) { return table.FindStringWithArgs(path, copy); });
    va_end(arguments);
    return text;
}

// Each table in turn decides between the numbered key and "Other" by its own tags, while the texts
// come from all tables. The first non-empty message ends the search.
XpStringT<char> XfFindStringWithErrorCode(long code, ...)
{
    va_list arguments;
    va_start(arguments, code);
    XpStringT<char> text = AskStringTablesWithArgs(
        copyTables(), arguments,
        [code](const XfStringsManager& table, va_list copy) { return table.FindStringWithErrorCode(code, copy); });
    va_end(arguments);
    return text;
}

XpStringT<char> XfFindStringFromLensCode(long code)
{
    // Codes from 0 to 255 are used as they are; a larger one loses its last decimal digit. So 255
    // looks up "255", and 2561 looks up "256".
    if ((code & ~0xFFL) != 0)
    {
        code /= 10;
    }
    char number[32];
    std::snprintf(number, sizeof(number), "%ld", code);
    return XfFindString("LensTable", number);
}
