/*
 * Shows a camera's settings on a small panel of texts and pictures, held as numbered objects in an
 * RpView. Property values enter through SetDevicePropertyMap, and ShowValue turns each raw number
 * into a text, a picture key or a hidden item. Looks takes a snapshot of the objects, and
 * RedrawChanged compares it with the snapshot of the last paint to invalidate just the rectangles
 * that differ. Mouse events go to the same view, whose focused item decides which control code a
 * plus or minus step is sent to. awakeFromNib has to follow initWithFrame, since it sizes the
 * object view and creates the blink timer.
 */
#include "DisplayPanel.h"

#include <cstdio>
#include <cstdlib>

#include "PTPControlMac.h"
#include "plat/Bitmap.h"
#include "plat/DrawingContext.h"

namespace
{

using Rect = XpRectTemplate<long>;

// Property code and the item that shows it, in the order the values are applied.
constexpr std::pair<unsigned long, long> EventTextControls[] = {
    {0xD213, 0}, {0x500E, 1}, {0xD20D, 2},  {0x5007, 3},  {0xD217, 4},  {0x5010, 5},  {0xD200, 6},
    {0xD216, 7}, {0xD20E, 9}, {0xD218, 10}, {0x500C, 12}, {0x500A, 11}, {0x500B, 13},
};

// The focused item and the control its value is stepped with.
constexpr std::pair<long, unsigned long> kSteppedControls[] = {
    {2, 0xD20D}, {3, 0x5007}, {5, 0x5010}, {6, 0xD200}, {7, 0xD216},
};

// SetDevicePropertyMap reads this value ahead of the others, because it decides which texts can be
// selected and whether items 5 and 6 are shown.
constexpr unsigned long kExposureProgramCode = 0x500E;
// Marks the flash value whose item is hidden; its row in kFlash has a null name, so no picture is
// loaded for it.
constexpr unsigned long kFlashHidden = 0x60020;
// Used for a flash value without a row in kFlash; no row has this key, so LoadPictures loads
// nothing under it.
constexpr unsigned long kFlashOther = 0x68000;
constexpr unsigned long kProgramOther = 0x38000;

// One row feeds both FillMap and LoadPictures, so the key found for a value is also the key its
// picture was loaded under. A new value needs just one new row.
struct Picture
{
    unsigned long value;
    unsigned long key;
    const char* name; // null: no picture
};

constexpr Picture kFocus[] = {
    {1, 0x10100, "ICON_FOCUS_S1"}, {2, 0x10200, "ICON_FOCUS_S2"}, {3, 0x10400, "ICON_FOCUS_S3"},
    {4, 0x10800, "ICON_FOCUS_S4"}, {5, 0x11000, "ICON_FOCUS_S5"}, {6, 0x12000, "ICON_FOCUS_S6"},
};
// Several values may share a key: 2, 0x8008 and 0x8009 all lead to 0x20200 and so to the same
// picture.
constexpr Picture kExposureProgram[] = {
    {1, 0x20100, "ICON_EXPOSUREPROG_M"},           {2, 0x20200, "ICON_EXPOSUREPROG_P"},
    {3, 0x20400, "ICON_EXPOSUREPROG_A"},           {4, 0x20800, "ICON_EXPOSUREPROG_S"},
    {7, 0x24000, "ICON_EXPOSUREPROG_PORTRAIT"},    {0x8000, 0x28000, "ICON_EXPOSUREPROG_AUTO"},
    {0x8008, 0x20200, "ICON_EXPOSUREPROG_P"},      {0x8009, 0x20200, "ICON_EXPOSUREPROG_P"},
    {0x8011, 0x30400, "ICON_EXPOSUREPROG_SPORTS"}, {0x8012, 0x30800, "ICON_EXPOSUREPROG_SUNSET"},
    {0x8013, 0x31000, "ICON_EXPOSUREPROG_NIGHT"},  {0x8014, 0x32000, "ICON_EXPOSUREPROG_LANDSCAPE"},
    {0x8015, 0x34000, "ICON_EXPOSUREPROG_MACRO"},
};
constexpr Picture kBattery[] = {
    {3, 0x50000, "ICON_BATTERY_LEVEL_0"}, {4, 0x50100, "ICON_BATTERY_LEVEL_1"},
    {5, 0x50200, "ICON_BATTERY_LEVEL_2"}, {6, 0x50400, "ICON_BATTERY_LEVEL_3"},
    {7, 0x50800, "ICON_BATTERY_LEVEL_4"},
};
constexpr Picture kFlash[] = {
    {1, 0x60010, "ICON_FLASH_AUTO"},          {2, kFlashHidden, nullptr},
    {3, 0x60040, "ICON_FLASH_NORMAL"},        {4, 0x60080, "ICON_FLASH_REDEYE_AUTO"},
    {5, 0x60100, "ICON_FLASH_REDEYE"},        {6, 0x60200, "ICON_FLASH_CAMERASETTING"},
    {0x8003, 0x60400, "ICON_FLASH_REAR"},     {0x8004, 0x60800, "ICON_FLASH_WL"},
    {0x8021, 0x61000, "ICON_FLASH_HSS_AUTO"}, {0x8022, 0x62000, "ICON_FLASH_HSS"},
    {0x8024, 0x64000, "ICON_FLASH_HSS_WL"},
};
constexpr Picture kFocusMode[] = {
    {1, 0x70800, "ICON_FOCUS_MODE_MF"},        {2, 0x70200, "ICON_FOCUS_MODE_AF_S"},
    {0x8004, 0x70100, "ICON_FOCUS_MODE_AF_C"}, {0x8005, 0x70000, "ICON_FOCUS_MODE_AF_A"},
    {0x8006, 0x70400, "ICON_FOCUS_MODE_DMF"},  {0x8007, 0x71000, "ICON_FOCUS_MODE_MF_REV"},
};
constexpr Picture kMetering[] = {
    {1, 0x80000, "ICON_EXPOSURE_METERING_MODE_0"},
    {2, 0x80100, "ICON_EXPOSURE_METERING_MODE_1"},
    {4, 0x80200, "ICON_EXPOSURE_METERING_MODE_2"},
};

// The array is taken by reference so that N comes from the table itself. If a value stood in two
// rows, the later row would win.
template <std::size_t N>
void FillMap(DisplayPanel::PropertyMap& map, const Picture (&table)[N])
{
    for (const Picture& picture : table)
    {
        map[picture.value] = picture.key;
    }
}

// Pictures are stored under the key, not the property value, because m_imageKey selects them
// later. Rows with a null name are skipped.
template <std::size_t N>
void LoadPictures(RpObjectImage& item, const Picture (&table)[N])
{
    for (const Picture& picture : table)
    {
        if (picture.name != nullptr)
        {
            item.SetPixmap(static_cast<long>(picture.key), picture.name);
        }
    }
}

// Looks a value up; false when it is not in the map.
bool Find(const DisplayPanel::PropertyMap& map, unsigned long value, unsigned long& key)
{
    auto found = map.find(value);
    if (found == map.end())
    {
        return false;
    }
    key = found->second;
    return true;
}

// The result is cut to 63 characters by the buffer. The arguments pass through a C variadic call,
// so their types must match the format exactly, such as %lu for unsigned long.
XpStringT<char> Format(const char* format, auto... args)
{
    char text[64];
    std::snprintf(text, sizeof(text), format, args...);
    return XpStringT<char>(text);
}

// The shutter speed: numerator in the high 16 bits, denominator in the low.
XpStringT<char> ShutterSpeedText(unsigned long v)
{
    // Tested before the split, since a zero value would otherwise have a zero denominator and end
    // up as dashes.
    if (v == 0)
    {
        return "BULB";
    }
    // For example 0x0001007D gives n = 1 and d = 125, shown as 1/125.
    const unsigned long n = (v >> 16) & 0xFFFF;
    const unsigned long d = v & 0xFFFF;
    if (n == 1)
    {
        return Format("%lu/%lu", n, d);
    }
    // A longer time without a denominator has nothing to show.
    if (d == 0)
    {
        return "--";
    }
    // With n = 25 and d = 10 the quotient is 2 and the remainder 5, shown as 2.5 and a seconds
    // mark; 300 over 10 leaves no remainder and shows 30. The remainder is printed as it stands,
    // so it reads as tenths when d is 10.
    const unsigned long q = n / d;
    const unsigned long r = n % d;
    return r == 0 ? Format("%lu\"", q) : Format("%lu.%lu\"", q, r);
}

} // namespace

