/*
 * Builds dialogs and tool palettes on QDialog and runs them modally, as sheets or freely. Panel
 * and dialog share one State: the dialog sends keys and close requests through its handlers, and
 * closing ends in StopModal, EndSheet or Hide, depending on what is under way. RunModal turns an
 * event loop of its own, which StopModal ends by finishing the dialog; a session token lets Stop
 * name one run, even before it starts. An armed ModalScript answers runs in place of a user. The
 * lists and counters shared between panels have no lock and belong to the main thread.
 */
#include "plat/Panel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <map>
#include <optional>

#include "KitAccess.h"
#include "plat/Application.h"
#include "plat/Window.h"
#include "WindowKinds.h"

namespace plat
{

namespace
{

// Used to turn y around between panel frames, which count up from the bottom of the primary
// screen, and Qt, which counts down from its top. It is 0 without a screen.
long ScreenHeight()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry().height() : 0;
}

// The number of RunModal loops now on the call stack. Sheets are not counted, as they turn no loop
// of their own.
int s_modalDepth = 0;

// The runs under way, innermost last, and the next session token (main thread).
std::vector<Panel*>& RunStack()
{
    static std::vector<Panel*> stack;
    return stack;
}
// Counts up, so that a token from a finished run does not match a later one.
Panel::SessionToken s_nextToken = 1;

// The constructor adds a panel and the destructor removes it, so the raw pointers stay valid for
// SyncPanelsWithActiveState and Stop.
std::vector<Panel*>& LivePanels()
{
    static std::vector<Panel*> panels;
    return panels;
}

// Becomes null by itself when the window is destroyed, and palettes then have no owner to stay
// above.
QPointer<QWidget>& PaletteOwner()
{
    static QPointer<QWidget> owner;
    return owner;
}

// One axis of a child's autoresizing: the change `delta` shared by the flexible parts (the near margin,
// the size, the far margin); the last flexible part takes the rounding remainder.
void Autoresize(long& origin, long& size, long delta, bool nearFlexible, bool sizeFlexible, bool farFlexible)
{
    const int parts = int(nearFlexible) + int(sizeFlexible) + int(farFlexible);
    // With nothing flexible the child keeps its origin and size, and the far margin absorbs the
    // change.
    if (parts == 0 || delta == 0)
    {
        return;
    }
    // A delta of 11 with near margin and size flexible gives a share of 5: the origin moves by 5
    // and the size takes the remaining 6. With all three flexible and a delta of 10, origin and
    // size get 3 each and the far margin is left with 4, which needs no storing.
    const long share = delta / parts;
    long left = delta;
    if (nearFlexible)
    {
        const long part = (sizeFlexible || farFlexible) ? share : left;
        origin += part;
        left -= part;
    }
    if (sizeFlexible)
    {
        const long part = farFlexible ? share : left;
        size += part;
    }
}

// One instance serves the whole process through ScriptHook. The script and limit can be set before
// arming, but affect runs only while armed.
struct ScriptState
{
    bool armed = false;
    ModalScript::FailureSink sink;
    ModalScript::Script script;
    std::chrono::milliseconds limit{10000};
};

ScriptState& ScriptHook()
{
    static ScriptState state;
    return state;
}

} // namespace

void ModalScript::Arm(FailureSink sink)
{
    ScriptHook().armed = true;
    ScriptHook().sink = std::move(sink);
}

// Resets the whole state, so the sink and script are dropped and the time limit returns to 10000
// ms.
void ModalScript::Disarm()
{
    ScriptHook() = ScriptState{};
}

bool ModalScript::IsArmed()
{
    return ScriptHook().armed;
}

void ModalScript::Set(Script script)
{
    ScriptHook().script = std::move(script);
}

void ModalScript::Clear()
{
    ScriptHook().script = nullptr;
}

void ModalScript::SetTimeLimit(std::chrono::milliseconds limit)
{
    ScriptHook().limit = limit;
}

std::chrono::milliseconds ModalScript::TimeLimit()
{
    return ScriptHook().limit;
}

void ModalScript::Fail(const std::string& message)
{
    // A copy: the sink may re-arm.
    if (const auto sink = ScriptHook().sink)
    {
        sink(message);
    }
}

