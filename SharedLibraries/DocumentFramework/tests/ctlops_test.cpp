// The controller's development, version and view operations: which identifiers move when versions are
// added, edited and deleted, what a development or colour-mode change invalidates and announces, the zoom
// steps and toggles, rotation of the selection, the out-of-gamut flags, the dual preview and the monitor
// profile, with the notifications each posts.

#include "HfApplication.h"
#include "HfConfiguration.h"
#include "HfDevelopmentParameters.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfDocumentManager.h"
#include "HfNotificationCodes.h"
#include "HfProgramKind.h"
#include "HfPixmap.h"
#include "HfTile.h"
#include "HfTransaction.h"
#include "HfVersion.h"
#include "HfViewSettings.h"
#include "KxfContext.h"
#include "NotificationRecorder.h"
#include "XpThread.h"
#include "plat/MainThreadQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{

using Rect = XpRectTemplate<long>;
// Code and, for 20010, the effect flags (else -1), of what was posted since the last look.
using Posted = std::vector<std::pair<hfNotificationCode, long>>;

// Every test gets a freshly initialised application and one TIFF document marked valid. The
// operations run on the real controller. A test then compares the state of the document with the
// list from Seen(), so it checks both what changed and what was announced.
class ControllerOperations : public ::testing::Test
{
protected:
    // The application has to be up before its document manager can be asked for a document. The
    // recorder comes last and is flushed at once, so a test starts with an empty list and sees
    // what its own calls posted.
    void SetUp() override
    {
        HfInitializeApplication();
        document = HfGetDocumentManager()->CreateDocumentByType(hfDocumentTypeTIFF, true);
        document->Valid(true);
        recorder.reset(new NotificationRecorder);
        recorder->Flush();
    }
    // The reverse of SetUp(): the recorder goes first, then the document is taken out of the
    // manager and this fixture's reference is dropped, all while the application still exists. A
    // document kept in the member would outlive HfUninitializeApplication().
    void TearDown() override
    {
        recorder.reset();
        HfGetDocumentManager()->RemoveDocument(document);
        document = XpSharedPtr<HfDocument>();
        HfUninitializeApplication();
    }

    HfDocumentController& controller() { return *HfGetDocumentController(); }
    HfImage& image(hfImageType type = hfImageTypeMain) { return *document->GetImage(type); }
    HfViewSettings& view() { return *document->GetViewSettings(); }
    HfVersionManager& versions() { return *document->GetVersionManager(); }

    // Drains the recorder, so each call reports what was posted since the one before, in the order
    // of posting. Tests also call it and ignore the result, to throw away the notifications of
    // their preparation. An expected {kDevelop, 7} means one such notification carrying effect
    // flags 7.
    Posted Seen()
    {
        Posted posted;
        for (const XpSharedPtr<HfNotification>& n : recorder->Flush())
        {
            // The controller's own answer to 20003.
            if (n->GetId() == hfNotifyShowNewPixmaps)
                continue;
            long flags = -1;
            // The cast fails for a missing payload and for one of another type. Both leave -1,
            // which keeps them apart from a real flag value of 0, as the synchronisation of the
            // dual preview posts it.
            if (const auto* data = dynamic_cast<const HfData<hfDevelopmentEffectFlags>*>(n->GetObject().get()))
                flags = static_cast<long>(data->m_value);
            posted.emplace_back(n->GetId(), flags);
        }
        return posted;
    }

    // Versions 0 to count - 1, each named by its identifier; current and editing given.
    void AddVersions(int count, unsigned long current, unsigned long editing)
    {
        // In a new document the identifiers follow the order of adding, so version 1 is also named
        // "1". A later VersionName(1) that differs shows that something wrote into that version.
        for (int i = 0; i < count; ++i)
        {
            HfVersionData record;
            HfDevelopmentParameters parameters;
            parameters.SetName(std::to_string(i).c_str());
            record.SetDevelopmentParameters(parameters);
            versions().AddVersion(record, true);
        }
        // The roles are set on the version manager and not through the controller. Nothing is
        // posted, and the main image does not take over the editing version's parameters, so tests
        // that depend on the image's name set it themselves.
        versions().SetCurrentVersionID(current);
        versions().SetEditingVersionID(editing);
    }
    static std::string Name(const HfDevelopmentParameters& parameters)
    {
        // The local keeps the string in existence while its buffer is read. A null buffer becomes
        // an empty string, because a std::string must not be built from a null pointer.
        const XpStringT<char> name = parameters.GetName();
        return name.GetBuffer() != nullptr ? name.GetBuffer() : "";
    }
    std::string MainName() { return Name(image().GetDevelopmentParameters()); }
    // The identifier must exist, since the result of the lookup is dereferenced unchecked. Tests
    // for a deleted version look at GetVersionByID() itself.
    std::string VersionName(unsigned long id) { return Name(versions().GetVersionByID(id)->GetDevelopmentParameters()); }

    XpSharedPtr<HfDocument> document;
    std::unique_ptr<NotificationRecorder> recorder;
};

const hfNotificationCode kDevelop = hfNotifyDevelopAgain;
const hfNotificationCode kVersions = hfNotifyVersionsChanged;

} // namespace

// ---- Versions ---------------------------------------------------------------------------------------------

TEST_F(ControllerOperations, DeletingAVersionHandsItsRolesToTheNextLowerOne)
{
    // Version 2 is both current and edited, so its deletion has to move both roles. The name
    // "edited" marks the main image: as long as it is there, no version has been loaded over it.
    AddVersions(4, 2, 2);
    image().GetDevelopmentParameters().SetName("edited");

    // An identifier that does not exist is no error. The call returns 0 and posts nothing, not
    // even the change of versions.
    EXPECT_EQ(controller().DeleteVersion(document, 9), 0);
    EXPECT_EQ(Seen(), Posted{}) << "a missing version";

    // The lowest has nobody below it: the identifiers stay where they are.
    EXPECT_EQ(controller().DeleteVersion(document, 0), 0);
    EXPECT_EQ(versions().GetCurrentVersionID(), 2u);
    EXPECT_EQ(versions().GetEditingVersionID(), 2u);
    EXPECT_EQ(Seen(), (Posted{{kVersions, -1}}));

    // Neither current nor edited.
    EXPECT_EQ(controller().DeleteVersion(document, 3), 0);
    EXPECT_EQ(Seen(), (Posted{{kVersions, -1}}));
    EXPECT_EQ(MainName(), "edited");

    // Versions 0 and 3 are gone by now, so 1 is the next lower one and takes both roles. Since the
    // edited version changed, its parameters replace "edited" in the main image, and the
    // development is announced before the change of versions.
    EXPECT_EQ(controller().DeleteVersion(document, 2), 0);
    EXPECT_FALSE(versions().GetVersionByID(2));
    EXPECT_EQ(versions().GetCurrentVersionID(), 1u);
    EXPECT_EQ(versions().GetEditingVersionID(), 1u);
    EXPECT_EQ(MainName(), "1") << "the neighbour is developed";
    EXPECT_EQ(Seen(), (Posted{{kDevelop, 7}, {kVersions, -1}}));

    // A null document is accepted as well and answered with 0.
    EXPECT_EQ(controller().DeleteVersion(XpSharedPtr<HfDocument>(), 1), 0);
}

