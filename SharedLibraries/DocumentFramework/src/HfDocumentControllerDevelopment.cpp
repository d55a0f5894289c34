/*
 * Changes how a document is developed: by new parameters, by another colour mode, or by adding,
 * choosing, deleting and restoring versions. Each controller method holds the document's operation
 * lock to its end, while the read or write lock covers only short accesses to shared state.
 * Parameters live both in the image and in the version records, and the methods copy them between
 * the two. Rendering is left to the receivers of the notifications, which are posted after the
 * write lock is released. Several version methods call Develop while holding the operation lock,
 * so that lock must admit the same thread twice.
 */
#include "HfDocumentController.h"

#include "HfApplication.h"
#include "HfConvertManager.h"
#include "HfDevelopmentParameters.h"
#include "HfNotificationCodes.h"
#include "HfProgramKind.h"
#include "HfVersion.h"
#include "KxfContext.h"
#include "XpDateTime.h"
#include "XpSyncObject.h"

namespace
{

// A version moved in is developed again from the raw data, with a lower level shown meanwhile.
constexpr hfDevelopmentEffectFlags kVersionEffectFlags = 7;

void postDevelopAgain(const XpSharedPtr<HfDocument>& document, hfDevelopmentEffectFlags flags)
{
    HfPostNotify(XpSharedPtr<HfNotification>(new HfNotificationInternal(
        document, hfNotifyDevelopAgain, XpSharedPtr<HfObject>(new HfData<hfDevelopmentEffectFlags>(flags)), false,
        true)));
}

void postVersionsChanged(const XpSharedPtr<HfDocument>& document)
{
    HfPostNotify(XpSharedPtr<HfNotification>(
        new HfNotificationInternal(document, hfNotifyVersionsChanged, XpSharedPtr<HfObject>(), false, true)));
}

// Bit 1 outranks bit 2: with 3 or 7 all pixmap types go, with 2 only hfPixmapTypeCache7, and with
// 4 or 0 nothing is invalidated. Callers hold the write lock.
void invalidateByFlags(HfImage& image, hfDevelopmentEffectFlags flags)
{
    if ((flags & 1) != 0)
        image.InvalidateAllTypes();
    else if ((flags & 2) != 0)
        image.InvalidateByType(hfPixmapTypeCache7);
}

bool isConverter()
{
    return HfGetProgramKind() == HfProgramKind::Converter;
}

// Takes the read lock itself, so it is called before the callers' WriteLock. Their operation lock
// keeps the answer true in between, since the methods here that add or delete versions take that
// lock too.
bool versionExists(HfDocument& document, unsigned long versionID)
{
    document.ReadLock();
    const bool exists = static_cast<bool>(document.GetVersionManager()->GetVersionByID(versionID));
    document.ReadUnlock();
    return exists;
}

} // namespace

// Stores the parameters and posts the request to develop; no pixel is computed here. With
// updateVersion the edited version gets the same set and a new date. The version methods pass
// false, because their set already comes from a version, whose date then stays. A null document
// returns 0, like a success.
long HfDocumentController::Develop(XpSharedPtr<HfDocument> document, hfImageType imageType,
                                   const HfDevelopmentParameters& parameters, hfDevelopmentEffectFlags effectFlags,
                                   bool updateVersion)
{
    if (!document)
        return 0;
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    // Comes before the parameters change, so that no conversion goes on for a result about to be
    // outdated.
    abortConvertTransaction(document, imageType, false);

    document->WriteLock();
    HfImage& image = *document->GetImage(imageType);
    // A linked image gets copies of what it shared; they stay valid for the partner.
    if (!isConverter() && image.IsLinked())
        image.UnlinkedImage(false);
    else
        invalidateByFlags(image, effectFlags);
    image.SetDevelopmentParameters(parameters);
    if (updateVersion)
    {
        HfVersionManager* versions = document->GetVersionManager();
        if (const XpSharedPtr<HfVersionData> editing = versions->GetVersionByID(versions->GetEditingVersionID()))
        {
            editing->SetDateTime(XpDateTime::GetNow());
            editing->SetDevelopmentParameters(parameters);
        }
    }
    document->WriteUnlock();

    postDevelopAgain(document, effectFlags);
    return 0;
}

