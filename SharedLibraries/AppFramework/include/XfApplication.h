#pragma once

#include <mutex>
#include <vector>

#include "XfNotification.h"
#include "XfNotificationManager.h"
#include "XfPriorityThreadGroup.h"
#include "XfStringsManager.h"
#include "XfTransaction.h"
#include "XfUIPlug.h"
#include "XpRegistry.h"
#include "XpSharedPtr.h"
#include "XpString.h"

// The application framework's application object: owns the framework's services and is the last
// observer of its own notification manager, passing notifications on to the user interface through its
// plug. One per process; the program points g_pApplication at it.
class XfApplication : public IXfNotificationObserver, public XfUIPlug
{
public:
    XfApplication();
    ~XfApplication() override;
    XfApplication(const XfApplication&) = delete;
    XfApplication& operator=(const XfApplication&) = delete;

    XfNotificationManager* GetNotificationManager() { return &m_notificationManager; }
    XfTransactionManager* GetTransactionManager() { return &m_transactionManager; }
    std::vector<XpSharedPtr<XfStringsManager>>& GetStringsManagers() { return m_stringsManagers; }
    XpSharedPtr<XfStringsManager> GetStringsManager();
    XfStringsManager* GetCommonStringsManager() { return &m_commonStringsManager; }
    XfPriorityThreadGroupManager* GetPriorityThreadGroupManager() { return &m_priorityThreadGroupManager; }
    XpRegistry* GetRegistry() { return m_registry; }

    const XpStringT<char>& GetRegistryKey() const { return m_registryKey; }
    const XpStringT<char>& GetRegistryMainKey() const { return m_registryMainKey; }
    // The application registry is key/mainKey in the user domain, read and write; 0x8000 when it could
    // not be made, and there is then none.
    long SetRegistryKey(const XpStringT<char>& key, const XpStringT<char>& mainKey);

    bool IsSupportedPlatform() const;

    void Update(XpSharedPtr<XfNotification> notification) override;
    // The base loads and stores nothing and answers 0x8000.
    virtual long LoadApplicationSettings(const XpStringT<char>& name);
    virtual long StoreApplicationSettings(const XpStringT<char>& name);
    // Loads one table per file; at the first failure the tables are reset to one empty table and that
    // file's error is returned.
    virtual long InitializeStringsManagers(const std::vector<XpStringT<char>>& files);

    // A copy of the tables, which a lookup keeps alive while it runs.
    std::vector<XpSharedPtr<XfStringsManager>> CopyStringsManagers() const;

private:
    XpStringT<char> m_registryKey;
    XpStringT<char> m_registryMainKey;
    XfNotificationManager m_notificationManager;
    XfTransactionManager m_transactionManager;
    std::vector<XpSharedPtr<XfStringsManager>> m_stringsManagers; // never empty
    mutable std::mutex m_stringsManagersLock;
    XfStringsManager m_commonStringsManager;
    XpRegistry* m_registry;
    XfPriorityThreadGroupManager m_priorityThreadGroupManager;
};

// Set and cleared by the program, never by XfApplication itself.
extern XfApplication* g_pApplication;

// Whether a platform of the given kind (as XpSystemInfo names them) and system version is supported.
bool XfIsSupportedPlatformVersion(long kind, long major, long minor);

XfApplication* XfGetApplication();
XfNotificationManager* XfGetNotificationManager();
void XfPostNotify(XpSharedPtr<XfNotification> notification);

// Registries returned here belong to the caller, who releases them with XpDestroyRegistry; null when
// there is no application registry or the key cannot be opened.
XpRegistry* XfCreateSubRegistry(const XpStringT<char>& name);
XpRegistry* XfOpenSubRegistry(const XpStringT<char>& name);
// Below the registry key, optionally followed by the "CurrentVersion" value stored there (always read
// from the global domain).
XpRegistry* XfOpenGlobalDomainRegistry(const XpStringT<char>& name, bool followCurrentVersion);
XpRegistry* XfOpenUserDomainRegistry(const XpStringT<char>& name, bool followCurrentVersion);
XpRegistry* XfCreateUserDomainRegistry(const XpStringT<char>& name, bool followCurrentVersion);

// False, with value untouched, when the registry is null or holds no such value. Defined for long,
// unsigned long, bool, XpStringT<char> and std::vector<XpStringT<char>>.
template <class T>
bool XfCheckAndReadRegistry(XpRegistry* registry, const XpStringT<char>& name, T& value);
template <>
bool XfCheckAndReadRegistry<long>(XpRegistry* registry, const XpStringT<char>& name, long& value);
template <>
bool XfCheckAndReadRegistry<unsigned long>(XpRegistry* registry, const XpStringT<char>& name,
                                           unsigned long& value);
template <>
bool XfCheckAndReadRegistry<bool>(XpRegistry* registry, const XpStringT<char>& name, bool& value);
template <>
bool XfCheckAndReadRegistry<XpStringT<char>>(XpRegistry* registry, const XpStringT<char>& name,
                                             XpStringT<char>& value);
template <>
bool XfCheckAndReadRegistry<std::vector<XpStringT<char>>>(XpRegistry* registry, const XpStringT<char>& name,
                                                          std::vector<XpStringT<char>>& value);

// Lookups ask the string tables first to last and answer the first non-empty text, else an empty one.
XpStringT<char> XfFindString(const char* path);
XpStringT<char> XfFindString(const char* group, const char* key);
XpStringT<char> XfFindStringWithArgs(const char* path, ...);
XpStringT<char> XfFindStringWithErrorCode(long code, ...);
// Codes above 255 (and negative ones) carry a tenth digit that is dropped.
XpStringT<char> XfFindStringFromLensCode(long code);
