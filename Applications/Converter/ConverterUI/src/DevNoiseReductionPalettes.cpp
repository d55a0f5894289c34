/*
 * Runs two palettes with the same layout, noise reduction and TRE, each offering off, auto and
 * manual (modes 0, 1 and 2) with three sliders that are enabled only in manual. Slider values pass
 * through _ui2engine on the way to the development view and through _engine2ui on the way back.
 * They differ in where the amounts live: noise reduction sends the slider positions when the mode
 * changes and keeps them on screen while it is off or automatic, while TRE hands back the amounts
 * already held by the view. The noise-reduction palettes also share a list of live palettes and
 * one remembered document version, both meant for the main thread.
 */
#include "DevNoiseReductionPalettes.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "HfDocument.h"
#include "HfImage.h"
#include "HfVersion.h"
#include "HfViewDevelopment.h"
#include "plat/MainThreadQueue.h"

namespace
{

constexpr long kResetWidth = 86;

// Every noise-reduction palette alive (main thread), for finding the one around a control.
std::vector<DevNRPaletteView*> g_nrPalettes;

// One remembered document and edited version for every noise-reduction palette (main thread).
std::string g_nrName;
// -1 is also the version isDocumentVersionChanged uses when there is no document.
long g_nrVersion = -1;

// Holds the document's read lock for the length of a scope, so early returns release it too.
// Copying is forbidden because a second copy would unlock twice. It keeps only a reference, so the
// document has to outlive it.
struct ReadLocked
{
    explicit ReadLocked(HfDocument& document) : document(document) { document.ReadLock(); }
    ~ReadLocked() { document.ReadUnlock(); }
    ReadLocked(const ReadLocked&) = delete;
    ReadLocked& operator=(const ReadLocked&) = delete;
    HfDocument& document;
};

// The NR option stored with image 0 of the view's document; 0 without one.
long StoredNrOption(HfViewDevelopment& view)
{
    const XpSharedPtr<HfDocument> document = view.GetDocument();
    if (!document)
    {
        return 0;
    }
    // Declared after the shared pointer and therefore destroyed before it: the lock is released
    // while the document is still held.
    ReadLocked hold(*document);
    HfImage* image = document->GetImage(hfImageTypeMain);
    return image != nullptr ? image->GetDevelopmentParameters().GetNrOption() : 0;
}

} // namespace

// --- noise reduction

std::unique_ptr<DevNRPaletteView> DevNRPaletteView::Create(plat::NativeView* parent, plat::ViewPoint origin)
{
    std::unique_ptr<DevNRPaletteView> palette(new DevNRPaletteView(parent, origin));
    palette->awakeFromNib();
    return palette;
}

DevNRPaletteView::DevNRPaletteView(plat::NativeView* parent, plat::ViewPoint origin)
    : DevPaletteView(parent, {origin.x, origin.y, kWidth, kHeight})
{
    m_radioOff = &Make(HmControlKind::radioButton, {8, 8, 90, 20}, [this](HmControl& s) { onRadioOff(s); });
    m_radioAuto =
        &Make(HmControlKind::radioButton, {100, 8, 90, 20}, [this](HmControl& s) { onRadioAuto(s); });
    m_radioManual =
        &Make(HmControlKind::radioButton, {192, 8, 102, 20}, [this](HmControl& s) { onRadioManual(s); });
    m_txtNRAmount = &Make(HmControlKind::label, {8, 32, 170, 18});
    const SliderRow amount = MakeSliderRow(52, 0, 100);
    m_sliderNRAmount = amount.slider;
    m_btnMinusNRAmount = amount.minus;
    m_editNRAmount = amount.field;
    m_btnPlusNRAmount = amount.plus;
    // Chroma and edge lie inside the box.
    m_boxAdditional = &Make(HmControlKind::box, {2, 80, 298, 116});
    // These rows are children of the box, so their y counts from inside it. The box has to exist
    // first, because both helpers ask it for its content view.
    m_txtNRChroma = &MakeBoxLabel(20);
    const SliderRow chroma = MakeBoxRow(40);
    m_sliderNRChroma = chroma.slider;
    m_btnMinusNRChroma = chroma.minus;
    m_editNRChroma = chroma.field;
    m_btnPlusNRChroma = chroma.plus;
    m_txtNREdge = &MakeBoxLabel(64);
    const SliderRow edge = MakeBoxRow(84);
    m_sliderNREdge = edge.slider;
    m_btnMinusNREdge = edge.minus;
    m_editNREdge = edge.field;
    m_btnPlusNREdge = edge.plus;
    // Registers the palette for Enclosing. The destructor takes it out again; without that the
    // search would follow a dangling pointer.
    g_nrPalettes.push_back(this);
}