// Repeats the development with unchanged parameters, after resetting the manager of the document's
// KXF if it has one. The flags 7 contain bit 1, so the main image loses all its pixmap types.
long HfDocumentController::DevelopAgain(XpSharedPtr<HfDocument> document)
{
    if (!document)
        return 0;
    constexpr hfDevelopmentEffectFlags kWholeDevelopment = 7;
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    // Nothing may still render from the engine whose state is reset: the conversions of both images
    // are stopped and waited for, and so is whatever else was queued before them.
    abortConvertTransaction(document, hfImageTypeMain, true);
    abortConvertTransaction(document, hfImageTypeDualPreview, true);
    if (HfConvertManager* converts = HfGetConvertManager())
        converts->WaitUntilIdle();
    // Taken only after the waits: work that needs the document's lock to finish would otherwise
    // never become idle.
    document->WriteLock();
    if (tavu_ostrel_utility::KXF* context = document->FindKXF())
        context->ResetManager();
    invalidateByFlags(*document->GetImage(hfImageTypeMain), kWholeDevelopment);
    // The second pane shows the same file from the same engine.
    if (document->GetViewSettings()->IsDualPreviewMode())
        document->GetImage(hfImageTypeDualPreview)->InvalidateByType(hfPixmapTypeCache7);
    document->WriteUnlock();
    postDevelopAgain(document, kWholeDevelopment);
    return 0;
}

// Switches the mode of one image and leaves the version records alone. Choosing the mode already
// set returns 0 and posts nothing.
long HfDocumentController::ChangeColorMode(XpSharedPtr<HfDocument> document, hfImageType imageType, hfColorMode mode,
                                           hfDevelopmentEffectFlags effectFlags)
{
    if (!document)
        return 0;
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    HfImage& image = *document->GetImage(imageType);

    document->ReadLock();
    // Refers to the image's own set, whose mode is overwritten further down, so the old values are
    // kept in locals.
    const HfDevelopmentParameters& parameters = image.GetDevelopmentParameters();
    const hfColorMode oldMode = parameters.GetCurrentColorMode();
    const auto oldSpace = parameters.GetColorSpaceByColorMode(oldMode);
    const auto newSpace = parameters.GetColorSpaceByColorMode(mode);
    const bool linked = image.IsLinked();
    document->ReadUnlock();
    if (mode == oldMode)
        return 0;

    // For an image that is not linked, a caller's 2 becomes 3 here, so all types are invalidated
    // and not only hfPixmapTypeCache7. The notification carries the widened flags as well.
    if (oldSpace != newSpace)
    {
        effectFlags |= 1;
        document->WriteLock();
        document->GetImageInformation()->SetOriginalColorSpace(static_cast<hfColorSpace>(newSpace));
        image.SetColorSpaceByType(hfPixmapTypeKXF, static_cast<hfColorSpace>(newSpace));
        document->WriteUnlock();
    }

    // Either branch leaves with the write lock held, and the one WriteUnlock after the mode is set
    // releases it. The linked branch invalidates nothing, as the image is separated from its
    // partner instead.
    if (linked)
    {
        document->WriteLock();
        image.UnlinkedImage(false);
    }
    else
    {
        abortConvertTransaction(document, imageType, false);
        document->WriteLock();
        invalidateByFlags(image, effectFlags);
    }
    image.GetDevelopmentParameters().SetCurrentColorMode(mode);
    document->WriteUnlock();

    postDevelopAgain(document, effectFlags);
    return 0;
}

