#include "plat/Window.h"
#include "plat/WindowGroup.h"

#include <QCloseEvent>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "MenuHooks.h"
#include "NativeViewState.h"
#include "WindowKinds.h"
#include "plat/Application.h"
#include "plat/Defaults.h"
#include "plat/Menu.h"
#include "plat/NativeView.h"
#include "plat/Toolbar.h"

namespace plat
{

namespace
{

// Once the close under way is done: with no window left visible, the application's delegate may want the
// application to terminate.
void CheckLastWindowLater();

ViewRect FlipScreenRect(const QRect& r);

class WindowWidget;
// The last activated window that can become main.
QPointer<WindowWidget> g_mainWindow;
// The main window's delegate has heard that it became main, and the application has not been inactive
// since.
bool g_mainAnnounced = false;

std::optional<ViewRect> g_screenFrameOverride;
std::optional<ViewRect> g_visibleFrameOverride;

std::string AutosaveKey(const std::string& name)
{
    return "NSWindow Frame " + name;
}

// A saved frame as the defaults hold it; nothing for a text that is not four numbers or a frame no window
// can take.
std::optional<ViewRect> ParseSavedFrame(const std::string& text)
{
    double values[4];
    const char* at = text.c_str();
    for (double& value : values)
    {
        char* end = nullptr;
        value = std::strtod(at, &end);
        if (end == at || !std::isfinite(value))
        {
            return std::nullopt;
        }
        at = end;
    }
    constexpr double kReach = QWIDGETSIZE_MAX;
    if (std::fabs(values[0]) > kReach || std::fabs(values[1]) > kReach || values[2] < 1 || values[3] < 1 ||
        values[2] > kReach || values[3] > kReach)
    {
        return std::nullopt;
    }
    return ViewRect{std::lround(values[0]), std::lround(values[1]), std::lround(values[2]), std::lround(values[3])};
}

// The top-level widget: its content view follows its size, below the menu bar when one is placed.
class WindowWidget : public QWidget
{
public:
    QPointer<QWidget> content;
    QPointer<QMenuBar> menuBar;
    // The bar as the events name it: compared without a cast, since a bar being destroyed still sends some.
    QPointer<QObject> menuBarObject;
    // The toolbar's row, below the menu bar.
    QPointer<QWidget> toolbarRow;
    Toolbar* toolbar = nullptr;
    Window* owner = nullptr; // cleared when the window object goes before the widget
    WindowDelegate* delegate = nullptr;
    bool inSetFrame = false;
    bool adjusting = false; // re-sizing to the delegate's answer
    std::optional<QRect> unzoomed;
    // The zoom the window was last given, by Zoom or by the window manager. Qt's own state is dropped by
    // a resize of ours (the delegate's answer) and lags behind a platform that answers later or never.
    bool zoomed = false;
    bool zooming = false;
    QRect notified; // the geometry the delegate last heard of
    std::function<void()> onExposed;
    QPointer<QWindow> watchedHandle; // the native window whose expose is awaited

    WindowKind kind = WindowKind::document;
    // Ordered in by the program, whether or not it is on the screen now.
    bool wantShown = false;
    bool syncing = false; // showing or hiding for the alpha or the active state
    double alpha = 1.0;
    bool hidesOnDeactivate = false;
    bool canBecomeMain = true;
    QPointer<WindowWidget> parentWindow;
    std::vector<QPointer<WindowWidget>> childWindows;
    std::string autosaveName;
    QRect saved; // the geometry last kept under the autosave name

    bool Suppressed() const { return alpha <= 0 || (hidesOnDeactivate && !Application::IsActive()); }

    // On the screen exactly when ordered in and not suppressed.
    void SyncMapped()
    {
        const bool map = wantShown && !Suppressed();
        if (map == isVisible())
        {
            return;
        }
        syncing = true;
        setVisible(map);
        syncing = false;
        if (map)
        {
            AttachToParent();
        }
    }

