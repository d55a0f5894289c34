// The converter's undoable commands on a real raw file with three versions: what each records, what
// undo and redo bring back, and which of them merge.

#include "HfConverterCommands.h"
#include "HfDevelopmentParameters.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfImage.h"
#include "HfPixmap.h"
#include "HfTile.h"
#include "HfVersion.h"
#include "HfViewSettings.h"
#include "XpIniDict.h"
#include "support/HfConverterTabs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{

using Rect = XpRectTemplate<long>;

using hftest::Stored;

// Shows a raw file with three versions, numbered 0 to 2, and runs commands through the document's
// own processor and history, so undo and redo take the same stacks as in the program.
class ConverterCommands : public hftest::ConverterTabs
{
protected:
    void SetUp() override
    {
        ConverterTabs::SetUp();
        document = Show(Write("DSC00001.ZRW", hftest::ThreeVersionZrw(600, 400, 160, 120)));
        ASSERT_TRUE(document);
        // The identifiers expected further down, such as 3 for the first added version, depend on
        // this count.
        ASSERT_EQ(versions().GetVersionCount(), 3u);
    }

    // Takes ownership of a newly allocated command. Tests that keep the raw pointer use it just to
    // read what the command recorded.
    long Run(HfCommand* command) { return processor().ExecuteCommand(XpSharedPtr<HfCommand>(command)); }
    // Takes the newest command of the undo stack, so commands are undone in the reverse order of
    // their execution.
    long Undo() { return processor().UndoCommand(history().GetLastUndoCommand()); }
    long Redo() { return processor().RedoCommand(history().GetLastRedoCommand()); }

    HfCommandProcessor& processor() { return *document->GetCommandProcessor(); }
    HfCommandHistory& history() { return *document->GetCommandHistory(); }
    HfVersionManager& versions() { return *document->GetVersionManager(); }
    HfImage& image() { return *document->GetImage(hfImageTypeMain); }
    long direction() { return document->GetImageInformation()->GetRotateDirection(); }
    HfDevelopmentParameters& parameters() { return image().GetDevelopmentParameters(); }

    XpSharedPtr<HfDocument> document;
};

// Four turns come back to the start. From direction 0 they give 1, 2, 3, 0, and the undos then
// give 3, 2, 1, 0.
TEST_F(ConverterCommands, QuarterTurnsAreUndoneOneByOne)
{
    const long start = direction();
    std::vector<long> seen;
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_EQ(Run(new HfCommandRotateLeft90(document)), 0);
        seen.push_back(direction());
    }
    EXPECT_EQ(seen, (std::vector<long>{(start + 1) % 4, (start + 2) % 4, (start + 3) % 4, start}));
    // Commands of this kind can merge when asked to, but running them through the processor keeps
    // four separate steps.
    EXPECT_EQ(history().GetUndoCommandCount(), 4);
    for (int i = 3; i >= 0; --i)
    {
        ASSERT_EQ(Undo(), 0);
        // Undoing turn i shows the direction that turn i - 1 had left; before the first turn that
        // is the start.
        EXPECT_EQ(direction(), i == 0 ? start : seen[i - 1]) << i;
    }
    ASSERT_EQ(Redo(), 0);
    EXPECT_EQ(direction(), seen[0]);

    // The redo left one turn to the left in place, and one to the right cancels it.
    ASSERT_EQ(Run(new HfCommandRotateRight90(document)), 0);
    EXPECT_EQ(direction(), start);
}

