/*
 * Each command records, when it is constructed, the state it will need to go back to, and changes
 * nothing until Execute hands its target to the document controller. Undo passes the recorded
 * state to the same controller call, or to the matching ForUndo call where a version was added or
 * deleted. A command therefore has to be built before its change is made, or it would record the
 * new state as the old one. Rotation, trimming and colour mode can absorb a later command of their
 * own kind, while the version commands always refuse.
 */
#include "HfConverterCommands.h"

#include "HfDevelopmentParameters.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfImage.h"
#include "HfPixmap.h"
#include "HfVersion.h"
#include "XpErrors.h"

namespace
{

// Dereferenced unchecked, so the controller must exist whenever a command is executed or undone.
HfDocumentController& controller()
{
    return *HfGetDocumentController();
}

// The document's edited and current versions, read without its lock as the development view does.
unsigned long editingVersionOf(const XpSharedPtr<HfDocument>& document)
{
    return document ? document->GetVersionManager()->GetEditingVersionID() : 0;
}

// Called from the constructors' initialiser lists, so the identifier is the one in force before
// the command runs; 0 stands in when there is no document.
unsigned long currentVersionOf(const XpSharedPtr<HfDocument>& document)
{
    return document ? document->GetVersionManager()->GetCurrentVersionID() : 0;
}

// The conversion wraps to the largest unsigned long, whatever the width of that type.
const unsigned long kNoVersion = static_cast<unsigned long>(-1);

} // namespace

// ---- Rotation -----------------------------------------------------------------------------------------

HfCommandRotate::HfCommandRotate(XpSharedPtr<HfDocument> document, long turns)
    : HfCommand(document), m_previousDirection(hfRotateNone), m_direction(hfRotateNone)
{
    if (document)
        m_previousDirection = document->GetImageInformation()->GetRotateDirection();
    // The target is absolute, not a step, so redoing the command cannot turn the image further.
    // From direction 3 a left turn gives (3 + 1) % 4 = 0. A right turn is passed as 3 because -1
    // would leave a negative remainder: from 0, (0 + 3) % 4 = 3.
    m_direction = static_cast<hfRotateDirection>((m_previousDirection + turns) % 4);
}

long HfCommandRotate::Execute()
{
    ResetPickUpColorMode();
    return controller().Rotate(GetDocument(), m_direction);
}

long HfCommandRotate::Undo()
{
    return controller().Rotate(GetDocument(), m_previousDirection);
}

long HfCommandRotate::MergeCommand(XpSharedPtr<HfCommand> later)
{
    // Left and right turns share this base class and identifier, so they merge with each other. A
    // null command fails the cast and is refused before GetId is called on it.
    const XpSharedPtr<HfCommandRotate> rotate = xpshared_dynamic_cast<HfCommandRotate>(later);
    if (!rotate || later->GetId() != GetId())
        return xperrGeneric;
    // Targets are absolute, so the later one replaces this one instead of being added. Left turns
    // 0 to 1 and 1 to 2 become one command from 0 to 2, and a single undo returns to 0.
    m_direction = rotate->m_direction;
    return 0;
}

// ---- Trimming -----------------------------------------------------------------------------------------

HfCommandTrimming::HfCommandTrimming(XpSharedPtr<HfDocument> document, const XpRectTemplate<long>& rect)
    : HfCommand(document), m_trimmingRect(rect)
{
    if (!document)
        return;
    HfImage& image = *document->GetImage(hfImageTypeMain);
    // The turn is taken back with the direction and size of the pixmap on display. Without that
    // pixmap the rectangle stays as it was given.
    if (const XpSharedPtr<HfPixmap> shown = image.GetPixmap(hfPixmapTypeCache7, hfImageResolutionConverterFull))
        m_trimmingRect.ReverseRotateRect(shown->GetRotateDirection(), shown->Width(), shown->Height());
    // Also read unturned, so that Undo can give it to the same controller call as the new
    // rectangle.
    m_previousRect = image.GetValidImageRectNoRotate(hfImageResolutionConverterFull);
}

long HfCommandTrimming::Execute()
{
    return controller().Trimming(GetDocument(), m_trimmingRect);
}

long HfCommandTrimming::Undo()
{
    return controller().Trimming(GetDocument(), m_previousRect);
}

long HfCommandTrimming::MergeCommand(XpSharedPtr<HfCommand> later)
{
    const XpSharedPtr<HfCommandTrimming> trimming = xpshared_dynamic_cast<HfCommandTrimming>(later);
    if (!trimming || later->GetId() != GetId())
        return xperrGeneric;
    // m_previousRect stays, so undoing the merged command goes back to the area before the first
    // trim.
    m_trimmingRect = trimming->m_trimmingRect;
    return 0;
}

// ---- Colour mode --------------------------------------------------------------------------------------

