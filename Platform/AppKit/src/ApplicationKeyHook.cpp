#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

#include "EventTranslation.h"
#include "plat/Application.h"

namespace plat
{

namespace
{

// The application-wide filter: installed once, idle while no hook is set.
class KeyHookFilter final : public QObject
{
public:
    std::function<bool(const AppKeyEvent&)> hook;
    std::function<void(void* window)> pressHook;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType())
            return false;
        if (event->type() == QEvent::MouseButtonPress)
        {
            inactivePress(static_cast<QWidget*>(watched), static_cast<QMouseEvent*>(event));
            return false;
        }
        if (!hook)
            return false;
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Qt sends a key to the focus widget and, when that ignores it, to its parents: only the first.
        if (watched != QApplication::focusWidget() && QApplication::focusWidget() != nullptr)
            return false;
        const std::optional<KeyEvent> translated = detail::TranslateKey(*key);
        if (!translated)
            return false;
        AppKeyEvent out;
        out.keyCode = translated->keyCode;
        out.modifiers = translated->modifiers;
        out.characters = QString(QChar(translated->character)).toStdString();
        if (type == QEvent::ShortcutOverride)
        {
            long selection = 0;
            if (!(out.modifiers & kModifierCommand) || !textInput(watched, selection))
                return false;
            out.kind = AppKeyEvent::Kind::textShortcut;
            out.textSelectionLength = selection;
            if (hook(out))
            {
                // Accepted, the override makes the key a plain key of the text input.
                event->accept();
                return true;
            }
            return false;
        }
        // A Ctrl key that a text input took by its override is the text input's own.
        long selection = 0;
        if ((out.modifiers & kModifierCommand) && textInput(watched, selection) && isTextEditKey(*key))
            return false;
        out.kind = AppKeyEvent::Kind::keyDown;
        return hook(out);
    }

private:
    // Offered once per press (a press a child leaves goes on to its parents): the press itself always
    // goes on to the control.
    void inactivePress(QWidget* widget, QMouseEvent* press)
    {
        if (!pressHook || press->button() != Qt::LeftButton)
            return;
        if (press == m_lastPress && press->timestamp() == m_lastPressTime)
            return;
        m_lastPress = press;
        m_lastPressTime = press->timestamp();
        QWidget* top = widget->window();
        if (top == nullptr || top->isActiveWindow() || top->windowType() == Qt::Popup ||
            top->windowType() == Qt::ToolTip)
            return;
        // A copy: the hook may replace itself.
        const std::function<void(void*)> hookNow = pressHook;
        hookNow(top);
    }
    const QEvent* m_lastPress = nullptr;
    quint64 m_lastPressTime = 0;

    static bool textInput(QObject* widget, long& selection)
    {
        if (auto* line = qobject_cast<QLineEdit*>(widget))
        {
            selection = line->selectedText().size();
            return true;
        }
        if (auto* text = qobject_cast<QTextEdit*>(widget))
        {
            selection = text->textCursor().selectedText().size();
            return true;
        }
        if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
        {
            selection = plain->textCursor().selectedText().size();
            return true;
        }
        return false;
    }
    static bool isTextEditKey(const QKeyEvent& key)
    {
        return key.matches(QKeySequence::Copy) || key.matches(QKeySequence::Cut) || key.matches(QKeySequence::Paste);
    }
};

QPointer<KeyHookFilter>& filter()
{
    static QPointer<KeyHookFilter> instance;
    return instance;
}

} // namespace

namespace
{
KeyHookFilter* ensureFilter()
{
    if (!filter())
    {
        Application::Ensure();
        filter() = new KeyHookFilter;
        filter()->setParent(QApplication::instance());
        QApplication::instance()->installEventFilter(filter());
    }
    return filter();
}
} // namespace

void SetApplicationKeyHook(std::function<bool(const AppKeyEvent& event)> hook)
{
    if (!filter() && !hook)
        return;
    ensureFilter()->hook = std::move(hook);
}

void SetInactiveWindowPressHook(std::function<void(void* window)> hook)
{
    if (!filter() && !hook)
        return;
    ensureFilter()->pressHook = std::move(hook);
}

void MakeKeyNativeWindow(void* window)
{
    auto* widget = static_cast<QWidget*>(window);
    if (widget == nullptr)
        return;
    QWidget* top = widget->window();
    top->raise();
    top->activateWindow();
}

} // namespace plat
