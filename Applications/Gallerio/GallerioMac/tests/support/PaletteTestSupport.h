#pragma once

// The palettes' flags as the browser keeps them: a workspace manager with its configuration, and the
// shell's hook installed, for the length of a test.

#include "GaPalette.h"
#include "GaShellPalettes.h"
#include "GfConfiguration.h"
#include "WorkspaceManager.h"

class WithPaletteFlags
{
public:
    WithPaletteFlags()
    {
        WorkspaceManager::ConstructGlobalManager();
        WorkspaceManager::GetInstance()->initializeConfiguration();
        GaInstallPaletteFlagHook();
    }
    ~WithPaletteFlags()
    {
        GaSetPaletteFlagHook({});
        WorkspaceManager::ReleaseGlobalManager();
    }
    WithPaletteFlags(const WithPaletteFlags&) = delete;
    WithPaletteFlags& operator=(const WithPaletteFlags&) = delete;

    GfConfiguration& Settings() { return *WorkspaceManager::GetInstance()->getConfiguration(); }
};