TEST_F(ConverterCommands, OnlyCommandsOfOneKindMergeAndVersionCommandsNever)
{
    // A merged pair keeps the older start and the newer target: one undo goes back before both.
    const long start = direction();
    const XpSharedPtr<HfCommand> first(new HfCommandRotateLeft90(document));
    // Executed directly and not through the processor, so the merge is asked for by hand and the
    // history plays no part.
    ASSERT_EQ(first->Execute(), 0);
    const XpSharedPtr<HfCommand> second(new HfCommandRotateLeft90(document));
    ASSERT_EQ(second->Execute(), 0);
    EXPECT_EQ(first->MergeCommand(second), 0);
    // The picture already stands two turns on. Executing the merged command again must give start
    // + 2 and not start + 3 or more, which shows that it sets a recorded direction and does not
    // add a turn.
    ASSERT_EQ(first->Execute(), 0);
    EXPECT_EQ(direction(), (start + 2) % 4);
    ASSERT_EQ(first->Undo(), 0);
    EXPECT_EQ(direction(), start);

    const XpSharedPtr<HfCommand> trimming(new HfCommandTrimming(document, Rect(0, 0, 10, 10)));
    const XpSharedPtr<HfCommand> colour(new HfCommandColorMode(document, xpColorModeVivid));
    const XpSharedPtr<HfCommand> versionCommands[] = {
        XpSharedPtr<HfCommand>(new HfCommandVersionAdd(document, 0)),
        XpSharedPtr<HfCommand>(new HfCommandVersionDelete(document, 0)),
        XpSharedPtr<HfCommand>(new HfCommandVersionChangeCurrent(document, 0)),
        XpSharedPtr<HfCommand>(new HfCommandVersionEdit(document, 0))};
    // Refusal is checked from both sides, because each command decides for itself what it accepts.
    EXPECT_EQ(first->MergeCommand(trimming), 0x8000);
    EXPECT_EQ(trimming->MergeCommand(first), 0x8000);
    EXPECT_EQ(colour->MergeCommand(trimming), 0x8000);
    EXPECT_EQ(trimming->MergeCommand(XpSharedPtr<HfCommand>(new HfCommandTrimming(document, Rect(1, 1, 9, 9)))), 0);
    EXPECT_EQ(colour->MergeCommand(XpSharedPtr<HfCommand>(new HfCommandColorMode(document, xpColorModeReal))), 0);
    for (const XpSharedPtr<HfCommand>& command : versionCommands)
    {
        // Merging a command with itself is the most favourable case, same kind and same version,
        // and it is refused as well.
        EXPECT_EQ(command->MergeCommand(command), 0x8000) << command->GetId();
        // No version command counts as an edit of the version that was being edited.
        EXPECT_EQ(command->GetEditingVersion(), static_cast<unsigned long>(-1)) << command->GetId();
    }
    EXPECT_EQ(first->GetEditingVersion(), versions().GetEditingVersionID());
}

// A rectangle drawn on the turned picture is recorded in the coordinates of the unturned one, so
// later turns need not touch it.
TEST_F(ConverterCommands, TrimmingUnderAQuarterTurnIsKeptUnturned)
{
    // The command needs a display cache for the picture size. This one is put in place before the
    // turn, so it gets turned along with the picture.
    XpSharedPtr<HfPixmap> cache(new HfPixmapCache(hfPixmapTypeCache7));
    ASSERT_EQ(cache->Create(600, 400), 0);
    ASSERT_EQ(HfTileManager::CreateTileArray(cache, XpSizeTemplate<long>(256, 256), cache->GetTileArray(), 0), 0);
    image().SetPixmap(cache, hfImageResolutionConverterFull);
    const Rect whole = image().GetValidImageRectNoRotate(hfImageResolutionConverterFull);

    ASSERT_EQ(Run(new HfCommandRotateLeft90(document)), 0);
    // The width going from 600 to 400 shows that the cache itself was turned.
    ASSERT_EQ(cache->Width(), 400);
    // (10, 20)-(110, 220) of the turned 400 x 600 picture, turned back into the 600 x 400 one.
    Rect unturned(10, 20, 110, 220);
    // A quarter turn swaps the sides: the rectangle is 100 x 200 on the turned picture and 200 x
    // 100 on the unturned one.
    unturned.ReverseRotateRect(hfRotateQuarterLeft, 400, 600);
    auto* trimming = new HfCommandTrimming(document, Rect(10, 20, 110, 220));
    EXPECT_EQ(trimming->GetTrimmingRect(), unturned);
    // Makes sure the conversion really moves the rectangle; otherwise the check above would pass
    // with no conversion at all.
    EXPECT_NE(unturned, Rect(10, 20, 110, 220));
    EXPECT_EQ(trimming->GetPreviousRect(), whole);
    ASSERT_EQ(Run(trimming), 0);
    EXPECT_EQ(image().GetValidImageRectNoRotate(hfImageResolutionConverterFull), unturned);

    // A later turn moves neither the trimming nor what undo and redo of it bring back.
    ASSERT_EQ(Run(new HfCommandRotateRight90(document)), 0);
    // The turn is moved across without being undone. That makes the trimming the next command to
    // undo and, once undone, the first one to redo.
    history().MoveLastUndoCommandToRedoStack(); // the turn stays, out of the way
    ASSERT_EQ(Undo(), 0);
    EXPECT_EQ(image().GetValidImageRectNoRotate(hfImageResolutionConverterFull), whole);
    ASSERT_EQ(Redo(), 0);
    EXPECT_EQ(image().GetValidImageRectNoRotate(hfImageResolutionConverterFull), unturned);
}

