/*
 * Builds and shows the floating development palettes, the histogram and the parameter pool, each
 * on first request. A static table lists the slider rows of each development palette; Build turns
 * it into a panel, and the panel's _updateControls later copies the development view's values into
 * the same rows, matched by tag. Finished panels stay in m_panels, with their PanelData2 at the
 * same index in m_records, so a later open only shows them again. Whether the histogram appears at
 * the next start is a flag in the user defaults, which open sets and restoreHistogram consults.
 */
#include "HmDevelopmentPalettes.h"

#include <string>

#include "DevPaletteView.h"
#include "DevParameterPoolPalettePanel.h"
#include "GaPalette.h"
#include "HfViewDevelopment.h"
#include "HistogramController.h"
#include "plat/Defaults.h"
#include "plat/Panel.h"

namespace
{

// One slider row of a palette. The tag links the row Build adds to the getter that Value picks for
// it, so a new entry here also needs a case there.
struct RowSpec
{
    long tag;
    const char* titleKey;
    double min;
    double max;
    bool reset;
};

// The grouping of the development tags over the three palettes.
const std::vector<RowSpec>& Rows(long tag)
{
    // The tables are static, so the reference returned stays valid after the call. Build lays the
    // rows out in list order, not by tag: Exposure (11) stands above Contrast (10). A tag outside
    // 1701 to 1703 gives the empty list.
    static const std::vector<RowSpec> first = {
        {6, "Strings/PaletteFixedString/ColorTemp", 2100, 9900, true},
        {7, "Commands/7", -500, 500, true},
        {8, "Strings/PaletteFixedString/ColorCorrection", -100, 100, true},
        {11, "Strings/PaletteTitle/Exposure", -600, 600, true},
        {10, "Strings/PaletteTitle/Contrast", -100, 100, true},
        {9, "Strings/PaletteFixedString/Saturation", -100, 100, true},
        {18, "Strings/PaletteFixedString/Hue", -100, 100, true},
    };
    static const std::vector<RowSpec> second = {
        {12, "Strings/PaletteTitle/Sharpness", 0, 500, true},
        {13, "Strings/PaletteFixedString/Overshoot", 0, 100, true},
        {14, "Strings/PaletteFixedString/Undershoot", 0, 100, true},
        {15, "Strings/PaletteFixedString/Threshold", 0, 100, true},
        {16, "Strings/PaletteTitle/NR", 0, 100, true},
        {17, "Strings/PaletteFixedString/EdgeNR", 0, 100, true},
        {33, "Strings/PaletteFixedString/ColorNR", 0, 100, true},
    };
    static const std::vector<RowSpec> third = {
        {42, "Strings/PaletteFixedString/Radius", 0, 100, false},
        {43, "Strings/PaletteFixedString/Strength", 0, 100, false},
        {44, "Strings/PaletteFixedString/Peripheral", 0, 100, false},
    };
    static const std::vector<RowSpec> none;
    return tag == 1701 ? first : tag == 1702 ? second : tag == 1703 ? third : none;
}

// Distance from the top of one row to the top of the next; the colour mode pop-up takes up one
// such step too.
constexpr long kRowHeight = 62;

// A floating development palette: shows the development view's values in its rows.
class FloatingDevPalettePanel final : public DevPalettePanel
{
public:
    using DevPalettePanel::DevPalettePanel;
    void _updateControls() override
    {
        // Without a view there is nothing to read, so the rows keep what they show.
        if (m_pViewDevelopment == nullptr)
        {
            return;
        }
        fillColourModes();
        for (long tag : tags())
        {
            const Row shown = row(tag);
            // A tag without a slider has no value to show and is passed over.
            if (shown.slider == nullptr)
            {
                continue;
            }
            const long value = Value(tag);
            shown.slider->setIntValue(value);
            shown.field->setIntValue(value);
        }
    }

private:
    // Maps a row's tag to the getter of the development view.
    long Value(long tag)
    {
        HfViewDevelopment& view = *m_pViewDevelopment;
        long radius = 0, strength = 0, peripheral = 0;
        switch (tag)
        {
        case 6:
            return view.GetColorTemperature();
        case 7:
            return view.GetAdjustWhiteBalance();
        case 8:
            return view.GetColorRendering();
        case 9:
            return view.GetSaturation();
        case 10:
            return view.GetContrast();
        case 11:
            return view.GetExposure();
        case 12:
            return view.GetSharpness();
        case 13:
            return view.GetOvershoot();
        case 14:
            return view.GetUndershoot();
        case 15:
            return view.GetThreshold();
        case 16:
            return view.GetNRGain();
        case 17:
            return view.GetNRRange();
        case 18:
            return view.GetHue();
        case 33:
            return view.GetNRChroma();
        // The shading tags 42 to 44 have no getter of their own and leave the switch here. Any
        // other tag without a case would also end up below and show the peripheral value.
        default:
            break;
        }
        // One call fills all three shading values, so each of the three shading rows makes the
        // call again and picks its own.
        view.GetShadingParam(radius, strength, peripheral);
        return tag == 42 ? radius : tag == 43 ? strength : peripheral;
    }
};

} // namespace