// While a version is edited, its changes live in the main image's parameters. They reach the
// version itself when another one is chosen for editing: the old version is written first, then
// the new one is loaded into the image.
TEST_F(ControllerOperations, EditingAnotherVersionKeepsWhatWasDoneToTheOldOne)
{
    AddVersions(3, 0, 1);
    image().GetDevelopmentParameters().SetName("edited");

    // Version 1 is already the edited one, so nothing happens at all. The name "edited" stays in
    // the image and version 1 is still called "1".
    EXPECT_EQ(controller().EditVersion(document, 1), 0);
    EXPECT_EQ(Seen(), Posted{});
    EXPECT_EQ(VersionName(1), "1");

    // The switch from 1 to 2 stores "edited" in version 1 and loads "2" into the image. Storing
    // after loading would put the parameters of version 2 into version 1. The current version, 0,
    // is independent of this and stays.
    EXPECT_EQ(controller().EditVersion(document, 2), 0);
    EXPECT_EQ(VersionName(1), "edited");
    EXPECT_EQ(versions().GetEditingVersionID(), 2u);
    EXPECT_EQ(versions().GetCurrentVersionID(), 0u);
    EXPECT_EQ(MainName(), "2");
    EXPECT_EQ(Seen(), (Posted{{kDevelop, 7}, {kVersions, -1}}));
}

TEST_F(ControllerOperations, AddingAVersionEditsTheCopyAndChangingTheCurrentOneOnlyMovesIt)
{
    AddVersions(2, 0, 0);
    // A value that no version here has. It must survive the failed call below, which shows that
    // the output is written only when a version was really added.
    unsigned long added = 77;
    EXPECT_EQ(controller().AddVersion(document, 5, added), 0);
    EXPECT_EQ(added, 77u);
    EXPECT_EQ(Seen(), Posted{});

    // The copy of version 0 gets the next identifier, 2, and becomes the edited version while 0
    // stays current. This test has not named the main image, so its "0" comes from the copy, whose
    // content equals its source and therefore needs no new development.
    EXPECT_EQ(controller().AddVersion(document, 0, added), 0);
    EXPECT_EQ(added, 2u);
    EXPECT_EQ(VersionName(2), "0");
    EXPECT_EQ(versions().GetEditingVersionID(), 2u);
    EXPECT_EQ(versions().GetCurrentVersionID(), 0u);
    EXPECT_EQ(MainName(), "0");
    EXPECT_EQ(Seen(), (Posted{{kVersions, -1}})) << "nothing is developed";

    // Choosing the version that is current already posts nothing. Choosing another moves the
    // identifier and announces the versions, but no development, because the image shows the
    // edited version and not the current one.
    EXPECT_EQ(controller().ChangeCurrentVersion(document, 0), 0);
    EXPECT_EQ(Seen(), Posted{});
    EXPECT_EQ(controller().ChangeCurrentVersion(document, 1), 0);
    EXPECT_EQ(versions().GetCurrentVersionID(), 1u);
    EXPECT_EQ(Seen(), (Posted{{kVersions, -1}}));
}

// The forms used by undo take the current and the editing identifier as arguments, in that order,
// and set them as given. They do not work out a neighbour as DeleteVersion() does, so undo can
// return to exactly the earlier state.
TEST_F(ControllerOperations, TheUndoFormsRestoreBothIdentifiers)
{
    AddVersions(3, 0, 2);
    // The copy has to be taken before the deletion below, which removes version 2 from the
    // manager. It carries the identifier along, so the version can come back as 2.
    const XpSharedPtr<HfVersionData> saved(versions().GetVersionByID(2)->clone());

    // Without version data the call does nothing. The identifiers passed with it, 1 and 1, are
    // ignored too, and the editing version is still 2.
    EXPECT_EQ(controller().AddVersionForUndo(document, XpSharedPtr<HfVersionData>(), 1, 1), 0);
    EXPECT_EQ(Seen(), Posted{});
    EXPECT_EQ(versions().GetEditingVersionID(), 2u);

    // Deletes version 2 and makes 1 both current and edited. The edited version moves from 2 to 1,
    // so version 1 is loaded into the image and a development is posted as well.
    EXPECT_EQ(controller().DeleteVersionForUndo(document, 2, 1, 1), 0);
    EXPECT_FALSE(versions().GetVersionByID(2));
    EXPECT_EQ(versions().GetCurrentVersionID(), 1u);
    EXPECT_EQ(versions().GetEditingVersionID(), 1u);
    EXPECT_EQ(MainName(), "1");
    EXPECT_EQ(Seen(), (Posted{{kDevelop, 7}, {kVersions, -1}}));

    // Brings back version 2 with 0 current and 2 edited, the state from before the deletion. The
    // edited version changes again, from 1 to 2, hence the second development.
    EXPECT_EQ(controller().AddVersionForUndo(document, saved, 0, 2), 0);
    ASSERT_TRUE(versions().GetVersionByID(2)) << "under its own identifier";
    EXPECT_EQ(versions().GetVersionCount(), 3u);
    EXPECT_EQ(versions().GetCurrentVersionID(), 0u);
    EXPECT_EQ(versions().GetEditingVersionID(), 2u);
    EXPECT_EQ(MainName(), "2");
    EXPECT_EQ(Seen(), (Posted{{kDevelop, 7}, {kVersions, -1}}));

    // The editing version stays: nothing to develop.
    EXPECT_EQ(controller().DeleteVersionForUndo(document, 1, 0, 2), 0);
    EXPECT_EQ(Seen(), (Posted{{kVersions, -1}}));
}

// ---- Development and colour mode ----------------------------------------------------------------------

TEST_F(ControllerOperations, DevelopingUpdatesTheEditingVersionOnlyWhenAsked)
{
    AddVersions(2, 0, 1);
    HfDevelopmentParameters parameters;
    parameters.SetName("new");

    EXPECT_EQ(controller().Develop(document, hfImageTypeMain, parameters, 2, false), 0);
    EXPECT_EQ(MainName(), "new");
    EXPECT_EQ(VersionName(1), "1");
    EXPECT_EQ(Seen(), (Posted{{kDevelop, 2}}));

    parameters.SetName("kept");
    // Here version 0 is current and version 1 is edited. "kept" arrives in version 1 and version 0
    // keeps its name, so the edited version is the target, not the current one.
    EXPECT_EQ(controller().Develop(document, hfImageTypeMain, parameters, 1, true), 0);
    EXPECT_EQ(VersionName(1), "kept");
    EXPECT_EQ(VersionName(0), "0");
    EXPECT_EQ(Seen(), (Posted{{kDevelop, 1}}));
}

// Linked images share one development. Giving one of them its own must break the link at both
// ends, otherwise the main image would count as linked to an image it no longer matches.
TEST_F(ControllerOperations, DevelopingALinkedImageUnlinksIt)
{
    image().LinkedImage(image(hfImageTypeDualPreview));
    HfDevelopmentParameters parameters;
    parameters.SetName("second");
    EXPECT_EQ(controller().Develop(document, hfImageTypeDualPreview, parameters, 1, false), 0);
    EXPECT_FALSE(image().IsLinked());
    EXPECT_FALSE(image(hfImageTypeDualPreview).IsLinked());
    EXPECT_EQ(Name(image(hfImageTypeDualPreview).GetDevelopmentParameters()), "second");
    EXPECT_EQ(Seen(), (Posted{{kDevelop, 1}}));
}

