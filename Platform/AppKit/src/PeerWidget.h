#pragma once

// Widgets that stand for framework controls: a mix-in over the widget class (a plain widget now,
// the standard controls later) that reports the widget's events to its client in the framework's
// terms. Events the client did not handle go to the base class only with native behaviour on.

#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QWheelEvent>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <future>
#include <memory>

#include "EventTranslation.h"
#include "plat/Bitmap.h"
#include "plat/NativeView.h"

namespace plat::detail
{

struct FreeBlock
{
    void operator()(unsigned char* block) const { std::free(block); }
};

// The widget-independent part of a peer.
class PeerCore
{
public:
    virtual ~PeerCore();

    static PeerCore* Of(QObject* object);

    ViewClient* Client() const { return m_client.load(std::memory_order_acquire); }
    void SetClient(ViewClient* client) { m_client.store(client, std::memory_order_release); }

    // After a resize: children of an unflipped view keep their distance from its bottom.
    static void Replace(QWidget& widget);

    bool m_nativeBehaviour = false;
    bool m_unflipped = false; // a window's content view
    bool m_trackEnterExit = false;
    bool m_opaque = true;
    bool m_inSetFrame = false;
    bool m_passUnhandledMouse = false; // presses, moves and releases the client leaves go to the parent
    ViewRect m_frame; // as given to SetFrame, in the parent's terms
    ClickCounter m_clicks;
    // The backing's block, kept through size changes it can hold (a panel a few pixels smaller), and its
    // size in bytes; declared before the backing that looks at it.
    std::unique_ptr<unsigned char, FreeBlock> m_backingBlock;
    std::size_t m_backingBytes = 0;
    // A cleared block being made on a helper thread for the next backing that needs a new one.
    std::future<unsigned char*> m_preparedBlock;
    std::size_t m_preparedBytes = 0;
    std::unique_ptr<Bitmap> m_backing;
    // A scroll view over the widget takes wheel turns before the client (true: consumed).
    std::function<bool(QWheelEvent&)> m_wheelHandler;
    // Asked for the tool tip's text each time the tip is about to show.
    std::function<std::string()> m_toolTipProvider;

    // The window whose paint pass is running (main thread only).
    static QWidget* s_paintingWindow;

protected:
    // Every entry from Qt guards the client: an exception must not unwind through Qt's event dispatch.
    template <class F>
    static bool Guard(F&& call)
    {
        try
        {
            return call();
        }
        catch (const std::exception& error)
        {
            std::fprintf(stderr, "plat::NativeView: a view client threw: %s\n", error.what());
        }
        catch (...)
        {
            std::fprintf(stderr, "plat::NativeView: a view client threw\n");
        }
        return false;
    }

    bool DeliverMouse(QWidget& widget, QMouseEvent& event, MouseKind kind);
    bool DeliverWheel(QWidget& widget, QWheelEvent& event);
    bool DeliverKey(QKeyEvent& event);
    bool DeliverView(ViewEvent event);
    bool Paint(QWidget& widget, QPaintEvent& event);

private:
    std::atomic<ViewClient*> m_client{nullptr};
};

template <class Base>
class PeerWidget : public Base, public PeerCore
{
public:
    template <class... Args>
    explicit PeerWidget(Args&&... args) : Base(std::forward<Args>(args)...)
    {
        this->setMouseTracking(true);
        this->setFocusPolicy(Qt::ClickFocus);
        this->setAttribute(Qt::WA_OpaquePaintEvent, true);
    }

protected:
    bool event(QEvent* event) override
    {
        // Tab and Shift+Tab are keys for the framework, not focus moves.
        if (event->type() == QEvent::KeyPress)
        {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
            {
                keyPressEvent(key);
                return true;
            }
        }
        if (event->type() == QEvent::ToolTip && m_toolTipProvider)
            this->setToolTip(QString::fromStdString(m_toolTipProvider()));
        return Base::event(event);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (!DeliverMouse(*this, *event, MouseKind::press))
        {
            if (m_nativeBehaviour)
            {
                Base::mousePressEvent(event);
            }
            else if (m_passUnhandledMouse)
            {
                event->ignore();
            }
        }
    }
    // Qt's double click stands in for the second press.
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        if (!DeliverMouse(*this, *event, MouseKind::press))
        {
            if (m_nativeBehaviour)
            {
                Base::mouseDoubleClickEvent(event);
            }
            else if (m_passUnhandledMouse)
            {
                event->ignore();
            }
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (!DeliverMouse(*this, *event, MouseKind::release))
        {
            if (m_nativeBehaviour)
            {
                Base::mouseReleaseEvent(event);
            }
            else if (m_passUnhandledMouse)
            {
                event->ignore();
            }
        }
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!DeliverMouse(*this, *event, MouseKind::move))
        {
            if (m_nativeBehaviour)
            {
                Base::mouseMoveEvent(event);
            }
            else if (m_passUnhandledMouse)
            {
                event->ignore();
            }
        }
    }
    void wheelEvent(QWheelEvent* event) override
    {
        // A copy: the handler may remove itself.
        if (const auto handler = m_wheelHandler; handler && handler(*event))
        {
            return;
        }
        if (!DeliverWheel(*this, *event))
        {
            if (m_nativeBehaviour)
            {
                Base::wheelEvent(event);
            }
            else if (QWidget* parent = this->isWindow() ? nullptr : this->parentWidget())
            {
                // Up to the parent, so that the enclosing scroll view scrolls: Qt itself passes on only
                // the window system's own events, and then only when nothing on the way accepted them.
                QWheelEvent up(this->mapTo(parent, event->position()), event->globalPosition(),
                               event->pixelDelta(), event->angleDelta(), event->buttons(), event->modifiers(),
                               event->phase(), event->inverted(), event->source());
                QCoreApplication::sendEvent(parent, &up);
            }
        }
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (!DeliverKey(*event) && m_nativeBehaviour)
        {
            Base::keyPressEvent(event);
        }
    }
    void keyReleaseEvent(QKeyEvent* event) override
    {
        if (!DeliverKey(*event) && m_nativeBehaviour)
        {
            Base::keyReleaseEvent(event);
        }
    }
    void focusInEvent(QFocusEvent* event) override
    {
        Base::focusInEvent(event);
        DeliverView(ViewEvent::focusIn);
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        Base::focusOutEvent(event);
        DeliverView(ViewEvent::focusOut);
    }
    void enterEvent(QEnterEvent* event) override
    {
        Base::enterEvent(event);
        if (m_trackEnterExit)
        {
            DeliverView(ViewEvent::mouseEnter);
        }
    }
    void leaveEvent(QEvent* event) override
    {
        Base::leaveEvent(event);
        if (m_trackEnterExit)
        {
            DeliverView(ViewEvent::mouseExit);
        }
    }
    void resizeEvent(QResizeEvent* event) override
    {
        Base::resizeEvent(event);
        if (m_unflipped && event->oldSize().height() != event->size().height())
        {
            Replace(*this);
        }
        if (!m_inSetFrame)
        {
            DeliverView(ViewEvent::frameChanged);
        }
    }
    void paintEvent(QPaintEvent* event) override
    {
        if (!Paint(*this, *event) && m_nativeBehaviour)
        {
            Base::paintEvent(event);
        }
    }
};

using DefaultPeer = PeerWidget<QWidget>;

} // namespace plat::detail