// Works on the main image and keeps the edited version in step. A given parameter set replaces the
// image's whole set, its mode included; `mode` then serves only for the comparison and the colour
// space, so it has to match the set. Without one, only the mode and the noise reduction option
// change.
long HfDocumentController::ChangeColorMode(XpSharedPtr<HfDocument> document, hfColorMode mode,
                                           hfDevelopmentEffectFlags effectFlags,
                                           const HfDevelopmentParameters* parameters)
{
    if (!document)
        return 0;
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    HfImage& image = *document->GetImage(hfImageTypeMain);

    document->ReadLock();
    const HfDevelopmentParameters& current = image.GetDevelopmentParameters();
    const hfColorMode oldMode = current.GetCurrentColorMode();
    const auto oldSpace = current.GetColorSpaceByColorMode(oldMode);
    const auto newSpace = current.GetColorSpaceByColorMode(mode);
    document->ReadUnlock();
    if (mode == oldMode)
        return 0;

    if (oldSpace != newSpace)
    {
        effectFlags |= 1;
        document->WriteLock();
        document->GetImageInformation()->SetOriginalColorSpace(static_cast<hfColorSpace>(newSpace));
        image.SetColorSpaceByType(hfPixmapTypeKXF, static_cast<hfColorSpace>(newSpace));
        document->WriteUnlock();
    }

    abortConvertTransaction(document, hfImageTypeMain, false);
    document->WriteLock();
    invalidateByFlags(image, effectFlags);
    if (parameters != nullptr)
        image.SetDevelopmentParameters(*parameters);
    else
    {
        // The reset adjuster has noise reduction on with every strength at 0.
        image.GetDevelopmentParameters().SetCurrentColorMode(mode);
        image.GetDevelopmentParameters().SetNrOption(1);
    }
    HfVersionManager* versions = document->GetVersionManager();
    if (const XpSharedPtr<HfVersionData> editing = versions->GetVersionByID(versions->GetEditingVersionID()))
    {
        editing->SetDateTime(XpDateTime::GetNow());
        // Read back from the image, so the version gets the final set whether it was passed in or
        // adjusted above.
        editing->SetDevelopmentParameters(image.GetDevelopmentParameters());
    }
    document->GetViewSettings()->SetPickUpColorMode(hfPickUpColorModeNone);
    document->WriteUnlock();

    postDevelopAgain(document, effectFlags);
    return 0;
}

// Copies the source version, makes the copy the edited one and loads its parameters into the main
// image. A missing source also returns 0 but leaves newID untouched, so callers can tell by
// presetting newID.
long HfDocumentController::AddVersion(XpSharedPtr<HfDocument> document, unsigned long sourceID, unsigned long& newID)
{
    if (!document)
        return 0;
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    // With the mode off this returns an error and changes nothing; the result is ignored, so no
    // check is needed first.
    if (isConverter())
        EndDualPreviewMode(document);
    HfVersionManager* versions = document->GetVersionManager();

    document->ReadLock();
    const XpSharedPtr<HfVersionData> source = versions->GetVersionByID(sourceID);
    document->ReadUnlock();
    if (!source)
        return 0;

    document->WriteLock();
    const unsigned long added = versions->AddVersion(*source, true);
    newID = added;
    versions->SetEditingVersionID(added);
    if (const XpSharedPtr<HfVersionData> record = versions->GetVersionByID(added))
        document->GetImage(hfImageTypeMain)->SetDevelopmentParameters(record->GetDevelopmentParameters());
    document->WriteUnlock();

    postVersionsChanged(document);
    return 0;
}

// Moves only the current ID; the edited version and the image stay as they are. The ID is not
// checked, so callers pass one that exists.
long HfDocumentController::ChangeCurrentVersion(XpSharedPtr<HfDocument> document, unsigned long versionID)
{
    if (!document)
        return 0;
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    HfVersionManager* versions = document->GetVersionManager();

    document->ReadLock();
    const bool same = versions->GetCurrentVersionID() == versionID;
    document->ReadUnlock();
    if (same)
        return 0;

    document->WriteLock();
    versions->SetCurrentVersionID(versionID);
    document->WriteUnlock();

    postVersionsChanged(document);
    return 0;
}

// Going from version 1 to 2 writes the main image's parameters into 1, sets the editing ID to 2
// and develops with the set stored in 2.
long HfDocumentController::EditVersion(XpSharedPtr<HfDocument> document, unsigned long versionID)
{
    if (!document)
        return 0;
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    if (isConverter())
        EndDualPreviewMode(document);
    HfVersionManager* versions = document->GetVersionManager();

    document->ReadLock();
    const bool same = versions->GetEditingVersionID() == versionID;
    document->ReadUnlock();
    if (same)
        return 0;

    document->WriteLock();
    // The version left keeps what the user did to it.
    if (const XpSharedPtr<HfVersionData> old = versions->GetVersionByID(versions->GetEditingVersionID()))
        old->SetDevelopmentParameters(document->GetImage(hfImageTypeMain)->GetDevelopmentParameters());
    // Has to follow the store above, which finds the old version through the editing ID.
    versions->SetEditingVersionID(versionID);
    const XpSharedPtr<HfVersionData> edited = versions->GetVersionByID(versionID);
    document->WriteUnlock();

    if (edited)
        Develop(document, hfImageTypeMain, edited->GetDevelopmentParameters(), kVersionEffectFlags, false);
    postVersionsChanged(document);
    return 0;
}

