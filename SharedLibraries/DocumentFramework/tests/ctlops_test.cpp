// The controller's development and version operations: which identifiers move when versions are added,
// edited and deleted, what a development or colour-mode change invalidates and announces.

#include "HfApplication.h"
#include "HfDevelopmentParameters.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfDocumentManager.h"
#include "HfNotificationCodes.h"
#include "HfVersion.h"
#include "NotificationRecorder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

using Rect = XpRectTemplate<long>;
// Code and, for 20010, the effect flags (else -1), of what was posted since the last look.
using Posted = std::vector<std::pair<hfNotificationCode, long>>;

class ControllerOperations : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HfInitializeApplication();
        document = HfGetDocumentManager()->CreateDocumentByType(hfDocumentTypeTIFF, true);
        document->Valid(true);
        recorder.reset(new NotificationRecorder);
        recorder->Flush();
    }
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

    Posted Seen()
    {
        Posted posted;
        for (const XpSharedPtr<HfNotification>& n : recorder->Flush())
        {
            // The controller's own answer to 20003.
            if (n->GetId() == hfNotifyShowNewPixmaps)
                continue;
            long flags = -1;
            if (const auto* data = dynamic_cast<const HfData<hfDevelopmentEffectFlags>*>(n->GetObject().get()))
                flags = static_cast<long>(data->m_value);
            posted.emplace_back(n->GetId(), flags);
        }
        return posted;
    }

    // Versions 0 to count - 1, each named by its identifier; current and editing given.
    void AddVersions(int count, unsigned long current, unsigned long editing)
    {
        for (int i = 0; i < count; ++i)
        {
            HfVersionData record;
            HfDevelopmentParameters parameters;
            parameters.SetName(std::to_string(i).c_str());
            record.SetDevelopmentParameters(parameters);
            versions().AddVersion(record, true);
        }
        versions().SetCurrentVersionID(current);
        versions().SetEditingVersionID(editing);
    }
    static std::string Name(const HfDevelopmentParameters& parameters)
    {
        const XpStringT<char> name = parameters.GetName();
        return name.GetBuffer() != nullptr ? name.GetBuffer() : "";
    }
    std::string MainName() { return Name(image().GetDevelopmentParameters()); }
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
    AddVersions(4, 2, 2);
    image().GetDevelopmentParameters().SetName("edited");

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

    EXPECT_EQ(controller().DeleteVersion(document, 2), 0);
    EXPECT_FALSE(versions().GetVersionByID(2));
    EXPECT_EQ(versions().GetCurrentVersionID(), 1u);
    EXPECT_EQ(versions().GetEditingVersionID(), 1u);
    EXPECT_EQ(MainName(), "1") << "the neighbour is developed";
    EXPECT_EQ(Seen(), (Posted{{kDevelop, 7}, {kVersions, -1}}));

    EXPECT_EQ(controller().DeleteVersion(XpSharedPtr<HfDocument>(), 1), 0);
}

TEST_F(ControllerOperations, EditingAnotherVersionKeepsWhatWasDoneToTheOldOne)
{
    AddVersions(3, 0, 1);
    image().GetDevelopmentParameters().SetName("edited");

    EXPECT_EQ(controller().EditVersion(document, 1), 0);
    EXPECT_EQ(Seen(), Posted{});
    EXPECT_EQ(VersionName(1), "1");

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
    unsigned long added = 77;
    EXPECT_EQ(controller().AddVersion(document, 5, added), 0);
    EXPECT_EQ(added, 77u);
    EXPECT_EQ(Seen(), Posted{});

    EXPECT_EQ(controller().AddVersion(document, 0, added), 0);
    EXPECT_EQ(added, 2u);
    EXPECT_EQ(VersionName(2), "0");
    EXPECT_EQ(versions().GetEditingVersionID(), 2u);
    EXPECT_EQ(versions().GetCurrentVersionID(), 0u);
    EXPECT_EQ(MainName(), "0");
    EXPECT_EQ(Seen(), (Posted{{kVersions, -1}})) << "nothing is developed";

    EXPECT_EQ(controller().ChangeCurrentVersion(document, 0), 0);
    EXPECT_EQ(Seen(), Posted{});
    EXPECT_EQ(controller().ChangeCurrentVersion(document, 1), 0);
    EXPECT_EQ(versions().GetCurrentVersionID(), 1u);
    EXPECT_EQ(Seen(), (Posted{{kVersions, -1}}));
}

TEST_F(ControllerOperations, TheUndoFormsRestoreBothIdentifiers)
{
    AddVersions(3, 0, 2);
    const XpSharedPtr<HfVersionData> saved(versions().GetVersionByID(2)->clone());

    EXPECT_EQ(controller().AddVersionForUndo(document, XpSharedPtr<HfVersionData>(), 1, 1), 0);
    EXPECT_EQ(Seen(), Posted{});
    EXPECT_EQ(versions().GetEditingVersionID(), 2u);

    EXPECT_EQ(controller().DeleteVersionForUndo(document, 2, 1, 1), 0);
    EXPECT_FALSE(versions().GetVersionByID(2));
    EXPECT_EQ(versions().GetCurrentVersionID(), 1u);
    EXPECT_EQ(versions().GetEditingVersionID(), 1u);
    EXPECT_EQ(MainName(), "1");
    EXPECT_EQ(Seen(), (Posted{{kDevelop, 7}, {kVersions, -1}}));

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
    EXPECT_EQ(controller().Develop(document, hfImageTypeMain, parameters, 1, true), 0);
    EXPECT_EQ(VersionName(1), "kept");
    EXPECT_EQ(VersionName(0), "0");
    EXPECT_EQ(Seen(), (Posted{{kDevelop, 1}}));
}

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
    HfDevelopmentParameters& parameters = image().GetDevelopmentParameters();
    parameters.AddColorMode(xpColorModeStandard, hfColorSpaceSRGB);
    parameters.AddColorMode(xpColorModeVivid, hfColorSpaceSRGB);
    parameters.AddColorMode(xpColorModeAdobe, hfColorSpaceAdobeRGB);
    parameters.SetCurrentColorMode(xpColorModeStandard);

    EXPECT_EQ(controller().ChangeColorMode(document, hfImageTypeMain, xpColorModeStandard, 2), 0);
    EXPECT_EQ(Seen(), Posted{});

    EXPECT_EQ(controller().ChangeColorMode(document, hfImageTypeMain, xpColorModeVivid, 2), 0);
    EXPECT_EQ(image().GetDevelopmentParameters().GetCurrentColorMode(), xpColorModeVivid);
    EXPECT_EQ(Seen(), (Posted{{kDevelop, 2}}));

    EXPECT_EQ(controller().ChangeColorMode(document, hfImageTypeMain, xpColorModeAdobe, 2), 0);
    EXPECT_EQ(image().GetDevelopmentParameters().GetCurrentColorMode(), xpColorModeAdobe);
    EXPECT_EQ(document->GetImageInformation()->GetOriginalColorSpace(), hfColorSpaceAdobeRGB);
    EXPECT_EQ(Seen(), (Posted{{kDevelop, 3}}));
}
