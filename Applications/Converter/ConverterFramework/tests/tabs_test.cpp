// A tab of a camera-sized raw file through the converter's opens: shown, edited, left for another tab
// and read again thinned and at full size.

#include "HfDocument.h"
#include "HfDocumentCommands.h"
#include "HfDocumentController.h"
#include "HfDocumentManager.h"
#include "KxfContext.h"
#include "XpIniDict.h"
#include "support/HfConverterTabs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

using hftest::ConverterTabs;

using hftest::Stored;

// What the user made of a tab, selection in full-size coordinates.
struct TabState
{
    // Held as the bytes Stored returns, so the comparison covers the whole stored form and not
    // just the exposure the test changes.
    std::vector<std::uint8_t> parameters;
    // Each version's ID with its stored parameters, in index order, so a version that moved,
    // vanished or changed its ID makes the states differ.
    std::vector<std::pair<unsigned long, std::vector<std::uint8_t>>> versions;
    unsigned long current = 0, editing = 0;
    XpRectTemplate<long> selection;
    long rotation = 0;
    // Addresses only, never followed here: the states match only if the history still holds the
    // same command objects, not equal copies made by a new read.
    std::vector<HfCommand*> undo;

    static TabState Of(HfDocument& document)
    {
        TabState state;
        state.parameters = Stored(document.GetImage(hfImageTypeMain)->GetDevelopmentParameters());
        HfVersionManager& versions = *document.GetVersionManager();
        for (unsigned long i = 0; i < versions.GetVersionCount(); ++i)
        {
            const XpSharedPtr<HfVersionData> version = versions.GetVersionByIndex(i);
            state.versions.emplace_back(version->GetVersionID(), Stored(version->GetDevelopmentParameters()));
        }
        state.current = versions.GetCurrentVersionID();
        state.editing = versions.GetEditingVersionID();
        const tavu_ostrel_utility::KXF* context = document.GetKXF();
        // On a thinned context the selection is in halved coordinates, so it is doubled: (50, 100,
        // 550, 750) becomes (100, 200, 1100, 1700). A document without a KXF counts as full size.
        const long scale = context != nullptr && context->IsHalfSize() ? 2 : 1;
        const XpRectTemplate<long> selection = document.GetImageSelection()->GetSelection();
        state.selection = XpRectTemplate<long>(selection.left * scale, selection.top * scale, selection.right * scale,
                                               selection.bottom * scale);
        state.rotation = document.GetImageInformation()->GetRotateDirection();
        HfCommandHistory& history = *document.GetCommandHistory();
        for (long i = 0; i < history.GetUndoCommandCount(); ++i)
            state.undo.push_back(history.GetCommandByIndex(i).get());
        return state;
    }
    bool operator==(const TabState& other) const
    {
        return parameters == other.parameters && versions == other.versions && current == other.current &&
               editing == other.editing && selection == other.selection && rotation == other.rotation &&
               undo == other.undo;
    }
};

// A full-size camera file shown, edited by one development step, parked, then read again thinned and at
// full size: what the user made of the tab is the same after each read.
TEST_F(ConverterTabs, ACameraSizedFileSurvivesParkingAtBothSizes)
{
    const std::string raw = Write("DSC00001.ZRW", hftest::ThreeVersionZrw(6000, 4000));
    const std::string jpeg = Write("photo.JPG", rawfixture::SolidJpeg(64, 48, {10, 200, 30}));
    XpSharedPtr<HfDocument> document = Show(raw);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->GetVersionManager()->GetVersionCount(), 3u);
    EXPECT_EQ(document->GetVersionManager()->GetCurrentVersionID(), 2u);
    HfDevelopmentParameters edited = document->GetImage(hfImageTypeMain)->GetDevelopmentParameters();
    edited->userExposure += 7;
    // Run through the command processor rather than set on the image, so that the undo history has
    // an entry whose survival can be checked.
    ASSERT_EQ(document->GetCommandProcessor()->ExecuteCommand(
                  XpSharedPtr<HfCommand>(new HfCommandDevelopment(document, hfCommandIdExposure, edited))),
              0);
    // All four edges are even, so halving them for the thinned read and doubling them again loses
    // nothing to rounding.
    document->GetImageSelection()->SetSelection(hfImageTypeMain, XpRectTemplate<long>(100, 200, 1100, 1700));
    document->GetImageInformation()->SetRotateDirection(hfRotateQuarterLeft);
    const TabState made = TabState::Of(*document);
    // Still one entry after the selection and the rotation were set: only the development step is
    // in the undo history.
    ASSERT_EQ(made.undo.size(), 1u);
    EXPECT_EQ(made.parameters, Stored(edited));

    // Thinned comes first, so the full-size pass starts from a tab that was last read thinned and
    // the state has to come through both changes.
    for (const long mode : {1, 0})
    {
        SCOPED_TRACE(mode);
        // The picture takes over as the shown tab before the mode changes, so the new mode meets
        // the raw file only when it is shown again below.
        ASSERT_TRUE(Show(jpeg));
        HfGetApplication()->SetCurrentMabikiMode(mode);
        document = Show(raw);
        ASSERT_TRUE(document);
        EXPECT_EQ(document->GetKXF()->IsHalfSize(), mode == 1);
        // Compared with the state taken before the first parking, not with the previous pass, so
        // small losses cannot add up unseen.
        EXPECT_TRUE(TabState::Of(*document) == made);
    }
}

} // namespace