TEST_F(ControllerOperations, AColourModeOfAnotherColourSpaceDevelopsAgain)
{
    // A reference into the image, not a copy: the colour modes added here are at once part of the
    // image's parameters. Two modes share sRGB and the third uses Adobe RGB, so the test can
    // change the mode with and without changing the colour space.
    HfDevelopmentParameters& parameters = image().GetDevelopmentParameters();
    parameters.AddColorMode(xpColorModeStandard, hfColorSpaceSRGB);
    parameters.AddColorMode(xpColorModeVivid, hfColorSpaceSRGB);
    parameters.AddColorMode(xpColorModeAdobe, hfColorSpaceAdobeRGB);
    parameters.SetCurrentColorMode(xpColorModeStandard);

    // The mode that is set already is no change, so nothing is developed.
    EXPECT_EQ(controller().ChangeColorMode(document, hfImageTypeMain, xpColorModeStandard, 2), 0);
    EXPECT_EQ(Seen(), Posted{});

    // Standard and vivid both use sRGB here. The flags passed in, 2, are posted as they are.
    EXPECT_EQ(controller().ChangeColorMode(document, hfImageTypeMain, xpColorModeVivid, 2), 0);
    EXPECT_EQ(image().GetDevelopmentParameters().GetCurrentColorMode(), xpColorModeVivid);
    EXPECT_EQ(Seen(), (Posted{{kDevelop, 2}}));

    // This mode belongs to another colour space, so the controller adds a flag of its own: 2
    // passed in becomes 2 | 1 = 3. The document's original colour space follows the mode.
    EXPECT_EQ(controller().ChangeColorMode(document, hfImageTypeMain, xpColorModeAdobe, 2), 0);
    EXPECT_EQ(image().GetDevelopmentParameters().GetCurrentColorMode(), xpColorModeAdobe);
    EXPECT_EQ(document->GetImageInformation()->GetOriginalColorSpace(), hfColorSpaceAdobeRGB);
    EXPECT_EQ(Seen(), (Posted{{kDevelop, 3}}));
}

// ---- Zoom -----------------------------------------------------------------------------------------------

TEST_F(ControllerOperations, ZoomStepsGoToTheNextStepAndStopAtTheLimits)
{
    struct Case
    {
        double from;
        bool in;
        double to; // 0: no change
    };
    // Any ratio is a valid start, even one between two steps: from 1.5 the way in leads to 2 and
    // the way out to 1. The ends are 0.125 and 4, beyond which nothing changes. Below 1 the steps
    // include fractions such as 1/6 and 1/7.
    const Case cases[] = {
        {0.2, true, 0.25}, {1, true, 2}, {1.5, true, 2}, {4, true, 0}, {0.125, true, 1.0 / 7},
        {0.2, false, 1.0 / 6}, {1, false, 0.5}, {1.5, false, 1}, {0.125, false, 0}, {4, false, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.from) + (c.in ? " in" : " out"));
        // The mode starts as fit because a real step sets it to free. A press at the limit has to
        // leave fit in place, so the mode also tells the two outcomes apart.
        view().SetZoomRatio(c.from);
        view().SetZoomMode(hfZoomModeFit);
        Seen();
        EXPECT_EQ(c.in ? controller().ZoomIn(document) : controller().ZoomOut(document), 0);
        // An exact comparison is fine here, since 0 is a marker written as a literal in the table
        // and not a computed ratio.
        if (c.to == 0)
        {
            EXPECT_DOUBLE_EQ(view().GetZoomRatio(), c.from);
            EXPECT_EQ(view().GetZoomMode(), hfZoomModeFit);
            EXPECT_EQ(Seen(), Posted{});
        }
        else
        {
            EXPECT_DOUBLE_EQ(view().GetZoomRatio(), c.to);
            EXPECT_EQ(view().GetZoomMode(), hfZoomModeFree);
            EXPECT_EQ(Seen(), (Posted{{hfNotifyZoomChanged, -1}}));
        }
    }
    // A ratio outside the range is limited, not refused: 10 becomes 4 and 0.01 becomes 0.125.
    EXPECT_EQ(controller().SetZoomRatio(document, 10), 0);
    EXPECT_DOUBLE_EQ(view().GetZoomRatio(), 4.0);
    EXPECT_EQ(controller().SetZoomRatio(document, 0.01), 0);
    EXPECT_DOUBLE_EQ(view().GetZoomRatio(), 0.125);
}

TEST_F(ControllerOperations, ZoomingAboutAPointScalesTheVisibleRectangleWithinTheImage)
{
    // The controller needs the size of the image to limit the visible rectangle. The browser reads
    // it at this resolution.
    image().SetValidImageRect(hfImageResolutionBrowserFull, Rect(0, 0, 1000, 1000));
    view().SetZoomRatio(1.0);
    view().SetVisibleRect(Rect(0, 0, 400, 300));
    // Without a given point the middle of the visible rectangle stays in place. From ratio 1 to 2
    // the 400 by 300 area shrinks to 200 by 150 around (200, 150), which gives 100 to 300 across
    // and 75 to 225 down.
    EXPECT_EQ(controller().SetZoomRatio(document, 2.0), 0);
    EXPECT_EQ(view().GetVisibleRect(), Rect(100, 75, 300, 225));

    // Out again about the corner: the part beyond the image is cut off.
    EXPECT_EQ(controller().SetZoomRatioWithCenterPoint(document, 1.0, 0, 0), 0);
    EXPECT_EQ(view().GetVisibleRect(), Rect(0, 0, 200, 150));
    EXPECT_EQ(Seen(), (Posted{{hfNotifyZoomChanged, -1}, {hfNotifyZoomChanged, -1}}));
}

TEST_F(ControllerOperations, HundredPercentAndFitToggleAndRestoreTheRatio)
{
    view().SetZoomRatio(0.5);
    // The first press saves 0.5 and goes to 1.0; the second takes the saved ratio back and ends in
    // free mode. Both change the ratio, so both are announced.
    EXPECT_EQ(controller().Zoom100Percent(document), 0);
    EXPECT_DOUBLE_EQ(view().GetZoomRatio(), 1.0);
    EXPECT_EQ(view().GetZoomMode(), hfZoomModeActualPixels);
    EXPECT_EQ(controller().Zoom100Percent(document), 0);
    EXPECT_DOUBLE_EQ(view().GetZoomRatio(), 0.5);
    EXPECT_EQ(view().GetZoomMode(), hfZoomModeFree);
    EXPECT_EQ(Seen(), (Posted{{hfNotifyZoomChanged, -1}, {hfNotifyZoomChanged, -1}}));

    // Already at 1.0 with nothing saved: the second press finds 1.0 again and keeps the mode.
    view().SetZoomRatio(1.0);
    // The first press saves 1.0 and sets the mode, the second takes 1.0 back. The ratio stays
    // equal throughout, so neither posts anything. This also uses up the saved entry, which leaves
    // the third press with none.
    controller().Zoom100Percent(document);
    controller().Zoom100Percent(document);
    EXPECT_EQ(view().GetZoomMode(), hfZoomModeActualPixels);
    EXPECT_EQ(Seen(), Posted{});
    controller().Zoom100Percent(document);
    EXPECT_DOUBLE_EQ(view().GetZoomRatio(), 0.125) << "the empty stack";
    EXPECT_EQ(Seen(), (Posted{{hfNotifyZoomChanged, -1}}));

    // Fit asks the view, which answers with its ratio; the second press goes back.
    view().SetZoomRatio(0.5);
    view().SetZoomMode(hfZoomModeFree);
    // The controller does not compute the fitting ratio itself. It switches the mode, saves 0.5
    // and posts a request; the ratio changes when the answer arrives through
    // AcceptZoomFitRequest(), here with 0.3. The next press returns to the saved 0.5.
    EXPECT_EQ(controller().ZoomFit(document), 0);
    EXPECT_EQ(view().GetZoomMode(), hfZoomModeFit);
    EXPECT_EQ(Seen(), (Posted{{hfNotifyZoomToFit, -1}}));
    EXPECT_EQ(controller().AcceptZoomFitRequest(document, 0.3), 0);
    EXPECT_DOUBLE_EQ(view().GetZoomRatio(), 0.3);
    EXPECT_EQ(view().GetZoomMode(), hfZoomModeFit);
    EXPECT_EQ(controller().ZoomFit(document), 0);
    EXPECT_DOUBLE_EQ(view().GetZoomRatio(), 0.5);
    EXPECT_EQ(view().GetZoomMode(), hfZoomModeFree);
    // One change of ratio belongs to the accepted answer, 0.5 to 0.3, and one to the second press,
    // 0.3 to 0.5.
    EXPECT_EQ(Seen(), (Posted{{hfNotifyZoomChanged, -1}, {hfNotifyZoomChanged, -1}}));

    // In fit mode with nothing saved only the mode goes.
    view().SetZoomMode(hfZoomModeFit);
    EXPECT_EQ(controller().ZoomFit(document), 0);
    EXPECT_EQ(view().GetZoomMode(), hfZoomModeFree);
    EXPECT_DOUBLE_EQ(view().GetZoomRatio(), 0.5);
    EXPECT_EQ(Seen(), Posted{});
}