    void AttachToParent()
    {
        WindowWidget* parent = parentWindow.data();
        if (parent == nullptr || !isVisible())
        {
            return;
        }
        parent->winId();
        winId();
        if (windowHandle() != nullptr && parent->windowHandle() != nullptr)
        {
            windowHandle()->setTransientParent(parent->windowHandle());
        }
        raise();
    }

    void KeepFrame()
    {
        if (autosaveName.empty() || geometry() == saved)
        {
            return;
        }
        saved = geometry();
        const ViewRect frame = FlipScreenRect(saved);
        char text[96];
        std::snprintf(text, sizeof text, "%ld %ld %ld %ld", frame.x, frame.y, frame.width, frame.height);
        Defaults::Standard().SetString(AutosaveKey(autosaveName), text);
    }

    ~WindowWidget() override
    {
        if (menuBar)
        {
            menuBar->removeEventFilter(this);
        }
        if (toolbarRow)
        {
            toolbarRow->removeEventFilter(this);
        }
        StopWatchingExpose();
    }

    // The native window exists only once the widget is shown.
    void WatchExpose()
    {
        QWindow* handle = windowHandle();
        if (!onExposed || handle == nullptr || handle == watchedHandle.data())
        {
            return;
        }
        StopWatchingExpose();
        watchedHandle = handle;
        handle->installEventFilter(this);
    }

    void StopWatchingExpose()
    {
        if (watchedHandle)
        {
            watchedHandle->removeEventFilter(this);
        }
        watchedHandle = nullptr;
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (delegate != nullptr && owner != nullptr && !inSetFrame && !adjusting && event->size() != notified.size())
        {
            const ViewSize proposed{event->size().width(), event->size().height()};
            const ViewSize answer = delegate->WindowWillResize(*owner, proposed);
            if (answer != proposed)
            {
                // The widget's size changes at once: no second round through the delegate.
                adjusting = true;
                resize(static_cast<int>(answer.width), static_cast<int>(answer.height));
                adjusting = false;
            }
        }
        FitContent();
        NotifyGeometry();
    }

    void moveEvent(QMoveEvent* event) override
    {
        QWidget::moveEvent(event);
        const QPoint delta = event->pos() - event->oldPos();
        if (!delta.isNull())
        {
            for (const QPointer<WindowWidget>& child : childWindows)
            {
                if (child && child->parentWindow.data() == this)
                {
                    child->move(child->pos() + delta);
                    child->NotifyGeometry();
                }
            }
        }
        NotifyGeometry();
    }

    void hideEvent(QHideEvent* event) override
    {
        QWidget::hideEvent(event);
        if (!syncing && !event->spontaneous())
        {
            wantShown = false;
        }
    }

    bool event(QEvent* event) override
    {
        // A key that may be a key equivalent of the placed bar: its items validated first. No text input
        // under the focus took it (its override would have been accepted there).
        if (event->type() == QEvent::ShortcutOverride && menuBar && menuBar->parentWidget() == this &&
            (static_cast<QKeyEvent*>(event)->modifiers() &
             (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0)
        {
            detail::RunMenuWillShowHooks(*menuBar);
        }
        if (event->type() == QEvent::WindowActivate && canBecomeMain)
        {
            const bool becomes = g_mainWindow.data() != this || !g_mainAnnounced;
            g_mainWindow = this;
            g_mainAnnounced = true;
            if (becomes && owner != nullptr && delegate != nullptr)
            {
                delegate->WindowDidBecomeMain(*owner);
            }
        }
        return QWidget::event(event);
    }

    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::WindowStateChange && !zooming && !adjusting)
        {
            zoomed = (windowState() & Qt::WindowMaximized) != 0;
        }
    }

