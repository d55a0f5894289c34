// The document's view actions (zoom, the two-pane view, the display overlays, the HD region and the
// working colour space) and its validation of command tags, on which the menu validation builds.

#include <array>
#include <string>

#include "HfApplication.h"
#include "HfCommand.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfImage.h"
#include "HfVersion.h"
#include "HfViewSettings.h"
#include "HmApplication.h"
#include "HmDevSettingsFile.h"
#include "HmDocument.h"
#include "HmDocumentController.h"
#include "plat/Menu.h"
#include "plat/Pasteboard.h"

namespace
{

// Out-of-gamut check flags.
constexpr unsigned long kFlagBlackOver = 1;
constexpr unsigned long kFlagWhiteOver = 2;
constexpr unsigned long kFlagOutOfBounds = 4;
// Image aspect modes.
constexpr hfImageAspectMode kAspectNormal = 0x1000000;
constexpr hfImageAspectMode kAspectHdRegion = 0x2000000;

constexpr int kTagUndo = 301;
constexpr int kTagRedo = 302;

// What a tag's enabled flag becomes; D: a framework document is attached, R: D and a raw file, V: an
// edited version (not the as-shot one).
enum class Enable
{
    unchanged,
    document,      // D
    raw,           // R
    editCommand,   // D and the history holds an edit
    canUndo,       // D and something to undo
    canRedo,       // D and something to redo
    pasteSettings, // the pasteboard offers a settings set, R and V
    rawEdited,     // R and V
    mainSelection, // D and an area selected on the main image
    zoomIn,        // D and below the largest ratio
    zoomOut,       // D and above the smallest ratio
    syncBefore,    // D, two panes, and a raw file only on an edited version
    twoPanes,      // D and two panes
};

// What a tag's check mark becomes; every rule needs D (R for the HD region).
enum class Check
{
    unchanged,
    twoPanes,
    blackOver,
    whiteOver,
    outOfBounds,
    hdRegion,
    sRGB,
    adobeRGB,
    wideGamutRGB,
};

struct Rule
{
    int first;
    int last;
    Enable enable;
    Check check;
};

// Every tag the document answers for; any other is not the document's.
constexpr std::array<Rule, 31> kRules = {{
    // The history pop-ups' entries: the tag is the step count.
    {1, 99, Enable::unchanged, Check::unchanged},
    {206, 206, Enable::editCommand, Check::unchanged},
    {207, 207, Enable::document, Check::unchanged},
    {208, 208, Enable::raw, Check::unchanged},
    {209, 209, Enable::document, Check::unchanged},
    {301, 301, Enable::canUndo, Check::unchanged},
    {302, 302, Enable::canRedo, Check::unchanged},
    {303, 303, Enable::raw, Check::unchanged},
    {304, 304, Enable::pasteSettings, Check::unchanged},
    {305, 305, Enable::document, Check::unchanged},
    {306, 306, Enable::document, Check::unchanged},
    {307, 307, Enable::mainSelection, Check::unchanged},
    {310, 310, Enable::raw, Check::unchanged},
    {311, 311, Enable::rawEdited, Check::unchanged},
    {312, 312, Enable::raw, Check::unchanged},
    {402, 402, Enable::zoomIn, Check::unchanged},
    {403, 403, Enable::zoomOut, Check::unchanged},
    {404, 404, Enable::document, Check::unchanged},
    {405, 405, Enable::document, Check::unchanged},
    {406, 406, Enable::document, Check::twoPanes},
    {408, 408, Enable::document, Check::blackOver},
    {409, 409, Enable::document, Check::whiteOver},
    {410, 410, Enable::document, Check::outOfBounds},
    {412, 412, Enable::raw, Check::hdRegion},
    // Send to the registered applications.
    {604, 606, Enable::unchanged, Check::unchanged},
    {620, 620, Enable::mainSelection, Check::unchanged},
    {4071, 4071, Enable::syncBefore, Check::unchanged},
    {4072, 4072, Enable::twoPanes, Check::unchanged},
    {4111, 4111, Enable::unchanged, Check::sRGB},
    {4112, 4112, Enable::unchanged, Check::adobeRGB},
    {4113, 4113, Enable::unchanged, Check::wideGamutRGB},
}};

const Rule* RuleFor(int tag)
{
    for (const Rule& rule : kRules)
    {
        if (tag >= rule.first && tag <= rule.last)
            return &rule;
    }
    return nullptr;
}

bool IsRaw(HfDocument& document)
{
    return document.GetDocumentType() == hfDocumentTypeRaw;
}

bool IsEditedVersion(HfDocument& document)
{
    return document.GetVersionManager()->GetEditingVersionID() != 0;
}

bool MainImageSelected(HfDocument& document)
{
    return document.GetImageSelection()->IsSelected(hfImageTypeMain);
}

// The cached offer of the desktop clipboard: asking never waits on another program.
bool PasteboardOffersSettings()
{
    const std::shared_ptr<plat::Pasteboard> board = plat::GeneralPasteboard();
    return board && board->AvailableType({kHmDevSettingsPasteboardType}).has_value();
}

bool Enabled(Enable rule, HfDocument* document)
{
    if (document == nullptr)
        return false;
    switch (rule)
    {
    case Enable::unchanged:
    case Enable::document:
        return true;
    case Enable::raw:
        return IsRaw(*document);
    case Enable::editCommand:
        return document->GetCommandHistory()->HasEditCommand();
    case Enable::canUndo:
        return document->GetCommandHistory()->CanUndo();
    case Enable::canRedo:
        return document->GetCommandHistory()->CanRedo();
    case Enable::pasteSettings:
        return IsRaw(*document) && IsEditedVersion(*document) && PasteboardOffersSettings();
    case Enable::rawEdited:
        return IsRaw(*document) && IsEditedVersion(*document);
    case Enable::mainSelection:
        return MainImageSelected(*document);
    case Enable::zoomIn:
        return document->GetViewSettings()->CanZoomIn();
    case Enable::zoomOut:
        return document->GetViewSettings()->CanZoomOut();
    case Enable::syncBefore:
        return document->GetViewSettings()->IsDualPreviewMode() &&
               (!IsRaw(*document) || IsEditedVersion(*document));
    case Enable::twoPanes:
        return document->GetViewSettings()->IsDualPreviewMode();
    }
    return false;
}

bool Checked(Check rule, HfDocument* document)
{
    if (document == nullptr)
        return false;
    const HfViewSettings* view = document->GetViewSettings();
    switch (rule)
    {
    case Check::unchanged:
        return false;
    case Check::twoPanes:
        return view->IsDualPreviewMode();
    case Check::blackOver:
        return (view->GetOobCheckFlags() & kFlagBlackOver) != 0;
    case Check::whiteOver:
        return (view->GetOobCheckFlags() & kFlagWhiteOver) != 0;
    case Check::outOfBounds:
        return (view->GetOobCheckFlags() & kFlagOutOfBounds) != 0;
    case Check::hdRegion:
        return IsRaw(*document) &&
               (document->GetImageInformation()->GetImageAspectMode() & kAspectHdRegion) != 0;
    case Check::sRGB:
        return document->GetImageInformation()->GetWorkingColorSpace() == hfColorSpaceSRGB;
    case Check::adobeRGB:
        return document->GetImageInformation()->GetWorkingColorSpace() == hfColorSpaceAdobeRGB;
    case Check::wideGamutRGB:
        return document->GetImageInformation()->GetWorkingColorSpace() == hfColorSpaceWideGamutRGBD50;
    }
    return false;
}

std::string BaseTitle(int tag)
{
    HmApplication* application = HmApplication::shared();
    auto* controller = application != nullptr
                           ? dynamic_cast<HmDocumentController*>(application->documentController())
                           : nullptr;
    if (controller != nullptr)
        return tag == kTagUndo ? controller->_getOriginalUndoName() : controller->_getOriginalRedoName();
    const XpStringT<char> text = HfFindString(tag == kTagUndo ? "Menu/EditUndo" : "Menu/EditRedo");
    return text.GetBuffer() != nullptr ? std::string(text.GetBuffer()) : std::string();
}

} // namespace

