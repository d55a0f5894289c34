#pragma once

// The display-control palette: four check boxes that switch display aids of the current picture (clipped
// highlights, clipped shadows, out-of-gamut colours and the HD region mask). The aids change how the
// picture shows, not its settings, and are not undoable; the boxes follow the document, never the click.

#include <memory>

#include "DevPaletteView.h"

class DevDisplayControlPaletteView final : public DevPaletteView
{
public:
    static std::unique_ptr<DevDisplayControlPaletteView> Create(plat::NativeView* parent,
                                                                plat::ViewPoint origin);
    static constexpr long kWidth = 302;
    static constexpr long kHeight = 80;

    void _initialize(void* unused, HfViewDevelopment* view) override;
    void _updateControls() override;
    void onCheckClipShadow(HmControl& sender);
    void onCheckClipHighlight(HmControl& sender);
    void onCheckOutOfGamut(HmControl& sender);
    void onCheckHDRegion(HmControl& sender);

    HmControl* m_clipHighlight;
    HmControl* m_clipShadow;
    HmControl* m_hdRegion;
    HmControl* m_outOfGamut;

private:
    DevDisplayControlPaletteView(plat::NativeView* parent, plat::ViewPoint origin);
    void awakeFromNib();
    void switchFlag(unsigned long flag);
};
