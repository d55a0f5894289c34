// The development command through the document's processor and history: what it develops with, the
// flags it converts again with, its merging and the notifications each step sends.

#include "HfApplication.h"
#include "HfCommand.h"
#include "HfDevelopmentParameters.h"
#include "HfDocument.h"
#include "HfDocumentCommands.h"
#include "HfDocumentController.h"
#include "HfImage.h"
#include "HfNotificationCodes.h"
#include "NotificationRecorder.h"
#include "support/HfTestApplication.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{

class DevelopmentCommands : public hftest::ApplicationTest
{
protected:
    void SetUp() override
    {
        hftest::ApplicationTest::SetUp();
        Resource("Strings_GA.xml", {});
        Resource("Strings.xml", {});
        Start(HfProgramKind::Converter);
        m_document = XpSharedPtr<HfDocument>(new HfDocument(hfDocumentTypeRaw));
        m_document->Valid(true);
        Exposure(hfImageTypeMain) = 0;
    }
    void TearDown() override
    {
        // The history holds its commands and they hold the document.
        m_document->GetCommandHistory()->ClearAllCommands();
        m_document = XpSharedPtr<HfDocument>();
        hftest::ApplicationTest::TearDown();
    }

    int& Exposure(hfImageType image)
    {
        return m_document->GetImage(image)->GetDevelopmentParameters().GetCurrentAdjuster()->userExposure;
    }
    int& Saturation(hfImageType image)
    {
        return m_document->GetImage(image)->GetDevelopmentParameters().GetCurrentAdjuster()->userSaturation;
    }

    // Settings that differ from image 0's by one exposure value.
    XpSharedPtr<HfCommand> ExposureCommand(int exposure, hfNotificationCode code = hfCommandIdExposure)
    {
        std::unique_ptr<HfDevelopmentParameters> parameters(
            m_document->GetImage(hfImageTypeMain)->GetDevelopmentParameters().Clone());
        parameters->GetCurrentAdjuster()->userExposure = exposure;
        return XpSharedPtr<HfCommand>(new HfCommandDevelopment(m_document, code, *parameters));
    }

    // The codes of what was posted since the last call, with the flags of each 20010.
    std::vector<std::pair<hfNotificationCode, long>> Posted(NotificationRecorder& recorder)
    {
        std::vector<std::pair<hfNotificationCode, long>> posted;
        for (const XpSharedPtr<HfNotification>& notification : recorder.Flush())
        {
            long flags = -1;
            if (const auto data =
                    xpshared_dynamic_cast<HfData<hfDevelopmentEffectFlags>>(notification->GetObject()))
                flags = long(data->m_value);
            if (notification->GetId() == hfNotifyDevelopAgain || notification->GetId() == hfNotifyCommandExecuted)
                posted.emplace_back(notification->GetId(), flags);
        }
        return posted;
    }

    HfCommandProcessor& processor() { return *m_document->GetCommandProcessor(); }
    HfCommandHistory& history() { return *m_document->GetCommandHistory(); }

    XpSharedPtr<HfDocument> m_document;
};

using Posts = std::vector<std::pair<hfNotificationCode, long>>;

} // namespace

TEST_F(DevelopmentCommands, TheCodeDecidesWhatIsConvertedAgain)
{
    const std::pair<hfNotificationCode, hfDevelopmentEffectFlags> cases[] = {
        {10006, 7}, {10011, 7}, {10012, 3}, {10017, 3}, {10018, 7}, {10020, 7}, {10021, 2},
        {10023, 7}, {10031, 7}, {10033, 3}, {10037, 7}, {10038, 3}, {10042, 2}, {10044, 2},
        {10045, 7}, {10024, 7},
    };
    for (const auto& [code, flags] : cases)
    {
        SCOPED_TRACE(code);
        const XpSharedPtr<HfCommand> command = ExposureCommand(1, code);
        EXPECT_EQ(command->GetId(), code);
        EXPECT_EQ(static_cast<HfCommandDevelopment&>(*command).GetEffectFlags(), flags);
    }
}

