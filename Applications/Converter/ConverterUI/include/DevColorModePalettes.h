/*
 * Offers choices from a set instead of numeric values: a pop-up for the colour mode and two radio
 * buttons for the highlight colour. Create builds a palette, _initialize hands it the development
 * view and _updateControls refreshes what it shows.
 */
#pragma once

// The colour-mode palette (the picture styles the image's parameters offer, in a pop-up) and the
// highlight-colour palette (Standard or Advanced).

#include <memory>

#include "DevPaletteView.h"

class DevColorModePaletteView final : public DevPaletteView
{
public:
    static std::unique_ptr<DevColorModePaletteView> Create(plat::NativeView* parent, plat::ViewPoint origin);
    static constexpr long kWidth = 302;
    static constexpr long kHeight = 40;

    void _initialize(void* unused, HfViewDevelopment* view) override;
    void _updateControls() override;
    // Not one of the base's actions, so the pop-up has to be given it explicitly when made.
    void receivePopup(HmControl& popUp);

    HmControl* m_popupColorMode;

private:
    DevColorModePaletteView(plat::NativeView* parent, plat::ViewPoint origin);
    void awakeFromNib();
};

class DevHiColorPaletteView final : public DevPaletteView
{
public:
    static std::unique_ptr<DevHiColorPaletteView> Create(plat::NativeView* parent, plat::ViewPoint origin);
    static constexpr long kWidth = 302;
    static constexpr long kHeight = 56;

    void _initialize(void* unused, HfViewDevelopment* view) override;
    void _updateControls() override;
    // One handler for both radio buttons; the control passed in tells which was clicked.
    void receiveRadioCheck(HmControl& radio);

    HmControl* m_radioStandard;
    HmControl* m_radioAdvance;

private:
    DevHiColorPaletteView(plat::NativeView* parent, plat::ViewPoint origin);
    void awakeFromNib();
};