    void closeEvent(QCloseEvent* event) override
    {
        if (owner != nullptr && delegate != nullptr && !delegate->WindowShouldClose(*owner))
        {
            event->ignore();
            return;
        }
        // Qt orders the window out after this, and ends the loop after the last window itself unless an
        // application delegate decides.
        event->accept();
        if (owner != nullptr)
        {
            if (delegate != nullptr)
            {
                delegate->WindowWillClose(*owner);
            }
            CheckLastWindowLater();
        }
    }

    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        if (!syncing && !event->spontaneous())
        {
            wantShown = true;
        }
        WatchExpose();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == watchedHandle.data() && event->type() == QEvent::Expose && watchedHandle->isExposed())
        {
            StopWatchingExpose();
            // Taken first: the callback may ask for the next expose.
            const std::function<void()> callback = std::move(onExposed);
            onExposed = nullptr;
            if (callback)
            {
                callback();
            }
            return false;
        }
        if (watched == toolbarRow.data() && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show ||
                                             event->type() == QEvent::Hide))
        {
            FitContent();
        }
        if (watched == menuBarObject.data() &&
            (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show ||
             event->type() == QEvent::Hide))
        {
            FitContent();
        }
        return QWidget::eventFilter(watched, event);
    }

    void childEvent(QChildEvent* event) override
    {
        QWidget::childEvent(event);
        if (event->type() == QEvent::ChildRemoved)
        {
            // A placed bar deleted elsewhere: its guard is clear only once it is gone.
            QTimer::singleShot(0, this, [this] { FitContent(); });
        }
    }

public:
    int BarHeight() const
    {
        if (!menuBar || menuBar->isHidden() || menuBar->parentWidget() != this)
        {
            return 0;
        }
        const int forWidth = menuBar->heightForWidth(width());
        return forWidth > 0 ? forWidth : menuBar->sizeHint().height();
    }

    int ToolbarHeight() const
    {
        if (!toolbarRow || toolbarRow->isHidden() || toolbarRow->parentWidget() != this)
        {
            return 0;
        }
        return toolbarRow->sizeHint().height();
    }

    // Hidden widgets get their resize events only when shown: the content is placed at once instead.
    void FitContent()
    {
        const int bar = std::min(BarHeight(), height());
        if (menuBar && bar > 0)
        {
            menuBar->setGeometry(0, 0, width(), bar);
        }
        const int row = std::min(ToolbarHeight(), height() - bar);
        if (toolbarRow && row > 0)
        {
            toolbarRow->setGeometry(0, bar, width(), row);
        }
        const int top = bar + row;
        const QRect wanted(0, top, width(), height() - top);
        // The content view's frame is what the program measures the window's client area by; nobody
        // calls SetFrame on it, so it follows here.
        if (detail::PeerCore* peer = content ? detail::PeerCore::Of(content.data()) : nullptr)
        {
            peer->m_frame = ViewRect{0, 0, wanted.width(), wanted.height()};
        }
        if (content && content->geometry() != wanted)
        {
            content->setGeometry(wanted);
            detail::PeerCore::Replace(*content);
        }
    }

    void NotifyGeometry()
    {
        KeepFrame();
        const QRect now = geometry();
        if (now == notified)
        {
            return;
        }
        const QRect before = notified;
        notified = now;
        if (delegate == nullptr || owner == nullptr)
        {
            return;
        }
        if (now.size() != before.size())
        {
            delegate->WindowDidResize(*owner);
        }
        if (now.topLeft() != before.topLeft() && owner != nullptr)
        {
            delegate->WindowDidMove(*owner);
        }
    }
};

long ScreenHeight()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry().height() : 0;
}

// Screen rectangles y-down (Qt) to y-up and back: the same flip about the primary screen's height.
ViewRect FlipScreenRect(const QRect& r)
{
    return {r.x(), ScreenHeight() - r.y() - r.height(), r.width(), r.height()};
}

bool AnyVisibleWindow()
{
    for (QWidget* top : QApplication::topLevelWidgets())
    {
        auto* window = dynamic_cast<WindowWidget*>(top);
        if (window != nullptr && window->owner != nullptr && window->isVisible())
        {
            return true;
        }
    }
    return false;
}