DevNRPaletteView::~DevNRPaletteView()
{
    g_nrPalettes.erase(std::remove(g_nrPalettes.begin(), g_nrPalettes.end(), this), g_nrPalettes.end());
}

HmControl& DevNRPaletteView::MakeBoxLabel(long y)
{
    // Adopt receives the new control and returns a reference to it, which is what the members
    // keep.
    return Adopt(HmControl::Create(HmControlKind::label, *m_boxAdditional->contentView(), {6, y, 170, 18}));
}

DevPaletteView::SliderRow DevNRPaletteView::MakeBoxRow(long y)
{
    plat::NativeView& box = *m_boxAdditional->contentView();
    // Built by hand instead of with MakeSliderRow because the parent is the box's content view.
    // From left to right: slider 6 to 176, minus 180 to 204, field 206 to 266, plus 268 to 292.
    SliderRow row{};
    row.slider = &Adopt(HmControl::Create(HmControlKind::slider, box, {6, y, 170, 22}));
    row.slider->setAction([this](HmControl& sender) { receiveSlider(sender); });
    row.slider->setMinValue(0);
    row.slider->setMaxValue(100);
    row.minus = &Adopt(HmControl::Create(HmControlKind::pushButton, box, {180, y, 24, 22}));
    row.minus->setAction(MinusAction());
    row.minus->setTitle("-");
    row.field = &Adopt(HmControl::Create(HmControlKind::numberField, box, {206, y, 60, 22}));
    row.field->setAction([this](HmControl& sender) { receiveEditDirect(sender); });
    row.plus = &Adopt(HmControl::Create(HmControlKind::pushButton, box, {268, y, 24, 22}));
    row.plus->setAction(PlusAction());
    row.plus->setTitle("+");
    return row;
}

void DevNRPaletteView::awakeFromNib()
{
    m_radioOff->setTitle(Text("Strings/PaletteFixedString/Off"));
    m_radioAuto->setTitle(Text("Strings/PaletteFixedString/Auto"));
    m_radioManual->setTitle(Text("Strings/PaletteFixedString/Manual"));
    m_txtNRChroma->setStringValue(Text("Strings/PaletteFixedString/ColorNR"));
    m_txtNRAmount->setStringValue(Text("Strings/PaletteFixedString/Amount"));
    m_txtNREdge->setStringValue(Text("Strings/PaletteFixedString/EdgeNR"));
    m_boxAdditional->setTitle(Text("Strings/PaletteFixedString/AdditionalAdjustment"));
    // Each row has one tag, used by _updateControls to enable or disable the whole row at once.
    // The radio buttons get none.
    for (HmControl* control : {m_editNRAmount, m_sliderNRAmount, m_btnMinusNRAmount, m_btnPlusNRAmount})
    {
        control->setTag(10016);
    }
    for (HmControl* control : {m_editNRChroma, m_sliderNRChroma, m_btnMinusNRChroma, m_btnPlusNRChroma})
    {
        control->setTag(10033);
    }
    for (HmControl* control : {m_editNREdge, m_sliderNREdge, m_btnMinusNREdge, m_btnPlusNREdge})
    {
        control->setTag(10017);
    }
    // The sliders start with chroma but the fields with amount, so equal positions do not belong
    // together. A slider and its field are matched by tag.
    m_sliders = {m_sliderNRChroma, m_sliderNRAmount, m_sliderNREdge};
    m_textFieldReads = {m_txtNRChroma, m_txtNRAmount, m_txtNREdge};
    m_textFieldWrites = {m_editNRAmount, m_editNRChroma, m_editNREdge};
    m_plusminus = {m_btnMinusNRAmount, m_btnMinusNRChroma, m_btnMinusNREdge,
                   m_btnPlusNRAmount,  m_btnPlusNRChroma,  m_btnPlusNREdge};
    m_otherControls = {m_radioOff, m_radioAuto, m_radioManual};
}

