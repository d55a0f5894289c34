/*
 * Shows and switches four display marks of the current document: highlight clipping, shadow
 * clipping, out-of-gamut colours and the aspect mask. The checkboxes hold no state of their own: a
 * click reads the setting from the document under its read lock, asks the document controller for
 * the opposite, and _updateControls later copies the document's state back. The first three marks
 * are bits of one flag word, while the mask is an image aspect mode.
 */
#include "DevDisplayControlPaletteView.h"

#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfImage.h"
#include "HfViewDevelopment.h"
#include "HfViewSettings.h"

namespace
{

// Separate bits of the word from GetOobCheckFlags, so they can be set in any combination; shadow
// and out of gamut together are 5.
constexpr unsigned long kFlagShadow = 1;
constexpr unsigned long kFlagHighlight = 2;
constexpr unsigned long kFlagOutOfGamut = 4;
constexpr unsigned long kAspectMask = 0x2000000;
constexpr unsigned long kAspectNoMask = 0x1000000;
constexpr long kDocumentRaw = 1;

} // namespace

std::unique_ptr<DevDisplayControlPaletteView> DevDisplayControlPaletteView::Create(plat::NativeView* parent,
                                                                                   plat::ViewPoint origin)
{
    std::unique_ptr<DevDisplayControlPaletteView> palette(new DevDisplayControlPaletteView(parent, origin));
    palette->awakeFromNib();
    return palette;
}

DevDisplayControlPaletteView::DevDisplayControlPaletteView(plat::NativeView* parent, plat::ViewPoint origin)
    : DevPaletteView(parent, {origin.x, origin.y, kWidth, kHeight})
{
    m_clipHighlight = &Make(HmControlKind::checkBox, {8, 8, 140, 22},
                            [this](HmControl& sender) { onCheckClipHighlight(sender); });
    m_clipShadow = &Make(HmControlKind::checkBox, {152, 8, 140, 22},
                         [this](HmControl& sender) { onCheckClipShadow(sender); });
    m_hdRegion = &Make(HmControlKind::checkBox, {8, 40, 140, 22},
                       [this](HmControl& sender) { onCheckHDRegion(sender); });
    m_outOfGamut = &Make(HmControlKind::checkBox, {152, 40, 140, 22},
                         [this](HmControl& sender) { onCheckOutOfGamut(sender); });
}

void DevDisplayControlPaletteView::awakeFromNib()
{
    m_clipHighlight->setTitle(Text("Strings/PaletteFixedString/WhiteOver"));
    m_clipShadow->setTitle(Text("Strings/PaletteFixedString/BlackUnder"));
    m_hdRegion->setTitle(Text("Strings/PaletteFixedString/AspectMask"));
    m_outOfGamut->setTitle(Text("Strings/PaletteFixedString/OutOfBounds"));
    // This palette has checkboxes only, so the other groups are left empty and everything goes
    // into m_otherControls.
    m_sliders.clear();
    m_textFieldReads.clear();
    m_textFieldWrites.clear();
    m_plusminus.clear();
    m_otherControls = {m_clipHighlight, m_clipShadow, m_hdRegion, m_outOfGamut};
}

void DevDisplayControlPaletteView::_initialize(void* unused, HfViewDevelopment* view)
{
    DevPaletteView::_initialize(unused, view);
    _updateControls();
}

void DevDisplayControlPaletteView::switchFlag(unsigned long flag)
{
    // A missing view and a view without a document both end as an empty pointer, so one test
    // covers the two cases.
    const XpSharedPtr<HfDocument> document =
        m_pViewDevelopment != nullptr ? m_pViewDevelopment->GetDocument() : XpSharedPtr<HfDocument>();
    if (!document)
    {
        return;
    }
    document->ReadLock();
    // The new state is derived from the document and not from the checkbox, so a box that is out
    // of date cannot reverse the result.
    const bool set = (document->GetViewSettings()->GetOobCheckFlags() & flag) != 0;
    document->ReadUnlock();
    // The second argument holds the bits to switch on, the third those to switch off; one of them
    // is always 0. With flags 3, a click on highlight passes 0 and 2; with flags 1 it passes 2 and
    // 0. The read lock is released before this call, so the controller does not run under it.
    HfGetDocumentController()->SetOutOfBoundsSettings(document, set ? 0 : flag, set ? flag : 0);
}

void DevDisplayControlPaletteView::onCheckClipShadow(HmControl&)
{
    switchFlag(kFlagShadow);
}

void DevDisplayControlPaletteView::onCheckClipHighlight(HmControl&)
{
    switchFlag(kFlagHighlight);
}

void DevDisplayControlPaletteView::onCheckOutOfGamut(HmControl&)
{
    switchFlag(kFlagOutOfGamut);
}

void DevDisplayControlPaletteView::onCheckHDRegion(HmControl&)
{
    const XpSharedPtr<HfDocument> document =
        m_pViewDevelopment != nullptr ? m_pViewDevelopment->GetDocument() : XpSharedPtr<HfDocument>();
    if (!document)
    {
        return;
    }
    // Same pattern as switchFlag: read under the lock, release it, then ask the controller for the
    // change.
    document->ReadLock();
    const bool masked = (static_cast<unsigned long>(document->GetImageInformation()->GetImageAspectMode()) &
                         kAspectMask) != 0;
    document->ReadUnlock();
    // Replaces the aspect mode by one of two fixed modes; nothing else from the old mode value is
    // carried over.
    HfGetDocumentController()->ChangeImageAspectMode(
        document, static_cast<hfImageAspectMode>(masked ? kAspectNoMask : kAspectMask));
}

void DevDisplayControlPaletteView::_updateControls()
{
    DevPaletteView::_updateControls();
    if (m_LockControles || m_pViewDevelopment == nullptr)
    {
        return;
    }
    const XpSharedPtr<HfDocument> document = m_pViewDevelopment->GetDocument();
    if (!document)
    {
        return;
    }
    // All three values are copied under one lock, so they describe the same moment, and the
    // controls are changed only after it is released.
    document->ReadLock();
    const unsigned long flags = document->GetViewSettings()->GetOobCheckFlags();
    const unsigned long aspect =
        static_cast<unsigned long>(document->GetImageInformation()->GetImageAspectMode());
    const long type = static_cast<long>(document->GetDocumentType());
    document->ReadUnlock();
    m_clipHighlight->setState((flags & kFlagHighlight) != 0 ? 1 : 0);
    m_clipShadow->setState((flags & kFlagShadow) != 0 ? 1 : 0);
    m_outOfGamut->setState((flags & kFlagOutOfGamut) != 0 ? 1 : 0);
    m_hdRegion->setState((aspect & kAspectMask) != 0 ? 1 : 0);
    // For other document types the box still shows its state but cannot be clicked. This follows
    // the base refresh, so whatever that does to the control, it ends up disabled.
    if (type != kDocumentRaw)
    {
        m_hdRegion->setEnabled(false);
    }
}
