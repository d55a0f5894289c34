/*
 * Shows a modal message box whose buttons come from a bit mask and answers with the bit of the
 * button pressed. DoModal, DlgMessageHelper and the notification prompts follow one path: _create
 * builds the window, _initialize takes the text and mask, and _doModal lays out the controls and
 * blocks. A button or key leads to end, which stores the code and closes the window, and
 * windowWillClose then stops the modal run with it. Prompts carried by notifications are moved to
 * the main thread first and are completed with the answer.
 */
#include "MessageDialogController.h"

#include <algorithm>
#include <bit>

#include "nibs/MessageDialogNib.h"
#include "plat/Defaults.h"
#include "plat/MainThreadQueue.h"

// Answers null when the nib cannot be built, so callers need an answer of their own for that case.
// The handlers hold a plain pointer to the controller, so the window must not call them once the
// controller is gone.
std::unique_ptr<MessageDialogController> MessageDialogController::_create()
{
    std::unique_ptr<MessageDialogController> controller(new MessageDialogController);
    if (!nib_message::Build(*controller))
    {
        return nullptr;
    }
    plat::Panel& window = *controller->m_window;
    MessageDialogController* self = controller.get();
    window.SetWillClose([self] { self->windowWillClose(); });
    // The close box would answer a code outside the buttons shown: only the buttons and keys end the dialog.
    window.SetCloseGuard([] { return false; });
    window.SetKeyHandler([self](plat::Panel::Key key) { return self->onKey(key); });
    return controller;
}

MessageDialogController::~MessageDialogController() = default;

void MessageDialogController::_initialize(const XpStringT<char>& message, std::int32_t promptType)
{
    m_message = message;
    m_promptType = promptType;
}

void MessageDialogController::_setCheckMessage(const XpStringT<char>& checkMessage,
                                               const XpStringT<char>& signature)
{
    m_checkMessage = checkMessage;
    m_checkSignature = signature;
}

// Reading and writing the flag both build the key here. A change of the prefix, its trailing space
// included, would lose the choices already stored.
std::string MessageDialogController::CheckFlagsKey(const XpStringT<char>& signature)
{
    return "CheckFlags " + GaStdString(signature);
}

long MessageDialogController::_doModal()
{
    plat::Panel& window = *m_window;
    // 1. The window buttons.
    window.HideWindowButtons();

    // 2. A question the user asked not to see again.
    const bool hasSignature = !m_checkSignature.IsEmpty();
    // A missing entry counts as false, so the question is shown. The stored flag does not say
    // which button was pressed, so the answer is derived from the mask: the first bit present in
    // the order OK, Yes, YesToAll, No, Cancel. A Yes, No and Cancel prompt answers Yes without
    // opening.
    if (hasSignature && plat::Defaults::Standard().GetBool(CheckFlagsKey(m_checkSignature)).value_or(false))
    {
        if (m_promptType & xfPromptButtonOK)
            return xfPromptButtonOK;
        if (m_promptType & xfPromptButtonYes)
            return xfPromptButtonYes;
        if (m_promptType & xfPromptButtonYesToAll)
            return xfPromptButtonYesToAll;
        if (m_promptType & xfPromptButtonNo)
            return xfPromptButtonNo;
        return xfPromptButtonCancel;
    }

    // 3. Texts.
    m_textTitle->SetStringValue(GaText("Strings/ApplicationName"));
    // An empty message leaves the field with the text it already has.
    if (!m_message.IsEmpty())
    {
        m_textMessage->SetStringValue(GaStdString(m_message));
    }
    const bool hasCheckMessage = !m_checkMessage.IsEmpty();
    if (hasCheckMessage)
    {
        m_checkMark->Control().SetTitle(GaStdString(m_checkMessage));
    }

    // 4. Frames as built.
    const plat::ViewRect nibContent = window.Frame();
    long contentWidth = nibContent.width;
    long contentHeight = nibContent.height;
    const plat::ViewRect check = m_checkMark->View().Frame();
    const plat::ViewRect ok = m_buttonOk->View().Frame();
    plat::ViewRect icon = m_icon->View().Frame();
    plat::ViewRect message = m_textMessage->View().Frame();
    plat::ViewRect title = m_textTitle->View().Frame();
    // The OK button's width is the pitch for all five buttons, even when OK itself is not shown.
    const long W = ok.width;

    // 5. A message taller than its field grows the window; the field's bottom edge stays.
    const long H = m_textMessage->MeasureHeight(message.width);
    if (H > message.height)
    {
        // With a field 40 high and text that needs 70, D is 30: the window grows by 30, the icon
        // and title move up by 30, and the field grows upwards from an unchanged y.
        const long D = H - message.height;
        contentHeight += D;
        icon.y += D;
        title.y += D;
        message.height = H;
    }

    // 6. Buttons shown.
    const int N = std::popcount(static_cast<unsigned>(m_promptType & 0xFF));

    // 7. No check box: the window loses its height.
    if (!hasCheckMessage)
    {
        // The check box lies below the message, icon and title, so these come down by its height
        // while the button row stays put. This adds to the growth of step 5: 30 up for a long
        // message and 20 down here leave the title 10 higher.
        m_checkMark->SetEmptyFrame();
        const long K = check.height;
        contentHeight -= K;
        icon.y -= K;
        title.y -= K;
        message.y -= K;
    }

    // 8. Room for the buttons.
    contentWidth = std::max(contentWidth, N * W + 36);

    // 9. Buttons from right to left.
    long X = contentWidth - W - 18;
    // Three buttons of width 90 need 3 * 90 + 36 = 306, which leaves 18 at both ends. In a window
    // 400 wide X starts at 292 and goes on to 202 and 112; a button outside the mask takes no
    // slot.
    const struct
    {
        GaControlOutlet* button;
        std::int32_t bit;
    } order[] = {{m_buttonOk.get(), xfPromptButtonOK},
                 {m_buttonYes.get(), xfPromptButtonYes},
                 {m_buttonYesToAll.get(), xfPromptButtonYesToAll},
                 {m_buttonNo.get(), xfPromptButtonNo},
                 {m_buttonCancel.get(), xfPromptButtonCancel}};
    for (const auto& entry : order)
    {
        if (m_promptType & entry.bit)
        {
            entry.button->View().SetHidden(false);
            entry.button->View().SetEnabled(true);
            entry.button->View().SetFrame({X, ok.y, W, ok.height});
            X -= W;
        }
        else
        {
            entry.button->SetEmptyFrame();
        }
    }
    if (m_promptType & xfPromptButtonOK)
        window.SetDefaultButton(&m_buttonOk->View());
    // Set after OK, so Yes becomes the default when the mask holds both.
    if (m_promptType & xfPromptButtonYes)
        window.SetDefaultButton(&m_buttonYes->View());

    // 10. The new frames; the window keeps its origin.
    window.SetContentSize(contentWidth, contentHeight);
    m_textTitle->View().SetFrame(title);
    m_textMessage->View().SetFrame(message);
    m_icon->View().SetFrame(icon);

    // 11. The modal run; a close without a button keeps m_endCode.
    window.RunModal();

    // 12. Remember the answer when asked to.
    if (hasSignature && m_checkMark->Control().State() != 0)
    {
        // Written after the run whichever button ended it, and only for a prompt with a signature,
        // since the key is made from it.
        plat::Defaults::Standard().SetBool(CheckFlagsKey(m_checkSignature), true);
    }
    // 13.
    return m_endCode;
}

