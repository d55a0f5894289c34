// The message dialog: buttons by prompt type (order, frames, default), growth by a tall message, the
// check box's height, remembered answers, Escape and the refused close box, a failing builder, and the
// framework's prompts answered through it from a dispatch thread.

#include "MessageDialogController.h"

#include <QAbstractButton>
#include <QPushButton>

#include <thread>

#include "DialogTestSupport.h"
#include "nibs/MessageDialogNib.h"
#include "plat/Defaults.h"

namespace
{

// Runs the message dialog for real while a script plays the user, then checks its layout, its
// answer codes and the remembered answers. Most tests go through runMessage, which creates the
// dialog, records its frames into this structure while it is open, lets the caller's action answer
// it and returns the code. The later tests enter through the wrappers around the dialog and
// through the framework's prompt function. Prompt types are bit sets, and an answer is the bit of
// the chosen button.
struct Layout
{
    plat::ViewRect content;
    plat::ViewRect title, message, icon;
    std::vector<std::pair<std::string, plat::ViewRect>> shown; // right to left
    std::string defaultButton;
};

// Runs the dialog; the script records the layout and then does `act`.
long runMessage(long type, const std::string& text, const std::string& check, Layout* layout,
                std::function<void(plat::ModalRun&)> act)
{
    auto dialog = MessageDialogController::_create();
    EXPECT_TRUE(dialog);
    dialog->_initialize(XpStringT<char>(text.c_str()), static_cast<std::int32_t>(type));
    // With an empty text neither check box nor signature is set, which is how callers get the
    // shorter dialog.
    if (!check.empty())
    {
        dialog->_setCheckMessage(XpStringT<char>(check.c_str()), XpStringT<char>("sig"));
    }
    // A plain pointer is enough for the script, as the shared pointer in this function holds the
    // dialog until the modal run is over.
    MessageDialogController* c = dialog.get();
    plat::ModalScript::Set(
        [&, c](plat::ModalRun& run)
        {
            // The frames are read inside the modal run, when buttons are already hidden and placed
            // for the prompt type.
            if (layout != nullptr)
            {
                layout->content = c->m_window->Frame();
                layout->title = c->m_textTitle->View().Frame();
                layout->message = c->m_textMessage->View().Frame();
                layout->icon = c->m_icon->View().Frame();
                std::vector<std::pair<std::string, plat::ViewRect>> shown;
                for (auto [name, button] : {std::pair{"Ok", c->m_buttonOk.get()},
                                            {"Yes", c->m_buttonYes.get()},
                                            {"YesToAll", c->m_buttonYesToAll.get()},
                                            {"No", c->m_buttonNo.get()},
                                            {"Cancel", c->m_buttonCancel.get()}})
                {
                    if (!button->View().IsHidden())
                    {
                        shown.push_back({name, button->View().Frame()});
                    }
                }
                // Sorted by left edge, the largest first, so the recorded order comes from the
                // screen and not from the order of the table above.
                std::sort(shown.begin(), shown.end(),
                          [](auto& a, auto& b) { return a.second.x > b.second.x; });
                layout->shown = shown;
                if (plat::NativeView* d = c->m_window->DefaultButton())
                {
                    // Only these two are looked up. Any other default button would leave the name
                    // empty, which matches no expected case.
                    for (auto [name, button] :
                         {std::pair{"Ok", c->m_buttonOk.get()}, {"Yes", c->m_buttonYes.get()}})
                    {
                        if (&button->View() == d)
                        {
                            layout->defaultButton = name;
                        }
                    }
                }
            }
            // Comes last because the action normally ends the dialog.
            act(run);
        });
    const long answer = dialog->_doModal();
    // The script refers to locals and parameters of this call, so it must be gone before they are.
    plat::ModalScript::Clear();
    return answer;
}

std::vector<std::string> names(const Layout& layout)
{
    std::vector<std::string> out;
    for (const auto& entry : layout.shown)
    {
        out.push_back(entry.first);
    }
    return out;
}

using MessageDialog = DialogTest;

TEST_F(MessageDialog, ButtonsFromRightToLeftWithTheirDefault)
{
    struct Case
    {
        long type;
        std::vector<std::string> order;
        std::string defaultButton;
        const char* click;
        long answer;
    };
    // The low bits choose the buttons: 1 Ok, 2 Cancel, 4 Yes, 8 No and 16 YesToAll. So 0x200E is 2
    // + 4 + 8 and shows Yes, No and Cancel, and a click on No answers 8. When both Ok and Yes are
    // present, as in 0x001F, Yes is the default.
    const Case cases[] = {
        {0x201E, {"Yes", "YesToAll", "No", "Cancel"}, "Yes", "m_buttonYesToAll", 16},
        {0x1003, {"Ok", "Cancel"}, "Ok", "m_buttonCancel", 2},
        // Severity bits change nothing.
        {0x3003, {"Ok", "Cancel"}, "Ok", "m_buttonOk", 1},
        {0x0003, {"Ok", "Cancel"}, "Ok", "m_buttonOk", 1},
        {0x200E, {"Yes", "No", "Cancel"}, "Yes", "m_buttonNo", 8},
        {0x3004, {"Yes"}, "Yes", "m_buttonYes", 4},
        {0x001F, {"Ok", "Yes", "YesToAll", "No", "Cancel"}, "Yes", "m_buttonOk", 1},
    };
    for (const Case& c : cases)
    {
        Layout layout;
        EXPECT_EQ(
            runMessage(c.type, "Message", "", &layout, [&](plat::ModalRun& run) { Click(run, c.click); }),
            c.answer)
            << std::hex << c.type;
        EXPECT_EQ(names(layout), c.order) << std::hex << c.type;
        EXPECT_EQ(layout.defaultButton, c.defaultButton) << std::hex << c.type;
        const long W = nib_message::kButton.width;
        // The window keeps its designed width until the buttons, with 18 on either side, need
        // more.
        const long width =
            std::max<long>(nib_message::kContent.width, static_cast<long>(c.order.size()) * W + 36);
        EXPECT_EQ(layout.content.width, width) << std::hex << c.type;
        // The first button ends 18 from the right edge and the others follow to the left without a
        // gap, so three buttons start at width - W - 18, width - 2W - 18 and width - 3W - 18.
        long X = width - W - 18;
        for (const auto& [name, frame] : layout.shown)
        {
            EXPECT_EQ(frame, (plat::ViewRect{X, nib_message::kButton.y, W, nib_message::kButton.height}))
                << name;
            X -= W;
        }
    }
}

TEST_F(MessageDialog, TallMessageGrowsAndMissingCheckBoxShrinks)
{
    const auto ok = [](plat::ModalRun& run) { Click(run, "m_buttonOk"); };
    Layout shortWithCheck, shortPlain, tallPlain;
    runMessage(0x1001, "One line", "Do not ask again", &shortWithCheck, ok);
    runMessage(0x1001, "One line", "", &shortPlain, ok);
    std::string twelve = "line 1";
    for (int i = 2; i <= 12; ++i)
    {
        twelve += "\nline " + std::to_string(i);
    }
    runMessage(0x1001, twelve, "", &tallPlain, ok);

    // Without the check box the window loses its height, and title, icon and message all move down
    // by the same amount, as y counts from the bottom.
    const long K = nib_message::kCheck.height;
    EXPECT_EQ(shortWithCheck.content.height, nib_message::kContent.height);
    EXPECT_EQ(shortWithCheck.message, nib_message::kMessage);
    EXPECT_EQ(shortPlain.content.height, nib_message::kContent.height - K);
    EXPECT_EQ(shortPlain.title.y, nib_message::kTitle.y - K);
    EXPECT_EQ(shortPlain.icon.y, nib_message::kIcon.y - K);
    EXPECT_EQ(shortPlain.message.y, nib_message::kMessage.y - K);

    const long D = tallPlain.message.height - nib_message::kMessage.height;
    // Makes sure the twelve lines really outgrow the designed height. With a growth of 0 the
    // comparisons below would hold without testing anything.
    EXPECT_GT(D, 100);
    EXPECT_EQ(tallPlain.content.height, shortPlain.content.height + D);
    EXPECT_EQ(tallPlain.message.y, shortPlain.message.y); // the bottom edge stays
    EXPECT_EQ(tallPlain.title.y, shortPlain.title.y + D);
    EXPECT_EQ(tallPlain.icon.y, shortPlain.icon.y + D);
    EXPECT_EQ(tallPlain.shown[0].second.y, nib_message::kButton.y); // buttons stay at the bottom
}

TEST_F(MessageDialog, RememberedSignatureAnswersWithoutWindow)
{
    // The check box ticked: the answer is remembered.
    const long first = runMessage(0x200C, "Again?", "Do not ask again", nullptr,
                                  [](plat::ModalRun& run)
                                  {
                                      // The box has to be ticked first, because the click on Yes
                                      // closes the dialog.
                                      Click(run, "m_checkMark");
                                      Click(run, "m_buttonYes");
                                  });
    EXPECT_EQ(first, 4);
    // The key is a fixed prefix plus the signature, and the value is just true: it does not say
    // which button was chosen.
    EXPECT_EQ(plat::Defaults::Standard().GetBool("CheckFlags sig"), std::optional<bool>(true));
    // No script: a window would fail the test.
    for (const auto& [type, answer] :
         {std::pair{0x200CL, 4L}, {0x2003L, 1L}, {0x2018L, 16L}, {0x2008L, 8L}, {0x2002L, 2L}})
    {
        // The remembered answer is worked out from the prompt type at hand. Yes, Ok or YesToAll
        // wins over No or Cancel, so 0x2018 gives 16 although No is offered too, and a type with
        // only No gives 8.
        auto dialog = MessageDialogController::_create();
        dialog->_initialize(XpStringT<char>("Again?"), static_cast<std::int32_t>(type));
        dialog->_setCheckMessage(XpStringT<char>("Do not ask again"), XpStringT<char>("sig"));
        EXPECT_EQ(dialog->_doModal(), answer) << std::hex << type;
    }
}

TEST_F(MessageDialog, EscapeAndTheCloseBox)
{
    // Escape: Cancel when shown, else No, else nothing; the window manager's close is refused.
    struct Case
    {
        long type;
        long answer;
    };
    // 0x200C has Yes and No, so Escape gives 8. 0x200E also has Cancel and gives 2. 0x2004 has
    // only Yes, so Escape leaves the dialog open.
    for (const Case& c : {Case{0x200C, 8}, Case{0x200E, 2}, Case{0x2004, 4}})
    {
        const long answer = runMessage(c.type, "Escape?", "", nullptr,
                                       [&](plat::ModalRun& run)
                                       {
                                           auto* dialog = static_cast<QDialog*>(run.NativeHandle());
                                           dialog->close();
                                           ASSERT_TRUE(run.GetPanel()->IsRunningModal());
                                           QTest::keyClick(dialog, Qt::Key_Escape);
                                           // Still running only where Escape had no button to
                                           // press. The Return key then ends the dialog, without
                                           // which the modal call would not come back.
                                           if (run.GetPanel()->IsRunningModal())
                                           {
                                               QTest::keyClick(dialog, Qt::Key_Return); // the default, Yes
                                           }
                                       });
        EXPECT_EQ(answer, c.answer) << std::hex << c.type;
    }
}

TEST_F(MessageDialog, FailingBuilder)
{
    GaSetNibFails("MessageDialog.nib", true);
    // The two entries report a dialog that cannot be built differently: the message object returns
    // 0, the helper returns 2, the code of Cancel.
    EXPECT_EQ(Message(0x1001, XpStringT<char>("x")).DoModal(), 0);
    EXPECT_EQ(DlgMessageHelper(0x1003, XpStringT<char>("x")), 2);
    // Building must work again before the next message, which shows that the failure leaves
    // nothing behind.
    GaSetNibFails("MessageDialog.nib", false);
    plat::ModalScript::Set([](plat::ModalRun& run) { Click(run, "m_buttonOk"); });
    EXPECT_EQ(Message(0x1001, XpStringT<char>("x")).DoModal(), 1);
    EXPECT_EQ(Message().m_promptType, 2);
}

TEST_F(MessageDialog, FrameworkPromptFromADispatchThreadIsPostedAndAnswered)
{
    XpSharedPtr<HfNotificationWarning> prompt(
        new HfNotificationWarning(XpSharedPtr<HfDocument>(), 20099, XpSharedPtr<HfObject>()));
    prompt->SetMessage(XpStringT<char>("Overwrite?"));
    // 0x0C is 4 + 8, so the prompt offers Yes and No.
    prompt->SetPromptType(0x0C);
    prompt->SetCheckMessage(XpStringT<char>("Always"));
    prompt->SetCheckSignature(XpStringT<char>("overwrite"));
    // Installed before the thread starts, so it is in place whenever the posted dialog opens.
    plat::ModalScript::Set(
        [](plat::ModalRun& run)
        {
            Click(run, "m_checkMark");
            Click(run, "m_buttonNo");
        });
    bool shown = false;
    std::thread dispatch([&] { shown = GaShowFrameworkPrompt(prompt); });
    dispatch.join(); // a post: the dispatch thread never waits for main
    EXPECT_TRUE(shown);
    // The dialog runs here, as the main thread works off the posted prompt. The completion flag
    // tells that the answer has been handed back.
    EXPECT_TRUE(PumpUntil([&] { return prompt->WasCompleted(); }));
    EXPECT_EQ(prompt->GetCompleteCode(), 8);
    // The tick is stored under the prompt's own signature, and it is true for a No just as for a
    // Yes.
    EXPECT_EQ(plat::Defaults::Standard().GetBool("CheckFlags overwrite"), std::optional<bool>(true));
    // An internal notification is no prompt, so it is turned down and no dialog is posted for it.
    XpSharedPtr<HfNotification> internal(
        new HfNotificationInternal(XpSharedPtr<HfDocument>(), 20001, XpSharedPtr<HfObject>(), false, false));
    EXPECT_FALSE(GaShowFrameworkPrompt(internal));
}

} // namespace