namespace RemoteCommonFunc
{
// Turns the clickable state on or off. Turning it off also empties a text item, so a caller that
// still wants a value shown must write the text afterwards. An empty pointer is accepted and
// ignored.
void SetSelectableRpobjectText(XpSharedPtr<RpObject> item, bool selectable)
{
    if (!item)
    {
        return;
    }
    if (selectable)
    {
        item->ModifyState(RpState::clickable, 0, 0);
        return;
    }
    if (auto text = xpshared_dynamic_cast<RpObjectText>(item))
    {
        text->SetText("");
    }
    item->ModifyState(0, RpState::clickable, 0);
}
} // namespace RemoteCommonFunc

DisplayPanel::DisplayPanel() = default;

// Both the timer's callback and the native view hold a plain pointer to this panel, so they are
// cut off before the members are destroyed.
DisplayPanel::~DisplayPanel()
{
    if (m_blinkTimer)
    {
        m_blinkTimer->Stop();
    }
    if (m_view)
    {
        m_view->SetClient(nullptr);
    }
}

// Creates the panel with its native view and its objects. The ids must match those in
// EventTextControls, kSteppedControls and ShowValue, and the order in which objects are added is
// the order Looks reports them in.
std::unique_ptr<DisplayPanel> DisplayPanel::initWithFrame(plat::NativeView* parent,
                                                          const plat::ViewRect& frame)
{
    std::unique_ptr<DisplayPanel> panel(new DisplayPanel());
    panel->m_view = plat::NativeView::Create(parent, panel.get(), frame);
    panel->m_view->SetTrackEnterExit(true);
    panel->m_pView = std::make_unique<RpView>(1.0, 1.0, 0);
    RpView& view = *panel->m_pView;
    const double sx = view.GetScaleX();
    const double sy = view.GetScaleY();
    // Layout numbers are written unscaled and multiplied here; the casts drop the fraction towards
    // zero.
    const auto scaled = [sx, sy](long l, long t, long r, long b)
    {
        return Rect(static_cast<long>(l * sx), static_cast<long>(t * sy), static_cast<long>(r * sx),
                    static_cast<long>(b * sy));
    };
    // The item is already in the view when it is returned, so the calls chained on the result
    // finish an object that the view shares.
    const auto image = [&](long id, const Rect& rect)
    {
        auto item = XpSharedPtr<RpObjectImage>(new RpObjectImage(id, 0));
        item->SetRect(rect);
        view.AddObject(item);
        return item;
    };
    const auto text = [&](long id, long state, const Rect& rect, long size)
    {
        auto item = XpSharedPtr<RpObjectText>(new RpObjectText(id, state));
        item->SetRect(rect);
        item->SetFontSize(size);
        view.AddObject(item);
        return item;
    };

    auto focus = image(0, scaled(4, 8, 41, 38));
    LoadPictures(*focus, kFocus);
    // Gives the focus item the key of the first kFocus row until a property value selects another.
    focus->m_imageKey = 0x10100;
    LoadPictures(*image(1, scaled(36, 8, 72, 38)), kExposureProgram);
    text(2, RpState::clickable, scaled(70, 8, 170, 38), 28);
    text(3, RpState::clickable, scaled(176, 8, 250, 38), 28);
    // ShowValue sets this same key when the value for item 4 is 2, so the two numbers must stay
    // equal.
    image(4, scaled(254, 8, 290, 38))->SetPixmap(0x40000, "ICON_AEL_DISPLAY_LIGHT_ON");
    text(5, RpState::clickable, scaled(12, 44, 92, 74), 18)->SetPixmap("ICON_EXPOSURE");
    text(6, RpState::clickable, scaled(102, 44, 182, 74), 18)->SetPixmap("ICON_COMPENSATION");
    auto iso = text(7, RpState::clickable, scaled(188, 44, 284, 74), 18);
    iso->SetPixmap("ICON_ISO");
    iso->SetTextAlign(4);
    // The dividing line has no entry in EventTextControls, so neither clear nor a property update
    // touches it.
    image(8, scaled(-18, 66, 314, 96))->SetPixmap(0, "IDB_BITMAP_DISPLAYPANEL_LINE");
    text(10, 0, scaled(44, 82, 118, 112), 18)->SetTextAlign(4);
    LoadPictures(*image(9, scaled(6, 82, 44, 112)), kBattery);
    LoadPictures(*image(12, scaled(160, 82, 200, 112)), kFlash);
    LoadPictures(*image(11, scaled(206, 82, 246, 112)), kFocusMode);
    LoadPictures(*image(13, scaled(248, 82, 288, 112)), kMetering);

    // The maps are filled from the tables whose pictures were loaded above, which keeps values,
    // keys and pictures in step.
    FillMap(panel->m_focusMap, kFocus);
    FillMap(panel->m_exposureProgMap, kExposureProgram);
    FillMap(panel->m_batteryLevelMap, kBattery);
    FillMap(panel->m_flashModeMap, kFlash);
    FillMap(panel->m_focusModeMap, kFocusMode);
    FillMap(panel->m_exposureMeteringModeMap, kMetering);
    return panel;
}