void ModalScript::RunScript(ModalRun& run)
{
    // A copy: the script may replace itself.
    if (const auto script = ScriptHook().script)
    {
        script(run);
    }
}

// Decides whether a run may go ahead. Unarmed, it may. Armed without a script, the run is reported
// and refused, since nobody would be there to end it.
bool ModalScript::Begin(ModalRun& run)
{
    ScriptState& state = ScriptHook();
    if (!state.armed)
    {
        return true;
    }
    if (!state.script)
    {
        Fail("unexpected modal: " + run.Builder());
        return false;
    }
    return true;
}

// The dialog: Escape and Return go to the panel's key handler, the window manager's close to its guard.
class PanelDialog : public QDialog
{
public:
    // Points into the Panel's state. The Panel's destructor clears it because the dialog outlives
    // the panel until its deferred deletion, so the handlers check for null.
    Panel::State* state = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

public:
    // Qt's own rejection (Escape) ends nothing by itself.
    void reject() override {}
};

// What a Panel and its dialog share. The Panel owns it; the dialog is held by a QPointer because
// Qt may delete it first, for instance along with the window a sheet was attached to.
struct Panel::State
{
    QPointer<PanelDialog> dialog;
    // A child of the dialog, deleted with it, so it may be used only while the dialog is still
    // there.
    detail::DefaultPeer* content = nullptr;
    std::unique_ptr<NativeView> contentView;
    std::map<std::string, NativeView*> outlets;
    // Children and their flexible parts, keyed by address and not owned. SetFrame calls into these
    // views, so they must still exist when the panel is resized.
    std::map<NativeView*, unsigned> autoresizing;
    std::function<bool()> closeGuard;
    std::function<void()> willClose;
    std::function<bool(Panel::Key)> keyHandler;
    NativeView* defaultButton = nullptr;
    // Filled in by the Panel constructor, since the state is made before its panel.
    Panel* owner = nullptr;
    bool palette = false;
    bool worksWhenModal = false;
    bool running = false;
    // The result of the present or last run. It starts each run as a plain stop, which stands if
    // the loop ends without StopModal.
    long code = kModalResponseStop;
    bool closing = false;
    // Names the coming or present run and is replaced after it, so a late Stop cannot hit the next
    // one.
    Panel::SessionToken token = s_nextToken++;
    std::optional<long> stopOnStart; // a stop by token that came before its run
    std::string kind;
    bool sheet = false;
    bool hidesOnDeactivate = false;
    // Ordered in but kept off the screen while the application is inactive.
    bool suppressed = false;
    std::function<void(long)> sheetDidEnd;

    // Main thread: runs the will-close delegate, hides, ends a run nobody stopped.
    void CloseNow()
    {
        // The will-close delegate may itself ask for closing; that nested call returns here
        // instead of running the delegate again.
        if (closing)
        {
            return;
        }
        closing = true;
        if (willClose)
        {
            // Called through a copy, because the delegate may set another one in its place while
            // it runs.
            const auto call = willClose;
            call();
        }
        closing = false;
        // Looked at after the delegate, which may have ended the run or the sheet itself; what
        // remains is then just to hide.
        if (running)
        {
            owner->StopModal(kModalResponseStop);
        }
        else if (sheet)
        {
            owner->EndSheet(kModalResponseStop);
        }
        else
        {
            owner->Hide();
        }
    }
};

// Escape and Return go to the key handler first. If it declines, Return clicks the default button
// and Escape does nothing. Neither is passed on to QDialog, whose own handling would reject the
// dialog or press a button.
void PanelDialog::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (state != nullptr && (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter))
    {
        const Panel::Key which = key == Qt::Key_Escape ? Panel::Key::escape : Panel::Key::returnKey;
        if (state->keyHandler && state->keyHandler(which))
        {
            return;
        }
        if (which == Panel::Key::returnKey && state->defaultButton != nullptr)
        {
            // The default view need not be a push button, and a disabled or invisible button is
            // not pressed.
            if (auto* button = qobject_cast<QPushButton*>(detail::KitAccess::Widget(*state->defaultButton));
                button != nullptr && button->isEnabled() && button->isVisible())
            {
                button->click();
            }
        }
        return;
    }
    QDialog::keyPressEvent(event);
}

