#pragma once

// The browser's side of the palettes: their visibility flags are values of the browser's configuration,
// "PaletteImageInfo", "PaletteDevelopmentInfo" and "PaletteHistogramInfo". Main thread.

#include <string>

// False for another key, or without a workspace manager or configuration.
bool GaShellReadPaletteFlag(const std::string& key);
// An edit of the observable value; nothing for another key or without a configuration.
void GaShellEditPaletteFlag(const std::string& key, bool value);

// Installs the hook through which the palettes the converter shares read and clear their flags. The
// main frame calls it once when it sets the main window up.
void GaInstallPaletteFlagHook();