DevNRPaletteView* DevNRPaletteView::Enclosing(const HmControl& control)
{
    // Up through the views the palettes made: a palette's own view ends the walk, a box's inside goes
    // on to the view the box is in.
    const plat::NativeView* view = control.superview();
    // A control inside the box takes two rounds: the first finds the box whose content view this
    // is and moves to the box's own parent, the second recognises that parent as the palette's
    // view. If neither test matches, outer stays null, the loop ends and the answer is null.
    while (view != nullptr)
    {
        const plat::NativeView* outer = nullptr;
        for (DevNRPaletteView* palette : g_nrPalettes)
        {
            if (&palette->view() == view)
            {
                return palette;
            }
            for (const HmControl* holder : palette->controls())
            {
                if (holder->contentView() == view)
                {
                    outer = holder->superview();
                }
            }
        }
        view = outer;
    }
    return nullptr;
}

void DevNRPaletteView::_initialize(void* unused, HfViewDevelopment* view)
{
    DevPaletteView::_initialize(unused, view);
    for (HmControl* field : {m_editNRAmount, m_editNRChroma, m_editNREdge})
    {
        // A starting text for the fields: _updateControls may return before it writes the rows
        // when the mode is not manual, and then this text remains.
        field->setStringValue("50");
    }
    _updateControls();
}

void DevNRPaletteView::onRadio(HmControl& sender, long option)
{
    // The sliders are read before anything is changed, because _updateControls below may rewrite
    // them.
    const long amount = _ui2engine(m_sliderNRAmount->intValue());
    const long chroma = _ui2engine(m_sliderNRChroma->intValue());
    const long edge = _ui2engine(m_sliderNREdge->intValue());
    if (m_pViewDevelopment != nullptr)
    {
        HfViewDevelopment& view = *m_pViewDevelopment;
        view.SetWorkingNrOption(option);
        if (option == 1)
        {
            // Auto sends zero amounts, while off and manual send the slider values. With all
            // sliders at the same position x, off passes 0 and manual passes 1 as the first
            // argument, each followed by x in engine units.
            view.SetNoiseReduction(1, 0, 0, 0);
        }
        else
        {
            view.SetNoiseReduction(option == 0 ? 0 : 1, amount, chroma, edge);
        }
    }
    // The controls are refreshed before the change is applied, and both happen even without a
    // view.
    _updateControls();
    _applyDevelopment(sender);
}

void DevNRPaletteView::onRadioOff(HmControl& sender)
{
    onRadio(sender, 0);
}

void DevNRPaletteView::onRadioAuto(HmControl& sender)
{
    onRadio(sender, 1);
}

void DevNRPaletteView::onRadioManual(HmControl& sender)
{
    onRadio(sender, 2);
}

bool DevNRPaletteView::getNRParams(long& enable, long& amount, long& chroma, long& edge)
{
    // Enable is 0 only for off; auto and manual both give 1. The results match what onRadio sends
    // for the same button, including the zero amounts for auto, so the two have to be changed
    // together.
    enable = m_radioOff->state() == 1 ? 0 : 1;
    if (m_radioAuto->state() == 1)
    {
        amount = chroma = edge = 0;
        return true;
    }
    amount = _ui2engine(m_sliderNRAmount->intValue());
    chroma = _ui2engine(m_sliderNRChroma->intValue());
    edge = _ui2engine(m_sliderNREdge->intValue());
    return true;
}

