#pragma once

// The one modal message box of the programs: a text, up to five buttons chosen by the prompt type, and a
// check box that stops the question from coming back (remembered in the user defaults).

#include <cstdint>
#include <memory>

#include "GaNibKit.h"
#include "HfNotification.h"
#include "XfNotification.h"
#include "XpString.h"

class MessageDialogController
{
public:
    // Nothing when the dialog cannot be built.
    static std::unique_ptr<MessageDialogController> _create();
    ~MessageDialogController();

    void _initialize(const XpStringT<char>& message, std::int32_t promptType); // _initialize:withPromptType:
    void _setCheckMessage(const XpStringT<char>& checkMessage, const XpStringT<char>& signature);
    long _doModal();

    void receiveOk() { end(xfPromptButtonOK); }
    void receiveCancel() { end(xfPromptButtonCancel); }
    void receiveYes() { end(xfPromptButtonYes); }
    void receiveNo() { end(xfPromptButtonNo); }
    void receiveYesToAll() { end(xfPromptButtonYesToAll); }
    void windowWillClose();

    // The user-defaults key of a signature.
    static std::string CheckFlagsKey(const XpStringT<char>& signature);

    std::unique_ptr<GaControlOutlet> m_buttonCancel, m_buttonNo, m_buttonOk, m_buttonYes, m_buttonYesToAll;
    std::unique_ptr<GaControlOutlet> m_checkMark;
    std::unique_ptr<plat::ImageView> m_icon;
    std::unique_ptr<plat::TextField> m_textMessage;
    std::unique_ptr<plat::TextField> m_textTitle;
    std::unique_ptr<plat::Panel> m_window;
    std::int32_t m_promptType = 0x1001;
    XpStringT<char> m_message;
    XpStringT<char> m_checkMessage;
    XpStringT<char> m_checkSignature;
    std::int32_t m_endCode = 1;

private:
    MessageDialogController() = default;
    void end(std::int32_t code);
    bool onKey(plat::Panel::Key key);
};

// The browser's own message boxes.
class Message
{
public:
    Message() = default;
    Message(long promptType, const XpStringT<char>& text) : m_promptType(promptType), m_text(text) {}
    // 0 when the dialog cannot be built, else the button's code.
    long DoModal();

    long m_promptType = 2;
    XpStringT<char> m_text;
};

// As Message::DoModal, but Cancel (2) when the dialog cannot be built.
long DlgMessageHelper(hfNotificationPromptType promptType, XpStringT<char> text);

// The framework's prompting notifications (with their check message and signature) shown by the message
// dialog; the notification is completed with the answer. Off the main thread the prompt is posted, never
// sent. False for a notification that is no prompt.
bool GaShowFrameworkPrompt(const XpSharedPtr<HfNotification>& notification);
// The same for the application framework's prompts, which the browser core and its contents database post.
bool GaShowApplicationPrompt(const XpSharedPtr<XfNotification>& notification);