// Both setters compare with the stored rectangle first. The second call with equal values succeeds
// without a notification, so a view that reports its rectangle repeatedly causes no repeated
// announcements.
TEST_F(ControllerOperations, AnUnchangedVisibleRectangleOrTrimmingPostsNothing)
{
    EXPECT_EQ(controller().SetVisibleRect(document, Rect(1, 2, 30, 40)), 0);
    EXPECT_EQ(controller().SetVisibleRect(document, Rect(1, 2, 30, 40)), 0);
    EXPECT_EQ(view().GetVisibleRect(), Rect(1, 2, 30, 40));
    EXPECT_EQ(Seen(), (Posted{{hfNotifyVisibleRectChanged, -1}}));

    EXPECT_EQ(controller().Trimming(document, Rect(10, 20, 110, 70)), 0);
    // The trimming is stored as the valid rectangle of the unrotated image, so it is read back in
    // that form.
    EXPECT_EQ(image().GetValidImageRectNoRotate(hfImageResolutionBrowserFull), Rect(10, 20, 110, 70));
    EXPECT_EQ(controller().Trimming(document, Rect(10, 20, 110, 70)), 0);
    EXPECT_EQ(Seen(), (Posted{{hfNotifyTrimmingChanged, -1}}));
}

// ---- Rotation and the display colour ----------------------------------------------------------------------

TEST_F(ControllerOperations, RotatingTurnsTheSelectionWithTheImage)
{
    // Rotation needs a real cache: the selection is turned by means of the image's size, and the
    // cache's own direction must follow. 1000 by 500 is not square, so a mix-up of width and
    // height would show in the result.
    XpSharedPtr<HfPixmap> cache(new HfPixmapCache(hfPixmapTypeCache7));
    ASSERT_EQ(cache->Create(1000, 500), 0);
    ASSERT_EQ(HfTileManager::CreateTileArray(cache, XpSizeTemplate<long>(256, 256), cache->GetTileArray(), 0), 0);
    image().SetPixmap(cache, hfImageResolutionBrowserFull);
    document->GetImageSelection()->SetSelection(hfImageTypeMain, Rect(10, 20, 110, 70));

    EXPECT_EQ(controller().RotateLeft90(document), 0);
    EXPECT_EQ(document->GetImageInformation()->GetRotateDirection(), hfRotateQuarterLeft);
    // A left turn takes the point (x, y) to (y, 1000 - x). The vertical range 20 to 70 becomes the
    // horizontal one, and the horizontal range 10 to 110 becomes 1000 - 110 = 890 to 1000 - 10 =
    // 990.
    EXPECT_EQ(document->GetImageSelection()->GetSelection(), Rect(20, 890, 70, 990));
    EXPECT_EQ(cache->GetRotateDirection(), hfRotateQuarterLeft);
    EXPECT_EQ(Seen(), (Posted{{hfNotifyPixmapsChanged, -1}}));

    // Looked at after each turn: the controller retries its answer to 20003 while a turn holds the lock.
    document->GetImageSelection()->ClearSelection();
    struct Turn
    {
        // A pointer to the member function lets one loop cover both directions of turning.
        long (HfDocumentController::*operation)(XpSharedPtr<HfDocument>);
        hfRotateDirection from, to;
    };
    // The turn is relative to the direction already set. Left from a quarter right cancels out,
    // and right from a half turn ends as a quarter left, so the direction wraps around instead of
    // counting on.
    const Turn turns[] = {
        {&HfDocumentController::RotateLeft90, hfRotateQuarterRight, hfRotateNone},
        {&HfDocumentController::RotateRight90, hfRotateNone, hfRotateQuarterRight},
        {&HfDocumentController::RotateRight90, hfRotateHalf, hfRotateQuarterLeft},
    };
    for (const Turn& t : turns)
    {
        // The starting direction is written straight into the image information. This turns no
        // cache and posts nothing, so the notification below belongs to the operation alone.
        document->GetImageInformation()->SetRotateDirection(t.from);
        // The parentheses around the member access are required, because a call binds more tightly
        // than the .* operator.
        EXPECT_EQ((controller().*t.operation)(document), 0);
        EXPECT_EQ(document->GetImageInformation()->GetRotateDirection(), t.to) << t.from;
        EXPECT_EQ(Seen(), (Posted{{hfNotifyPixmapsChanged, -1}}));
    }
    // Rotate() takes the direction to arrive at, not a turn to add. The last case of the loop
    // ended in a quarter left, so the same direction again is no change.
    EXPECT_EQ(controller().Rotate(document, hfRotateQuarterLeft), 0);
    EXPECT_EQ(Seen(), Posted{});
}

TEST_F(ControllerOperations, DisplaySettingsInvalidateTheCachesOnlyWhenTheyChange)
{
    struct Case
    {
        unsigned long old, set, clear, result;
    };
    // The new flags are the old ones with the set bits added and the clear bits removed: 2 with 1
    // set gives 3, and 3 with 2 cleared gives 1. Setting a bit that is there already leaves 3, and
    // then no cache is invalidated.
    const Case cases[] = {{2, 1, 0, 3}, {3, 0, 2, 1}, {3, 1, 0, 3}, {0, 0, 0, 0}};
    for (const Case& c : cases)
    {
        view().SetOobCheckFlags(c.old);
        EXPECT_EQ(controller().SetOutOfBoundsSettings(document, c.set, c.clear), 0);
        EXPECT_EQ(view().GetOobCheckFlags(), c.result);
        EXPECT_EQ(Seen(), (c.result == c.old ? Posted{} : Posted{{kDevelop, 6}})) << c.old << " " << c.set;
    }

    // Of the calls from here on, three have an effect: the first change of the aspect mode, the
    // step from sRGB to Adobe RGB, and the monitor profile while the document is valid. The
    // repeated values and the call on the invalid document add nothing, so the list at the end has
    // three entries.
    EXPECT_EQ(controller().ChangeImageAspectMode(document, 0x2000000), 0);
    EXPECT_EQ(document->GetImageInformation()->GetImageAspectMode(), 0x2000000);
    EXPECT_EQ(controller().ChangeImageAspectMode(document, 0x2000000), 0);
    document->GetImageInformation()->SetWorkingColorSpace(hfColorSpaceSRGB);
    EXPECT_EQ(controller().SetWorkingColorSpace(document, hfColorSpaceSRGB), 0);
    EXPECT_EQ(controller().SetWorkingColorSpace(document, hfColorSpaceAdobeRGB), 0);
    EXPECT_EQ(document->GetImageInformation()->GetWorkingColorSpace(), hfColorSpaceAdobeRGB);
    EXPECT_EQ(controller().AcceptMonitorProfileChanged(document), 0);
    // The same call as above on a document marked invalid still returns 0, but develops nothing.
    document->Valid(false);
    EXPECT_EQ(controller().AcceptMonitorProfileChanged(document), 0);
    EXPECT_EQ(Seen(), (Posted{{kDevelop, 6}, {kDevelop, 6}, {kDevelop, 6}}));
}