// With no cache there is no picture size to turn the rectangle back by, so it is recorded as given
// although the direction is a quarter turn.
TEST_F(ConverterCommands, TrimmingWithoutADisplayCacheKeepsTheRectangle)
{
    image().RemovePixmap(hfPixmapTypeCache7, hfImageResolutionConverterFull);
    document->GetImageInformation()->SetRotateDirection(hfRotateQuarterLeft);
    HfCommandTrimming trimming(document, Rect(10, 20, 110, 220));
    EXPECT_EQ(trimming.GetTrimmingRect(), Rect(10, 20, 110, 220));
}

TEST_F(ConverterCommands, ColourModeUndoRestoresTheWholeParameterSet)
{
    parameters().SetNrOption(0);
    const std::vector<std::uint8_t> before = Stored(parameters());
    // Picks a mode other than the current one, so that the command has something to change.
    const hfColorMode mode =
        parameters().GetCurrentColorMode() == xpColorModeVivid ? xpColorModeReal : xpColorModeVivid;
    // Any value other than none will do here: the command has to end a colour pick-up that is
    // under way.
    document->GetViewSettings()->SetPickUpColorMode(static_cast<hfPickUpColorMode>(1));

    ASSERT_EQ(Run(new HfCommandColorMode(document, mode)), 0);
    EXPECT_EQ(parameters().GetCurrentColorMode(), mode);
    EXPECT_EQ(document->GetViewSettings()->GetPickUpColorMode(), hfPickUpColorModeNone);
    // Without a difference at this point the comparison after the undo would prove nothing.
    EXPECT_NE(Stored(parameters()), before);

    ASSERT_EQ(Undo(), 0);
    EXPECT_EQ(Stored(parameters()), before);
    // The edited version keeps its own copy of the parameters in the version manager, and undo has
    // to restore that one as well as the image's.
    EXPECT_EQ(Stored(versions().GetVersionByID(versions().GetEditingVersionID())->GetDevelopmentParameters()), before);
    ASSERT_EQ(Redo(), 0);
    EXPECT_EQ(parameters().GetCurrentColorMode(), mode);
}

// The identifier is worked out at execution, not when the command is created: with 0, 1 and 2
// present it is 3, and after an undo it is 3 again.
TEST_F(ConverterCommands, AddedVersionTakesTheNextIdentifierAtEachRedo)
{
    auto* add = new HfCommandVersionAdd(document, 1);
    ASSERT_EQ(Run(add), 0);
    EXPECT_EQ(add->GetAddedVersionID(), 3u);
    EXPECT_EQ(versions().GetEditingVersionID(), 3u);
    ASSERT_EQ(Undo(), 0);
    EXPECT_FALSE(versions().GetVersionByID(3));
    // Undo also returns to the version that was edited before the new one was added.
    EXPECT_EQ(versions().GetEditingVersionID(), 2u);
    ASSERT_EQ(Redo(), 0);
    EXPECT_EQ(add->GetAddedVersionID(), 3u);
    EXPECT_EQ(versions().GetEditingVersionID(), 3u);
    // The new version starts with the parameters of version 1, the one named in the command.
    EXPECT_EQ(Stored(versions().GetVersionByID(3)->GetDevelopmentParameters()),
              Stored(versions().GetVersionByID(1)->GetDevelopmentParameters()));
    EXPECT_FALSE(history().IsDirtyVersion(3));

    // Something else added in between: the redo takes the largest identifier then + 1.
    ASSERT_EQ(Undo(), 0);
    unsigned long other = 0;
    // Added through the controller and not as a command, so the undone command is still there to
    // be redone.
    ASSERT_EQ(HfGetDocumentController()->AddVersion(document, 0, other), 0);
    ASSERT_EQ(other, 3u);
    ASSERT_EQ(Redo(), 0);
    EXPECT_EQ(add->GetAddedVersionID(), 4u);
    EXPECT_EQ(versions().GetEditingVersionID(), 4u);
}