HfCommandColorMode::HfCommandColorMode(XpSharedPtr<HfDocument> document, hfColorMode colorMode)
    : HfCommand(document), m_previousColorMode(colorMode), m_colorMode(colorMode)
{
    if (!document)
        return;
    const HfDevelopmentParameters& parameters = document->GetImage(hfImageTypeMain)->GetDevelopmentParameters();
    m_previousColorMode = parameters.GetCurrentColorMode();
    // A copy is needed because the reference is to the image's live parameters, which the mode
    // change may alter. The command owns it until its destructor.
    m_pPreviousParameters = parameters.Clone();
}

HfCommandColorMode::~HfCommandColorMode()
{
    delete m_pPreviousParameters;
}

long HfCommandColorMode::Execute()
{
    ResetPickUpColorMode();
    return controller().ChangeColorMode(GetDocument(), m_colorMode, 7, nullptr);
}

long HfCommandColorMode::Undo()
{
    // The copy remains the command's own after this call, since a redo can be followed by another
    // undo.
    return controller().ChangeColorMode(GetDocument(), m_previousColorMode, 7, m_pPreviousParameters);
}

long HfCommandColorMode::MergeCommand(XpSharedPtr<HfCommand> later)
{
    const XpSharedPtr<HfCommandColorMode> colorMode = xpshared_dynamic_cast<HfCommandColorMode>(later);
    if (!colorMode || later->GetId() != GetId())
        return xperrGeneric;
    // Only the target mode is taken over. The later command's parameter copy is freed with it, and
    // this one keeps its older copy for Undo.
    m_colorMode = colorMode->m_colorMode;
    return 0;
}

// ---- Versions -----------------------------------------------------------------------------------------

HfCommandVersionAdd::HfCommandVersionAdd(XpSharedPtr<HfDocument> document, unsigned long sourceVersionID)
    : HfCommand(document), m_sourceVersionID(sourceVersionID),
      m_previousCurrentVersionID(currentVersionOf(document)), m_previousEditingVersionID(editingVersionOf(document))
{
    SetEditingVersion(kNoVersion);
}

long HfCommandVersionAdd::Execute()
{
    ResetPickUpColorMode();
    // The controller call is what supplies m_addedVersionID, which starts at 0. Redo comes through
    // here as well, so Undo deletes the copy made last and not an earlier one.
    return controller().AddVersion(GetDocument(), m_sourceVersionID, m_addedVersionID);
}

long HfCommandVersionAdd::Undo()
{
    return controller().DeleteVersionForUndo(GetDocument(), m_addedVersionID, m_previousCurrentVersionID,
                                              m_previousEditingVersionID);
}

// Refusing keeps each version operation a separate undo step, with its own recorded identifiers.
long HfCommandVersionAdd::MergeCommand(XpSharedPtr<HfCommand>)
{
    return xperrGeneric;
}

HfCommandVersionChangeCurrent::HfCommandVersionChangeCurrent(XpSharedPtr<HfDocument> document,
                                                             unsigned long versionID)
    : HfCommand(document), m_previousVersionID(currentVersionOf(document)), m_versionID(versionID)
{
    SetEditingVersion(kNoVersion);
}

long HfCommandVersionChangeCurrent::Execute()
{
    ResetPickUpColorMode();
    return controller().ChangeCurrentVersion(GetDocument(), m_versionID);
}

long HfCommandVersionChangeCurrent::Undo()
{
    // The same call as Execute with the other identifier: if version 1 was current and 2 was
    // chosen, Undo makes 1 current again.
    return controller().ChangeCurrentVersion(GetDocument(), m_previousVersionID);
}

long HfCommandVersionChangeCurrent::MergeCommand(XpSharedPtr<HfCommand>)
{
    return xperrGeneric;
}

HfCommandVersionDelete::HfCommandVersionDelete(XpSharedPtr<HfDocument> document, unsigned long versionID)
    : HfCommand(document), m_versionID(versionID), m_previousCurrentVersionID(currentVersionOf(document)),
      m_previousEditingVersionID(editingVersionOf(document))
{
    if (document)
        m_versionData = document->GetVersionManager()->GetVersionByID(versionID);
    SetEditingVersion(kNoVersion);
}

long HfCommandVersionDelete::Execute()
{
    ResetPickUpColorMode();
    return controller().DeleteVersion(GetDocument(), m_versionID);
}

long HfCommandVersionDelete::Undo()
{
    return controller().AddVersionForUndo(GetDocument(), m_versionData, m_previousCurrentVersionID,
                                          m_previousEditingVersionID);
}

long HfCommandVersionDelete::MergeCommand(XpSharedPtr<HfCommand>)
{
    return xperrGeneric;
}

HfCommandVersionEdit::HfCommandVersionEdit(XpSharedPtr<HfDocument> document, unsigned long versionID)
    : HfCommand(document), m_previousVersionID(editingVersionOf(document)), m_versionID(versionID)
{
    SetEditingVersion(kNoVersion);
}

long HfCommandVersionEdit::Execute()
{
    ResetPickUpColorMode();
    return controller().EditVersion(GetDocument(), m_versionID);
}

long HfCommandVersionEdit::Undo()
{
    return controller().EditVersion(GetDocument(), m_previousVersionID);
}

long HfCommandVersionEdit::MergeCommand(XpSharedPtr<HfCommand>)
{
    return xperrGeneric;
}