TEST_F(ControllerOperations, TheMonitorProfileIsAnnouncedOnlyWhenItChanges)
{
    HfConfiguration& configuration = *HfGetApplication()->GetConfiguration();
    const bool used = configuration.IsUsedMonitorProfile();
    const XpStringT<char> path = configuration.GetMonitorProfilePath();
    // The settings are compared with the configuration first, so passing back what it holds is
    // silent. Below, one call changes the flag alone and the next the path alone, and each is
    // enough for an announcement.
    EXPECT_EQ(controller().SetMonitorProfileSettings(used, path), 0);
    EXPECT_EQ(Seen(), Posted{});
    EXPECT_EQ(controller().SetMonitorProfileSettings(!used, path), 0);
    EXPECT_EQ(configuration.IsUsedMonitorProfile(), !used);
    EXPECT_EQ(controller().SetMonitorProfileSettings(!used, "/profiles/monitor.icc"), 0);
    EXPECT_STREQ(configuration.GetMonitorProfilePath().GetBuffer(), "/profiles/monitor.icc");
    EXPECT_EQ(Seen(), (Posted{{hfNotifyMonitorProfileChanged, -1}, {hfNotifyMonitorProfileChanged, -1}}));
    // Puts back the settings found at the start. The checks above are EXPECT ones, which do not
    // leave the function, so this runs after a failed check too.
    configuration.UseMonitorProfile(used);
    configuration.SetMonitorProfilePath(path);
}

// ---- Dual preview -----------------------------------------------------------------------------------------

TEST_F(ControllerOperations, TheDualPreviewLinksTheImagesAndSynchronisesOnlyOnceUnlinked)
{
    // 0x8000 is the answer of a refused dual preview operation. A refusal changes nothing and
    // posts nothing: the list below holds just the one switch from the successful start.
    EXPECT_EQ(controller().SyncDualPreviewMode(document, false), 0x8000) << "not in dual preview";
    EXPECT_EQ(controller().BeginDualPreviewMode(document), 0);
    EXPECT_TRUE(view().IsDualPreviewMode());
    EXPECT_TRUE(image().IsLinked());
    EXPECT_EQ(controller().BeginDualPreviewMode(document), 0x8000);
    EXPECT_EQ(controller().SyncDualPreviewMode(document, false), 0x8000) << "still linked";
    EXPECT_EQ(Seen(), (Posted{{hfNotifyDualPreviewSwitched, -1}}));

    // A development of the second image breaks the link; synchronising gives it the main image's again.
    HfDevelopmentParameters parameters;
    parameters.SetName("second");
    // Develop() on the second image is what breaks the link, and in the browser a synchronisation
    // is accepted only after that. The second argument gives the direction: false copies from the
    // main image to the second, true from the second to the main image.
    controller().Develop(document, hfImageTypeDualPreview, parameters, 1, false);
    ASSERT_FALSE(image().IsLinked());
    Seen();
    EXPECT_EQ(controller().SyncDualPreviewMode(document, false), 0);
    EXPECT_TRUE(image().IsLinked());
    EXPECT_EQ(Name(image(hfImageTypeDualPreview).GetDevelopmentParameters()),
              MainName());
    EXPECT_EQ(Seen(), (Posted{{hfNotifyDualPreviewSynchronized, -1}}));

    // The other way the main image takes the second one's development.
    parameters.SetName("main");
    // The main image becomes "main" while the second one keeps what it got from the
    // synchronisation before. The two now differ, so the copy in the other direction can be told
    // from no copy at all.
    controller().Develop(document, hfImageTypeMain, parameters, 1, false);
    ASSERT_FALSE(image().IsLinked());
    Seen();
    const long steps = document->GetCommandHistory()->GetTotalCommandCount();
    EXPECT_EQ(controller().SyncDualPreviewMode(document, true), 0);
    EXPECT_TRUE(image().IsLinked());
    EXPECT_EQ(MainName(), Name(image(hfImageTypeDualPreview).GetDevelopmentParameters()));
    EXPECT_NE(MainName(), "main");
    // Replacing the main image's development is carried out as a command. Its development is
    // posted first, then the command's execution, and the end of the synchronisation last.
    EXPECT_EQ(Seen(), (Posted{{kDevelop, 0}, {hfNotifyCommandExecuted, -1}, {hfNotifyDualPreviewSynchronized, -1}}));
    // Taking the second image's development is one step of the history, and undoing it brings the
    // main image's own development back.
    EXPECT_EQ(document->GetCommandHistory()->GetTotalCommandCount(), steps + 1);
    EXPECT_EQ(controller().Undo(document), 0);
    EXPECT_EQ(MainName(), "main");
    Seen();

    EXPECT_EQ(controller().EndDualPreviewMode(document), 0);
    EXPECT_FALSE(view().IsDualPreviewMode());
    // The history's command holds the document.
    document->GetCommandHistory()->ClearAllCommands();
}

// ---- The converter ------------------------------------------------------------------------------------

namespace
{

// Runs the same fixture with the program kind set to converter, for the operations in which the
// two programs differ.
class ConverterOperations : public ControllerOperations
{
protected:
    // The kind is set before the base class initialises the application, so the application and
    // the document are created as the converter's.
    void SetUp() override
    {
        HfSetProgramKind(HfProgramKind::Converter);
        ControllerOperations::SetUp();
    }
    // The kind lies outside the fixture and outlives it. Without setting it back, browser tests
    // that run later would run as the converter. This happens last, so the application is also
    // taken down as the converter's.
    void TearDown() override
    {
        ControllerOperations::TearDown();
        HfSetProgramKind(HfProgramKind::Browser);
    }
};

} // namespace