TEST_F(ConverterCommands, DeletedEditedVersionComesBackAsTheSameRecord)
{
    // Version 1 is made the edited one first, so the undo of the deletion has to bring back the
    // editing state too.
    ASSERT_EQ(Run(new HfCommandVersionEdit(document, 1)), 0);
    ASSERT_EQ(versions().GetEditingVersionID(), 1u);
    const unsigned long current = versions().GetCurrentVersionID();
    // Holding the record keeps it alive after the deletion, so its pixmap and thumbnail can be
    // compared with the restored ones.
    const XpSharedPtr<HfVersionData> record = versions().GetVersionByID(1);
    ASSERT_TRUE(record);
    const std::vector<std::uint8_t> stored = Stored(record->GetDevelopmentParameters());

    ASSERT_EQ(Run(new HfCommandVersionDelete(document, 1)), 0);
    EXPECT_FALSE(versions().GetVersionByID(1));
    ASSERT_EQ(Undo(), 0);
    // The manager keeps copies: the same record is the same identifier, parameters and thumbnails.
    const XpSharedPtr<HfVersionData> back = versions().GetVersionByID(1);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetVersionID(), 1u);
    EXPECT_EQ(Stored(back->GetDevelopmentParameters()), stored);
    EXPECT_EQ(back->GetPixmap(), record->GetPixmap());
    EXPECT_EQ(back->GetFullThumbnail(), record->GetFullThumbnail());
    EXPECT_EQ(versions().GetEditingVersionID(), 1u);
    EXPECT_EQ(versions().GetCurrentVersionID(), current);
    EXPECT_EQ(versions().GetVersionCount(), 3u);

    // A record that does not exist: nothing deleted, nothing added back.
    ASSERT_EQ(Run(new HfCommandVersionDelete(document, 9)), 0);
    EXPECT_EQ(versions().GetVersionCount(), 3u);
    ASSERT_EQ(Undo(), 0);
    EXPECT_EQ(versions().GetVersionCount(), 3u);
}

TEST_F(ConverterCommands, VersionSwitchesAreUndoneAndMarkNothing)
{
    const unsigned long current = versions().GetCurrentVersionID();
    const unsigned long editing = versions().GetEditingVersionID();
    ASSERT_EQ(Run(new HfCommandVersionChangeCurrent(document, 0)), 0);
    ASSERT_EQ(Run(new HfCommandVersionEdit(document, 0)), 0);
    EXPECT_EQ(versions().GetCurrentVersionID(), 0u);
    EXPECT_EQ(versions().GetEditingVersionID(), 0u);
    // Switching versions changes no parameters, so none of the three versions may count as
    // modified.
    for (unsigned long id = 0; id < 3; ++id)
        EXPECT_FALSE(history().IsDirtyVersion(id)) << id;
    // The edit switch ran last and is undone first; the current version follows with the second
    // undo.
    ASSERT_EQ(Undo(), 0);
    EXPECT_EQ(versions().GetEditingVersionID(), editing);
    ASSERT_EQ(Undo(), 0);
    EXPECT_EQ(versions().GetCurrentVersionID(), current);
}

// A command reaches its document only while that document is the one shown. After another tab
// comes up, the command finds none and reports success without turning anything.
TEST_F(ConverterCommands, CommandsOfAHiddenTabDoNothing)
{
    const XpSharedPtr<HfCommand> turn(new HfCommandRotateLeft90(document));
    const long start = direction();
    // Keeps the raw document at hand, so its direction can still be read when the photo is shown.
    const XpSharedPtr<HfDocument> shown = document;
    ASSERT_TRUE(Show(Write("photo.JPG", rawfixture::SolidJpeg(64, 48, {10, 200, 30}))));
    EXPECT_FALSE(turn->GetDocument());
    EXPECT_EQ(turn->Execute(), 0);
    EXPECT_EQ(shown->GetImageInformation()->GetRotateDirection(), start);
}

} // namespace