// The event is refused at the start so that Qt does not close the window on its own. If the guard
// allows it, CloseNow does the closing.
void PanelDialog::closeEvent(QCloseEvent* event)
{
    event->ignore();
    if (state == nullptr)
    {
        return;
    }
    if (state->closeGuard && !state->closeGuard())
    {
        return;
    }
    state->CloseNow();
}

// Takes panels that hide on deactivation off the screen with the application and brings them back
// with it.
void detail::SyncPanelsWithActiveState()
{
    const bool active = Application::IsActive();
    for (Panel* panel : LivePanels())
    {
        Panel::State& state = *panel->m_state;
        PanelDialog* dialog = state.dialog.data();
        if (dialog == nullptr || !state.hidesOnDeactivate)
        {
            continue;
        }
        // Just the panels on screen are marked as suppressed, so one its caller had hidden does
        // not appear on reactivation.
        if (!active && dialog->isVisible())
        {
            state.suppressed = true;
            dialog->hide();
        }
        else if (active && state.suppressed)
        {
            state.suppressed = false;
            dialog->show();
            dialog->raise();
        }
    }
}

Panel::Panel(std::string builder, std::unique_ptr<State> state)
    : m_builder(std::move(builder)), m_state(std::move(state))
{
    m_state->owner = this;
    LivePanels().push_back(this);
}

// Leaves the shared list first, then cuts the dialog's link to the state before hiding it, as
// events can still reach the dialog. Deletion is deferred so that a panel may go while a handler
// of its dialog is on the stack.
Panel::~Panel()
{
    LivePanels().erase(std::remove(LivePanels().begin(), LivePanels().end(), this), LivePanels().end());
    if (m_state->dialog)
    {
        m_state->dialog->state = nullptr;
        m_state->dialog->hide();
        m_state->dialog->deleteLater();
    }
}

// Makes a modal dialog with no parent and a content view that fills it, without showing it. The
// builder name becomes the object name and also names the run in script failures.
std::unique_ptr<Panel> Panel::Create(const std::string& builder, const ViewRect& frame,
                                     const std::string& title)
{
    auto* dialog = new PanelDialog;
    dialog->setObjectName(QString::fromStdString(builder));
    dialog->setModal(true);
    auto* content = new detail::DefaultPeer(dialog);
    // Children of the content view are placed with y counting up from its bottom edge, which
    // SetFrame relies on when it calls Replace.
    content->m_unflipped = true;
    content->setAttribute(Qt::WA_OpaquePaintEvent, false);
    content->setObjectName(QStringLiteral("contentView"));
    auto state = std::make_unique<State>();
    state->dialog = dialog;
    state->content = content;
    state->contentView = detail::KitAccess::Borrow(content);
    // The raw pointer stays good after the move below, which passes on ownership without moving
    // the object.
    dialog->state = state.get();
    std::unique_ptr<Panel> panel(new Panel(builder, std::move(state)));
    panel->SetTitle(title);
    panel->SetFrame(frame);
    content->show();
    return panel;
}

// Starts from an ordinary panel and makes it a modeless tool window. Showing it does not activate
// it, so the working window keeps the keyboard.
std::unique_ptr<Panel> Panel::CreatePalette(const std::string& builder, const ViewRect& frame,
                                            const std::string& title)
{
    std::unique_ptr<Panel> panel = Create(builder, frame, title);
    if (PanelDialog* dialog = panel->m_state->dialog.data())
    {
        dialog->setModal(false);
        dialog->setWindowFlags(detail::ToolWindowFlags());
        dialog->setAttribute(Qt::WA_ShowWithoutActivating);
        panel->m_state->palette = true;
    }
    return panel;
}

void Panel::SetPaletteOwner(void* nativeWindow)
{
    PaletteOwner() = static_cast<QWidget*>(nativeWindow);
}

bool Panel::IsPalette() const
{
    return m_state->palette;
}

void Panel::SetWorksWhenModal(bool works)
{
    m_state->worksWhenModal = works;
}

bool Panel::WorksWhenModal() const
{
    return m_state->worksWhenModal;
}

