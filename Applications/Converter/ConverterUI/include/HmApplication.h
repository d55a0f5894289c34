#pragma once

// The converter's application object: the command registry and its validation, the development view
// all palettes share, the converter's rules on top of event dispatch, a quit that closes every document
// first, the about panel and the files the system hands over. Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "HmActionRouter.h"
#include "HmApplicationInterfaces.h"
#include "HmApplicationPorts.h"

class HfViewDevelopment;

namespace plat
{
class Panel;
class TextField;
class Timer;
} // namespace plat

// The delegate's commands the application object sends.
class HmApplicationDelegatePort
{
public:
    virtual void receiveCloseAllDocuments(void* sender) = 0;
    virtual void receivePaletteHidePalettes(void* sender) = 0;
    // The close command of the current file, with its questions about unsaved edits.
    virtual void receiveClose(void* /*sender*/) {}

protected:
    ~HmApplicationDelegatePort() = default;
};

// The window system as the event rules see it.
class HmEventEnvironment
{
public:
    // The text view that is the key window's first responder; null when it is no text view.
    class TextResponder
    {
    public:
        virtual long selectedLength() = 0;
        virtual void copy() = 0;
        virtual void cut() = 0;
        virtual void paste() = 0;

    protected:
        ~TextResponder() = default;
    };
    virtual bool isKeyWindow(void* window) = 0;
    // Makes the window key and gives it the click.
    virtual void makeKeyAndSend(void* window) = 0;
    virtual TextResponder* keyTextResponder() = 0;

protected:
    ~HmEventEnvironment() = default;
};

class HmApplication final : public HmApplicationServices
{
public:
    HmApplication();
    ~HmApplication();
    HmApplication(const HmApplication&) = delete;
    HmApplication& operator=(const HmApplication&) = delete;

    // The one application object; null outside its life.
    static HmApplication* shared();

    // Once; a second call changes nothing. The framework application must exist.
    void awakeFromNib();
    HfViewDevelopment* getHfViewDevelopment() const { return m_pViewDevelopment; }
    bool isTiger() const { return m_isTiger; }

    void setDelegate(HmApplicationDelegatePort* delegate) { m_delegate = delegate; }
    HmApplicationDelegatePort* delegate() const { return m_delegate; }
    void setDocumentController(HmDocumentControllerPort* controller) { m_documentController = controller; }
    HmDocumentControllerPort* documentController() const { return m_documentController; }
    void setMainWindow(HmMainWindowCommands* commands, HmMainWindowController* controller);
    HmMainWindowCommands* mainWindowCommands() const { return m_mainWindowCommands; }
    void setFrameworkState(HmFrameworkState* state) { m_framework = state; }
    HmFrameworkState& framework() const { return *m_framework; }
    void setEventEnvironment(HmEventEnvironment* environment) { m_events = environment; }
    // What a quit does once no document is left (the platform's terminate by default); answers whether
    // the program ends.
    void setInheritedTerminate(std::function<bool()> terminate) { m_inheritedTerminate = std::move(terminate); }

    // Where commands without a target of their own go.
    HmActionRouter& actionRouter() { return m_actionRouter; }

    // The registry.
    void _addCommandObserver(HmCommandObserver& control);
    void _removeCommandObserver(HmCommandObserver& control);
    void _addCheckCommandObserver(HmCommandValidator& validator);
    void _checkCommandUI(void* sender) override;
    // Registered controls under `tag` that are still alive (tests and the toolbar).
    std::size_t observerCount(long tag) const;
    std::size_t tagCount() const { return m_pTaggedCommandObservers.size(); }

    // A modal session or a prompt's wait is under way: records that change the document wait.
    bool isModalRunning() const;
    // The main thread waits in a prompt's wait: open requests wait with it.
    void beginPromptWait() { ++m_promptWaits; }
    void endPromptWait();
    // A file is read while the main thread handles its events: open requests, the quit and the
    // commands that change the document wait for the read's end.
    bool isReading() const { return m_reads > 0; }
    void beginRead() { ++m_reads; }
    void endRead();
    // During a read: the quit is kept for the read's end (true). Otherwise false.
    bool deferQuitWhileReading();

    // Event dispatch. Answers whether the event goes on to the ordinary dispatch.
    struct Event
    {
        enum Type
        {
            leftMouseDown = 1,
            keyDown = 10,
            other = 0,
        };
        Type type = other;
        void* window = nullptr;
        int keyCode = 0;
        unsigned long modifierFlags = 0;
        std::string charactersIgnoringModifiers;
    };
    static constexpr int kKeyCodeTab = 48;
    static constexpr int kKeyCodeEscape = 53;
    static constexpr unsigned long kDeviceIndependentModifiers = 0xffff0000ul;
    static constexpr unsigned long kCommandKeyMask = 0x100000ul;
    bool sendEvent(const Event& event);
    // Puts the key rules of sendEvent ahead of every window of the program, and its rule for a left
    // press into a window that is not key: the window becomes key and the same press acts on the control
    // (removed with the object).
    void installKeyRules();

    // Closes every document first; quits only when none is left. Answers whether the program ends.
    bool terminate(void* sender) override;
    void orderFrontStandardAboutPanel(void* sender);
    plat::Panel* aboutPanel() const { return m_aboutPanel.get(); }

    // The files handed over by the system. While a modal session or a prompt's wait runs they are kept
    // and opened, in order, once it has ended; false then.
    bool _doOpenFiles(const std::vector<std::string>& paths);
    // The application-wide close action (the current file's tab sends it): the delegate's close command.
    void receiveClose(void* sender)
    {
        if (m_delegate != nullptr)
            m_delegate->receiveClose(sender);
    }
    std::size_t pendingOpenRequests() const { return m_pendingOpens.size(); }

    // HmApplicationServices.
    HmMainWindowController* mainWindowController() override { return m_mainWindowController; }
    HmDocumentActions* currentDocument() override
    {
        return m_documentController != nullptr ? m_documentController->currentDocumentActions() : nullptr;
    }
    HfViewDevelopment* getHfViewDevelopment() override { return m_pViewDevelopment; }
    bool isTiger() override { return m_isTiger; }
    // A palette's control without a target of its own: through the action router.
    void _performCommand(long tag) override { m_actionRouter.sendAction(tag, HmSender{tag}); }

private:
    struct Registration
    {
        HmCommandObserver* control;
        std::weak_ptr<const int> lifetime;
    };
    void replayPendingOpens();

    std::vector<HmCommandValidator*> m_pCheckCommandObservers;
    std::map<std::int32_t, std::vector<Registration>> m_pTaggedCommandObservers;
    HfViewDevelopment* m_pViewDevelopment = nullptr;
    bool m_isTiger = false;

    HmApplicationDelegatePort* m_delegate = nullptr;
    HmDocumentControllerPort* m_documentController = nullptr;
    HmMainWindowCommands* m_mainWindowCommands = nullptr;
    HmMainWindowController* m_mainWindowController = nullptr;
    HmFrameworkState* m_framework;
    HmEventEnvironment* m_events = nullptr;
    std::function<bool()> m_inheritedTerminate;
    int m_promptWaits = 0;
    std::vector<std::vector<std::string>> m_pendingOpens;
    std::unique_ptr<plat::Timer> m_replayTimer;
    int m_reads = 0;
    bool m_quitAfterRead = false;
    std::unique_ptr<plat::Timer> m_quitTimer;
    std::unique_ptr<plat::Panel> m_aboutPanel;
    std::unique_ptr<plat::TextField> m_aboutName;
    bool m_keyRulesInstalled = false;
    HmActionRouter m_actionRouter;
};