// With versions at indexes 0, 1 and 2, deleting the one at 2 passes the current and editing roles
// it holds to the one at 1. That neighbour is looked up before the delete, while the positions
// still hold. Development follows only if the deleted version was being edited.
long HfDocumentController::DeleteVersion(XpSharedPtr<HfDocument> document, unsigned long versionID)
{
    if (!document)
        return 0;
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    if (isConverter())
        EndDualPreviewMode(document);
    HfVersionManager* versions = document->GetVersionManager();

    if (!versionExists(*document, versionID))
        return 0;

    XpSharedPtr<HfVersionData> developed;
    document->WriteLock();
    const long position = versions->IDtoIndex(versionID);
    // The next lower version takes over; the lowest one hands over to nobody.
    if (position > 0)
    {
        const unsigned long lower = versions->IndexToID(static_cast<unsigned long>(position - 1));
        if (versions->GetCurrentVersionID() == versionID)
            versions->SetCurrentVersionID(lower);
        if (versions->GetEditingVersionID() == versionID)
        {
            versions->SetEditingVersionID(lower);
            developed = versions->GetVersionByID(lower);
        }
    }
    versions->DeleteVersionByID(versionID);
    document->WriteUnlock();

    if (developed)
        Develop(document, hfImageTypeMain, developed->GetDevelopmentParameters(), kVersionEffectFlags, false);
    postVersionsChanged(document);
    return 0;
}

// Takes back an added version. The caller supplies the IDs to return to, so no neighbour is
// searched, and they are set after the delete so that they have the last word.
long HfDocumentController::DeleteVersionForUndo(XpSharedPtr<HfDocument> document, unsigned long versionID,
                                                unsigned long currentID, unsigned long editingID)
{
    if (!document)
        return 0;
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    if (isConverter())
        EndDualPreviewMode(document);
    HfVersionManager* versions = document->GetVersionManager();

    if (!versionExists(*document, versionID))
        return 0;

    XpSharedPtr<HfVersionData> developed;
    document->WriteLock();
    versions->DeleteVersionByID(versionID);
    versions->SetCurrentVersionID(currentID);
    if (versions->GetEditingVersionID() != editingID)
    {
        versions->SetEditingVersionID(editingID);
        developed = versions->GetVersionByID(editingID);
    }
    document->WriteUnlock();

    if (developed)
        Develop(document, hfImageTypeMain, developed->GetDevelopmentParameters(), kVersionEffectFlags, false);
    postVersionsChanged(document);
    return 0;
}

// Takes back a deletion. DeleteVersion moves the editing ID only away from the deleted version, so
// when the ID moves back here, it is the record's own, and the record's parameters are the ones to
// develop. The method relies on this and does not look editingID up.
long HfDocumentController::AddVersionForUndo(XpSharedPtr<HfDocument> document, XpSharedPtr<HfVersionData> record,
                                             unsigned long currentID, unsigned long editingID)
{
    if (!document)
        return 0;
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    if (isConverter())
        EndDualPreviewMode(document);
    if (!record)
        return 0;
    HfVersionManager* versions = document->GetVersionManager();

    bool develop = false;
    document->WriteLock();
    versions->AddVersion(*record, false);
    versions->SetCurrentVersionID(currentID);
    if (versions->GetEditingVersionID() != editingID)
    {
        versions->SetEditingVersionID(editingID);
        develop = true;
    }
    document->WriteUnlock();

    if (develop)
        Develop(document, hfImageTypeMain, record->GetDevelopmentParameters(), kVersionEffectFlags, false);
    postVersionsChanged(document);
    return 0;
}
