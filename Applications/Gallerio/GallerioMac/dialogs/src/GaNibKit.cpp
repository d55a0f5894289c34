/*
 * Connects panel controls to C++ callbacks and supplies the dialogs with text and a load check.
 * GaMakeControl creates a control's view, registers it on the panel under its outlet name and
 * wraps it in a GaControlOutlet, whose Perform then runs the stored action. GaNibLoads consults a
 * mutex-guarded set of names that GaSetNibFails fills and empties.
 */
#include "GaNibKit.h"

#include <mutex>
#include <set>

#include "HfApplication.h"
#include "XpDebugHooks.h"

// The control is made over *m_view, so m_view has to be declared before m_control: members
// initialise in declaration order, whatever the order written here.
GaControlOutlet::GaControlOutlet(std::unique_ptr<plat::NativeView> view, std::function<void()> action)
    : m_view(std::move(view)), m_control(plat::NativeControl::Over(*m_view)), m_action(std::move(action))
{
    if (m_control)
    {
        m_control->SetTarget(this);
    }
}

GaControlOutlet::~GaControlOutlet()
{
    // The control was given a bare pointer to this outlet, so it is taken back before the outlet
    // goes.
    if (m_control)
    {
        m_control->SetTarget(nullptr);
    }
}

bool GaControlOutlet::Perform(const char* /*selector*/)
{
    if (m_action)
    {
        // A copy: the action may close and free the dialog's outlets.
        const auto action = m_action;
        action();
    }
    return true;
}

void GaControlOutlet::SetEmptyFrame()
{
    m_view->SetHidden(true);
    m_view->SetEnabled(false);
    m_view->SetFrame({});
}

std::unique_ptr<GaControlOutlet> GaMakeControl(plat::Panel& panel, plat::ControlKind kind, const char* outlet,
                                               const plat::ViewRect& frame, std::function<void()> action,
                                               plat::NativeView* parent)
{
    auto view = plat::NativeControl::CreateView(kind, parent != nullptr ? parent : &panel.ContentView(),
                                                nullptr, frame);
    panel.AddOutlet(outlet, *view);
    return std::make_unique<GaControlOutlet>(std::move(view), std::move(action));
}

namespace
{

std::mutex s_failingLock;
std::set<std::string> s_failing;

} // namespace

bool GaNibLoads(const char* nib)
{
    std::lock_guard<std::mutex> guard(s_failingLock);
    if (s_failing.count(nib) != 0)
    {
        _XpTrace("Cant load %s", nib);
        return false;
    }
    return true;
}

void GaSetNibFails(const char* nib, bool fails)
{
    std::lock_guard<std::mutex> guard(s_failingLock);
    if (fails)
    {
        s_failing.insert(nib);
    }
    else
    {
        s_failing.erase(nib);
    }
}

std::string GaStdString(const XpStringT<char>& text)
{
    // Building a std::string from a null pointer is undefined, so a text without a buffer becomes
    // an empty string.
    return text.GetBuffer() != nullptr ? std::string(text.GetBuffer()) : std::string();
}

std::string GaText(const char* key)
{
    return GaStdString(HfFindString(key));
}
