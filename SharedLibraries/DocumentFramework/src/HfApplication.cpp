/*
 * Creates the single application object behind a global pointer and gives the rest of the program
 * free functions that reach its managers, strings and registry through that pointer.
 * HfInitializeApplication must run first: it creates the object, registers the raw reader, calls
 * the hook, loads the string and lens tables, opens the registry key and prepares the gammas, in
 * that order. String lookups work on a copy of the table list taken under a lock, so no search
 * runs while the lock is held. While there is no application, the accessors return null, lookups
 * have no tables to ask and posted notifications are dropped.
 */
#include "HfApplication.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "ColorSpace.h"
#include "HfNotificationCodes.h"
#include "HfProgramKind.h"
#include "HfSettingsTree.h"
#include "XfApplication.h"
#include "XpErrors.h"
#include "XpImageIoKXF_RAW.h"
#include "XpPathUtil.h"
#include "XpSystemInfo.h"

// Assigned only after the constructor has returned, so code run from the constructor still finds
// null in the free functions. No lock guards it: creating and deleting the application must not
// overlap with other threads' use of these functions.
HfApplication* g_pHfApplication = nullptr;

namespace
{
enum : long
{
    kUserDomain = 0,
    kAccessRead = XpRegistry::AccessRead,
    kAccessReadWrite = XpRegistry::AccessRead | XpRegistry::AccessWrite,
};

// The settings version of each program.
const char* const kBrowserRegistryKey = "1.0";
const char* const kConverterRegistryKey = "3.0";

// Read once, by HfInitializeApplication, so a hook set after that call has no effect on the
// existing application.
HfApplicationCreatedHook g_applicationCreatedHook = nullptr;
void* g_applicationCreatedContext = nullptr;

// The shared pointers in the copy keep each table alive through a search, even when
// InitializeStringsManagers replaces the list meanwhile.
std::vector<XpSharedPtr<HfStringsManager>> copyTables()
{
    if (g_pHfApplication == nullptr)
    {
        return {};
    }
    return g_pHfApplication->GetStringsManagers();
}

template <class Ask>
XpStringT<char> askTables(Ask ask)
{
    return AskStringTables(copyTables(), ask);
}

// Serves both public error-code lookups, which differ only in lastFirst: HfFindStringWithErrorCode
// passes false, HfFindStringWithErrorCodeMRCKX passes true.
XpStringT<char> findErrorText(long code, va_list arguments, bool lastFirst)
{
    return AskStringTablesWithArgs(
        copyTables(), arguments,
        [code](const HfStringsManager& table, va_list copy) { return table.FindStringWithErrorCode(code, copy); },
        lastFirst);
}

// Gives null while there is no application, and also when no main registry is open, for instance
// after SetRegistryKey has failed. HfCreateSubRegistry and HfOpenSubRegistry differ only in the
// access mask they pass.
XpRegistry* createSubRegistry(const XpStringT<char>& name, long access)
{
    if (g_pHfApplication == nullptr || g_pHfApplication->GetRegistry() == nullptr)
    {
        return nullptr;
    }
    return XpCreateSubRegistry(g_pHfApplication->GetRegistry(), name, access);
}
} // namespace

HfApplication::HfApplication()
{
    // New observers go to the front: registered first, the application is the last observer of every
    // delivery.
    m_notificationManager.AddObserver(this);
    // With insertion at the front, a delivery reaches the document controller first, then the
    // document manager, then the application.
    m_notificationManager.AddObserver(&m_documentManager);
    m_notificationManager.AddObserver(&m_documentController);
    m_priorityThreadGroupManager.AddPriorityThreadGroup(&m_convertManager);
    m_stringsManagers.push_back(XpSharedPtr<HfStringsManager>(new HfStringsManager));
}

// The managers were handed addresses of this object's members, so the constructor's registrations
// are taken back here, before those members are destroyed.
HfApplication::~HfApplication()
{
    m_priorityThreadGroupManager.RemovePriorityThreadGroups();
    // Workers report every task to the transaction manager, which goes before the conversion manager.
    m_convertManager.ForceTerminateConverter();
    XpDestroyRegistry(m_registry);
    m_registry = nullptr;
    m_notificationManager.RemoveObserver(&m_documentManager);
    m_notificationManager.RemoveObserver(&m_documentController);
    m_notificationManager.RemoveObserver(this);
}

bool HfApplication::IsSupportedPlatform() const
{
    XpSystemInfo::platformType kind = XpSystemInfo::platformBelowVersion10;
    long major = 0;
    long minor = 0;
    XpSystemInfo::GetPlatformInfo(&kind, &major, &minor);
    return XfIsSupportedPlatformVersion(kind, major, minor);
}

