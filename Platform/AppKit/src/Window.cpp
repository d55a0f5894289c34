#include "plat/Window.h"

#include <QCloseEvent>
#include <QApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <optional>

#include "NativeViewState.h"
#include "plat/Application.h"
#include "plat/Menu.h"

namespace plat
{

namespace
{

// Once the close under way is done: with no window left visible, the application's delegate may want the
// application to terminate.
void CheckLastWindowLater();

// The top-level widget: its content view follows its size, below the menu bar when one is placed.
class WindowWidget : public QWidget
{
public:
    QPointer<QWidget> content;
    QPointer<QMenuBar> menuBar;
    // The bar as the events name it: compared without a cast, since a bar being destroyed still sends some.
    QPointer<QObject> menuBarObject;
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

    ~WindowWidget() override
    {
        if (menuBar)
        {
            menuBar->removeEventFilter(this);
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
        NotifyGeometry();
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

    // Hidden widgets get their resize events only when shown: the content is placed at once instead.
    void FitContent()
    {
        const int bar = std::min(BarHeight(), height());
        if (menuBar && bar > 0)
        {
            menuBar->setGeometry(0, 0, width(), bar);
        }
        const QRect wanted(0, bar, width(), height() - bar);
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
        m_state->widget->hide();
        m_state->widget->deleteLater();
    }
}

std::unique_ptr<Window> Window::Create(const ViewRect& frame, const std::string& title)
{
    auto* widget = new WindowWidget;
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
        widget->show();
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
        widget->hide();
    }
}

bool Window::IsVisible() const
{
    WindowWidget* widget = m_state->widget.data();
    return widget != nullptr && widget->isVisible();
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
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? FlipScreenRect(screen->geometry()) : ViewRect{};
}

// Here rather than with the view: only this file knows the window's widget.
Window* NativeView::OwnerWindow() const
{
    QWidget* widget = m_state->widget.data();
    auto* top = widget != nullptr ? dynamic_cast<WindowWidget*>(widget->window()) : nullptr;
    return top != nullptr ? top->owner : nullptr;
}

} // namespace plat