// Zoom ------------------------------------------------------------------------------------------------------

void HmDocument::receiveViewZoomIn(void*)
{
    if (m_pDocument)
        HfGetDocumentController()->ZoomIn(m_pDocument);
    checkCommandUI();
}

void HmDocument::receiveViewZoomOut(void*)
{
    if (m_pDocument)
        HfGetDocumentController()->ZoomOut(m_pDocument);
    checkCommandUI();
}

void HmDocument::receiveViewZoomFit(void*)
{
    if (m_pDocument)
        HfGetDocumentController()->ZoomFit(m_pDocument);
    checkCommandUI();
}

void HmDocument::receiveViewZoom100(void*)
{
    if (m_pDocument)
        HfGetDocumentController()->Zoom100Percent(m_pDocument);
    checkCommandUI();
}

// Two panes
// ---------------------------------------------------------------------------------------------------

void HmDocument::receiveViewTwoPane(void*)
{
    if (!m_pDocument)
        return;
    if (m_pDocument->GetViewSettings()->IsDualPreviewMode())
        HfGetDocumentController()->EndDualPreviewMode(m_pDocument);
    else
        HfGetDocumentController()->BeginDualPreviewMode(m_pDocument);
}

void HmDocument::receiveViewSyncBefore(void*)
{
    if (m_pDocument)
        HfGetDocumentController()->SyncDualPreviewMode(m_pDocument, true);
}