// The old registry is destroyed before the new one is created. If creation fails there is no
// registry at all, not the previous one, and sub-registry requests return null until a later call
// succeeds.
long HfApplication::SetRegistryKey(const XpStringT<char>& key)
{
    XpDestroyRegistry(m_registry);
    m_registry = XpCreateRegistry(key, kUserDomain, kAccessReadWrite);
    return m_registry != nullptr ? long(0) : long(xperrGeneric);
}

// The load result is returned as it is. A failure is still reported, although the converter has
// already set its current mode from whatever the configuration holds.
long HfApplication::LoadApplicationSettings(const XpStringT<char>& path)
{
    const long loaded = loadConfiguration(path);
    // Every start begins with the stored thinning mode, or with the default when nothing loaded.
    if (HfGetProgramKind() == HfProgramKind::Converter)
    {
        SetCurrentMabikiMode(m_configuration.GetGlobalMabikiMode());
    }
    return loaded;
}

// Works in two stages, file to dictionary and dictionary to configuration. When the file can't be
// read, its error code is returned and the configuration has not been touched.
long HfApplication::loadConfiguration(const XpStringT<char>& path)
{
    hf_settings::OwnedDict dict(XpIniDictAlloc());
    if (!dict)
    {
        return xperrGeneric;
    }
    if (long loaded = dict->LoadFromFile(path.GetBuffer()))
    {
        return loaded;
    }
    return m_configuration.Load(*dict);
}

// The file is written only after the whole configuration has gone into the dictionary, so a failed
// Store leaves the file on disk as it was.
long HfApplication::StoreApplicationSettings(const XpStringT<char>& path)
{
    hf_settings::OwnedDict dict(XpIniDictAlloc());
    if (!dict)
    {
        return xperrGeneric;
    }
    if (long stored = m_configuration.Store(*dict))
    {
        return stored;
    }
    // The property-list store replaces the file through a flushed temporary beside it.
    return dict->SaveToFile(path.GetBuffer());
}

// Relies on the application being the last observer, which holds only as long as the constructor
// registers it before the others.
void HfApplication::Update(XpSharedPtr<HfNotification> notification)
{
    XfPassOnAsLastObserver(*this, notification);
}

// All or nothing: with two paths where the second fails, the first table is dropped too, the list
// becomes one fresh manager without a loaded file, and the second table's error code is returned.
long HfApplication::InitializeStringsManagers(const std::vector<XpStringT<char>>& paths)
{
    std::vector<XpSharedPtr<HfStringsManager>> tables;
    long result = 0;
    for (const XpStringT<char>& path : paths)
    {
        XpSharedPtr<HfStringsManager> table(new HfStringsManager);
        result = table->Initialize(path);
        if (result != 0)
        {
            tables.clear();
            tables.push_back(XpSharedPtr<HfStringsManager>(new HfStringsManager));
            break;
        }
        tables.push_back(table);
    }
    // Loading is done before the lock is taken, so readers wait only for the swap. The lock is
    // declared after `tables` and thus released first; the old tables go after that, outside the
    // lock.
    std::lock_guard<std::mutex> lock(m_stringsManagersLock);
    m_stringsManagers.swap(tables);
    return result;
}

std::vector<XpSharedPtr<HfStringsManager>> HfApplication::GetStringsManagers() const
{
    std::lock_guard<std::mutex> lock(m_stringsManagersLock);
    return m_stringsManagers;
}

// A second call while the application exists returns at once, without repeating any step.
void HfInitializeApplication()
{
    if (g_pHfApplication != nullptr)
    {
        return;
    }
    // The pointer is set before the remaining steps because they go through it, as HfPostNotify
    // does for the table error below.
    g_pHfApplication = new HfApplication;
    // The common image lookup answers the raw file types only once the raw layer has put its reader in
    // (the layer sits above the lookup's library): ratings, rotations and information read through it.
    XpImageIoKXF_RAW::Register();
    // The hook sees the application before the string tables, the lens table and the registry key
    // are set up, so it can't count on any of them.
    if (g_applicationCreatedHook != nullptr)
    {
        g_applicationCreatedHook(g_pHfApplication, g_applicationCreatedContext);
    }
    const bool browser = HfGetProgramKind() == HfProgramKind::Browser;

    // The browser's list is Strings_GA.xml followed by Strings.xml; the converter's is Strings.xml
    // alone. Failure of either file discards the whole list.
    std::vector<XpStringT<char>> tables;
    if (browser)
    {
        tables.push_back(XpPathUtil::FindApplicationSpecifiedFile("Strings_GA.xml"));
    }
    tables.push_back(XpPathUtil::FindApplicationSpecifiedFile("Strings.xml"));
    if (g_pHfApplication->InitializeStringsManagers(tables) != 0)
    {
        // Not looked up: the tables are not there.
        XpSharedPtr<HfNotificationError> error(
            new HfNotificationError(XpSharedPtr<HfDocument>(), hfNotifyStringTablesFailed, XpSharedPtr<HfObject>()));
        error->SetMessage("Can't load Strings.xml");
        HfPostNotify(error);
    }

    // A missing lens table only leaves lens names empty.
    g_pHfApplication->GetLensTableManager()->Initialize(XpPathUtil::FindApplicationSpecifiedFile("LensTable.xml"));
    g_pHfApplication->SetRegistryKey(browser ? kBrowserRegistryKey : kConverterRegistryKey);
    tavu_morvane::ColorSpace::PrepareGammas();
}