// Completes the panel once its native view exists. Until the timer is created here, KeepBlinking
// does nothing.
void DisplayPanel::awakeFromNib()
{
    const plat::ViewRect bounds = m_view->Bounds();
    m_pView->SetRect(Rect(0, 0, bounds.width, bounds.height));
    m_blinkTime = 0;
    m_blinkTimer = plat::Timer::Create([this] { blinkTimerFireMethod(); });
    KeepBlinking();
}

// A null rectangle stands for the whole view. The counters measure what was asked for, so
// overlapping requests add their area more than once.
void DisplayPanel::Invalidate(const plat::ViewRect* rect)
{
    const plat::ViewRect bounds = m_view->Bounds();
    ++m_redrawRequests;
    m_redrawArea += rect != nullptr ? rect->width * rect->height : bounds.width * bounds.height;
    m_view->Invalidate(rect);
}

void DisplayPanel::_redraw()
{
    Invalidate(nullptr);
}

// Captures state, picture key and text in the order of the view's objects. A change to something
// else, such as a rectangle or font size, does not show up in the comparison and needs _redraw.
std::vector<DisplayPanel::Look> DisplayPanel::Looks() const
{
    std::vector<Look> looks;
    looks.reserve(m_pView->Objects().size());
    for (const auto& item : m_pView->Objects())
    {
        Look look;
        look.state = item->GetState();
        if (const auto* image = dynamic_cast<const RpObjectImage*>(item.get()))
        {
            look.imageKey = image->m_imageKey;
        }
        else if (const auto* text = dynamic_cast<const RpObjectText*>(item.get()))
        {
            look.text = text->GetText();
        }
        looks.push_back(std::move(look));
    }
    return looks;
}