void CheckLastWindowLater()
{
    if (Application::Delegate() == nullptr)
    {
        return;
    }
    QTimer::singleShot(0, [] {
        ApplicationDelegate* app = Application::Delegate();
        if (app != nullptr && !AnyVisibleWindow() && app->ApplicationShouldTerminateAfterLastWindowClosed())
        {
            Application::Terminate();
        }
    });
}

} // namespace

struct Window::State
{
    QPointer<WindowWidget> widget;
    std::unique_ptr<NativeView> content;
};

Window::Window(std::unique_ptr<State> state) : m_state(std::move(state)) {}

Window::~Window()
{
    m_state->content.reset();
    if (m_state->widget)
    {
        m_state->widget->owner = nullptr;
        m_state->widget->delegate = nullptr;
        SetMenuBar(nullptr); // the bar belongs to its own handle
        SetToolbar(nullptr);
        m_state->widget->hide();
        m_state->widget->deleteLater();
    }
}

std::unique_ptr<Window> Window::Create(const ViewRect& frame, const std::string& title, WindowKind kind)
{
    auto* widget = new WindowWidget;
    widget->kind = kind;
    if (kind == WindowKind::utilityPanel)
    {
        widget->setWindowFlags(detail::ToolWindowFlags() | Qt::WindowStaysOnTopHint);
    }
    else if (kind == WindowKind::borderlessPanel)
    {
        widget->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    }
    auto* content = new detail::DefaultPeer(widget);
    content->m_unflipped = true;
    content->setAttribute(Qt::WA_OpaquePaintEvent, false);
    widget->content = content;
    auto state = std::make_unique<State>();
    state->widget = widget;
    auto contentState = std::make_unique<NativeView::State>();
    contentState->widget = content;
    contentState->peer = content;
    contentState->owned = false; // dies with the window
    state->content.reset(new NativeView(std::move(contentState)));
    std::unique_ptr<Window> window(new Window(std::move(state)));
    widget->owner = window.get();
    window->SetFrame(frame);
    window->SetTitle(title);
    content->show();
    return window;
}

NativeView& Window::ContentView()
{
    return *m_state->content;
}

void Window::SetFrame(const ViewRect& frame)
{
    if (WindowWidget* widget = m_state->widget.data())
    {
        widget->inSetFrame = true;
        widget->setGeometry(static_cast<int>(frame.x), static_cast<int>(ScreenHeight() - frame.y - frame.height),
                            static_cast<int>(frame.width), static_cast<int>(frame.height));
        widget->inSetFrame = false;
        widget->FitContent();
        // A hidden widget hears of its new geometry only when shown.
        widget->NotifyGeometry();
    }
}

ViewRect Window::Frame() const
{
    WindowWidget* widget = m_state->widget.data();
    return widget != nullptr ? FlipScreenRect(widget->geometry()) : ViewRect{};
}

void Window::SetTitle(const std::string& title)
{
    if (WindowWidget* widget = m_state->widget.data())
    {
        widget->setWindowTitle(QString::fromStdString(title));
    }
}

void Window::Show()
{
    if (WindowWidget* widget = m_state->widget.data())
    {
        widget->wantShown = true;
        widget->SyncMapped();
        widget->AttachToParent();
    }
}

void Window::NotifyWhenExposed(std::function<void()> callback)
{
    if (WindowWidget* widget = m_state->widget.data())
    {
        widget->onExposed = std::move(callback);
        if (widget->onExposed)
        {
            widget->WatchExpose();
        }
        else
        {
            widget->StopWatchingExpose();
        }
    }
}

void Window::Hide()
{
    if (WindowWidget* widget = m_state->widget.data())
    {
        widget->wantShown = false;
        widget->hide();
    }
}

bool Window::IsVisible() const
{
    WindowWidget* widget = m_state->widget.data();
    return widget != nullptr && (widget->isVisible() || (widget->wantShown && widget->Suppressed()));
}

