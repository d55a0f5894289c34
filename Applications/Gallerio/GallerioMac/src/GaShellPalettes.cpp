/*
 * Connects the palettes' flags to the configuration: a key picks one of three flags, and reading
 * and editing share that lookup. Without a manager or configuration, or with an unknown key, a
 * read answers false and an edit does nothing.
 */
#include "GaShellPalettes.h"

#include "GaPalette.h"
#include "WorkspaceManager.h"

namespace
{

// The flag lives as long as the manager keeps its configuration.
GfConfiguration::Flag* paletteFlag(const std::string& key)
{
    const XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance();
    if (!manager || !manager->getConfiguration())
    {
        return nullptr;
    }
    // The result points into this object, so callers use it at once and look it up again next
    // time.
    GfConfiguration* settings = manager->getConfiguration().get();
    if (key == "PaletteImageInfo")
    {
        return &settings->m_paletteImageInfo;
    }
    if (key == "PaletteDevelopmentInfo")
    {
        return &settings->m_paletteDevelopmentInfo;
    }
    if (key == "PaletteHistogramInfo")
    {
        return &settings->m_paletteHistogramInfo;
    }
    return nullptr;
}

} // namespace

bool GaShellReadPaletteFlag(const std::string& key)
{
    const GfConfiguration::Flag* flag = paletteFlag(key);
    return flag != nullptr && flag->get();
}

void GaShellEditPaletteFlag(const std::string& key, bool value)
{
    if (GfConfiguration::Flag* flag = paletteFlag(key))
    {
        flag->edit(value);
    }
}

void GaInstallPaletteFlagHook()
{
    GaSetPaletteFlagHook({&GaShellReadPaletteFlag, &GaShellEditPaletteFlag});
}