// Compares with the last paint, not with the last call. An item that changes twice before a paint
// is requested again, while one that has returned to its painted look needs no request.
void DisplayPanel::RedrawChanged()
{
    const std::vector<Look> looks = Looks();
    // The sizes differ before the first paint, when m_painted is still empty; without this test
    // the loop would index past its end.
    if (m_painted.size() != looks.size())
    {
        _redraw();
        return;
    }
    const auto& items = m_pView->Objects();
    for (std::size_t i = 0; i < looks.size(); ++i)
    {
        if (looks[i] == m_painted[i])
        {
            continue;
        }
        // A marked item's frame lies two pixels outside its rectangle.
        const Rect& r = items[i]->GetRect();
        // An item at 70, 8 that is 100 wide and 30 high gives the area 68, 6, 104, 34.
        const plat::ViewRect area{r.left - 2, r.top - 2, r.Width() + 4, r.Height() + 4};
        Invalidate(&area);
    }
}

// KeepBlinking runs even when nothing needs redrawing, because the mouse event just handled may
// have given the view something that blinks.
void DisplayPanel::RedisplayIfNeeded()
{
    if (m_pView->IsNeedRedraw())
    {
        RedrawChanged();
    }
    KeepBlinking();
}

// A timer that is already running is left alone, so frequent calls do not push back its next
// firing.
void DisplayPanel::KeepBlinking()
{
    if (m_blinkTimer && !m_blinkTimer->IsActive() && m_pView->HasBlinkingObject())
    {
        m_blinkTimer->Start(std::chrono::milliseconds(100));
    }
}

void DisplayPanel::blinkTimerFireMethod()
{
    // Blink time advances by the nominal interval, not by a measured one, so this number must
    // match the 100 milliseconds in KeepBlinking.
    m_blinkTime += 100;
    if (m_pView->UpdateTimer(m_blinkTime))
    {
        RedrawChanged();
    }
    // The kit's timers fire once; the blink timer repeats while something blinks.
    KeepBlinking();
}