TEST_F(ConverterOperations, TheColourModeGoesIntoTheEditingVersionAndResetsThePickUp)
{
    AddVersions(2, 0, 1);
    // As in the browser's test the modes go straight into the image's parameters. The two modes
    // have different colour spaces, so each real change below turns the flags 2 into 3.
    HfDevelopmentParameters& parameters = image().GetDevelopmentParameters();
    parameters.AddColorMode(xpColorModeStandard, hfColorSpaceSRGB);
    parameters.AddColorMode(xpColorModeAdobe, hfColorSpaceAdobeRGB);
    parameters.SetCurrentColorMode(xpColorModeStandard);
    view().SetPickUpColorMode(hfPickUpColorMode(3));
    const hfColorMode untouched = versions().GetVersionByID(0)->GetDevelopmentParameters().GetCurrentColorMode();

    // The mode is set already, so the call ends before it touches anything: the pick-up mode is
    // kept and nothing is posted.
    EXPECT_EQ(controller().ChangeColorMode(document, xpColorModeStandard, 2, nullptr), 0);
    EXPECT_EQ(Seen(), Posted{});
    EXPECT_EQ(view().GetPickUpColorMode(), hfPickUpColorMode(3));

    // With a null pointer the image keeps its parameters and changes the mode alone. The change is
    // also written to version 1, the edited one, while version 0 stays as it was, and the pick-up
    // mode is reset.
    EXPECT_EQ(controller().ChangeColorMode(document, xpColorModeAdobe, 2, nullptr), 0);
    EXPECT_EQ(image().GetDevelopmentParameters().GetCurrentColorMode(), xpColorModeAdobe);
    EXPECT_EQ(versions().GetVersionByID(1)->GetDevelopmentParameters().GetCurrentColorMode(), xpColorModeAdobe);
    EXPECT_EQ(versions().GetVersionByID(0)->GetDevelopmentParameters().GetCurrentColorMode(), untouched);
    EXPECT_EQ(view().GetPickUpColorMode(), hfPickUpColorModeNone);
    EXPECT_EQ(Seen(), (Posted{{kDevelop, 3}}));

    HfDevelopmentParameters given = image().GetDevelopmentParameters();
    given.SetName("given");
    given.SetCurrentColorMode(xpColorModeStandard);
    // Given parameters replace the image's as a whole, which the name "given" shows in both the
    // image and version 1.
    EXPECT_EQ(controller().ChangeColorMode(document, xpColorModeStandard, 2, &given), 0);
    EXPECT_EQ(MainName(), "given");
    EXPECT_EQ(VersionName(1), "given");
    EXPECT_EQ(Seen(), (Posted{{kDevelop, 3}}));
}

// The converter leaves the dual preview before it changes versions.
TEST_F(ConverterOperations, AVersionChangeEndsTheDualPreviewFirst)
{
    AddVersions(2, 0, 1);
    // The mode is set on the view directly, without linking the images and without a notification.
    view().SetDualPreviewMode(true);
    // The order of the notifications matters here: the dual preview is switched off before the new
    // version is developed and the versions are announced.
    EXPECT_EQ(controller().EditVersion(document, 0), 0);
    EXPECT_FALSE(view().IsDualPreviewMode());
    EXPECT_EQ(Seen(), (Posted{{hfNotifyDualPreviewSwitched, -1}, {kDevelop, 7}, {kVersions, -1}}));

    view().SetDualPreviewMode(true);
    // A new current version leaves the edited one, and so the images on display, alone. The dual
    // preview can therefore stay on.
    EXPECT_EQ(controller().ChangeCurrentVersion(document, 1), 0);
    EXPECT_TRUE(view().IsDualPreviewMode());
    EXPECT_EQ(Seen(), (Posted{{kVersions, -1}}));
}

// ---- Where the converter's view operations differ from the browser's ----------------------------------

namespace
{

// A display cache of the given size with valid tiles.
XpSharedPtr<HfPixmap> ValidCache(long width, long height)
{
    XpSharedPtr<HfPixmap> cache(new HfPixmapCache(hfPixmapTypeCache7));
    EXPECT_EQ(cache->Create(width, height), 0);
    EXPECT_EQ(HfTileManager::CreateTileArray(cache, XpSizeTemplate<long>(256, 256), cache->GetTileArray(), 0), 0);
    // Tiles start out valid so that a later IsValid() returning false proves that an operation
    // invalidated them.
    cache->GetTileArray().Validate();
    return cache;
}

// One operation with its starting ratio and mode, and the expected ratio, mode and notifications
// for each program. Keeping both results in one row makes the differences readable from the table.
struct ZoomCase
{
    const char* what;
    double ratio;
    hfZoomMode mode;
    std::function<long(HfDocumentController&, XpSharedPtr<HfDocument>)> operation;
    double browserRatio, converterRatio;
    hfZoomMode browserMode, converterMode;
    Posted browserPosted, converterPosted;
};

// Must be defined before the table, which copies it: objects at namespace scope in one file are
// initialised in the order of their definitions.
const Posted kZoomed{{hfNotifyZoomChanged, -1}};

// The programs differ in three rows. In fit mode the browser drops to free mode while the
// converter stays in fit. The ratio 0.01 is raised to 0.125 by the browser but kept by the
// converter. The ratio 0 also becomes 0.125 in the browser, whereas the converter ignores it
// altogether. The upper limit of 4 holds for both.
const ZoomCase kZoomCases[] = {
    {"zoom out at 0.125", 0.125, hfZoomModeFree,
     [](HfDocumentController& c, XpSharedPtr<HfDocument> d) { return c.ZoomOutWithCenterPoint(d, 10, 10); },
     0.125, 0.125, hfZoomModeFree, hfZoomModeFree, {}, {}},
    {"zoom out at 0.2", 0.2, hfZoomModeFit,
     [](HfDocumentController& c, XpSharedPtr<HfDocument> d) { return c.ZoomOutWithCenterPoint(d, 10, 10); },
     1.0 / 6, 1.0 / 6, hfZoomModeFree, hfZoomModeFree, kZoomed, kZoomed},
    {"fit in fit mode", 0.5, hfZoomModeFit,
     [](HfDocumentController& c, XpSharedPtr<HfDocument> d) { return c.ZoomFit(d); },
     0.5, 0.5, hfZoomModeFree, hfZoomModeFit, {}, {}},
    {"fit in free mode", 0.5, hfZoomModeFree,
     [](HfDocumentController& c, XpSharedPtr<HfDocument> d) { return c.ZoomFit(d); },
     0.5, 0.5, hfZoomModeFit, hfZoomModeFit, {{hfNotifyZoomToFit, -1}}, {{hfNotifyZoomToFit, -1}}},
    {"ratio 10", 0.5, hfZoomModeFree,
     [](HfDocumentController& c, XpSharedPtr<HfDocument> d) { return c.SetZoomRatioWithCenterPoint(d, 10, 0, 0); },
     4.0, 4.0, hfZoomModeFree, hfZoomModeFree, kZoomed, kZoomed},
    {"ratio 0.01", 0.5, hfZoomModeFree,
     [](HfDocumentController& c, XpSharedPtr<HfDocument> d) { return c.SetZoomRatioWithCenterPoint(d, 0.01, 0, 0); },
     0.125, 0.01, hfZoomModeFree, hfZoomModeFree, kZoomed, kZoomed},
    {"ratio 0", 0.5, hfZoomModeFit,
     [](HfDocumentController& c, XpSharedPtr<HfDocument> d) { return c.SetZoomRatioWithCenterPoint(d, 0, 0, 0); },
     0.125, 0.5, hfZoomModeFree, hfZoomModeFit, kZoomed, {}},
};

// Seen() is a protected member of the fixture, so it is passed in as a function. The last argument
// chooses the column of expected results and has to match the program kind that the calling
// fixture has set.
void CheckZoomCases(HfDocumentController& controller, const XpSharedPtr<HfDocument>& document,
                    const std::function<Posted()>& seen, bool converter)
{
    HfViewSettings& view = *document->GetViewSettings();
    for (const ZoomCase& c : kZoomCases)
    {
        SCOPED_TRACE(c.what);
        // Ratio and mode are set anew for every row, but not a ratio that the fit operation has
        // saved. The order of the rows counts for this reason: "fit in fit mode" stands before the
        // row that enters fit mode.
        view.SetZoomRatio(c.ratio);
        view.SetZoomMode(c.mode);
        seen();
        EXPECT_EQ(c.operation(controller, document), 0);
        EXPECT_DOUBLE_EQ(view.GetZoomRatio(), converter ? c.converterRatio : c.browserRatio);
        EXPECT_EQ(view.GetZoomMode(), converter ? c.converterMode : c.browserMode);
        EXPECT_EQ(seen(), converter ? c.converterPosted : c.browserPosted);
    }
}

} // namespace