// Shows the panel in front, tied above another window where one applies: the active modal widget
// for a panel that works during modal runs, otherwise the palette owner for a palette.
void Panel::OrderFront()
{
    PanelDialog* dialog = m_state->dialog.data();
    if (dialog == nullptr)
    {
        return;
    }
    // Only a window's transient link, never a parent: the owner or the modal panel may go first.
    QWidget* over = m_state->worksWhenModal ? QApplication::activeModalWidget() : nullptr;
    // There may be no modal widget, or it may be this very dialog, which cannot be its own
    // transient parent. A panel that is not a palette then gets no link.
    if (over == nullptr || over == dialog)
    {
        over = m_state->palette ? PaletteOwner().data() : nullptr;
    }
    QWindow* overWindow = over != nullptr ? over->window()->windowHandle() : nullptr;
    // Asking for the id forces the native window into being; before that windowHandle would be
    // null and the link could not be set.
    dialog->winId();
    QWindow* window = dialog->windowHandle();
    if (window != nullptr && window->transientParent() != overWindow)
    {
        // Qt decides whether a modal run blocks a window when the window is shown.
        if (dialog->isVisible())
        {
            dialog->hide();
        }
        window->setTransientParent(overWindow);
    }
    dialog->show();
    dialog->raise();
}

NativeView& Panel::ContentView()
{
    return *m_state->contentView;
}

void Panel::SetTitle(const std::string& title)
{
    if (m_state->dialog)
    {
        m_state->dialog->setWindowTitle(QString::fromStdString(title));
    }
}

std::string Panel::Title() const
{
    return m_state->dialog ? m_state->dialog->windowTitle().toStdString() : std::string();
}

// Sizes the dialog and content together and then moves the children. The frame counts y up from
// the bottom of the screen: on one 1080 high, y 100 and height 300 put the top at 1080 - 100 - 300
// = 680.
void Panel::SetFrame(const ViewRect& frame)
{
    PanelDialog* dialog = m_state->dialog.data();
    if (dialog == nullptr)
    {
        return;
    }
    const int w = static_cast<int>(frame.width);
    const int h = static_cast<int>(frame.height);
    // Measured against the content's size before it changes below; afterwards the differences
    // would be lost to the autoresizing.
    const long dw = frame.width - m_state->content->width();
    const long dh = frame.height - m_state->content->height();
    // A hidden panel with its origin at 0, 0 is just sized, which leaves the placing to Qt. On a
    // visible one, 0, 0 is taken as a real position.
    if (frame.x == 0 && frame.y == 0 && !dialog->isVisible())
    {
        dialog->resize(w, h);
    }
    else
    {
        dialog->setGeometry(static_cast<int>(frame.x),
                            static_cast<int>(ScreenHeight() - frame.y - frame.height), w, h);
    }
    // Keeps the user from resizing the panel. The limits of an earlier call can hold back the
    // resize above, and setting the new ones brings the dialog to w by h.
    dialog->setFixedSize(w, h);
    if (m_state->content->geometry() != QRect(0, 0, w, h))
    {
        m_state->content->setGeometry(0, 0, w, h);
        // First the children return to their stored frames at the new height, then those with a
        // mask are adjusted. If the content grows from 200 to 240, a child with just kMinYMargin
        // has its y raised by 40 and so keeps its distance from the top; with no mask it keeps its
        // distance from the bottom.
        detail::PeerCore::Replace(*m_state->content);
        for (const auto& [child, mask] : m_state->autoresizing)
        {
            ViewRect f = child->Frame();
            Autoresize(f.x, f.width, dw, mask & kMinXMargin, mask & kWidthSizable, mask & kMaxXMargin);
            Autoresize(f.y, f.height, dh, mask & kMinYMargin, mask & kHeightSizable, mask & kMaxYMargin);
            child->SetFrame(f);
        }
    }
}

void Panel::SetAutoresizingMask(NativeView& child, unsigned mask)
{
    m_state->autoresizing[&child] = mask;
}

// The reverse of SetFrame's conversion. Qt's geometry leaves out the window manager's frame, so
// this is the area of the content.
ViewRect Panel::Frame() const
{
    PanelDialog* dialog = m_state->dialog.data();
    if (dialog == nullptr)
    {
        return {};
    }
    const QRect g = dialog->geometry();
    return {g.x(), ScreenHeight() - g.y() - g.height(), g.width(), g.height()};
}

