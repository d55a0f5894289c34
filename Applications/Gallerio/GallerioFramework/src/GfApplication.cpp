/*
 * Sets up and tears down the process-wide application objects and carries messages to views by way
 * of XfApplicationMessage. A message travels in a carrier that refers weakly to its view and owns
 * the package until delivery. Post and send differ only in how they queue the carrier; both end in
 * appMessageDispatch, which delivers to the view if it is still alive. GfInitialize has to run
 * before GetInstance or the shared application is used.
 */
#include "GfApplication.h"

#include <exception>

#include "GfTextManager.h"
#include "GfView.h"
#include "XfApplicationMessage.h"
#include "XpDebugHooks.h"
#include "plat/Application.h"

GfApplication* GfApplication::m_gApp = nullptr;

namespace
{

// Created by the first GfInitialize and not reset by GfUninitialize, so a later GfInitialize keeps
// the same object.
XpSharedPtr<GfNSApplication> g_sharedApplication;

} // namespace

bool GfInitialize()
{
    plat::Application::Ensure();
    if (!g_sharedApplication)
    {
        g_sharedApplication = GfNew<GfNSApplication>();
    }
    GfApplication::CreateInstance();
    return true;
}

bool GfUninitialize()
{
    if (g_sharedApplication)
    {
        g_sharedApplication->finishTerminating();
    }
    GfApplication::ReleaseInstance();
    return true;
}

void GfApplication::CreateInstance()
{
    XP_ASSERT(!m_gApp);
    if (m_gApp != nullptr)
    {
        // A second instance would leak the first and everything it owns.
        return;
    }
    m_gApp = new GfApplication;
}

GfApplication::GfApplication() : m_textManager(new GfTextManager) {}

GfApplication::~GfApplication()
{
    // Threads that measure or draw text are stopped before the application ends; one still inside the
    // text manager keeps it, since deleting it under that thread would be worse than the leak.
    XP_ASSERT(m_textManager->UseCount() == 0);
    if (m_textManager->UseCount() == 0)
    {
        delete m_textManager;
    }
}

// The pointer is borrowed: it is good only between CreateInstance and ReleaseInstance, which
// deletes the object.
GfApplication* GfApplication::GetInstance()
{
    XP_ASSERT(m_gApp);
    return m_gApp;
}

void GfApplication::ReleaseInstance()
{
    XP_ASSERT(m_gApp);
    delete m_gApp;
    m_gApp = nullptr;
}

// The package is still set here only if dispatch never took it, for example because the view had
// died. This keeps an undelivered package from leaking.
GfNSAppMessageData::~GfNSAppMessageData()
{
    if (m_package != nullptr)
    {
        GfView::unpackageMessage(m_package);
    }
}

XpSharedPtr<GfNSApplication> GfNSApplication::sharedApplication()
{
    return g_sharedApplication;
}

void GfNSApplication::postMessageForView(GfView* view, void* package)
{
    auto carrier = std::make_unique<GfNSAppMessageData>(GfObject::getWeakPtr(view), package);
    XfApplicationMessage::PostExternalApplicationMessage(XpWeakPtr<GfNSApplication>(getSharedPtr(this)),
                                                         &GfNSApplication::appMessageDispatch, std::move(carrier));
}

void GfNSApplication::sendMessageForView(GfView* view, void* package)
{
    auto carrier = std::make_unique<GfNSAppMessageData>(GfObject::getWeakPtr(view), package);
    // Asked without taking a reference: a worker must never become the view's last owner.
    XpWeakPtr<GfObject> watched = carrier->m_targetView;
    // The lambda has its own copy of the weak pointer because the carrier is moved away in this
    // same call.
    XfApplicationMessage::SendExternalApplicationMessage(XpWeakPtr<GfNSApplication>(getSharedPtr(this)),
                                                         &GfNSApplication::appMessageDispatch, std::move(carrier),
                                                         [watched] { return !watched.expired(); });
}

void GfNSApplication::appMessageDispatch(void* value)
{
    auto* carrier = static_cast<GfNSAppMessageData*>(value);
    if (carrier == nullptr)
    {
        return;
    }
    // The locked reference keeps the view alive for the whole delivery. The cast down from
    // GfObject holds because both senders accept only a GfView.
    XpSharedPtr<GfView> view = xpshared_static_cast<GfView>(carrier->m_targetView.lock());
    if (!view)
    {
        return; // the carrier's destructor drops the package
    }
    void* package = carrier->m_package;
    // Cleared before delivery, so that ownership passes on even if the handler throws; otherwise
    // the carrier's destructor would unpackage the same package a second time.
    carrier->m_package = nullptr;
    // Exceptions end here with a trace, so a failing handler does not unwind into the code that
    // dispatches messages.
    try
    {
        GfBaseUI_DeliverMessage(view, package);
    }
    catch (const std::exception& error)
    {
        _XpTrace("GfNSApplication: a message handler threw: %s", error.what());
    }
    catch (...)
    {
        _XpTrace("GfNSApplication: a message handler threw");
    }
}

const XpColor g_color_CONTROL(192, 192, 192, 255);
const XpColor g_color_CONTROLTEXT(0, 0, 0, 255);
const XpColor g_color_3DLIGHT(221, 221, 221, 255);
const XpColor g_color_3DLIGHTER(238, 238, 238, 255);
const XpColor g_color_3DDARK(128, 128, 128, 255);
const XpColor g_color_3DDARKER(64, 64, 64, 255);
const XpColor g_color_WHITE(255, 255, 255, 255);
const XpColor g_color_DEEP(96, 96, 96, 255);
const XpColor g_color_BUTTON_HOVER_HIGHLIGHTEDGE(77, 77, 77, 255);
const XpColor g_color_BUTTON_HOVER_HIGHLIGHTINNER(224, 224, 224, 255);
const XpColor g_color_BUTTON_HOT_HIGHLIGHTEDGE(77, 77, 77, 255);
const XpColor g_color_BUTTON_HOT_HIGHLIGHTINNER(240, 240, 240, 255);
const XpColor g_color_BUTTON_PUSHHOVER_HIGHLIGHTEDGE(77, 77, 77, 255);
const XpColor g_color_BUTTON_PUSHHOVER_HIGHLIGHTINNER(255, 255, 255, 255);
