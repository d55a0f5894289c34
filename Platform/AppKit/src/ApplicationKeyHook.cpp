#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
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

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!hook || !watched->isWidgetType())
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

void SetApplicationKeyHook(std::function<bool(const AppKeyEvent& event)> hook)
{
    if (!filter())
    {
        if (!hook)
            return;
        Application::Ensure();
        filter() = new KeyHookFilter;
        filter()->setParent(QApplication::instance());
        QApplication::instance()->installEventFilter(filter());
    }
    filter()->hook = std::move(hook);
}

} // namespace plat