// The lower left corner stays where it is: at y 100, growing the height from 300 to 340 raises the
// top edge by 40.
void Panel::SetContentSize(long width, long height)
{
    ViewRect frame = Frame();
    frame.width = width;
    frame.height = height;
    SetFrame(frame);
}

// The panel keeps the address without owning the view. A name used again replaces the earlier
// entry.
void Panel::AddOutlet(const std::string& name, NativeView& view)
{
    if (QWidget* widget = detail::KitAccess::Widget(view))
    {
        widget->setObjectName(QString::fromStdString(name));
    }
    m_state->outlets[name] = &view;
}

NativeView* Panel::Outlet(const std::string& name) const
{
    const auto found = m_state->outlets.find(name);
    return found != m_state->outlets.end() ? found->second : nullptr;
}

void Panel::Show()
{
    if (!m_state->dialog)
    {
        return;
    }
    // Shown while the application is inactive, it comes with the application.
    if (m_state->hidesOnDeactivate && !Application::IsActive())
    {
        m_state->suppressed = true;
        return;
    }
    m_state->dialog->show();
}

// Clears the suppressed mark as well, or the next activation would bring back a panel that has
// been hidden on purpose.
void Panel::Hide()
{
    m_state->suppressed = false;
    if (m_state->dialog)
    {
        m_state->dialog->hide();
    }
}

// Counts a panel held back while the application is inactive as visible, since it was ordered in.
// IsMapped tells whether it is really on screen.
bool Panel::IsVisible() const
{
    return m_state->dialog && (m_state->dialog->isVisible() || m_state->suppressed);
}

bool Panel::IsMapped() const
{
    return m_state->dialog && m_state->dialog->isVisible();
}

void Panel::SetFloating(bool floating)
{
    PanelDialog* dialog = m_state->dialog.data();
    // Leaves early when the flag is already as wanted, which spares the window being taken down
    // and put back.
    if (dialog == nullptr || bool(dialog->windowFlags() & Qt::WindowStaysOnTopHint) == floating)
    {
        return;
    }
    // A change of flags takes the window off the screen: it is put back as it was.
    const bool shown = dialog->isVisible();
    const QRect geometry = dialog->geometry();
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint, floating);
    dialog->setGeometry(geometry);
    if (shown)
    {
        dialog->show();
    }
}

bool Panel::IsFloating() const
{
    return m_state->dialog && (m_state->dialog->windowFlags() & Qt::WindowStaysOnTopHint);
}

// Takes effect at once: switching it off shows a panel that was held back, and switching it on
// hides a visible one if the application is inactive.
void Panel::SetHidesOnDeactivate(bool hides)
{
    m_state->hidesOnDeactivate = hides;
    if (!hides && m_state->suppressed)
    {
        m_state->suppressed = false;
        if (m_state->dialog)
        {
            m_state->dialog->show();
        }
    }
    else if (hides)
    {
        detail::SyncPanelsWithActiveState();
    }
}

bool Panel::HidesOnDeactivate() const
{
    return m_state->hidesOnDeactivate;
}

namespace
{

// Hands a panel's run to the modal script. It keeps a reference, so it must not outlive the panel.
// A panel asks for no paths, so AnswerPaths does nothing.
class PanelRun : public ModalRun
{
public:
    explicit PanelRun(Panel& panel) : m_panel(panel) {}
    const std::string& Builder() const override { return m_panel.Builder(); }
    Panel* GetPanel() const override { return &m_panel; }
    void* NativeHandle() const override { return m_panel.NativeHandle(); }
    void AnswerPaths(const std::vector<std::string>&) override {}
    void Cancel() override { m_panel.AbortModal(); }

private:
    Panel& m_panel;
};

} // namespace