bool DevNRPaletteView::isDocumentVersionChanged()
{
    std::string name;
    long version = -1;
    if (m_pViewDevelopment != nullptr)
    {
        if (const XpSharedPtr<HfDocument> document = m_pViewDevelopment->GetDocument())
        {
            const XpStringT<char>& documentName = document->GetName();
            // A null buffer is turned into an empty string, since building a std::string from a
            // null pointer is undefined.
            name = documentName.GetBuffer() != nullptr ? documentName.GetBuffer() : "";
            version = static_cast<long>(document->GetVersionManager()->GetEditingVersionID());
        }
    }
    // Asking also records the answer: a second call for the same document and version returns
    // false. As the record is shared, one call uses up the change for all noise-reduction
    // palettes, so call this only where the rows are refreshed on a true result.
    const bool changed = name != g_nrName || version != g_nrVersion;
    g_nrName = name;
    g_nrVersion = version;
    return changed;
}

void DevNRPaletteView::_updateControls()
{
    DevPaletteView::_updateControls();
    if (m_LockControles || m_pViewDevelopment == nullptr)
    {
        return;
    }
    HfViewDevelopment& view = *m_pViewDevelopment;
    const long amount = view.GetNRGain();
    const long chroma = view.GetNRChroma();
    const long edge = view.GetNRRange();
    long mode = StoredNrOption(view);
    // A stored option outside 0 to 2 is shown as off, so that one radio button is always lit.
    if (mode < 0 || mode > 2)
    {
        mode = 0;
    }
    m_radioOff->setState(mode == 0 ? 1 : 0);
    m_radioAuto->setState(mode == 1 ? 1 : 0);
    m_radioManual->setState(mode == 2 ? 1 : 0);
    for (long tag : {10016L, 10033L, 10017L})
    {
        _enableControls(mode == 2, tag);
    }
    // In off and auto the rows are rewritten only when the document or edited version has changed.
    // Auto puts zeros into the view, and copying them here would wipe the positions that onRadio
    // reads when the user returns to manual. In manual the first test is false, so the version is
    // neither compared nor recorded.
    if (mode != 2 && !isDocumentVersionChanged())
    {
        return;
    }
    const std::pair<HmControl*, HmControl*> rows[] = {{m_sliderNRAmount, m_editNRAmount},
                                                      {m_sliderNRChroma, m_editNRChroma},
                                                      {m_sliderNREdge, m_editNREdge}};
    // Must stay in the order of rows, as the loop joins them by index.
    const long values[] = {amount, chroma, edge};
    for (int i = 0; i < 3; ++i)
    {
        const long shown = _engine2ui(values[i]);
        setSliderIntValue(*rows[i].first, shown);
        rows[i].second->setStringValue(IntText(shown));
    }
}

// --- TRE

std::unique_ptr<DevTREPaletteView> DevTREPaletteView::Create(plat::NativeView* parent, plat::ViewPoint origin)
{
    std::unique_ptr<DevTREPaletteView> palette(new DevTREPaletteView(parent, origin));
    palette->awakeFromNib();
    return palette;
}