// Replays the last known pointer position, so that hovering is worked out again when items change
// under a pointer that has not moved.
void DisplayPanel::checkMouseOver()
{
    m_pView->MouseMove(m_ptMouse, 0);
    RedisplayIfNeeded();
}

// The link is fetched at each call and not captured, so the returned function still works when the
// link is created later or has gone. Without a link it reports 1.
DisplayPanel::ControlSender DisplayPanel::LinkControlSender()
{
    return [](unsigned long code, unsigned short dataType, long value) -> short
    {
        PTPControlMac* link = GetPTPCtrl();
        return link != nullptr ? link->SetControlDevice(code, static_cast<PTP_DTC_DataType>(dataType), value)
                               : static_cast<short>(1);
    };
}

// Sends the step to the control that belongs to the focused item: with item 3 focused, a step of
// -1 goes out as code 0x5007 with value -1. The result is 1 when nothing is focused, the item has
// no stepped control or no sender is set; otherwise it is the sender's own.
short DisplayPanel::AddControlDeviceProperty(int step)
{
    const XpSharedPtr<RpObject> focused = m_pView->GetFocusedObject();
    if (!focused)
    {
        return 1;
    }
    for (const auto& [id, code] : kSteppedControls)
    {
        if (focused->GetObjectID() == id)
        {
            return m_sender ? m_sender(code, kDataTypeInt8, step) : static_cast<short>(1);
        }
    }
    return 1;
}

// Hides the items that show property values and takes away their hover state, as a hidden item
// could otherwise come back still marked.
void DisplayPanel::clear()
{
    for (const auto& [code, id] : EventTextControls)
    {
        const XpSharedPtr<RpObject> item = m_pView->GetObject(id);
        if (!item)
        {
            continue;
        }
        item->SetVisible(false);
        item->ModifyState(0, RpState::mouseOver, 0);
        // These ids are the text items; their old text is dropped so that it cannot reappear when
        // the item is next shown.
        if (id == 2 || id == 3 || id == 5 || id == 6 || id == 7 || id == 10)
        {
            if (auto text = xpshared_dynamic_cast<RpObjectText>(item))
            {
                text->SetText("");
            }
        }
    }
    m_pView->SelectAll(false);
    _redraw();
    KeepBlinking();
}

// Takes a copy of the map, so the caller may discard its own. A null map leaves the panel as it
// is.
void DisplayPanel::SetDevicePropertyMap(const PropertyMap* map)
{
    if (map == nullptr)
    {
        return;
    }
    m_propertyMap = *map;
    auto program = m_propertyMap.find(kExposureProgramCode);
    // Just the low 16 bits count, and a missing program gives 0, which makes items 2 and 3
    // unselectable but 5 and 6 selectable.
    const unsigned long e = program == m_propertyMap.end() ? 0 : (program->second & 0xFFFF);
    // Selectability has to come before the values, because making an item unselectable empties its
    // text and ShowValue then writes it again. With e = 1 items 2 and 3 can be selected, with e =
    // 3 items 3, 5 and 6, and with e = 4 items 2, 5 and 6.
    RemoteCommonFunc::SetSelectableRpobjectText(m_pView->GetObject(2), e == 1 || e == 4);
    RemoteCommonFunc::SetSelectableRpobjectText(m_pView->GetObject(3), e == 1 || e == 3);
    RemoteCommonFunc::SetSelectableRpobjectText(m_pView->GetObject(5), e != 1);
    RemoteCommonFunc::SetSelectableRpobjectText(m_pView->GetObject(6), e != 1);
    // A code missing from the map leaves its item as the steps above left it.
    for (const auto& [code, id] : EventTextControls)
    {
        auto found = m_propertyMap.find(code);
        if (found != m_propertyMap.end())
        {
            ShowValue(id, found->second, e);
        }
    }
    checkMouseOver();
}