// Shows the panel, blocks in a nested event loop until it is stopped and returns the code. A
// missing dialog or a run already under way gives kModalResponseAbort. However a run ends, the
// panel gets a new token.
long Panel::RunModal()
{
    PanelDialog* dialog = m_state->dialog.data();
    if (dialog == nullptr || m_state->running)
    {
        return kModalResponseAbort;
    }
    // The run was stopped by token before it began, so the kept code is returned without a loop.
    // It is cleared, so it answers this one run.
    if (m_state->stopOnStart)
    {
        const long code = *m_state->stopOnStart;
        m_state->stopOnStart.reset();
        m_state->token = s_nextToken++;
        dialog->hide();
        return code;
    }
    PanelRun run(*this);
    if (!ModalScript::Begin(run))
    {
        m_state->token = s_nextToken++;
        return kModalResponseAbort;
    }
    // Set before the panel is shown, so that a stop arriving during Show is recognised as ending
    // this run.
    m_state->running = true;
    m_state->code = kModalResponseStop;
    ++s_modalDepth;
    // Main-thread posts (the progress, prompts) run inside the loop: the queue is served by Qt's events.
    QPointer<PanelDialog> guard(dialog);
    QTimer limit;
    if (ModalScript::IsArmed())
    {
        // A zero timer fires once the loop below turns, so the script finds the panel shown. With
        // the dialog as context, it is dropped if the dialog is destroyed first.
        QTimer::singleShot(0, dialog,
                           [this, guard]
                           {
                               if (guard && m_state->running)
                               {
                                   PanelRun scripted(*this);
                                   ModalScript::RunScript(scripted);
                               }
                           });
        // Ends an armed run the script left open: it is reported as a failure and aborted instead
        // of blocking for good.
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, dialog,
                         [this]
                         {
                             if (m_state->running)
                             {
                                 ModalScript::Fail("modal run left open: " + m_builder);
                                 StopModal(kModalResponseAbort);
                             }
                         });
        limit.start(ModalScript::TimeLimit());
    }
    dialog->setWindowModality(Qt::ApplicationModal);
    RunStack().push_back(this);
    // A loop of our own rather than the dialog's: the dialog's ends whenever the dialog hides, and a panel
    // that hides while the application is inactive keeps its run.
    {
        QEventLoop loop;
        QObject::connect(dialog, &QDialog::finished, &loop, &QEventLoop::quit);
        // If the dialog is deleted during the run no finished signal may come, and the loop has to
        // end by this one.
        QObject::connect(dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
        // The attribute makes showing the dialog enter Qt's modal state, as the dialog's own exec
        // would do. The former value is put back afterwards if the dialog still exists.
        const bool wasShowModal = dialog->testAttribute(Qt::WA_ShowModal);
        dialog->setAttribute(Qt::WA_ShowModal, true);
        dialog->setResult(0);
        Show();
        // A stop during Show sends its finished signal before the loop turns, where quit has no
        // effect. Starting the loop after that would leave it waiting for a signal already gone.
        if (m_state->running)
        {
            loop.exec(QEventLoop::DialogExec);
        }
        if (guard)
        {
            dialog->setAttribute(Qt::WA_ShowModal, wasShowModal);
        }
    }
    RunStack().erase(std::remove(RunStack().begin(), RunStack().end(), this), RunStack().end());
    --s_modalDepth;
    // Needed for a loop that ended without StopModal, as when the dialog is destroyed.
    m_state->running = false;
    m_state->token = s_nextToken++;
    return m_state->code;
}

// Ends a run with the given code, or just hides a panel that is not running. If another run is
// nested inside this one, RunModal returns only after the inner loop has finished.
void Panel::StopModal(long code)
{
    PanelDialog* dialog = m_state->dialog.data();
    m_state->suppressed = false;
    if (m_state->running)
    {
        m_state->code = code;
        // Cleared before done, which hides the dialog and sends finished, so that handlers called
        // from there see the run as over. A second stop then only hides, and the first code
        // stands.
        m_state->running = false;
        if (dialog != nullptr)
        {
            dialog->done(0);
        }
    }
    else if (dialog != nullptr)
    {
        dialog->hide();
    }
}

// Attaches the panel to a window, blocks that window alone and returns at once; the code arrives
// later through didEnd. It refuses while the panel runs or is already a sheet, and didEnd is then
// not called.
bool Panel::BeginSheet(Window& parent, std::function<void(long code)> didEnd)
{
    PanelDialog* dialog = m_state->dialog.data();
    auto* parentWidget = static_cast<QWidget*>(parent.NativeHandle());
    if (dialog == nullptr || parentWidget == nullptr || m_state->running || m_state->sheet)
    {
        return false;
    }
    // From here on the dialog is a child of that window and is deleted with it. The geometry is
    // read first and put back because setParent can reset the position.
    if (dialog->parentWidget() != parentWidget)
    {
        // Reparenting keeps it a window of its own; the frame the builder gave stays.
        const QRect geometry = dialog->geometry();
        dialog->setParent(parentWidget, dialog->windowFlags());
        dialog->setGeometry(geometry);
    }
    dialog->setWindowModality(Qt::WindowModal);
    m_state->sheet = true;
    m_state->sheetDidEnd = std::move(didEnd);
    dialog->show();
    return true;
}