void HmDocument::receiveViewSyncAfter(void*)
{
    if (m_pDocument)
        HfGetDocumentController()->SyncDualPreviewMode(m_pDocument, false);
}

// Overlays, HD region and colour space ----------------------------------------------------------------------

namespace
{

void SwitchCheckFlag(const XpSharedPtr<HfDocument>& document, unsigned long flag)
{
    if (!document)
        return;
    const bool set = (document->GetViewSettings()->GetOobCheckFlags() & flag) != 0;
    HfGetDocumentController()->SetOutOfBoundsSettings(document, set ? 0 : flag, set ? flag : 0);
}

void SetColorSpace(const XpSharedPtr<HfDocument>& document, hfColorSpace space)
{
    if (document)
        HfGetDocumentController()->SetWorkingColorSpace(document, space);
}

} // namespace

void HmDocument::receiveViewBlackOver(void*)
{
    SwitchCheckFlag(m_pDocument, kFlagBlackOver);
}

void HmDocument::receiveViewWhiteOver(void*)
{
    SwitchCheckFlag(m_pDocument, kFlagWhiteOver);
}

void HmDocument::receiveViewOutOfBounds(void*)
{
    SwitchCheckFlag(m_pDocument, kFlagOutOfBounds);
}

void HmDocument::receiveViewAspectImage(void*)
{
    if (!m_pDocument)
        return;
    const bool hd = (m_pDocument->GetImageInformation()->GetImageAspectMode() & kAspectHdRegion) != 0;
    HfGetDocumentController()->ChangeImageAspectMode(m_pDocument, hd ? kAspectNormal : kAspectHdRegion);
}

void HmDocument::receiveViewColorSpacesRGB(void*)
{
    SetColorSpace(m_pDocument, hfColorSpaceSRGB);
}

void HmDocument::receiveViewColorSpaceAdobeRGB(void*)
{
    SetColorSpace(m_pDocument, hfColorSpaceAdobeRGB);
}

void HmDocument::receiveViewColorSpaceWideGamutRGB(void*)
{
    SetColorSpace(m_pDocument, hfColorSpaceWideGamutRGBD50);
}

// Validation
// ----------------------------------------------------------------------------------------------------

bool HmDocument::_validateCommandUI(void*, int tag, bool* isEnabled, bool* isChecked)
{
    // The settings-file commands' own validation is asked first, before the table.
    bool settingsEnabled = false;
    bool settingsChecked = false;
    if (_validateSettingsCommand(tag, settingsEnabled, settingsChecked))
    {
        if (isEnabled != nullptr)
            *isEnabled = settingsEnabled;
        return true;
    }
    const Rule* rule = RuleFor(tag);
    if (rule == nullptr)
        return false;
    // Held for the call: a read on the main queue may replace the shown document meanwhile.
    const XpSharedPtr<HfDocument> document = m_pDocument;
    if (rule->enable != Enable::unchanged && isEnabled != nullptr)
        *isEnabled = Enabled(rule->enable, document.get());
    if (rule->check != Check::unchanged && isChecked != nullptr)
        *isChecked = Checked(rule->check, document.get());
    return true;
}

