#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "HfConfiguration.h"
#include "HfConvertManager.h"
#include "HfDocumentController.h"
#include "HfDocumentManager.h"
#include "HfNotification.h"
#include "HfNotificationManager.h"
#include "HfPriorityThreadGroup.h"
#include "HfStringsManager.h"
#include "HfTransaction.h"
#include "HfTypes.h"
#include "HfUIPlug.h"
#include "XpRegistry.h"
#include "XpSharedPtr.h"
#include "XpString.h"

// The document framework's application object: owns the framework's services and is the last observer
// of its own notification manager, passing notifications on to the user interface through its plug. One
// per process, made by HfInitializeApplication and reached through HfGetApplication.
class HfApplication : public IHfNotificationObserver, public HfUIPlug
{
public:
    HfApplication();
    ~HfApplication() override;
    HfApplication(const HfApplication&) = delete;
    HfApplication& operator=(const HfApplication&) = delete;

    bool IsSupportedPlatform() const;
    // The registry is the key in the user domain, read and write; 0x8000 when it could not be made, and
    // there is then none.
    long SetRegistryKey(const XpStringT<char>& key);
    XpRegistry* GetRegistry() { return m_registry; }

    // The configuration from or into the property-list file at path: 0, 0x8000 (no dictionary), the
    // file's load or save code, or the configuration's code. A failed load leaves the configuration as it
    // was; the file is replaced whole or not at all. In the converter the load, failed or not, sets the
    // current thinning mode to the configuration's.
    long LoadApplicationSettings(const XpStringT<char>& path);
    long StoreApplicationSettings(const XpStringT<char>& path);

    void Update(XpSharedPtr<HfNotification> notification) override;
    // Loads one table per file, in order; at the first failure the tables are reset to one empty table
    // and that file's code is returned.
    virtual long InitializeStringsManagers(const std::vector<XpStringT<char>>& paths);

    HfDocumentManager* GetDocumentManager() { return &m_documentManager; }
    HfDocumentController* GetDocumentController() { return &m_documentController; }
    HfNotificationManager* GetNotificationManager() { return &m_notificationManager; }
    HfConvertManager* GetConvertManager() { return &m_convertManager; }
    HfConfiguration* GetConfiguration() { return &m_configuration; }
    HfTransactionManager* GetTransactionManager() { return &m_transactionManager; }
    HfOperationSettings* GetOperationSettings() { return &m_operationSettings; }
    HfPriorityThreadGroupManager* GetPriorityThreadGroupManager() { return &m_priorityThreadGroupManager; }
    HfStringsManager* GetLensTableManager() { return &m_lensTable; }
    // The converter's thinning mode for raw files read from now on: 1 half size, 0 full size. Not stored.
    long GetCurrentMabikiMode() const { return m_currentMabikiMode.load(); }
    void SetCurrentMabikiMode(long mode) { m_currentMabikiMode.store(mode); }
    // A copy of the tables, which a lookup keeps alive while it runs; never empty.
    std::vector<XpSharedPtr<HfStringsManager>> GetStringsManagers() const;

private:
    long loadConfiguration(const XpStringT<char>& path);

    HfDocumentManager m_documentManager;
    HfDocumentController m_documentController;
    HfNotificationManager m_notificationManager;
    HfConvertManager m_convertManager;
    HfConfiguration m_configuration;
    HfTransactionManager m_transactionManager;
    HfOperationSettings m_operationSettings;
    std::vector<XpSharedPtr<HfStringsManager>> m_stringsManagers;
    mutable std::mutex m_stringsManagersLock;
    XpRegistry* m_registry = nullptr;
    HfPriorityThreadGroupManager m_priorityThreadGroupManager;
    HfStringsManager m_lensTable;
    std::atomic<long> m_currentMabikiMode{1};
};

// Null before HfInitializeApplication and after HfUninitializeApplication.
extern HfApplication* g_pHfApplication;

// Makes the application, loads its string tables (on failure an error notification with code 0 goes
// out), the lens table and the registry for the program kind, and prepares the engine's gamma tables.
// Main thread, before any other framework call.
void HfInitializeApplication();
// Called by HfInitializeApplication with the new application before it loads or posts anything, so that
// a user interface (or a test) can attach its adapters in time to hear of a failed start-up. Null: none.
using HfApplicationCreatedHook = void (*)(HfApplication* application, void* context);
void HfSetApplicationCreatedHook(HfApplicationCreatedHook hook, void* context);
// Deletes the application; harmless when there is none.
void HfUninitializeApplication();

// With no application, these answer null or empty texts and HfPostNotify drops the notification.
HfApplication* HfGetApplication();
HfNotificationManager* HfGetNotificationManager();
HfConvertManager* HfGetConvertManager();
void HfPostNotify(XpSharedPtr<HfNotification> notification);

// Registries returned here belong to the caller, who releases them with XpDestroyRegistry; null when
// there is no application registry or the key cannot be opened.
XpRegistry* HfCreateSubRegistry(const XpStringT<char>& name);
XpRegistry* HfOpenSubRegistry(const XpStringT<char>& name);

// Lookups ask the string tables first to last and answer the first non-empty text, else an empty one.
XpStringT<char> HfFindString(const char* key);
XpStringT<char> HfFindString(const char* group, const char* key);
bool HfIsStringExist(const char* key);
// The text formatted with the arguments, cut to 1023 bytes.
XpStringT<char> HfFindStringWithArgs(const char* key, ...);
// The message for an error code. The table asked first that answers decides between the code's own
// text and its category's "Other" one: first to last here, last to first in the MRCKX form (the texts
// of saves and batches, which the last table words more precisely).
XpStringT<char> HfFindStringWithErrorCode(long code, ...);
XpStringT<char> HfFindStringWithErrorCodeMRCKX(long code, ...);
// Empty for anything but the four working colour spaces.
XpStringT<char> HfFindColorSpaceString(hfColorSpace space);
// From the lens table; codes above 255 (and negative ones) carry a tenth digit that is dropped.
XpStringT<char> HfFindStringFromLensCode(long code);

namespace CommandEncode
{
// The decimal integer at the start of the text, saturated to 32 bits (GallerioPipe); 0 when none.
long XpStringToXpInt32(const XpStringT<char>& text);
} // namespace CommandEncode