void Panel::EndSheet(long code)
{
    if (!m_state->sheet)
    {
        return;
    }
    // Cleared before the completion runs, or a BeginSheet made from it would be refused.
    m_state->sheet = false;
    Hide();
    // Moved out first: the completion may begin the sheet again.
    const auto didEnd = std::move(m_state->sheetDidEnd);
    m_state->sheetDidEnd = nullptr;
    if (didEnd)
    {
        didEnd(code);
    }
}

bool Panel::IsSheet() const
{
    return m_state->sheet;
}

bool Panel::IsRunningModal() const
{
    return m_state->running;
}

int Panel::ModalDepth()
{
    return s_modalDepth;
}

Panel::SessionToken Panel::Session() const
{
    return m_state->token;
}

// Returns whether a panel now holds the token. If a run with token 7 has ended and its panel moved
// on to 8, stopping 7 finds nothing and gives false.
bool Panel::Stop(SessionToken token, long code)
{
    for (Panel* panel : LivePanels())
    {
        if (panel->m_state->token != token)
        {
            continue;
        }
        if (panel->m_state->running)
        {
            panel->StopModal(code);
        }
        else
        {
            // The run has not started yet; RunModal picks the code up and returns it without
            // showing the panel.
            panel->m_state->stopOnStart = code;
        }
        return true;
    }
    return false;
}

void Panel::SetKind(const std::string& kind)
{
    m_state->kind = kind;
}

const std::string& Panel::Kind() const
{
    return m_state->kind;
}

// Changing window flags takes a visible window off the screen, and it is not shown again here, so
// this belongs before showing.
void Panel::SetFrameless(bool frameless)
{
    if (m_state->dialog)
    {
        m_state->dialog->setWindowFlag(Qt::FramelessWindowHint, frameless);
    }
}

// The panel of the innermost run, or null when none is under way. Sheets do not appear here.
Panel* ModalWindow()
{
    return RunStack().empty() ? nullptr : RunStack().back();
}

// Closes without asking the close guard, which is consulted only when the window manager requests
// it. The will-close delegate still runs.
void Panel::Close()
{
    m_state->CloseNow();
}

void Panel::SetCloseGuard(std::function<bool()> guard)
{
    m_state->closeGuard = std::move(guard);
}

void Panel::SetWillClose(std::function<void()> willClose)
{
    m_state->willClose = std::move(willClose);
}

void Panel::SetKeyHandler(std::function<bool(Key key)> handler)
{
    m_state->keyHandler = std::move(handler);
}

// Moves Qt's default mark from the old button to the new one; null just removes it. The previous
// view must still exist, as its widget is looked up here. Return is answered from the stored
// pointer in keyPressEvent, so pointer and mark are changed together.
void Panel::SetDefaultButton(NativeView* button)
{
    if (m_state->defaultButton != nullptr)
    {
        if (auto* old = qobject_cast<QPushButton*>(detail::KitAccess::Widget(*m_state->defaultButton)))
        {
            old->setDefault(false);
        }
    }
    m_state->defaultButton = button;
    if (button != nullptr)
    {
        if (auto* push = qobject_cast<QPushButton*>(detail::KitAccess::Widget(*button)))
        {
            push->setDefault(true);
        }
    }
}

NativeView* Panel::DefaultButton() const
{
    return m_state->defaultButton;
}

// Keeps the title and the close button. CustomizeWindowHint switches off Qt's default hints, so
// the ones listed here decide. As with other flag changes, a visible dialog is hidden by this.
void Panel::HideWindowButtons()
{
    if (PanelDialog* dialog = m_state->dialog.data())
    {
        dialog->setWindowFlags(
            (dialog->windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
             Qt::WindowCloseButtonHint) &
            ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint));
    }
}

void* Panel::NativeHandle() const
{
    return m_state->dialog.data();
}

} // namespace plat