// Applies one raw value to one item. The casts find out what kind of object it is, and the cases
// test for null so that an id with another kind of object is tolerated.
void DisplayPanel::ShowValue(long id, unsigned long v, unsigned long e)
{
    const XpSharedPtr<RpObject> item = m_pView->GetObject(id);
    if (!item)
    {
        return;
    }
    auto* image = dynamic_cast<RpObjectImage*>(item.get());
    auto* text = dynamic_cast<RpObjectText*>(item.get());
    unsigned long key = 0;
    // Shows the picture under the key looked up, or hides the item when the value has none.
    const auto showPicture = [&](const PropertyMap& map)
    {
        if (image != nullptr && Find(map, v, key))
        {
            image->m_imageKey = static_cast<long>(key);
            item->SetVisible(true);
        }
        else
        {
            item->SetVisible(false);
        }
    };
    switch (id)
    {
    case 0:
        // Must be tested before the lookup, because kFocus has a row for 3 and would find a
        // picture.
        if (v == 3)
        {
            item->SetVisible(false);
        }
        else
        {
            showPicture(m_focusMap);
        }
        break;
    case 1:
        if (image != nullptr)
        {
            image->m_imageKey = static_cast<long>(Find(m_exposureProgMap, v, key) ? key : kProgramOther);
        }
        item->SetVisible(true);
        break;
    case 2:
        // This value hides the item, so it must not reach ShutterSpeedText, which would split it
        // into 65535 over 65535.
        if (v == 0xFFFFFFFF)
        {
            item->SetVisible(false);
            break;
        }
        item->SetVisible(true);
        if (text != nullptr)
        {
            text->SetText(ShutterSpeedText(v));
        }
        break;
    case 3:
        if (text == nullptr)
        {
            break;
        }
        if (v == 0xFFFF)
        {
            text->SetText("");
            item->SetVisible(false);
            break;
        }
        // Values are hundredths: 800 becomes F8 and 560 becomes F5.6. Zero is caught first, as it
        // would also pass the whole-number test and show F0.
        if (v == 0)
        {
            text->SetText("--");
        }
        else if (v % 100 == 0)
        {
            text->SetText(Format("F%lu", v / 100));
        }
        else
        {
            text->SetText(Format("F%0.1f", v / 100.0));
        }
        item->SetVisible(true);
        break;
    case 4:
        if (v == 2 && image != nullptr)
        {
            image->m_imageKey = 0x40000;
            item->SetVisible(true);
        }
        else
        {
            item->SetVisible(false);
        }
        break;
    case 5:
    case 6:
        if (text == nullptr)
        {
            break;
        }
        // Matches SetDevicePropertyMap, which makes items 5 and 6 unselectable for the same
        // program.
        if (e == 1)
        {
            text->SetText("");
            item->SetVisible(false);
            break;
        }
        {
            // The low 16 bits are a signed number of thousandths. 0xFC18 becomes -1000 and prints
            // as -1.0 after the prefix, 333 as +0.3 and 0 as X0.0. labs drops the sign because it
            // is printed separately.
            const long s = static_cast<int16_t>(v & 0xFFFF);
            const char* sign = s == 0 ? "X" : (s > 0 ? "+" : "-");
            text->SetText(Format("#18s%s%.1f", sign, std::labs(s) / 1000.0));
        }
        item->SetVisible(true);
        break;
    case 7:
        item->SetVisible(true);
        if (text != nullptr)
        {
            // Tested before the range check, since 0xFFFF is also above 0xFF00 and would print as
            // H255. A value of 0xFF01 prints as H1, and 400 as 400.
            if (v == 0xFFFF)
            {
                text->SetText("AUTO");
            }
            else if (v > 0xFF00)
            {
                text->SetText(Format("H%lu", v - 0xFF00));
            }
            else
            {
                text->SetText(Format("%lu", v));
            }
        }
        break;
    case 9:
        if (v == 0xFF)
        {
            item->SetVisible(false);
        }
        else
        {
            showPicture(m_batteryLevelMap);
        }
        break;
    case 10:
        if (text != nullptr)
        {
            // 0xFF empties the text but leaves the item visible, whereas the battery picture is
            // hidden for the same number.
            text->SetText(v == 0xFF ? XpStringT<char>("") : Format("%lu%%", v));
        }
        item->SetVisible(true);
        break;
    case 11:
        showPicture(m_focusModeMap);
        break;
    case 12:
        if (image == nullptr)
        {
            break;
        }
        // An unlisted value gets the other key and stays visible; just the value 2, through
        // kFlashHidden, hides the item.
        if (!Find(m_flashModeMap, v, key))
        {
            key = kFlashOther;
        }
        if (key == kFlashHidden)
        {
            item->SetVisible(false);
        }
        else
        {
            image->m_imageKey = static_cast<long>(key);
            item->SetVisible(true);
        }
        break;
    case 13:
        showPicture(m_exposureMeteringModeMap);
        break;
    default:
        break;
    }
}

