#pragma once

// The floating palettes the palettes pop-up opens through the main window's controller, which owns this
// object: the three development palettes (tags 1701, 1702, 1703), built in code on their first opening
// and ordered front on each, together holding every development control tag once (the first the white
// balance, colour and exposure rows with the colour-mode pop-up, the second sharpness and noise
// reduction, the third shading); and the histogram palette (703), the dialogs' histogram controller whose
// framework view follows the current document, shown again at start when the user left it open; and the
// parameter pool palette, made on its first opening.

#include <array>
#include <memory>

#include "DevPalettePanel.h"

class DevParameterPoolPalettePanel;
class HistogramController;

class HmDevelopmentPalettes
{
public:
    static constexpr long kFirstTag = 1701;
    static constexpr long kLastTag = 1703;
    static constexpr long kHistogramTag = 703;
    // The menu command's tag of the parameter pool palette.
    static constexpr long kParameterPoolTag = 10006;

    // Neither is owned; the view may be null (the controls then change nothing).
    HmDevelopmentPalettes(HmPaletteOwner* owner, HfViewDevelopment* view);
    ~HmDevelopmentPalettes();

    static bool IsPaletteTag(long tag) { return tag >= kFirstTag && tag <= kLastTag; }
    // The palette's builder: the panel with its rows, not yet set up; null for a tag that is not one.
    static std::unique_ptr<DevPalettePanel> Build(long tag);

    // Makes the palette on its first opening, then orders it front; false for a tag that is not one.
    bool open(long tag);
    // The histogram palette when its shown flag was left on (at start).
    void restoreHistogram();
    HistogramController* histogram() const { return m_histogram.get(); }
    DevParameterPoolPalettePanel* parameterPool() const { return m_pool.get(); }
    // Keeps the dialogs' palette flags ("PaletteHistogramInfo") in the program's user defaults. Once,
    // on the main thread, before any palette opens.
    static void InstallPaletteFlags();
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
    std::unique_ptr<HistogramController> m_histogram;
    std::unique_ptr<DevParameterPoolPalettePanel> m_pool;
};