bool Window::IsMapped() const
{
    WindowWidget* widget = m_state->widget.data();
    return widget != nullptr && widget->isVisible();
}

WindowKind Window::Kind() const
{
    WindowWidget* widget = m_state->widget.data();
    return widget != nullptr ? widget->kind : WindowKind::document;
}

void Window::SetAlphaValue(double alpha)
{
    WindowWidget* widget = m_state->widget.data();
    if (widget == nullptr)
    {
        return;
    }
    widget->alpha = std::isnan(alpha) ? 0.0 : std::clamp(alpha, 0.0, 1.0);
    // Platforms without windows of their own have no opacity to set (and say so each time).
    static const bool hasOpacity =
        QGuiApplication::platformName() != QLatin1String("offscreen") && QGuiApplication::platformName() != QLatin1String("minimal");
    if (widget->alpha > 0 && hasOpacity)
    {
        widget->setWindowOpacity(widget->alpha);
    }
    widget->SyncMapped();
}

double Window::AlphaValue() const
{
    WindowWidget* widget = m_state->widget.data();
    return widget != nullptr ? widget->alpha : 1.0;
}

void Window::SetParentWindow(Window* parent)
{
    WindowWidget* widget = m_state->widget.data();
    if (widget == nullptr)
    {
        return;
    }
    WindowWidget* newParent = parent != nullptr ? parent->m_state->widget.data() : nullptr;
    if (newParent == widget)
    {
        return;
    }
    if (WindowWidget* old = widget->parentWindow.data())
    {
        std::erase_if(old->childWindows, [widget](const QPointer<WindowWidget>& child) {
            return !child || child.data() == widget;
        });
        if (widget->windowHandle() != nullptr)
        {
            widget->windowHandle()->setTransientParent(nullptr);
        }
    }
    widget->parentWindow = newParent;
    if (newParent != nullptr)
    {
        std::erase_if(newParent->childWindows, [](const QPointer<WindowWidget>& child) { return !child; });
        newParent->childWindows.emplace_back(widget);
        widget->AttachToParent();
    }
}

Window* Window::ParentWindow() const
{
    WindowWidget* widget = m_state->widget.data();
    WindowWidget* parent = widget != nullptr ? widget->parentWindow.data() : nullptr;
    return parent != nullptr ? parent->owner : nullptr;
}

void Window::SetHidesOnDeactivate(bool hides)
{
    if (WindowWidget* widget = m_state->widget.data())
    {
        widget->hidesOnDeactivate = hides;
        widget->SyncMapped();
    }
}

bool Window::HidesOnDeactivate() const
{
    WindowWidget* widget = m_state->widget.data();
    return widget != nullptr && widget->hidesOnDeactivate;
}

void Window::SetCanBecomeMain(bool can)
{
    WindowWidget* widget = m_state->widget.data();
    if (widget == nullptr)
    {
        return;
    }
    widget->canBecomeMain = can;
    if (!can && g_mainWindow.data() == widget)
    {
        g_mainWindow = nullptr;
    }
}

bool Window::CanBecomeMain() const
{
    WindowWidget* widget = m_state->widget.data();
    return widget != nullptr && widget->canBecomeMain;
}

bool Window::IsMain() const
{
    return MainWindow() == this;
}

bool Window::SetFrameAutosaveName(const std::string& name)
{
    WindowWidget* widget = m_state->widget.data();
    if (widget == nullptr)
    {
        return false;
    }
    widget->autosaveName = name;
    widget->saved = QRect();
    if (name.empty())
    {
        return false;
    }
    const std::optional<std::string> text = Defaults::Standard().GetString(AutosaveKey(name));
    const std::optional<ViewRect> frame = text ? ParseSavedFrame(*text) : std::nullopt;
    if (frame)
    {
        widget->saved = QRect(); // kept again in the form written here
        SetFrame(*frame);
    }
    else
    {
        widget->KeepFrame();
    }
    return frame.has_value();
}