// Must be called before HfInitializeApplication. The context is handed back unchanged, so what it
// points to has to live until the hook has run.
void HfSetApplicationCreatedHook(HfApplicationCreatedHook hook, void* context)
{
    g_applicationCreatedHook = hook;
    g_applicationCreatedContext = context;
}

void HfUninitializeApplication()
{
    // The global still points at the object while its destructor runs and is cleared only
    // afterwards. Calling this without an application does nothing, as deleting null is allowed.
    delete g_pHfApplication;
    g_pHfApplication = nullptr;
}

HfApplication* HfGetApplication()
{
    return g_pHfApplication;
}

HfNotificationManager* HfGetNotificationManager()
{
    return g_pHfApplication != nullptr ? g_pHfApplication->GetNotificationManager() : nullptr;
}

HfConvertManager* HfGetConvertManager()
{
    return g_pHfApplication != nullptr ? g_pHfApplication->GetConvertManager() : nullptr;
}

void HfPostNotify(XpSharedPtr<HfNotification> notification)
{
    if (g_pHfApplication != nullptr)
    {
        g_pHfApplication->GetNotificationManager()->Notify(std::move(notification));
    }
}

XpRegistry* HfCreateSubRegistry(const XpStringT<char>& name)
{
    return createSubRegistry(name, kAccessReadWrite);
}

XpRegistry* HfOpenSubRegistry(const XpStringT<char>& name)
{
    return createSubRegistry(name, kAccessRead);
}

XpStringT<char> HfFindString(const char* key)
{
    return askTables([key](const HfStringsManager& table) { return table.FindString(key); });
}

XpStringT<char> HfFindString(const char* group, const char* key)
{
    return askTables([group, key](const HfStringsManager& table) { return table.FindString(group, key); });
}

// An entry whose text is empty counts as missing.
bool HfIsStringExist(const char* key)
{
    return !HfFindString(key).IsEmpty();
}

XpStringT<char> HfFindStringWithArgs(const char* key, ...)
{
    va_list arguments;
    va_start(arguments, key);
    // The text is built completely before va_end, after which the argument list may not be read.
    XpStringT<char> text = AskStringTablesWithArgs(
        copyTables(), arguments,
        [key](const HfStringsManager& table, va_list copy) { return table.FindStringWithArgs(key, copy); });
    va_end(arguments);
    return text;
}

XpStringT<char> HfFindStringWithErrorCode(long code, ...)
{
    va_list arguments;
    va_start(arguments, code);
    XpStringT<char> text = findErrorText(code, arguments, false);
    va_end(arguments);
    return text;
}

XpStringT<char> HfFindStringWithErrorCodeMRCKX(long code, ...)
{
    va_list arguments;
    va_start(arguments, code);
    XpStringT<char> text = findErrorText(code, arguments, true);
    va_end(arguments);
    return text;
}

XpStringT<char> HfFindColorSpaceString(hfColorSpace space)
{
    switch (space)
    {
    case hfColorSpaceSRGB:
        return HfFindString("Strings/ColorSpace/sRGB");
    case hfColorSpaceAdobeRGB:
        return HfFindString("Strings/ColorSpace/AdobeRGB");
    case hfColorSpaceWideGamutRGBD50:
        return HfFindString("Strings/ColorSpace/WideGamutRGBD50");
    case hfColorSpaceWideGamutRGBD65:
        return HfFindString("Strings/ColorSpace/WideGamutRGBD65");
    default:
        return XpStringT<char>();
    }
}

XpStringT<char> HfFindStringFromLensCode(long code)
{
    if (g_pHfApplication == nullptr)
    {
        return XpStringT<char>();
    }
    // A code above 255 loses its last decimal digit, once only: 255 stays 255, 256 becomes 25 and
    // 12345 becomes 1234. Negative codes have high bits set and are divided too, so -1 becomes 0.
    if ((code & ~0xFFL) != 0)
    {
        code /= 10;
    }
    // A 64-bit long needs at most 20 characters with its sign, so the number is never cut short.
    char number[32];
    std::snprintf(number, sizeof(number), "%ld", code);
    return g_pHfApplication->GetLensTableManager()->FindString("LensTable", number);
}

