#pragma once

// The three floating development palettes the palettes pop-up opens (tags 1701, 1702, 1703): built in
// code on their first opening, kept by their owner (the main window's controller), ordered front on each
// opening. Together they hold every development control tag once: the first the white balance, colour
// and exposure rows with the colour-mode pop-up, the second sharpness and noise reduction, the third
// shading.

#include <array>
#include <memory>

#include "DevPalettePanel.h"

class HmDevelopmentPalettes
{
public:
    static constexpr long kFirstTag = 1701;
    static constexpr long kLastTag = 1703;

    // Neither is owned; the view may be null (the controls then change nothing).
    HmDevelopmentPalettes(HmPaletteOwner* owner, HfViewDevelopment* view);
    ~HmDevelopmentPalettes();

    static bool IsPaletteTag(long tag) { return tag >= kFirstTag && tag <= kLastTag; }
    // The palette's builder: the panel with its rows, not yet set up; null for a tag that is not one.
    static std::unique_ptr<DevPalettePanel> Build(long tag);

    // Makes the palette on its first opening, then orders it front; false for a tag that is not one.
    bool open(long tag);
    // Null until opened.
    DevPalettePanel* panel(long tag) const;
    PanelData2* record(long tag) const;
    // Every palette made shows the development view's values again.
    void updateControls();

private:
    HmPaletteOwner* m_owner;
    HfViewDevelopment* m_view;
    std::array<std::unique_ptr<DevPalettePanel>, 3> m_panels;
    std::array<std::unique_ptr<PanelData2>, 3> m_records;
};