bool HmDocument::validateMenuItem(plat::MenuItem& item, bool printsDocument)
{
    bool enabled = true;
    bool checked = false;
    const int tag = static_cast<int>(item.Tag());
    const bool answered = _validateCommandUI(&item, tag, &enabled, &checked);
    const XpSharedPtr<HfDocument> document = m_pDocument;

    if (tag == kTagUndo || tag == kTagRedo)
    {
        const std::string base = BaseTitle(tag);
        if (!document)
        {
            item.SetTitle(base);
            return false;
        }
        HfCommandHistory* history = document->GetCommandHistory();
        const bool undo = tag == kTagUndo;
        const bool empty = undo ? !history->CanUndo() : !history->CanRedo();
        const std::string name =
            empty ? std::string()
                  : commandTitle(undo ? history->GetLastUndoCommand() : history->GetLastRedoCommand());
        // A command without a name keeps the plain title rather than a dangling " - ".
        item.SetTitle(name.empty() ? base : base + " - " + name);
    }
    else if (printsDocument)
    {
        item.SetState(checked ? plat::MenuItemState::on : plat::MenuItemState::off);
        return static_cast<bool>(document);
    }

    if (!answered)
        return true;
    item.SetState(checked ? plat::MenuItemState::on : plat::MenuItemState::off);
    return enabled;
}

// The menu's commands
// -------------------------------------------------------------------------------------------

namespace
{

using Action = void (HmDocument::*)(void*);

struct Performed
{
    int tag;
    Action action;
};

// The commands the document performs for a menu item or a control without a target of its own.
constexpr std::array<Performed, 24> kPerformed = {{
    {206, &HmDocument::saveDocument},
    {207, &HmDocument::saveDocumentAs},
    {208, &HmDocument::saveDocumentTo},
    {209, &HmDocument::printDocument},
    {301, &HmDocument::receiveEditUndo},
    {302, &HmDocument::receiveEditRedo},
    {305, &HmDocument::receiveEditRotateLeft},
    {306, &HmDocument::receiveEditRotateRight},
    {307, &HmDocument::receiveEditTrimSelection},
    {402, &HmDocument::receiveViewZoomIn},
    {403, &HmDocument::receiveViewZoomOut},
    {404, &HmDocument::receiveViewZoomFit},
    {405, &HmDocument::receiveViewZoom100},
    {406, &HmDocument::receiveViewTwoPane},
    {408, &HmDocument::receiveViewBlackOver},
    {409, &HmDocument::receiveViewWhiteOver},
    {410, &HmDocument::receiveViewOutOfBounds},
    {412, &HmDocument::receiveViewAspectImage},
    {620, &HmDocument::receiveUnselectArea},
    {4071, &HmDocument::receiveViewSyncBefore},
    {4072, &HmDocument::receiveViewSyncAfter},
    {4111, &HmDocument::receiveViewColorSpacesRGB},
    {4112, &HmDocument::receiveViewColorSpaceAdobeRGB},
    {4113, &HmDocument::receiveViewColorSpaceWideGamutRGB},
}};

Action PerformedAction(long tag)
{
    for (const Performed& performed : kPerformed)
    {
        if (performed.tag == tag && performed.action != nullptr)
            return performed.action;
    }
    return nullptr;
}

// The send-to items of the registered applications.
bool IsSendToTag(long tag)
{
    return tag >= 604 && tag <= 606;
}

} // namespace

bool HmDocument::respondsToAction(long tag)
{
    bool enabled = false;
    bool checked = false;
    return PerformedAction(tag) != nullptr || IsSendToTag(tag) ||
           _validateSettingsCommand(int(tag), enabled, checked);
}

void HmDocument::performAction(long tag, const HmSender&)
{
    // The document is being replaced by a read: its commands wait for the read's end.
    if (m_reading)
        return;
    if (const Action action = PerformedAction(tag))
        (this->*action)(nullptr);
    else if (IsSendToTag(tag))
        receiveToolSendToRegisteredApplication(tag);
    else
        _performSettingsCommand(tag, nullptr);
}

bool HmDocument::validateAction(long tag, bool* checked)
{
    bool enabled = true;
    bool mark = false;
    const bool answered = _validateCommandUI(nullptr, static_cast<int>(tag), &enabled, &mark);
    if (checked != nullptr)
        *checked = answered && mark;
    if (m_reading)
        return false;
    return answered && enabled;
}