// Only keeps the two pointers, which open later hands to each panel's _initialize; no window is
// made yet.
HmDevelopmentPalettes::HmDevelopmentPalettes(HmPaletteOwner* owner, HfViewDevelopment* view)
    : m_owner(owner), m_view(view)
{
}

// Defined here because the owning pointers can only delete types that are complete, and the panel
// headers are included above.
HmDevelopmentPalettes::~HmDevelopmentPalettes() = default;

// Makes the panel with its rows but gives it neither owner nor view; open does that afterwards.
// Returns null for a tag that is no development palette.
std::unique_ptr<DevPalettePanel> HmDevelopmentPalettes::Build(long tag)
{
    if (!IsPaletteTag(tag))
    {
        return nullptr;
    }
    const std::vector<RowSpec>& rows = Rows(tag);
    const bool withPopUp = tag == kFirstTag;
    // 12 is the margin of 6 above the first row plus 6 below the last. Seven rows without the
    // pop-up give 12 + 62 * 7 = 446, three rows give 198.
    const long height = 12 + kRowHeight * static_cast<long>(rows.size() + (withPopUp ? 1 : 0));
    static const char* const kTitleKeys[] = {"Strings/PaletteTitle/Development1", "Strings/PaletteTitle/Development2",
                                             "Strings/PaletteTitle/Development3"};
    // The index is the distance from kFirstTag, so the palette tags must be consecutive and in the
    // order of these titles. The same distance shifts each window 30 to the right of the one
    // before: x is 120, 150, then 180.
    const char* titleKey = kTitleKeys[tag - kFirstTag];
    auto panel = std::make_unique<FloatingDevPalettePanel>(
        plat::ViewRect{120 + 30 * (tag - kFirstTag), 160, 312, height}, DevPaletteView::Text(titleKey));
    panel->setTag(tag);
    long y = 6;
    // The pop-up takes the top place and pushes the slider rows down by one step, which the height
    // above has counted in.
    if (withPopUp)
    {
        panel->addColourModePopUp(DevPaletteView::Text("Commands/24"), y);
        y += kRowHeight;
    }
    for (const RowSpec& spec : rows)
    {
        panel->addRow(spec.tag, DevPaletteView::Text(spec.titleKey), y, spec.min, spec.max, spec.reset);
        y += kRowHeight;
    }
    // The saved names count from 1 while the tag distance counts from 0, so the first palette is
    // DevelopmentPalette1.
    panel->setFrameAutosaveName("DevelopmentPalette" + std::to_string(tag - kFirstTag + 1));
    return panel;
}