const std::string& Window::FrameAutosaveName() const
{
    static const std::string none;
    WindowWidget* widget = m_state->widget.data();
    return widget != nullptr ? widget->autosaveName : none;
}

void Window::SetDelegate(WindowDelegate* delegate)
{
    if (WindowWidget* widget = m_state->widget.data())
    {
        widget->delegate = delegate;
        widget->notified = widget->geometry();
    }
}

WindowDelegate* Window::Delegate() const
{
    WindowWidget* widget = m_state->widget.data();
    return widget != nullptr ? widget->delegate : nullptr;
}

bool Window::PerformClose()
{
    WindowWidget* widget = m_state->widget.data();
    if (widget == nullptr || (widget->delegate != nullptr && !widget->delegate->WindowShouldClose(*this)))
    {
        return false;
    }
    Close();
    return true;
}

void Window::Close()
{
    WindowWidget* widget = m_state->widget.data();
    if (widget == nullptr)
    {
        return;
    }
    if (widget->delegate != nullptr)
    {
        widget->delegate->WindowWillClose(*this);
    }
    widget->hide();
    CheckLastWindowLater();
}

void Window::SetMinSize(ViewSize size)
{
    if (WindowWidget* widget = m_state->widget.data())
    {
        widget->setMinimumSize(static_cast<int>(size.width), static_cast<int>(size.height));
    }
}

ViewSize Window::MinSize() const
{
    WindowWidget* widget = m_state->widget.data();
    return widget != nullptr ? ViewSize{widget->minimumWidth(), widget->minimumHeight()} : ViewSize{};
}

void Window::Zoom()
{
    WindowWidget* widget = m_state->widget.data();
    if (widget == nullptr)
    {
        return;
    }
    const bool unzoom = widget->zoomed;
    widget->zoomed = !unzoom;
    widget->zooming = true;
    if (unzoom)
    {
        widget->setWindowState(widget->windowState() & ~Qt::WindowMaximized);
        // A window manager restores on its own time; the frame is wanted back now.
        if (widget->unzoomed)
        {
            widget->setGeometry(*widget->unzoomed);
            widget->unzoomed.reset();
        }
    }
    else
    {
        widget->unzoomed = widget->geometry();
        widget->setWindowState(widget->windowState() | Qt::WindowMaximized);
    }
    widget->zooming = false;
    widget->FitContent();
    widget->NotifyGeometry();
}

bool Window::IsZoomed() const
{
    WindowWidget* widget = m_state->widget.data();
    return widget != nullptr && widget->zoomed;
}

void Window::Miniaturize()
{
    if (WindowWidget* widget = m_state->widget.data())
    {
        widget->setWindowState(widget->windowState() | Qt::WindowMinimized);
    }
}

void Window::Deminiaturize()
{
    if (WindowWidget* widget = m_state->widget.data())
    {
        widget->setWindowState(widget->windowState() & ~Qt::WindowMinimized);
    }
}

bool Window::IsMiniaturized() const
{
    WindowWidget* widget = m_state->widget.data();
    return widget != nullptr && (widget->windowState() & Qt::WindowMinimized) != 0;
}

void Window::SetMenuBar(MenuBar* bar)
{
    WindowWidget* widget = m_state->widget.data();
    if (widget == nullptr)
    {
        return;
    }
    auto* qbar = bar != nullptr ? static_cast<QMenuBar*>(bar->NativeHandle()) : nullptr;
    if (widget->menuBar == qbar)
    {
        return;
    }
    if (QMenuBar* old = widget->menuBar.data())
    {
        old->removeEventFilter(widget);
        old->hide();
        old->setParent(nullptr);
    }
    widget->menuBar = qbar;
    widget->menuBarObject = qbar;
    if (qbar != nullptr)
    {
        // In the window on every desktop, so that the content's height does not depend on one.
        qbar->setNativeMenuBar(false);
        qbar->setParent(widget);
        qbar->installEventFilter(widget);
        qbar->show();
    }
    widget->FitContent();
}

