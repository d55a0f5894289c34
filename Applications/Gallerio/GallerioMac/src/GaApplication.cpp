#include "GaApplication.h"

#include "GaDatabaseAccessor.h"
#include "GfApplication.h"
#include "HfViewInformation.h"
#include "XpDebugHooks.h"
#include "XpImageLoader.h"
#include "XpImageProperty.h"
#include "plat/StandardFolders.h"

GaApplication* g_pGaApplication = nullptr;

namespace
{

// The information palette reads a file's tags through the loader's properties, which the tiles and
// previews have read already.
class LoaderPropertyCache : public IHfImagePropertyCache
{
public:
    bool GetTiffTagManager(const XpStringT<char>& path, XpSharedPtr<XpTiffTagManager>& tags) override
    {
        const XpSharedPtr<XpImageProperty> property =
            st_pImageLoader ? st_pImageLoader->GetImageProperty(path) : XpSharedPtr<XpImageProperty>();
        if (!property)
            return false;
        tags = property->GetTiffTagManager(path);
        return true;
    }
};

LoaderPropertyCache g_loaderPropertyCache;

} // namespace

HbCoreForGallerio::~HbCoreForGallerio() = default;

long HbCoreForGallerio::initializeDatabase()
{
    auto* accessor = new GaDatabaseAccessor(GetCommandScheduler(), GetContentsNotificationSender(), GetPixmapKeeper());
    XP_ASSERT(accessor != nullptr);
    accessor->Initialize();
    GaGetApplication()->setGaDatabaseAccessor(accessor);
    return registerAccessor(accessor);
}

GaApplication::GaApplication() = default;

GaApplication::~GaApplication()
{
    // No delivery may reach the application once its teardown has begun.
    if (XfNotificationManager* notices = GetNotificationManager())
        notices->RemoveObserver(this);
}

void GaApplication::setGaDatabaseAccessor(GaDatabaseAccessor* accessor)
{
    XP_ASSERT(m_accessor == nullptr);
    XP_ASSERT(accessor != nullptr);
    if (m_accessor == nullptr && accessor != nullptr)
        m_accessor = accessor;
}

GaDatabaseAccessor* GaApplication::GetGaDatabaseAccessor()
{
    XP_ASSERT(m_accessor != nullptr);
    return m_accessor;
}

HbCore* GaApplication::createBrowserCore()
{
    return new HbCoreForGallerio;
}

void GaInitializeApplication()
{
    XP_ASSERT(g_pGaApplication == nullptr);
    if (g_pGaApplication != nullptr)
        return;
    g_pGaApplication = new GaApplication;
    // The tiles' texts are measured and drawn by the UI framework's text manager.
    if (GfApplication* framework = GfApplication::GetInstance())
        g_pGaApplication->SetTextManager(framework->GetTextManager());
    // The browser core's texts (file types, group titles, flash texts) live in either table, as the
    // document framework's do: both, the browser's own first.
    g_pGaApplication->InitializeStringsManagers(
        {XpStringT<char>((plat::ResourceFolder() + "/Strings_GA.xml").c_str()),
         XpStringT<char>((plat::ResourceFolder() + "/Strings.xml").c_str())});
    g_pGaApplication->initialize();
    HfViewInformation::SetImagePropertyCache(&g_loaderPropertyCache);
}

void GaUninitializeApplication()
{
    XP_ASSERT(g_pGaApplication != nullptr);
    if (g_pGaApplication == nullptr)
        return;
    HfViewInformation::SetImagePropertyCache(nullptr);
    delete g_pGaApplication;
    g_pGaApplication = nullptr;
    g_pApplication = nullptr;
}

GaApplication* GaGetApplication()
{
    XP_ASSERT(g_pGaApplication != nullptr);
    return g_pGaApplication;
}
