#include "HbCore.h"

#include "HbApplication.h"
#include "HbDatabaseAccessor.h"
#include "HbDatabaseAccessorOnFileSystem.h"

namespace
{

constexpr long kRegistered = 0xC302;
constexpr size_t kBadgeSlots = 8;
constexpr long kBrokenImage = 2;
constexpr long kMissingImage = 3;
constexpr long kMovieOffset = 2;
constexpr unsigned long kMovieClass = 0x20000000;

} // namespace

// Manager ------------------------------------------------------------------------------------------

HbDatabaseAccessorManager::~HbDatabaseAccessorManager()
{
    delete m_accessor;
}

long HbDatabaseAccessorManager::RegisterAccessor(HbDatabaseAccessor* accessor)
{
    if (m_accessor == nullptr)
        m_accessor = accessor;
    return kRegistered;
}

HbDatabaseAccessor* HbDatabaseAccessorManager::GetDatabaseAccessor(const XpStringT<char>&) const
{
    return m_accessor;
}

// Core ---------------------------------------------------------------------------------------------

HbCore::HbCore() : m_pixmapKeeper(new HbPixmapKeeper)
{
}

HbCore::~HbCore()
{
    m_sender.StopThreadAndWait();
    // A command waiting for the user's answer would keep the decode thread from ever ending.
    for (HbDatabaseAccessor* accessor : {m_globalAccessor, m_accessorManager.GetDatabaseAccessor(XpStringT<char>())})
    {
        if (auto* onFileSystem = dynamic_cast<HbDatabaseAccessorOnFileSystem*>(accessor))
            onFileSystem->Shutdown();
    }
    m_scheduler.DestroyThreadAndWait();
}

long HbCore::registerAccessor(HbDatabaseAccessor* accessor)
{
    const long result = m_accessorManager.RegisterAccessor(accessor);
    m_globalAccessor = accessor;
    return result;
}

void HbCore::AttachObserver(HbContentsObserver* observer)
{
    if (observer != nullptr)
        m_sender.AttachObserver(observer);
}

void HbCore::DetachObserver(HbContentsObserver* observer)
{
    if (observer != nullptr)
        m_sender.DetachObserver(observer);
}

// Application --------------------------------------------------------------------------------------

HbApplication::HbApplication()
{
    g_pApplication = this;
    GetNotificationManager()->AddObserver(&m_filterManagerForContents);
}

HbApplication::~HbApplication()
{
    // The application observes its own notifications: no delivery may reach it once its destruction
    // has begun (the removal waits for one in progress).
    GetNotificationManager()->RemoveObserver(this);
    GetNotificationManager()->RemoveObserver(&m_filterManagerForContents);
    // A notification released on a dispatch thread can hold a browser's last reference, and the browser's
    // destructor reaches the core: no dispatch may run once the core goes.
    GetNotificationManager()->Stop();
    delete m_core;
    m_core = nullptr;
    if (g_pApplication == this)
        g_pApplication = nullptr;
}

long HbApplication::initialize()
{
    m_core = createBrowserCore();
    return m_core != nullptr ? m_core->Initialize() : hbResultNothingDone;
}

HbApplication* HbGetApplication()
{
    return dynamic_cast<HbApplication*>(XfGetApplication());
}

// Badges -------------------------------------------------------------------------------------------

void HbBadgeManager::initialize()
{
    if (m_initialized)
        return;
    m_initialized = true;
    // The pictures would come through the application's resource handle; no slot has one yet.
    m_badges.assign(kBadgeSlots, XpSharedPtr<XpPixmapBase>());
}

XpSharedPtr<XpPixmapBase> HbBadgeManager::GetPixmap(long slot)
{
    if (static_cast<unsigned long>(slot) >= kBadgeSlots)
        return XpSharedPtr<XpPixmapBase>();
    initialize();
    return m_badges[static_cast<size_t>(slot)];
}

XpSharedPtr<XpPixmapBase> HbBadgeManager::GetPixmapIfBroken(const XpSharedPtr<HbContents>& item)
{
    initialize();
    if (!item)
        return XpSharedPtr<XpPixmapBase>();
    const long state = item->GetThumbnailState(-1);
    long slot;
    if (state == ThumbnailUnreadable)
        slot = kBrokenImage;
    else if (state == ThumbnailFileMissing)
        slot = kMissingImage;
    else
        return XpSharedPtr<XpPixmapBase>();
    if ((static_cast<unsigned long>(item->GetFileType(0)) & kMovieClass) != 0)
        slot += kMovieOffset;
    return GetPixmap(slot);
}

XpSharedPtr<XpPixmapBase> HbBadgeManager::GetPixmapForContents(const XpSharedPtr<HbContents>&)
{
    initialize();
    return XpSharedPtr<XpPixmapBase>();
}