// The code has to be stored before Close, because windowWillClose hands m_endCode to StopModal.
void MessageDialogController::end(std::int32_t code)
{
    m_endCode = code;
    m_window->Close();
}

void MessageDialogController::windowWillClose()
{
    m_window->StopModal(m_endCode);
}

// Return presses the default button (the kit's own handling); Escape presses Cancel when shown, else No,
// else nothing.
bool MessageDialogController::onKey(plat::Panel::Key key)
{
    // False leaves the key to the panel. Escape is reported as handled even when neither Cancel
    // nor No is shown, so it then has no effect.
    if (key != plat::Panel::Key::escape)
    {
        return false;
    }
    if (m_promptType & xfPromptButtonCancel)
        receiveCancel();
    else if (m_promptType & xfPromptButtonNo)
        receiveNo();
    return true;
}

long Message::DoModal()
{
    std::unique_ptr<MessageDialogController> dialog = MessageDialogController::_create();
    if (!dialog)
    {
        // A window that cannot be built gives 0 here, while DlgMessageHelper gives Cancel in the
        // same case.
        return 0;
    }
    dialog->_initialize(m_text, static_cast<std::int32_t>(m_promptType));
    return dialog->_doModal();
}

long DlgMessageHelper(hfNotificationPromptType promptType, XpStringT<char> text)
{
    std::unique_ptr<MessageDialogController> dialog = MessageDialogController::_create();
    if (!dialog)
    {
        return xfPromptButtonCancel;
    }
    dialog->_initialize(text, static_cast<std::int32_t>(promptType));
    return dialog->_doModal();
}

namespace
{

// Must run on the main thread. The cast is used without a null test because showOnMainThread has
// already made the same cast with success.
template <class Prompt, class Notification>
void showPrompt(const XpSharedPtr<Notification>& notification)
{
    auto* prompt = dynamic_cast<Prompt*>(notification.get());
    // Cancel stands as the answer if the dialog cannot be built, so the notification is completed
    // on that path too.
    long answer = xfPromptButtonCancel;
    if (std::unique_ptr<MessageDialogController> dialog = MessageDialogController::_create())
    {
        dialog->_initialize(prompt->GetMessage(), static_cast<std::int32_t>(prompt->GetPromptType()));
        dialog->_setCheckMessage(prompt->GetCheckMessage(), prompt->GetCheckSignature());
        answer = dialog->_doModal();
    }
    notification->Complete(answer);
}

// False means the notification is not a prompt of this kind and nothing was done. True means it
// was taken on, but off the main thread it comes back before the user has answered; the answer
// arrives through Complete.
template <class Prompt, class Notification>
bool showOnMainThread(const XpSharedPtr<Notification>& notification)
{
    if (dynamic_cast<Prompt*>(notification.get()) == nullptr)
    {
        return false;
    }
    plat::MainThreadQueue& queue = plat::MainThreadQueue::Instance();
    if (queue.IsMainThread())
    {
        showPrompt<Prompt>(notification);
    }
    else
    {
        // The captured shared pointer keeps the notification alive until the queued prompt has
        // run.
        queue.Post([notification] { showPrompt<Prompt>(notification); });
    }
    return true;
}

} // namespace

bool GaShowFrameworkPrompt(const XpSharedPtr<HfNotification>& notification)
{
    return showOnMainThread<HfNotificationWithPrompt>(notification);
}

bool GaShowApplicationPrompt(const XpSharedPtr<XfNotification>& notification)
{
    return showOnMainThread<XfNotificationWithPrompt>(notification);
}
