// The five dialogs on a real display: each dialog laid out by its controller, shown in its modal run and
// grabbed; every outlet's box lies where its frame puts it (y-up in the content, ±1 px) and holds ink,
// the message dialog with 1, 2, 4 and 5 buttons. On the offscreen platform the same checks run on the
// dialog's own rendering instead of a screen grab.

#include <QTest>
#include <QWidget>

#include "BatchDetailWindow.h"
#include "DialogTestSupport.h"
#include "DisplayItemDialog.h"
#include "GfTextManager.h"
#include "MessageDialogController.h"
#include "OperationSelectController.h"
#include "ProgressDialogController.h"
#include "ScreenCheck.h"
#include "nibs/MessageDialogNib.h"

// Checks dialogs while their modal runs are open: a test builds and fills a controller, leaves a
// callback with ModalScript and then starts the run. The callback hands names and frames to
// checkOutlets, which saves a grab and compares each widget with its frame; then it ends the run
// by a click or StopModal. The message dialog's button frames are computed in the test from nib
// constants, the other dialogs' frames are read from the live panel by framesOf.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace
{

class DialogsScreen : public DialogTest
{
protected:
    WithStringTables strings;

    // Inside the run: each named outlet's widget lies at its y-up frame within ±1 px and shows ink.
    void checkOutlets(plat::ModalRun& run,
                      const std::vector<std::pair<const char*, plat::ViewRect>>& expected, const char* png)
    {
        auto* dialog = static_cast<QWidget*>(run.NativeHandle());
        // A failed ASSERT returns from this helper only, so the calling callback still reaches its
        // Click or StopModal and can end the modal run.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, 30000));
        QCoreApplication::processEvents();
        const QImage image = GrabDialog(*dialog);
        image.save(QString::fromLatin1(XP_SCREENSHOT_DIR "/") + QString::fromLatin1(png));
        for (const auto& [name, frame] : expected)
        {
            // The label joins image and outlet, as in "message2.png m_buttonCancel", because the
            // same outlet name occurs in more than one dialog.
            ExpectOutletAt(*dialog, Outlet(run, name), frame, image, std::string(png) + " " + name);
        }
    }
};

TEST_F(DialogsScreen, MessageDialogWithOneTwoFourAndFiveButtons)
{
    struct Case
    {
        long type;
        // Buttons from the right edge inwards. The shorter lists keep the order of the five-button
        // one, so an absent button leaves no gap.
        std::vector<const char*> rightToLeft;
        const char* png;
    };
    const Case cases[] = {
        {0x1001, {"m_buttonOk"}, "message1.png"},
        {0x1003, {"m_buttonOk", "m_buttonCancel"}, "message2.png"},
        {0x201E, {"m_buttonYes", "m_buttonYesToAll", "m_buttonNo", "m_buttonCancel"}, "message4.png"},
        {0x001F,
         {"m_buttonOk", "m_buttonYes", "m_buttonYesToAll", "m_buttonNo", "m_buttonCancel"},
         "message5.png"},
    };
    using namespace nib_message;
    for (const Case& c : cases)
    {
        auto dialog = MessageDialogController::_create();
        dialog->_initialize(XpStringT<char>("The folder holds files that are not pictures. Go on?"),
                            static_cast<std::int32_t>(c.type));
        // m_checkMark is expected with ink in all four cases, so each dialog is given a check
        // message.
        dialog->_setCheckMessage(XpStringT<char>("Do not show this message again"),
                                 XpStringT<char>("screen"));
        plat::ModalScript::Set(
            [&](plat::ModalRun& run)
            {
                const long n = static_cast<long>(c.rightToLeft.size());
                // The nib width holds until the button row with 18 at either side needs more: five
                // buttons need 5 * kButton.width + 36, and the larger value wins.
                const long width = std::max(kContent.width, n * kButton.width + 36);
                std::vector<std::pair<const char*, plat::ViewRect>> expected = {
                    {"m_textTitle", kTitle}, {"m_textMessage", kMessage}, {"m_checkMark", kCheck}};
                // Left edge of the rightmost button, 18 in from the right. Each further button
                // lies one width to the left, so when the row sets the width, the last of n starts
                // at width - 18 - n * kButton.width = 18, the same margin.
                long x = width - kButton.width - 18;
                for (const char* name : c.rightToLeft)
                {
                    expected.push_back({name, {x, kButton.y, kButton.width, kButton.height}});
                    x -= kButton.width;
                }
                EXPECT_EQ(run.GetPanel()->Frame().width, width);
                checkOutlets(run, expected, c.png);
                // The front entry is the rightmost button, OK or Yes in these cases; its click
                // ends the run.
                Click(run, c.rightToLeft.front());
            });
        dialog->_doModal();
    }
}

// The other dialogs: every outlet where its controller put it.
std::vector<std::pair<const char*, plat::ViewRect>> framesOf(plat::ModalRun& run,
                                                             std::vector<const char*> names)
{
    std::vector<std::pair<const char*, plat::ViewRect>> frames;
    for (const char* name : names)
    {
        // Frames come from the panel as the controller left it, so the check is that the drawn
        // widget agrees with its frame, not that the frame has a particular value. Only the name's
        // pointer is kept, which string literals allow.
        frames.push_back({name, run.GetPanel()->Outlet(name)->Frame()});
    }
    return frames;
}

TEST_F(DialogsScreen, ProgressOperationDisplayItemAndBatchDetail)
{
    {
        auto c = ProgressDialogController::_createWindow();
        c->_setLogMode(true);
        c->_initialize();
        c->_startProgress();
        // checkOutlets wants ink in each outlet it is given, and an empty message could show none.
        c->m_textMessage->SetStringValue("Developing DSC00001.KX2");
        c->m_progress->SetValue(40);
        plat::ModalScript::Set(
            [&](plat::ModalRun& run)
            {
                checkOutlets(run,
                             framesOf(run, {"m_tabLog", "m_textMessage", "m_progress", "m_textProgress",
                                            "m_buttonAbort"}),
                             "progress.png");
                run.GetPanel()->StopModal();
            });
        c->window()->RunModal();
    }
    {
        auto c = OperationSelectController::_create();
        plat::ModalScript::Set(
            [&](plat::ModalRun& run)
            {
                checkOutlets(run,
                             framesOf(run, {"m_buttonCancel", "m_buttonFileOpen", "m_buttonFolderOpen",
                                            "m_static_Info", "m_static_Explanation"}),
                             "operationselect.png");
                Click(run, "m_buttonCancel");
            });
        c->_doModal();
    }
    {
        auto c = DisplayItemDialog::_createWindow();
        for (const char* key : {"Camera model", "Lens", "Rating", "Colour label", "File name"})
        {
            const XpStringT<char> name(key);
            c->SetDisplayItem(&name, true);
        }
        XpStringT<char> info("Choose the information shown under each thumbnail.");
        c->setInfomationString(&info);
        plat::ModalScript::Set(
            [&](plat::ModalRun& run)
            {
                checkOutlets(
                    run,
                    framesOf(run, {"m_static_Information", "m_List_DisplayItem", "m_BtnOK", "m_BtnCancel"}),
                    "displayitem.png");
                Click(run, "m_BtnOK");
            });
        c->doModal();
    }
    {
        // Declared before the window created with it, so it is destroyed after that window.
        GfTextManager texts;
        auto c = BatchDetailWindow::Create(texts);
        HfExportParameters tiff;
        c->_initialize(&tiff);
        plat::ModalScript::Set(
            [&](plat::ModalRun& run)
            {
                checkOutlets(run,
                             framesOf(run, {"m_TextBit", "m_TextColor", "m_TextQuality", "m_radioBitCount",
                                            "m_popupColorSpace", "m_popupQuality"}),
                             "batchdetail.png");
                Click(run, "m_buttonOk");
            });
        c->m_window->RunModal();
    }
}

} // namespace
