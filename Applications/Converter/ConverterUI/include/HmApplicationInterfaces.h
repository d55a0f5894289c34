#pragma once

// What the palettes ask of the converter application: narrow interfaces with the application's
// operation names, implemented by the application's own objects and by test hosts. None is owned here.

#include <string>

class HfViewDevelopment;
class HmControl;

// A window the palettes forward input to: the main document window.
class HmEventWindow
{
public:
    enum EventType
    {
        leftMouseDown = 1,
        leftMouseUp = 2,
        mouseMoved = 5,
        leftMouseDragged = 6,
    };
    struct Event
    {
        int type = 0;
        double x = 0; // in the window's own coordinates (y-up, origin bottom left)
        double y = 0;
        unsigned long modifierFlags = 0;
        double timestamp = 0;
        long eventNumber = 0;
        float pressure = 0;
        long clickCount = 0;
        long windowNumber = 0;
    };
    // The window's frame on the screen (y-up).
    virtual void frame(double& x, double& y, double& width, double& height) const = 0;
    virtual long windowNumber() const = 0;
    virtual void sendEvent(const Event& event) = 0;

protected:
    ~HmEventWindow() = default;
};

// The main window's controller.
class HmMainWindowController
{
public:
    // Any thread: the palettes of the edit panel refresh on the main thread.
    virtual void _updatePalettes() = 0;
    virtual HmEventWindow* window() = 0;
    // Where the side bar is: 0 right of the image, 1 left of it, 2 hidden.
    virtual int _windowType() { return 0; }
    // The navigator panel's frame on the screen (y-up), shown or not: a floated palette keeps out of it.
    virtual bool _navigatorFrame(long& x, long& y, long& width, long& height)
    {
        (void)x, (void)y, (void)width, (void)height;
        return false;
    }

    // The side bar's: whether the user hid the floating palettes (the panels then leave them as they are);
    // the information panel was closed, so the information command's state follows. Main thread.
    virtual bool _hiddenPalettesStatus() { return false; }
    virtual void _resetInformationStatus() {}
    // The version palette's: while the as-shot version is selected every development palette of the
    // edit panel is disabled.
    virtual void _enablePalettesByAsShot(bool /*asShot*/) {}

protected:
    ~HmMainWindowController() = default;
};

// The current document's actions.
class HmDocumentActions
{
public:
    // performClose: of the document's first window; false when the document has no window controller.
    virtual bool performCloseFirstWindow(void* sender) = 0;

    // The tab strip's: reads the file into the live document (an empty type: by the file's name); the
    // result is not looked at. The close command of the current document, as a tab sends it.
    virtual bool readFromFile(const std::string& /*path*/, const std::string& /*type*/) { return false; }
    virtual void receiveClose(void* /*sender*/) {}
    // The toolbar's history and save menus: undo or redo as many steps as the chosen entry's tag says;
    // save or save as, the main window's controller as sender.
    virtual void _executeMultiUndo(long /*steps*/) {}
    virtual void _executeMultiRedo(long /*steps*/) {}
    virtual void saveDocument(void* /*sender*/) {}
    virtual void saveDocumentAs(void* /*sender*/) {}

protected:
    ~HmDocumentActions() = default;
};

// The application object.
class HmApplicationServices
{
public:
    // Main thread: command controls (menus, toolbar, buttons) validate again.
    virtual void _checkCommandUI(void* sender) = 0;
    // The main window's controller; null while there is none. Any thread.
    virtual HmMainWindowController* mainWindowController() = 0;
    // The current document; null without one.
    virtual HmDocumentActions* currentDocument() = 0;

    // Main thread: a control whose tag is a command code is enabled and disabled with that command from
    // now on, and a click on it performs the command.
    virtual void _addCommandObserver(HmControl& /*observer*/) {}
    virtual void _performCommand(long /*tag*/) {}
    // The main window and its side bar's.
    // Ends the application (the sender may be null); answers whether it ends.
    virtual bool terminate(void* /*sender*/) { return false; }
    // The development view the application made at start-up; null before.
    virtual HfViewDevelopment* getHfViewDevelopment() { return nullptr; }
    // Whether the system is the one release whose scrollers draw nothing; never here.
    virtual bool isTiger() { return false; }

protected:
    ~HmApplicationServices() = default;
};

// The window that hosts a PaletteBaseView.
class HmPaletteHostWindow : public HmEventWindow
{
public:
    virtual void _arrangeViews() = 0;
    virtual void _startFade(int percent) = 0;
    virtual void orderFront(void* sender) = 0;
    virtual void orderWindow(int place, int relativeTo) = 0;
    // The window's opacity, 0 to 1.
    virtual void setAlphaValue(double alpha) = 0;

protected:
    ~HmPaletteHostWindow() = default;
};

// The application object in force; null before the application made it (and in tests without one).
// Set on the main thread before any palette exists; read from any thread.
void HmSetApplicationServices(HmApplicationServices* services);
HmApplicationServices* HmGetApplicationServices();
