#pragma once

// The main window's companion: the delegate of the window and of the application, the drop target of
// the window's content, the status line's owner and the owner of the three palettes.

#include <memory>
#include <string>
#include <vector>

#include "GaDialogAdapters.h"
#include "XfNotification.h"
#include "XpGeometry.h"
#include "XpString.h"
#include "plat/Application.h"
#include "plat/DragDrop.h"
#include "plat/NativeView.h"
#include "plat/Timer.h"
#include "plat/Window.h"

class HistogramController;
class ImageInformationController;
class MainFrame;
class ParametersViewController;

// The status line: its text centred vertically over the control colour, cut at the tail.
class CenteredTextView : private plat::ViewClient
{
public:
    CenteredTextView(plat::NativeView* parent, const plat::ViewRect& frame);
    ~CenteredTextView();
    CenteredTextView(const CenteredTextView&) = delete;
    CenteredTextView& operator=(const CenteredTextView&) = delete;

    bool isFlipped() const { return true; }
    void setStringValue(const XpStringT<char>& text);
    const XpStringT<char>& stringValue() const { return *m_pText; }
    plat::NativeView& View() { return *m_view; }
    void drawRect();

    // The small control font's pixel size.
    static constexpr long kFontSize = 11;

private:
    bool OnMouse(const plat::MouseEvent&) override { return false; }
    bool OnKey(const plat::KeyEvent&) override { return false; }
    bool OnView(plat::ViewEvent) override { return false; }
    bool OnPaint(const plat::ViewRect&) override;

    std::unique_ptr<XpStringT<char>> m_pText;
    std::unique_ptr<plat::NativeView> m_view;
};

class MainFrameFragment : public plat::WindowDelegate,
                          public plat::ApplicationDelegate,
                          public GaUIAdapterTarget,
                          public plat::DropClient
{
public:
    // Builds the main window with its status line, as the window's description would.
    MainFrameFragment();
    ~MainFrameFragment() override;
    MainFrameFragment(const MainFrameFragment&) = delete;
    MainFrameFragment& operator=(const MainFrameFragment&) = delete;

    // The status line's height.
    static constexpr long kStatusHeight = 20;

    // Start of the program's own work once the window exists: minimum size, the document framework,
    // its adapters, the browser.
    void awakeFromNib();

    void setOwnerMainFrame(MainFrame* owner);
    void registerWindowDelegate();
    void getInnerClientRect(XpRectTemplate<long>* rect);
    void setStatusText(const XpStringT<char>* text);

    ImageInformationController* getImageInfoCtlr() const { return m_ctlrImageInfo.get(); }
    ParametersViewController* getParamViewCtlr() const { return m_ctlrDevParam.get(); }
    HistogramController* getHistogramCtlr() const { return m_ctlrHistogram.get(); }

    // Window delegate.
    bool WindowShouldClose(plat::Window& window) override;
    void WindowWillClose(plat::Window& window) override;
    plat::ViewSize WindowWillResize(plat::Window& window, plat::ViewSize proposed) override;
    void WindowDidResize(plat::Window& window) override;
    void WindowDidMove(plat::Window&) override {}

    // Application delegate.
    void ApplicationOpenFiles(const std::vector<std::string>& paths) override;
    void ApplicationWillFinishLaunching() override;
    void ApplicationDidFinishLaunching() override;
    bool ApplicationShouldTerminate() override;
    void ApplicationWillTerminate() override;
    bool ApplicationShouldTerminateAfterLastWindowClosed() override { return true; }

    // The document framework's adapter target: prompts a check box silenced are answered at once, the
    // others go to the message dialog; the answer to the framework is always false.
    bool PostNotification(const XpSharedPtr<HfNotification>& notification) override;
    void UpdateUI() override {}

    plat::Window* m_pMainWindow = nullptr;
    CenteredTextView* m_pStatusText = nullptr;
    bool m_DlgSync = false;
    MainFrame* m_owner = nullptr;
    std::unique_ptr<ImageInformationController> m_ctlrImageInfo;
    std::unique_ptr<ParametersViewController> m_ctlrDevParam;
    std::unique_ptr<HistogramController> m_ctlrHistogram;

    // The quit check of a close and of a termination; false keeps the program.
    bool quitCheck();

    // Drops on the window's content.
    unsigned OnDragEnter(const plat::DropInfo& info) override { return dragging(info, true); }
    unsigned OnDragMove(const plat::DropInfo& info) override { return dragging(info, false); }
    void OnDragLeave() override;
    bool OnDrop(const plat::DropInfo& info) override;

private:
    unsigned dragging(const plat::DropInfo& info, bool entered);
    void openFiles(const std::vector<std::string>& paths);
    void retryHeldOpens();

    // Files the desktop named at launch while a file handed over by a second start held the browser.
    std::vector<std::vector<std::string>> m_heldOpens;
    std::unique_ptr<plat::Timer> m_openRetry;
    int m_openRetries = 0;

    std::unique_ptr<plat::Window> m_window;
    std::unique_ptr<CenteredTextView> m_statusText;
    std::unique_ptr<plat::DropTarget> m_dropTarget;
};

// The application framework's adapter: the prompts of the browser core and its contents database (a
// folder import's warning among them) go to the message dialog as the document framework's do.
bool GaApplicationPromptProxy(XpSharedPtr<XfNotification> notification, void* unused);
