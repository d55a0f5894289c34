/*
 * Shows a tone curve editor with a pop-up for choosing the curve and two reset buttons, and passes
 * the user's choices on to the development view. Create builds the controls and then sets their
 * texts; _initialize must follow, since it fills the pop-up and hands the view to the editor.
 * After that the selected tag picks the curve in the view, and the editor is asked to redraw after
 * a choice or a reset. The editor comes from the caller's factory and may be absent, so it is
 * tested for null before use.
 */
#include "DevToneCurvePaletteView.h"

#include "HfViewDevelopment.h"

namespace
{

// The editor as one of the palette's controls, so that enabling the palette reaches it.
class EditorControl final : public HmControl
{
public:
    explicit EditorControl(std::unique_ptr<HmToneCurveEditor> editor)
        : HmControl(HmControlKind::curveView, nullptr), m_editor(std::move(editor))
    {
    }
    void setEnabled(bool enabled) override
    {
        HmControl::setEnabled(enabled);
        if (m_editor)
        {
            m_editor->setEnabled(enabled);
        }
    }
    HmToneCurveEditor* editor() const { return m_editor.get(); }

private:
    std::unique_ptr<HmToneCurveEditor> m_editor;
};

struct Channel
{
    const char* key;
    long tag;
};
// Each tag is the number passed to SelectToneCurve, so the order of the list is independent of the
// numbering: the first entry carries 3 and the second carries 0.
constexpr Channel kChannels[] = {{"Strings/ToneCurveType/Y", 3},
                                 {"Strings/ToneCurveType/R", 0},
                                 {"Strings/ToneCurveType/G", 1},
                                 {"Strings/ToneCurveType/B", 2}};

} // namespace

std::unique_ptr<DevToneCurvePaletteView> DevToneCurvePaletteView::Create(plat::NativeView* parent,
                                                                         plat::ViewPoint origin,
                                                                         const EditorFactory& makeEditor)
{
    std::unique_ptr<DevToneCurvePaletteView> palette(new DevToneCurvePaletteView(parent, origin, makeEditor));
    palette->awakeFromNib();
    return palette;
}

DevToneCurvePaletteView::DevToneCurvePaletteView(plat::NativeView* parent, plat::ViewPoint origin,
                                                 const EditorFactory& makeEditor)
    : DevPaletteView(parent, {origin.x, origin.y, kWidth, kHeight})
{
    m_popupChannel = &Make(HmControlKind::popUp, {8, 8, 120, 24}, [this](HmControl& s) { receivePopup(s); });
    // The editor pointer is taken before the move, as the local unique_ptr is empty afterwards;
    // the adopted control goes on owning the editor.
    auto editor = std::make_unique<EditorControl>(makeEditor ? makeEditor(view(), kEditorFrame) : nullptr);
    m_viewToneCurve = editor->editor();
    m_editorControl = &Adopt(std::move(editor));
    m_btnResetAll = &Make(HmControlKind::pushButton, {110, 334, 94, 24}, ResetAction());
    // receiveReset serves both buttons and tells them apart by tag: 0 resets the current curve,
    // another tag resets all of them.
    m_btnResetAll->setTag(1);
    m_btnReset = &Make(HmControlKind::pushButton, {208, 334, 86, 24}, ResetAction());
    m_btnReset->setTag(0);
}

void DevToneCurvePaletteView::awakeFromNib()
{
    m_btnResetAll->setTitle(Text("Strings/PaletteFixedString/ResetAll"));
    m_btnReset->setTitle(Text("Strings/PaletteFixedString/Reset"));
    m_otherControls = {m_popupChannel, m_editorControl, m_btnResetAll, m_btnReset};
}

void DevToneCurvePaletteView::_initialize(void* unused, HfViewDevelopment* view)
{
    DevPaletteView::_initialize(unused, view);
    if (m_viewToneCurve != nullptr)
    {
        m_viewToneCurve->_initialize(unused, view);
    }
    // The pop-up is emptied first so that a second call does not double its entries.
    m_popupChannel->removeAllItems();
    for (const Channel& channel : kChannels)
    {
        m_popupChannel->addItem(Text(channel.key), channel.tag);
    }
    m_popupChannel->selectItemAtIndex(0);
    // Number 3 is the tag of the entry selected just above, so the pop-up and the view start on
    // the same curve.
    if (m_pViewDevelopment != nullptr)
    {
        m_pViewDevelopment->SelectToneCurve(3, false);
    }
    _updateControls();
}

void DevToneCurvePaletteView::_updateControls()
{
    DevPaletteView::_updateControls();
    if (!m_LockControles && m_viewToneCurve != nullptr)
    {
        m_viewToneCurve->setNeedsDisplay();
    }
}

void DevToneCurvePaletteView::receivePopup(HmControl&)
{
    // The outlet says which channel, whoever sent the action.
    if (m_pViewDevelopment != nullptr && m_popupChannel->indexOfSelectedItem() >= 0)
    {
        m_pViewDevelopment->SelectToneCurve(m_popupChannel->selectedTag(), false);
    }
    if (m_viewToneCurve != nullptr)
    {
        m_viewToneCurve->setNeedsDisplay();
    }
}

void DevToneCurvePaletteView::receiveReset(HmControl& button)
{
    if (m_pViewDevelopment != nullptr)
    {
        if (button.tag() == 0)
        {
            m_pViewDevelopment->ResetCurrentToneCurve();
        }
        else
        {
            m_pViewDevelopment->ResetAllToneCurves();
        }
    }
    _updateCommandUI();
    if (m_viewToneCurve != nullptr)
    {
        m_viewToneCurve->setNeedsDisplay();
    }
}