DevTREPaletteView::DevTREPaletteView(plat::NativeView* parent, plat::ViewPoint origin)
    : DevPaletteView(parent, {origin.x, origin.y, kWidth, kHeight}),
      m_self(std::make_shared<DevTREPaletteView*>(this))
{
    m_radioOff = &Make(HmControlKind::radioButton, {8, 8, 90, 20}, [this](HmControl& s) { onRadioOff(s); });
    m_radioAuto =
        &Make(HmControlKind::radioButton, {100, 8, 90, 20}, [this](HmControl& s) { onRadioAuto(s); });
    m_radioManual =
        &Make(HmControlKind::radioButton, {192, 8, 102, 20}, [this](HmControl& s) { onRadioManual(s); });
    m_txtProc = &Make(HmControlKind::label, {8, 32, 170, 18});
    const SliderRow proc = MakeSliderRow(52, 0, 100);
    m_sliderProc = proc.slider;
    m_btnMinusProc = proc.minus;
    m_editProc = proc.field;
    m_btnPlusProc = proc.plus;
    // The box first, so that the rows over it lie above it.
    m_boxAdditional = &Make(HmControlKind::box, {2, 80, 298, 116});
    m_txtHigh = &Make(HmControlKind::label, {8, 100, 170, 18});
    const SliderRow high = MakeSliderRow(120, 0, 100);
    m_sliderHigh = high.slider;
    m_btnMinusHigh = high.minus;
    m_editHigh = high.field;
    m_btnPlusHigh = high.plus;
    m_txtShadow = &Make(HmControlKind::label, {8, 144, 170, 18});
    const SliderRow shadow = MakeSliderRow(164, 0, 100);
    m_sliderShadow = shadow.slider;
    m_btnMinusShadow = shadow.minus;
    m_editShadow = shadow.field;
    m_btnPlusShadow = shadow.plus;
    m_btnReset = &Make(HmControlKind::pushButton, {208, 200, kResetWidth, 24}, ResetAction());
}

// A posted refresh may outlive the palette. Normally its weak pointer no longer locks once m_self
// is gone; clearing the pointer also covers a shared pointer still held elsewhere at that moment.
DevTREPaletteView::~DevTREPaletteView()
{
    *m_self = nullptr;
}

void DevTREPaletteView::awakeFromNib()
{
    m_radioOff->setTitle(Text("Strings/PaletteFixedString/Off"));
    m_radioAuto->setTitle(Text("Strings/PaletteFixedString/Auto"));
    m_radioManual->setTitle(Text("Strings/PaletteFixedString/Manual"));
    m_txtProc->setStringValue(Text("Strings/PaletteFixedString/Amount"));
    m_txtHigh->setStringValue(Text("Strings/PaletteFixedString/Highlight"));
    m_txtShadow->setStringValue(Text("Strings/PaletteFixedString/Shadow"));
    m_boxAdditional->setTitle(Text("Strings/PaletteFixedString/AdditionalAdjustment"));
    m_btnReset->setTitle(Text("Strings/PaletteFixedString/Reset"));
    for (HmControl* control : {m_editProc, m_sliderProc, m_btnMinusProc, m_btnPlusProc})
    {
        control->setTag(10035);
    }
    for (HmControl* control : {m_editHigh, m_sliderHigh, m_btnMinusHigh, m_btnPlusHigh})
    {
        control->setTag(10031);
    }
    for (HmControl* control : {m_editShadow, m_sliderShadow, m_btnMinusShadow, m_btnPlusShadow})
    {
        control->setTag(10032);
    }
    // Reset has a tag of its own, different from the three rows, so it stands for the palette as a
    // whole and is not switched with any row in _updateControls.
    m_btnReset->setTag(10037);
    m_sliders = {m_sliderProc, m_sliderHigh, m_sliderShadow};
    m_textFieldReads = {m_txtProc, m_txtHigh, m_txtShadow};
    m_textFieldWrites = {m_editProc, m_editHigh, m_editShadow};
    m_plusminus = {m_btnMinusProc, m_btnMinusHigh, m_btnMinusShadow,
                   m_btnPlusProc,  m_btnPlusHigh,  m_btnPlusShadow};
    m_otherControls = {m_btnReset, m_radioOff, m_radioAuto, m_radioManual};
}