void Window::SetToolbar(Toolbar* toolbar)
{
    WindowWidget* widget = m_state->widget.data();
    if (widget != nullptr && !widget->toolbarRow)
    {
        widget->toolbar = nullptr;
    }
    if (widget == nullptr || widget->toolbar == toolbar)
    {
        return;
    }
    if (QWidget* old = widget->toolbarRow.data())
    {
        old->removeEventFilter(widget);
        old->hide();
        old->setParent(nullptr);
    }
    widget->toolbar = toolbar;
    widget->toolbarRow = nullptr;
    if (toolbar != nullptr)
    {
        auto* row = static_cast<QWidget*>(toolbar->View().NativeHandle());
        const bool shown = toolbar->IsVisible();
        row->setParent(widget);
        row->installEventFilter(widget);
        row->setVisible(shown);
        widget->toolbarRow = row;
        // The row's width first, so that the items are laid out in it rather than in its overflow.
        widget->FitContent();
        toolbar->LoadConfiguration();
    }
    widget->FitContent();
}

Toolbar* Window::GetToolbar() const
{
    WindowWidget* widget = m_state->widget.data();
    // A toolbar that went while placed took its row with it.
    return widget != nullptr && widget->toolbarRow ? widget->toolbar : nullptr;
}

void Window::MakeKey()
{
    if (WindowWidget* widget = m_state->widget.data())
    {
        widget->raise();
        widget->activateWindow();
    }
}

bool Window::IsKey() const
{
    WindowWidget* widget = m_state->widget.data();
    return widget != nullptr && widget->isActiveWindow();
}

void* Window::NativeHandle() const
{
    return m_state->widget.data();
}

ViewRect MainScreenFrame()
{
    if (g_screenFrameOverride)
    {
        return *g_screenFrameOverride;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? FlipScreenRect(screen->geometry()) : ViewRect{};
}

ViewRect MainScreenVisibleFrame()
{
    if (g_visibleFrameOverride)
    {
        return *g_visibleFrameOverride;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? FlipScreenRect(screen->availableGeometry()) : ViewRect{};
}

void SetMainScreenOverride(std::optional<ViewRect> frame, std::optional<ViewRect> visibleFrame)
{
    g_screenFrameOverride = frame;
    g_visibleFrameOverride = visibleFrame;
}

Window* MainWindow()
{
    WindowWidget* widget = g_mainWindow.data();
    return widget != nullptr && widget->canBecomeMain && (widget->wantShown || widget->isVisible()) ? widget->owner
                                                                                                    : nullptr;
}

void MiniaturizeAllWindows()
{
    for (QWidget* top : QApplication::topLevelWidgets())
    {
        const Qt::WindowType type = top->windowType();
        if (!top->isVisible() || (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool))
        {
            continue;
        }
        top->setWindowState(top->windowState() | Qt::WindowMinimized);
    }
}

void detail::SyncWindowsWithActiveState()
{
    // An application that goes inactive takes main from its main window; it becomes main again on return.
    if (QGuiApplication::applicationState() != Qt::ApplicationActive)
    {
        g_mainAnnounced = false;
    }
    for (QWidget* top : QApplication::topLevelWidgets())
    {
        auto* window = dynamic_cast<WindowWidget*>(top);
        if (window != nullptr && window->hidesOnDeactivate)
        {
            window->SyncMapped();
        }
    }
    SyncPanelsWithActiveState();
}

// Here rather than with the view: only this file knows the window's widget.
Window* NativeView::OwnerWindow() const
{
    QWidget* widget = m_state->widget.data();
    auto* top = widget != nullptr ? dynamic_cast<WindowWidget*>(widget->window()) : nullptr;
    return top != nullptr ? top->owner : nullptr;
}

} // namespace plat
