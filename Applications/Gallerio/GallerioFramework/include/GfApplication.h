#pragma once

// The framework's start-up and shutdown, its application object and the road by which messages posted
// or sent to a view from any thread reach its handler on the main thread.

#include <memory>

#include "GfObject.h"
#include "XpColor.h"
#include "XpSharedPtr.h"

class GfTextManager;
class GfView;

// Makes the platform's application (scale 1, the style and the default font) and the framework's
// application object; main thread, before any view. Both answer true.
bool GfInitialize();
bool GfUninitialize();

class GfApplication
{
public:
    // With an instance present: the assertion "!m_gApp", and the first instance stays.
    static void CreateInstance();
    // Without an instance: the assertion "m_gApp" and null.
    static GfApplication* GetInstance();
    static void ReleaseInstance();

    // Owned by the application object.
    GfTextManager* GetTextManager() { return m_textManager; }

    GfApplication(const GfApplication&) = delete;
    GfApplication& operator=(const GfApplication&) = delete;

private:
    GfApplication();
    ~GfApplication();

    GfTextManager* m_textManager = nullptr;
    static GfApplication* m_gApp;
};

// The carrier of one message on its way to the main thread: the addressee, held weakly so that a message
// never keeps a view alive, and the packaged message (GfView::packageMessage). A package still held when
// the carrier goes (the view died, the send was withdrawn, the queue was cleared) is released then.
class GfNSAppMessageData
{
public:
    GfNSAppMessageData(const XpWeakPtr<GfObject>& target, void* package) : m_targetView(target), m_package(package) {}
    ~GfNSAppMessageData();
    GfNSAppMessageData(const GfNSAppMessageData&) = delete;
    GfNSAppMessageData& operator=(const GfNSAppMessageData&) = delete;

    XpWeakPtr<GfObject> m_targetView; // a GfView
    void* m_package;
};

// The process's message pump over the application framework's main-thread messages.
class GfNSApplication : public GfObject
{
public:
    // Made by GfInitialize; empty before.
    static XpSharedPtr<GfNSApplication> sharedApplication();

    // Any thread; the pump takes the package over. Returns at once.
    void postMessageForView(GfView* view, void* package);
    // Any thread; returns once the main thread delivered the message or dropped it. A worker's send to a
    // view whose last owner lets go meanwhile ends without delivery, so a main thread waiting for that
    // worker (a view's destructor joining its thread) is not deadlocked.
    void sendMessageForView(GfView* view, void* package);
    // Main thread: delivers one carrier (null: nothing).
    void appMessageDispatch(void* carrier);
    void finishTerminating() {}

private:
    friend bool GfInitialize();
    friend bool GfUninitialize();
    friend XpSharedPtr<GfNSApplication> GfNew<GfNSApplication>();
    GfNSApplication() = default;
};

// The framework's standard colours.
extern const XpColor g_color_CONTROL;
extern const XpColor g_color_CONTROLTEXT;
extern const XpColor g_color_3DLIGHT;
extern const XpColor g_color_3DLIGHTER;
extern const XpColor g_color_3DDARK;
extern const XpColor g_color_3DDARKER;
extern const XpColor g_color_WHITE;
extern const XpColor g_color_DEEP;
extern const XpColor g_color_BUTTON_HOVER_HIGHLIGHTEDGE;
extern const XpColor g_color_BUTTON_HOVER_HIGHLIGHTINNER;
extern const XpColor g_color_BUTTON_HOT_HIGHLIGHTEDGE;
extern const XpColor g_color_BUTTON_HOT_HIGHLIGHTINNER;
extern const XpColor g_color_BUTTON_PUSHHOVER_HIGHLIGHTEDGE;
extern const XpColor g_color_BUTTON_PUSHHOVER_HIGHLIGHTINNER;