void DevTREPaletteView::_initialize(void* unused, HfViewDevelopment* view)
{
    DevPaletteView::_initialize(unused, view);
    // The refresh is queued instead of run at once, so the controls are not yet filled when this
    // method returns. The task captures a weak pointer and not this, because the palette may be
    // destroyed before the queue reaches it.
    std::weak_ptr<DevTREPaletteView*> self = m_self;
    plat::MainThreadQueue::Instance().Post(
        [self]
        {
            if (const std::shared_ptr<DevTREPaletteView*> alive = self.lock(); alive && *alive != nullptr)
            {
                (*alive)->_updateControls();
            }
        });
}

void DevTREPaletteView::onRadio(long mode)
{
    long oldMode = 0, amount = 0, highlight = 0, shadow = 0;
    if (m_pViewDevelopment != nullptr)
    {
        // The stored amounts are read and written back with the new mode, so changing the mode
        // does not alter them. Without a view all of them stay 0 and only the trace line shows
        // them.
        m_pViewDevelopment->GetTRE(oldMode, amount, highlight, shadow);
        m_pViewDevelopment->SetTRE(mode, amount, highlight, shadow);
    }
    char line[128];
    // The fixed text takes 38 characters and a 64-bit long at most 20, so the longest line is 118
    // characters and fits the buffer.
    std::snprintf(line, sizeof line, "setTRE with Enable:%ld Proc:%ld High%ld Detail:%ld", mode, amount,
                  highlight, shadow);
    Trace(line);
    _updateControls();
    // The change stays pending until the next apply.
    _updateCommandUI();
}

void DevTREPaletteView::onRadioOff(HmControl&)
{
    onRadio(0);
}

void DevTREPaletteView::onRadioAuto(HmControl&)
{
    onRadio(1);
}

void DevTREPaletteView::onRadioManual(HmControl&)
{
    onRadio(2);
}

bool DevTREPaletteView::getTreParams(long& mode, long& amount, long& highlight, long& shadow)
{
    // Manual is the fallback: if neither off nor auto is lit, the mode is 2.
    mode = m_radioOff->state() == 1 ? 0 : (m_radioAuto->state() == 1 ? 1 : 2);
    amount = _ui2engine(m_sliderProc->intValue());
    highlight = _ui2engine(m_sliderHigh->intValue());
    shadow = _ui2engine(m_sliderShadow->intValue());
    return true;
}

long DevTREPaletteView::_numDivide(long)
{
    // The same for every argument, so all sliders of this palette are treated alike.
    return 10;
}

void DevTREPaletteView::_updateControls()
{
    DevPaletteView::_updateControls();
    if (m_LockControles || m_pViewDevelopment == nullptr)
    {
        return;
    }
    long mode = 0, amount = 0, highlight = 0, shadow = 0;
    m_pViewDevelopment->GetTRE(mode, amount, highlight, shadow);
    char line[128];
    std::snprintf(line, sizeof line, "getTRE with Enable:%ld Proc:%ld High%ld Detail:%ld", mode, amount,
                  highlight, shadow);
    Trace(line);
    if (mode < 0 || mode > 2)
    {
        mode = 0;
    }
    m_radioOff->setState(mode == 0 ? 1 : 0);
    m_radioAuto->setState(mode == 1 ? 1 : 0);
    m_radioManual->setState(mode == 2 ? 1 : 0);
    for (long tag : {10035L, 10031L, 10032L})
    {
        _enableControls(mode == 2, tag);
    }
    // Unlike in the noise-reduction palette, the rows are written in every mode. onRadio leaves
    // the amounts unchanged in the view, so they are still valid to show while the rows are
    // disabled.
    const std::pair<HmControl*, HmControl*> rows[] = {
        {m_sliderProc, m_editProc}, {m_sliderHigh, m_editHigh}, {m_sliderShadow, m_editShadow}};
    const long values[] = {amount, highlight, shadow};
    for (int i = 0; i < 3; ++i)
    {
        const long shown = _engine2ui(values[i]);
        setSliderIntValue(*rows[i].first, shown);
        rows[i].second->setStringValue(IntText(shown));
    }
}