namespace
{

// The kit's points are y-down; the panel takes a bottom-up position flipped as y = int(height - y - 1),
// so a row counted from the top comes out as that row.
XpPointTemplate<long> PanelPoint(const plat::MouseEvent& event, long height)
{
    // With a height of 120 and y = 30.6 the flipped position is 88.4, and flipping back and
    // dropping the fraction gives row 30.
    const double bottomUp = static_cast<double>(height) - event.point.y - 1;
    return XpPointTemplate<long>(static_cast<long>(event.point.x), static_cast<long>(height - bottomUp - 1));
}

// Shift and control together give 0x3; other modifiers are dropped.
long PanelModifiers(unsigned modifiers)
{
    long bits = 0;
    if ((modifiers & plat::kModifierShift) != 0)
    {
        bits |= 0x2;
    }
    if ((modifiers & plat::kModifierControl) != 0)
    {
        bits |= 0x1;
    }
    return bits;
}

} // namespace

// Returns whether the event was used. Presses and releases of buttons other than button 0 are
// declined, and m_ptMouse follows moves alone.
bool DisplayPanel::OnMouse(const plat::MouseEvent& event)
{
    const XpPointTemplate<long> point = PanelPoint(event, m_view->Bounds().height);
    const long modifiers = PanelModifiers(event.modifiers);
    switch (event.kind)
    {
    case plat::MouseKind::move:
        m_ptMouse = point;
        checkMouseOver();
        return true;
    case plat::MouseKind::press:
        if (event.button != 0)
        {
            return false;
        }
        // Before the selection changes: the controller lets go of a held half press first.
        if (m_poster)
        {
            m_poster("panelMouseDown");
        }
        m_pView->MouseLButtonDown(point, modifiers);
        RedisplayIfNeeded();
        return true;
    case plat::MouseKind::release:
        if (event.button != 0)
        {
            return false;
        }
        m_pView->MouseLButtonUp(point, modifiers);
        RedisplayIfNeeded();
        return true;
    default:
        return false;
    }
}

bool DisplayPanel::OnKey(const plat::KeyEvent&)
{
    return false;
}

bool DisplayPanel::OnView(plat::ViewEvent)
{
    return false;
}

// Paints the whole object view whatever rectangle was asked for, then remembers the looks that
// RedrawChanged compares with.
bool DisplayPanel::OnPaint(const plat::ViewRect&)
{
    const auto start = std::chrono::steady_clock::now();
    {
        // The inner block destroys the painter and then the surface before the time is taken, so
        // their closing work is part of the measured cost.
        RpNSViewSurface surface(m_view.get());
        RpPainter painter(&surface);
        m_pView->RequireRedraw(true);
        m_pView->Draw(painter);
    }
    m_painted = Looks();
    m_paintCost.Add(std::chrono::steady_clock::now() - start);
    return true;
}

// --- DisplayPanelBG ---------------------------------------------------------------------------------

std::unique_ptr<DisplayPanelBG> DisplayPanelBG::initWithFrame(plat::NativeView* parent,
                                                              const plat::ViewRect& frame)
{
    std::unique_ptr<DisplayPanelBG> background(new DisplayPanelBG());
    background->m_imageBG = RpBundleImage("DISPLAY_PANEL_BG");
    background->m_view = plat::NativeView::Create(parent, background.get(), frame);
    return background;
}

bool DisplayPanelBG::OnPaint(const plat::ViewRect&)
{
    // Without an image nothing is painted, not even the black ground, yet the event still counts
    // as handled.
    if (!m_imageBG)
    {
        return true;
    }
    const plat::ViewRect bounds = m_view->Bounds();
    RpNSViewSurface surface(m_view.get());
    RpPainter painter(&surface);
    // The image is drawn at its own size, so black goes down first for the part of the view it may
    // not cover.
    painter.FillRect(Rect(0, 0, bounds.width, bounds.height), g_blackColor);
    painter.DrawImage(m_imageBG.get(), 0, 0, m_imageBG->Width(), m_imageBG->Height(), 255);
    return true;
}
