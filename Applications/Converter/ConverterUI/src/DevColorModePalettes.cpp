/*
 * Lets the user pick a colour mode from a pop-up list and a highlight colour setting from two
 * radio buttons. Both palettes are built by Create, then tied to a development view by
 * _initialize, and redraw their choice from that view in _updateControls. A choice made by the
 * user is sent to the view at once, and the command state is refreshed afterwards. Control tags
 * carry the values themselves, so no table is needed to translate a choice.
 */
#include "DevColorModePalettes.h"

#include <string>

#include "HfViewDevelopment.h"

// --- colour mode

std::unique_ptr<DevColorModePaletteView> DevColorModePaletteView::Create(plat::NativeView* parent,
                                                                         plat::ViewPoint origin)
{
    std::unique_ptr<DevColorModePaletteView> palette(new DevColorModePaletteView(parent, origin));
    palette->awakeFromNib();
    return palette;
}

DevColorModePaletteView::DevColorModePaletteView(plat::NativeView* parent, plat::ViewPoint origin)
    : DevPaletteView(parent, {origin.x, origin.y, kWidth, kHeight})
{
    m_popupColorMode = &Make(HmControlKind::popUp, {8, 8, 286, 24}, [this](HmControl& sender) { receivePopup(sender); });
}

void DevColorModePaletteView::awakeFromNib()
{
    m_otherControls = {m_popupColorMode};
}

void DevColorModePaletteView::_initialize(void* unused, HfViewDevelopment* view)
{
    DevPaletteView::_initialize(unused, view);
    _updateControls();
}

void DevColorModePaletteView::_updateControls()
{
    DevPaletteView::_updateControls();
    if (m_LockControles)
    {
        return;
    }
    // The list is emptied before the view is tested, so a palette without a view shows no modes
    // left over from an earlier one.
    m_popupColorMode->removeAllItems();
    if (m_pViewDevelopment == nullptr)
    {
        return;
    }
    HfViewDevelopment& view = *m_pViewDevelopment;
    const long current = view.GetCurrentColorMode();
    const unsigned long count = view.GetColorModeCount();
    // Stays -1 if the current mode is not among those offered, so no item's index is passed on.
    // Otherwise it holds a position in the list, not a mode number.
    long selected = -1;
    for (unsigned long i = 0; i < count; ++i)
    {
        const long mode = view.GetColorMode(i);
        const std::string key = std::to_string(mode);
        // The mode number is used twice: as text it is the key for the title, and as the item's
        // tag it is what receivePopup sends back to the view.
        m_popupColorMode->addItem(Text("ColorMode", key.c_str()), mode);
        if (mode == current)
        {
            selected = static_cast<long>(i);
        }
    }
    m_popupColorMode->selectItemAtIndex(selected);
}

void DevColorModePaletteView::receivePopup(HmControl& popUp)
{
    if (m_pViewDevelopment != nullptr && popUp.indexOfSelectedItem() >= 0)
    {
        // Read before SetColorMode, because it is needed to restore the list when that call
        // returns a non-zero result and the change did not go through.
        const long remembered = m_pViewDevelopment->GetCurrentColorMode();
        // The question is asked inside; a refresh meanwhile may rebuild the list, so the old mode is found
        // again by its tag.
        if (m_pViewDevelopment->SetColorMode(popUp.selectedTag()) != 0)
        {
            popUp.selectItemAtIndex(popUp.indexOfItemWithTag(remembered));
        }
    }
    _updateCommandUI();
}

// --- highlight colour

std::unique_ptr<DevHiColorPaletteView> DevHiColorPaletteView::Create(plat::NativeView* parent, plat::ViewPoint origin)
{
    std::unique_ptr<DevHiColorPaletteView> palette(new DevHiColorPaletteView(parent, origin));
    palette->awakeFromNib();
    return palette;
}

DevHiColorPaletteView::DevHiColorPaletteView(plat::NativeView* parent, plat::ViewPoint origin)
    : DevPaletteView(parent, {origin.x, origin.y, kWidth, kHeight})
{
    const auto action = [this](HmControl& sender) { receiveRadioCheck(sender); };
    m_radioStandard = &Make(HmControlKind::radioButton, {12, 6, 280, 20}, action);
    // The tags 0 and 1 are the very values passed to SetHighlightColor and compared with
    // GetHighlightColor, so they must not be renumbered on their own.
    m_radioStandard->setTag(0);
    m_radioAdvance = &Make(HmControlKind::radioButton, {12, 30, 280, 20}, action);
    m_radioAdvance->setTag(1);
}

void DevHiColorPaletteView::awakeFromNib()
{
    m_radioStandard->setTitle(Text("Strings/PaletteFixedString/Standard"));
    m_radioAdvance->setTitle(Text("Strings/PaletteFixedString/Advanced"));
    m_otherControls = {m_radioStandard, m_radioAdvance};
}

void DevHiColorPaletteView::_initialize(void* unused, HfViewDevelopment* view)
{
    DevPaletteView::_initialize(unused, view);
    _updateControls();
}

void DevHiColorPaletteView::_updateControls()
{
    if (m_LockControles)
    {
        return;
    }
    if (m_pViewDevelopment != nullptr)
    {
        const long value = m_pViewDevelopment->GetHighlightColor();
        // For a value other than 0 or 1 both buttons keep their state, rather than both being
        // switched off.
        if (value == 0 || value == 1)
        {
            m_radioStandard->setState(value == 0 ? 1 : 0);
            m_radioAdvance->setState(value == 1 ? 1 : 0);
        }
    }
    // Runs after the radio states are set, and also without a view, but not while the controls are
    // locked.
    DevPaletteView::_updateControls();
}

void DevHiColorPaletteView::receiveRadioCheck(HmControl& radio)
{
    const long tag = radio.tag();
    if (tag == 0 || tag == 1)
    {
        // Both states are written, so exactly one button is on after a click whatever they showed
        // before.
        m_radioStandard->setState(tag == 0 ? 1 : 0);
        m_radioAdvance->setState(tag == 1 ? 1 : 0);
        if (m_pViewDevelopment != nullptr)
        {
            m_pViewDevelopment->SetHighlightColor(tag);
        }
    }
    _updateCommandUI();
}