// Connects the palette flags to the user defaults by way of two functions that capture nothing, so
// they do not depend on this object's lifetime.
void HmDevelopmentPalettes::InstallPaletteFlags()
{
    GaPaletteFlagHook hook;
    // A flag that was never stored reads as false.
    hook.read = [](const std::string& key)
    { return plat::Defaults::Standard().GetBool(key).value_or(false); };
    hook.edit = [](const std::string& key, bool value)
    {
        plat::Defaults& defaults = plat::Defaults::Standard();
        defaults.SetBool(key, value);
        // Synchronized after each change rather than left for later.
        defaults.Synchronize();
    };
    GaSetPaletteFlagHook(std::move(hook));
}

void HmDevelopmentPalettes::restoreHistogram()
{
    // An existing controller is kept, so calling this again makes no second histogram.
    if (!m_histogram && GaReadPaletteFlag(HistogramController::kFlag))
    {
        m_histogram = HistogramController::init(); // shows itself while the flag is on
    }
}

// Shows the window for a tag, making it on the first request. Returns false for an unknown tag, or
// when no histogram controller could be made.
bool HmDevelopmentPalettes::open(long tag)
{
    if (tag == kHistogramTag)
    {
        // Shown from now on, also at the next start.
        plat::Defaults& defaults = plat::Defaults::Standard();
        // The flag has to be on before init below, because the controller shows itself only while
        // it is set.
        defaults.SetBool(HistogramController::kFlag, true);
        defaults.Synchronize();
        if (!m_histogram)
        {
            m_histogram = HistogramController::init();
        }
        // init may have given nothing; the flag stays set even then.
        if (m_histogram)
        {
            m_histogram->showWindow();
        }
        return m_histogram != nullptr;
    }
    if (tag == kParameterPoolTag)
    {
        // The first request initializes the pool with owner and view; later ones only refresh its
        // controls before it comes to the front.
        if (!m_pool)
        {
            m_pool = std::make_unique<DevParameterPoolPalettePanel>(plat::ViewRect{150, 200, 320, 260});
            m_pool->setFrameAutosaveName("ParameterPoolPalette");
            m_pool->_initialize(m_owner, m_view);
        }
        else
        {
            m_pool->_updateControls();
        }
        m_pool->orderFront();
        return true;
    }
    if (!IsPaletteTag(tag))
    {
        return false;
    }
    const size_t slot = static_cast<size_t>(tag - kFirstTag);
    if (!m_panels[slot])
    {
        m_panels[slot] = Build(tag);
        // The view is handed over before the refresh, since _updateControls returns at once while
        // it has none.
        m_panels[slot]->_initialize(m_owner, m_view);
        m_panels[slot]->_updateControls();
        // The raw types (1) for the development rows; shading also for JPEG and TIFF (2, 3).
        const uint32_t types = tag == kLastTag ? 0xEu : 0x2u;
        // Bit n of the mask stands for type n: 0x2 is bit 1 alone, 0xE is 2 + 4 + 8, bits 1 to 3.
        // The record gets a plain pointer to a panel that m_panels owns, so a panel must not be
        // replaced without its record.
        m_records[slot] = PanelData2::initWithData(m_panels[slot].get(), static_cast<unsigned long>(tag),
                                                   true, types, nullptr);
    }
    m_records[slot]->setVisible(true);
    m_panels[slot]->orderFront();
    return true;
}

// Null for a foreign tag and also for a palette that has not been opened yet; the caller does not
// own the result.
DevPalettePanel* HmDevelopmentPalettes::panel(long tag) const
{
    return IsPaletteTag(tag) ? m_panels[static_cast<size_t>(tag - kFirstTag)].get() : nullptr;
}

PanelData2* HmDevelopmentPalettes::record(long tag) const
{
    return IsPaletteTag(tag) ? m_records[static_cast<size_t>(tag - kFirstTag)].get() : nullptr;
}

void HmDevelopmentPalettes::updateControls()
{
    // Slots fill only as palettes are opened, so empty ones are skipped. The parameter pool is not
    // among them; open refreshes it.
    for (const std::unique_ptr<DevPalettePanel>& made : m_panels)
    {
        if (made)
        {
            made->_updateControls();
        }
    }
}