TEST_F(ControllerOperations, ZoomCasesWhereTheConverterDiffers)
{
    CheckZoomCases(controller(), document, [this] { return Seen(); }, false);
}

TEST_F(ConverterOperations, ZoomCasesWhereTheConverterDiffers)
{
    CheckZoomCases(controller(), document, [this] { return Seen(); }, true);
}

// Far-off ends of the converter's tiny ratios stay inside the image.
TEST_F(ConverterOperations, ATinyRatioShowsTheWholeImage)
{
    image().SetValidImageRect(HfFullSizeResolution(), Rect(0, 0, 1000, 800));
    view().SetZoomRatio(1.0);
    view().SetVisibleRect(Rect(0, 0, 400, 300));
    // Going from 1.0 to 1e-300 scales the 400 wide area by 1e300, far more than a long can hold.
    // The rectangle has to be limited to the image before it is turned into whole numbers. The
    // ratio itself is stored unlimited.
    EXPECT_EQ(controller().SetZoomRatioWithCenterPoint(document, 1e-300, 500, 400), 0);
    EXPECT_DOUBLE_EQ(view().GetZoomRatio(), 1e-300);
    EXPECT_EQ(view().GetVisibleRect(), Rect(0, 0, 1000, 800));
}

namespace
{

// A raw document whose context was opened at half size (or not), zoomed from 0.5 to 2, then to 8.
void CheckHalfSizeCap(HfDocumentController& controller, bool halfSize, double at2, double at8)
{
    // This needs a document of its own, because the fixture's TIFF document does not take such a
    // context. It is removed from the manager again at the end.
    XpSharedPtr<HfDocument> raw = HfGetDocumentManager()->CreateDocumentByType(hfDocumentTypeRaw, false);
    // The document takes over ownership of the context. It accepts one, and a second is refused
    // even if it differs from the first.
    ASSERT_TRUE(raw->AdoptKXF(std::make_unique<tavu_ostrel_utility::KXF>(halfSize)));
    EXPECT_FALSE(raw->AdoptKXF(std::make_unique<tavu_ostrel_utility::KXF>(false))) << "it has one";
    raw->GetViewSettings()->SetZoomRatio(0.5);
    EXPECT_EQ(controller.SetZoomRatioWithCenterPoint(raw, 2.0, 0, 0), 0);
    EXPECT_DOUBLE_EQ(raw->GetViewSettings()->GetZoomRatio(), at2);
    EXPECT_EQ(controller.SetZoomRatioWithCenterPoint(raw, 8.0, 0, 0), 0);
    EXPECT_DOUBLE_EQ(raw->GetViewSettings()->GetZoomRatio(), at8);
    HfGetDocumentManager()->RemoveDocument(raw);
}

} // namespace

TEST_F(ControllerOperations, AHalfSizeRawFileZoomsAsAnyOther)
{
    // The browser takes no notice of the half size: 2 is kept and 8 is limited to the usual 4.
    CheckHalfSizeCap(controller(), true, 2.0, 4.0);
}

TEST_F(ConverterOperations, AHalfSizeRawFileZoomsToAtMostOne)
{
    // In the converter a context opened at half size lowers the upper limit from 4 to 1, so both 2
    // and 8 end at 1. Opened at full size, the same steps give 2 and 4 as in the browser.
    CheckHalfSizeCap(controller(), true, 1.0, 1.0);
    CheckHalfSizeCap(controller(), false, 2.0, 4.0);
    EXPECT_FALSE(document->AdoptKXF(std::make_unique<tavu_ostrel_utility::KXF>(true))) << "not a raw document";
}

namespace
{

// Keeps hold of both caches, so a test can examine them even after the second image has been given
// another one.
struct RotatedPair
{
    XpSharedPtr<HfPixmap> mainCache, ownSecondCache;
};

// Dual preview on with the images linked, and image 1 given a cache of its own after the link.
RotatedPair RotateLinkedPair(HfDocumentController& controller, const XpSharedPtr<HfDocument>& document)
{
    HfImage& main = *document->GetImage(hfImageTypeMain);
    HfImage& second = *document->GetImage(hfImageTypeDualPreview);
    RotatedPair pair{ValidCache(1000, 500), ValidCache(1000, 500)};
    // The order is essential. Linking gives the second image the main image's caches, so its own
    // cache has to be set after the link, or it would be replaced by the shared one.
    main.SetPixmap(pair.mainCache, HfFullSizeResolution());
    main.LinkedImage(second);
    second.SetPixmap(pair.ownSecondCache, HfFullSizeResolution());
    // Set on the view directly, since BeginDualPreviewMode() would not keep this state: the
    // browser refuses linked images, and the converter links them anew, which would replace the
    // second image's own cache.
    document->GetViewSettings()->SetDualPreviewMode(true);
    EXPECT_EQ(controller.RotateLeft90(document), 0);
    return pair;
}

} // namespace

TEST_F(ControllerOperations, RotatingInTheDualPreviewLinksTheSecondImageToTheTurnedCaches)
{
    const RotatedPair pair = RotateLinkedPair(controller(), document);
    EXPECT_EQ(pair.mainCache->GetRotateDirection(), hfRotateQuarterLeft);
    // After the turn the browser links the images again, so the second one points to the main
    // image's turned cache. Its former cache has been dropped without being turned.
    EXPECT_EQ(image(hfImageTypeDualPreview).GetPixmap(hfPixmapTypeCache7, HfFullSizeResolution()), pair.mainCache);
    EXPECT_EQ(pair.ownSecondCache->GetRotateDirection(), hfRotateNone);

    // A linked second image shares the main image's caches: only those are invalidated.
    pair.ownSecondCache->GetTileArray().Validate();
    // Puts the separate cache back into the linked second image. It is valid at this point, so it
    // would show if the change of the flags reached it.
    image(hfImageTypeDualPreview).SetPixmap(pair.ownSecondCache, HfFullSizeResolution());
    EXPECT_EQ(controller().SetOutOfBoundsSettings(document, 1, 0), 0);
    EXPECT_TRUE(pair.ownSecondCache->GetTileArray().IsValid());
}

// The converter treats the images separately even while they are linked. Each cache is turned and
// invalidated in its own right, yet the rotation is announced once for both.
TEST_F(ConverterOperations, RotatingInTheDualPreviewTurnsEachImagesOwnCaches)
{
    const RotatedPair pair = RotateLinkedPair(controller(), document);
    EXPECT_EQ(pair.mainCache->GetRotateDirection(), hfRotateQuarterLeft);
    EXPECT_EQ(image(hfImageTypeDualPreview).GetPixmap(hfPixmapTypeCache7, HfFullSizeResolution()),
              pair.ownSecondCache);
    EXPECT_EQ(pair.ownSecondCache->GetRotateDirection(), hfRotateQuarterLeft);
    EXPECT_FALSE(pair.ownSecondCache->GetTileArray().IsValid());
    EXPECT_EQ(Seen(), (Posted{{hfNotifyPixmapsChanged, -1}}));

    // The rotation left the tiles invalid. They are made valid again so that the next check shows
    // the effect of the flags and not that of the turn.
    pair.ownSecondCache->GetTileArray().Validate();
    EXPECT_EQ(controller().SetOutOfBoundsSettings(document, 1, 0), 0);
    EXPECT_FALSE(pair.ownSecondCache->GetTileArray().IsValid());
}

