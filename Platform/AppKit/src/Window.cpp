#include "plat/Window.h"

#include <QGuiApplication>
#include <QScreen>

#include "NativeViewState.h"

namespace plat
{

namespace
{

// The top-level widget: its content view follows its size.
class WindowWidget : public QWidget
{
public:
    QPointer<QWidget> content;
    Window* owner = nullptr; // cleared when the window object goes before the widget

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        FitContent();
    }

public:
    // Hidden widgets get their resize events only when shown: the content is placed at once instead.
    void FitContent()
    {
        if (content && content->geometry() != QRect(0, 0, width(), height()))
        {
            content->setGeometry(0, 0, width(), height());
            detail::PeerCore::Replace(*content);
        }
    }
};

long ScreenHeight()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry().height() : 0;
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
        widget->setGeometry(static_cast<int>(frame.x), static_cast<int>(ScreenHeight() - frame.y - frame.height),
                            static_cast<int>(frame.width), static_cast<int>(frame.height));
        widget->FitContent();
    }
}

ViewRect Window::Frame() const
{
    WindowWidget* widget = m_state->widget.data();
    if (widget == nullptr)
    {
        return {};
    }
    const QRect g = widget->geometry();
    return {g.x(), ScreenHeight() - g.y() - g.height(), g.width(), g.height()};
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

void Window::Hide()
{
    if (WindowWidget* widget = m_state->widget.data())
    {
        widget->hide();
    }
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

// Here rather than with the view: only this file knows the window's widget.
Window* NativeView::OwnerWindow() const
{
    QWidget* widget = m_state->widget.data();
    auto* top = widget != nullptr ? dynamic_cast<WindowWidget*>(widget->window()) : nullptr;
    return top != nullptr ? top->owner : nullptr;
}

} // namespace plat