// Execute, undo and redo develop image 0 with the settings after and before, with the code's flags, and
// every step is announced.
TEST_F(DevelopmentCommands, ExecuteUndoRedoDevelopTheMainImage)
{
    NotificationRecorder recorder;
    for (const auto& [code, flags] : {std::pair<hfNotificationCode, long>{hfCommandIdExposure, 7},
                                      {hfCommandIdToneCurves, 2}})
    {
        SCOPED_TRACE(code);
        Exposure(hfImageTypeMain) = 0;
        recorder.Flush();
        ASSERT_EQ(processor().ExecuteCommand(ExposureCommand(50, code)), 0);
        EXPECT_EQ(Exposure(hfImageTypeMain), 50);
        EXPECT_EQ(Posts(Posted(recorder)), (Posts{{hfNotifyDevelopAgain, flags}, {hfNotifyCommandExecuted, -1}}));

        ASSERT_EQ(processor().UndoCommand(history().GetLastUndoCommand()), 0);
        EXPECT_EQ(Exposure(hfImageTypeMain), 0);
        EXPECT_EQ(Posts(Posted(recorder)), (Posts{{hfNotifyDevelopAgain, flags}, {hfNotifyCommandExecuted, -1}}));

        ASSERT_EQ(processor().RedoCommand(history().GetLastRedoCommand()), 0);
        EXPECT_EQ(Exposure(hfImageTypeMain), 50);
        EXPECT_EQ(Posts(Posted(recorder)), (Posts{{hfNotifyDevelopAgain, flags}, {hfNotifyCommandExecuted, -1}}));
    }
    EXPECT_EQ(history().GetUndoCommandCount(), 2);
}

// Steps of one drag merge into one entry that undoes to before the drag; another setting does not merge.
TEST_F(DevelopmentCommands, StepsOfOneSettingMergeAndUndoToBeforeTheFirst)
{
    const XpSharedPtr<HfCommand> saturation = ExposureCommand(5, hfCommandIdSaturation);
    EXPECT_EQ(saturation->MergeCommand(ExposureCommand(9)), 0x8000);

    for (int exposure : {10, 20, 30})
        ASSERT_EQ(processor().ExecuteCommand(
                      XpSharedPtr<HfCommand>(new HfCommandUnfinished(ExposureCommand(exposure)))),
                  0);
    history().StripUnfinishedCommand();
    EXPECT_EQ(history().GetUndoCommandCount(), 1);
    EXPECT_EQ(Exposure(hfImageTypeMain), 30);
    ASSERT_EQ(processor().UndoCommand(history().GetLastUndoCommand()), 0);
    EXPECT_EQ(Exposure(hfImageTypeMain), 0);
    ASSERT_EQ(processor().RedoCommand(history().GetLastRedoCommand()), 0);
    EXPECT_EQ(Exposure(hfImageTypeMain), 30);
}

// The synchronisation already applied the settings: executing only tells the views; undo and redo
// develop like any other command. The before-copy is image 0's even for image 1's settings.
TEST_F(DevelopmentCommands, TheDualPreviewSynchronisationDevelopsOnlyOnUndoAndRedo)
{
    NotificationRecorder recorder;
    Exposure(hfImageTypeDualPreview) = 70;
    Saturation(hfImageTypeMain) = 3;
    const XpSharedPtr<HfCommand> command(new HfCommandDevelopment(
        m_document, hfCommandIdDualPreviewSync,
        m_document->GetImage(hfImageTypeDualPreview)->GetDevelopmentParameters()));
    Saturation(hfImageTypeMain) = 4;
    Exposure(hfImageTypeMain) = 70;
    recorder.Flush();

    ASSERT_EQ(processor().ExecuteCommand(command), 0);
    EXPECT_EQ(Saturation(hfImageTypeMain), 4) << "Develop was not called";
    EXPECT_EQ(Posts(Posted(recorder)), (Posts{{hfNotifyDevelopAgain, 0}, {hfNotifyCommandExecuted, -1}}));

    ASSERT_EQ(processor().UndoCommand(history().GetLastUndoCommand()), 0);
    EXPECT_EQ(Exposure(hfImageTypeMain), 0);
    EXPECT_EQ(Saturation(hfImageTypeMain), 3);
    EXPECT_EQ(Posts(Posted(recorder)), (Posts{{hfNotifyDevelopAgain, 7}, {hfNotifyCommandExecuted, -1}}));

    ASSERT_EQ(processor().RedoCommand(history().GetLastRedoCommand()), 0);
    EXPECT_EQ(Exposure(hfImageTypeMain), 70);
    EXPECT_EQ(Posts(Posted(recorder)), (Posts{{hfNotifyDevelopAgain, 7}, {hfNotifyCommandExecuted, -1}}));
}