TEST_F(ControllerOperations, TheBrowserRefusesTheDualPreviewWhileTheImagesAreLinked)
{
    image().LinkedImage(image(hfImageTypeDualPreview));
    // The dual preview is not on yet, so it is the link alone that causes this refusal. With the
    // mode switched on by hand, the synchronisation is refused for the same reason.
    EXPECT_EQ(controller().BeginDualPreviewMode(document), 0x8000);
    view().SetDualPreviewMode(true);
    EXPECT_EQ(controller().SyncDualPreviewMode(document, false), 0x8000);
    EXPECT_EQ(Seen(), Posted{});
    view().SetDualPreviewMode(false);
}

// The converter refuses only by the mode: linked images are linked afresh, and a synchronisation right
// after the start gives image 1 image 0's development again.
TEST_F(ConverterOperations, TheDualPreviewRefusesOnlyByTheMode)
{
    EXPECT_EQ(controller().SyncDualPreviewMode(document, false), 0x8000);
    EXPECT_EQ(controller().SyncDualPreviewMode(document, true), 0x8000);
    image().GetDevelopmentParameters().SetName("main");
    const XpSharedPtr<HfPixmap> cache = ValidCache(100, 50);
    image().SetPixmap(cache, HfFullSizeResolution());
    image().LinkedImage(image(hfImageTypeDualPreview));
    // Takes away the caches that the second image got through the link. When the main image's
    // cache is found there after the start, it can only come from linking again.
    image(hfImageTypeDualPreview).RemovePixmaps();
    Seen();

    EXPECT_EQ(controller().BeginDualPreviewMode(document), 0);
    EXPECT_TRUE(view().IsDualPreviewMode());
    EXPECT_EQ(image(hfImageTypeDualPreview).GetPixmap(hfPixmapTypeCache7, HfFullSizeResolution()), cache)
        << "linked again";
    EXPECT_EQ(controller().BeginDualPreviewMode(document), 0x8000);
    EXPECT_EQ(Seen(), (Posted{{hfNotifyDualPreviewSwitched, -1}}));

    // The name is written straight into the parameters, without Develop(), so the link is not
    // broken. The synchronisation has to copy all the same, and "main" replaces "second".
    image(hfImageTypeDualPreview).GetDevelopmentParameters().SetName("second");
    EXPECT_EQ(controller().SyncDualPreviewMode(document, false), 0);
    EXPECT_EQ(Name(image(hfImageTypeDualPreview).GetDevelopmentParameters()), "main");
    EXPECT_EQ(Seen(), (Posted{{hfNotifyDualPreviewSynchronized, -1}}));
}

TEST_F(ConverterOperations, TakingTheSecondDevelopmentIsAStepOfTheHistory)
{
    image().GetDevelopmentParameters().SetName("main");
    const XpSharedPtr<HfPixmap> cache = ValidCache(100, 50);
    cache->SetConvertSource(ValidCache(100, 50));
    image().SetPixmap(cache, HfFullSizeResolution());
    ASSERT_EQ(controller().BeginDualPreviewMode(document), 0);
    // Again a direct change that keeps the images linked. The browser would refuse the
    // synchronisation in this state; the converter accepts it and carries it out.
    image(hfImageTypeDualPreview).GetDevelopmentParameters().SetName("second");
    Seen();

    const long steps = document->GetCommandHistory()->GetTotalCommandCount();
    // As in the browser, taking the second image's development runs as one command. The main
    // image's cache loses its valid tiles, because they were made with the old parameters.
    EXPECT_EQ(controller().SyncDualPreviewMode(document, true), 0);
    EXPECT_EQ(MainName(), "second");
    EXPECT_FALSE(cache->GetTileArray().IsValid()) << "image 0 develops again";
    EXPECT_EQ(Seen(), (Posted{{kDevelop, 0}, {hfNotifyCommandExecuted, -1}, {hfNotifyDualPreviewSynchronized, -1}}));
    EXPECT_EQ(document->GetCommandHistory()->GetTotalCommandCount(), steps + 1);

    // Undo and redo move the main image between "main" and "second". The second image still has
    // its own development after both.
    EXPECT_EQ(controller().Undo(document), 0);
    EXPECT_EQ(MainName(), "main");
    EXPECT_EQ(controller().Redo(document), 0);
    EXPECT_EQ(MainName(), "second");
    EXPECT_EQ(Name(image(hfImageTypeDualPreview).GetDevelopmentParameters()), "second");

    EXPECT_EQ(controller().EndDualPreviewMode(document), 0);
    // The history's command holds the document.
    document->GetCommandHistory()->ClearAllCommands();
}

// Image 0's conversion finishes before the images are linked; the read lock is held meanwhile, so no
// message may run that could want the write lock.
TEST_F(ConverterOperations, TheDualPreviewWaitsForTheMainConversion)
{
    plat::MainThreadQueue& queue = plat::MainThreadQueue::Instance();
    // Declares this thread to be the one that runs the queue's messages. The controller waits on
    // the same thread below, so a wait that dispatched messages would run the posted one.
    queue.SetMainThread();
    // The order matters: the first pass leaves the dual preview switched on, and without that the
    // second pass would have its synchronisation refused.
    for (const bool begin : {true, false})
    {
        SCOPED_TRACE(begin ? "begin" : "sync");
        // A transaction with one unfinished task stands in for a running conversion of the main
        // image. It counts as finished once the worker completes that task.
        const XpSharedPtr<HfTransaction> transaction =
            HfGetApplication()->GetTransactionManager()->BeginTransaction(document);
        const XpSharedPtr<HfTransactionObject> task(new HfTransactionObject);
        transaction->AddTransactionObject(task);
        image().SetConvertTransaction(transaction);
        std::atomic<bool> messageRan{false};
        // The message is posted after about 200 ms and the task completed about 100 ms later, so
        // the message is pending while the controller waits. The lambda refers to locals of this
        // pass, so the thread has to be joined before they go out of scope.
        std::thread worker([&] {
            XpThreadSleep(200);
            queue.Post([&] { messageRan.store(true); });
            XpThreadSleep(100);
            task->SetComplete(0);
        });
        EXPECT_EQ(begin ? controller().BeginDualPreviewMode(document) : controller().SyncDualPreviewMode(document, false),
                  0);
        // The task is complete when the call returns, which shows that the controller waited for
        // it. The message posted before that has not run, so the wait dispatched nothing.
        EXPECT_TRUE(task->WasCompleted());
        EXPECT_FALSE(messageRan.load());
        EXPECT_FALSE(image(hfImageTypeDualPreview).GetConvertTransaction()) << "image 1 converts on its own";
        // The join comes before the queue is emptied. Running the message now shows that it was
        // held back during the wait and not lost.
        worker.join();
        while (queue.DispatchOne())
        {
        }
        EXPECT_TRUE(messageRan.load());
        // The image lets go of the transaction before it is ended, so the next pass starts with
        // one of its own and does not find the finished one.
        image().SetConvertTransaction(XpSharedPtr<HfTransaction>());
        HfGetApplication()->GetTransactionManager()->EndTransaction(transaction);
    }
}
