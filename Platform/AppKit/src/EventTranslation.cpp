/*
 * Turns Qt's key, modifier and mouse button values into the framework's own numbers, and counts
 * successive clicks. A key press passes through TranslateKey, which drops modifier-only keys, then
 * tries the fixed table, the higher function keys, the event's text and at last the key value
 * itself. The translation functions keep no state between calls. ClickCounter does: it remembers
 * the last press, so presses must reach it in the order they happen.
 */
#include "EventTranslation.h"

#include <QGuiApplication>
#include <QStyleHints>

#include <cmath>

namespace plat::detail
{

namespace
{

struct KeyRow
{
    int qtKey;
    char16_t character;
    long keyCode;
};

// Keys whose character the text would not give (or would give differently), with their key codes.
constexpr KeyRow kKeyTable[] = {
    {Qt::Key_Return, 13, 36},
    {Qt::Key_Enter, 3, 76},
    {Qt::Key_Tab, 9, 48},
    {Qt::Key_Backtab, 9, 48},
    {Qt::Key_Backspace, 127, 51},
    {Qt::Key_Delete, kKeyForwardDelete, 117},
    {Qt::Key_Escape, 27, 53},
    {Qt::Key_Space, 32, 49},
    {Qt::Key_Up, kKeyUpArrow, 126},
    {Qt::Key_Down, kKeyDownArrow, 125},
    {Qt::Key_Left, kKeyLeftArrow, 123},
    {Qt::Key_Right, kKeyRightArrow, 124},
    {Qt::Key_Home, kKeyHome, 115},
    {Qt::Key_End, kKeyEnd, 119},
    {Qt::Key_PageUp, kKeyPageUp, 116},
    {Qt::Key_PageDown, kKeyPageDown, 121},
    {Qt::Key_F1, kKeyF1 + 0, 122},
    {Qt::Key_F2, kKeyF1 + 1, 120},
    {Qt::Key_F3, kKeyF1 + 2, 99},
    {Qt::Key_F4, kKeyF1 + 3, 118},
    {Qt::Key_F5, kKeyF1 + 4, 96},
    {Qt::Key_F6, kKeyF1 + 5, 97},
    {Qt::Key_F7, kKeyF1 + 6, 98},
    {Qt::Key_F8, kKeyF1 + 7, 100},
    {Qt::Key_F9, kKeyF1 + 8, 101},
    {Qt::Key_F10, kKeyF1 + 9, 109},
    {Qt::Key_F11, kKeyF1 + 10, 103},
    {Qt::Key_F12, kKeyF1 + 11, 111},
};

// Key codes of the letters A … Z and the digits 0 … 9 on the reference keyboard layout.
constexpr long kLetterCodes[26] = {0, 11, 8, 2, 14, 3, 5, 4, 34, 38, 40, 37, 46,
                                   45, 31, 35, 12, 15, 1, 17, 32, 9, 13, 7, 16, 6};
// Indexed by the digit itself, so 0 comes first: Key_3 reads entry 3, which is 20.
constexpr long kDigitCodes[10] = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};


} // namespace

unsigned TranslateModifiers(Qt::KeyboardModifiers modifiers)
{
    unsigned bits = 0;
    if (modifiers & Qt::ShiftModifier)
    {
        bits |= kModifierShift;
    }
    // Control and Meta cross over here: Qt's Control becomes Command and Qt's Meta becomes
    // Control, so do not pair them by name.
    if (modifiers & Qt::ControlModifier)
    {
        bits |= kModifierCommand;
    }
    if (modifiers & Qt::MetaModifier)
    {
        bits |= kModifierControl;
    }
    if (modifiers & Qt::AltModifier)
    {
        bits |= kModifierOption;
    }
    return bits;
}

int TranslateButton(Qt::MouseButton button)
{
    switch (button)
    {
    case Qt::LeftButton:
        return 0;
    case Qt::RightButton:
        return 1;
    case Qt::MiddleButton:
        return 2;
    case Qt::BackButton:
        return 3;
    case Qt::ForwardButton:
        return 4;
    default:
        return -1;
    }
}

// Bit i stands for the button that TranslateButton numbers i, so the array below must keep the
// same order as that switch. Left and middle held together give 1 | 4 = 5; buttons outside the
// five are left out.
unsigned TranslateButtons(Qt::MouseButtons buttons)
{
    unsigned bits = 0;
    const Qt::MouseButton order[] = {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton, Qt::BackButton,
                                     Qt::ForwardButton};
    for (int i = 0; i < 5; ++i)
    {
        if (buttons & order[i])
        {
            bits |= 1u << i;
        }
    }
    return bits;
}

std::optional<KeyEvent> TranslateKey(const QKeyEvent& event)
{
    const int key = event.key();
    if (IsModifierKey(key))
    {
        return std::nullopt;
    }
    KeyEvent out;
    out.kind = event.type() == QEvent::KeyRelease ? KeyKind::up : KeyKind::down;
    out.repeat = event.isAutoRepeat();
    out.modifiers = TranslateModifiers(event.modifiers());
    if (key == Qt::Key_Backtab)
    {
        // Qt reports Shift+Tab as its own key, sometimes without the Shift.
        out.modifiers |= kModifierShift;
    }
    // The table comes before the text, so Return gives character 13 with key code 36 whatever text
    // the event carries.
    for (const KeyRow& row : kKeyTable)
    {
        if (row.qtKey == key)
        {
            out.character = row.character;
            out.keyCode = row.keyCode;
            return out;
        }
    }
    // Carries on where the table stops at kKeyF1 + 11: F15 gives kKeyF1 + 12 + 2. No key code is
    // set for these keys, so it keeps KeyEvent's initial value.
    if (key >= Qt::Key_F13 && key <= Qt::Key_F35)
    {
        out.character = static_cast<char16_t>(kKeyF1 + 12 + (key - Qt::Key_F13));
        return out;
    }
    // The key code is settled before the character, so it is kept whether the character comes from
    // the text or from the fallbacks below.
    const bool letter = key >= Qt::Key_A && key <= Qt::Key_Z;
    if (letter)
    {
        out.keyCode = kLetterCodes[key - Qt::Key_A];
    }
    else if (key >= Qt::Key_0 && key <= Qt::Key_9)
    {
        out.keyCode = kDigitCodes[key - Qt::Key_0];
    }
    // Only the first UTF-16 unit of the text is used, and a control character below 0x20 does not
    // count as text. Ctrl+C may arrive as 3, which then falls through to the letter branch and
    // gives 'c'.
    const QString text = event.text();
    if (!text.isEmpty() && text.at(0).unicode() >= 0x20)
    {
        out.character = text.at(0).unicode();
        return out;
    }
    // Ctrl or Meta made a control character of it (or left no text): the key itself.
    if (letter)
    {
        // Case follows Shift alone here; Caps Lock plays no part, since no text is left to show
        // it.
        const bool upper = (event.modifiers() & Qt::ShiftModifier) != 0;
        out.character = static_cast<char16_t>((upper ? 'A' : 'a') + (key - Qt::Key_A));
        return out;
    }
    // Qt's key values in this range equal the ASCII characters, so Ctrl+1 without usable text
    // still gives '1'.
    if (key >= 0x20 && key < 0x7F)
    {
        out.character = static_cast<char16_t>(key);
        return out;
    }
    return std::nullopt;
}

// Each press is compared with the one just before it, not with the first of the series. With an
// interval of 400, presses at 0, 300 and 600 on one spot count 1, 2, 3.
long ClickCounter::Press(int button, QPointF point, quint64 timestamp)
{
    const QStyleHints* hints = QGuiApplication::styleHints();
    const quint64 interval = static_cast<quint64>(hints->mouseDoubleClickInterval());
    const double distance = hints->mouseDoubleClickDistance();
    // The distance is checked per axis, so the allowed area is a square around the last press, not
    // a circle.
    const bool near = std::abs(point.x() - m_point.x()) <= distance && std::abs(point.y() - m_point.y()) <= distance;
    // Reset clears only the count, so the test on m_count keeps the old button and point from
    // matching afterwards. A timestamp older than the last starts a new count, and the unsigned
    // subtraction is not reached.
    if (m_count > 0 && button == m_button && timestamp >= m_timestamp && timestamp - m_timestamp <= interval && near)
    {
        ++m_count;
    }
    else
    {
        m_count = 1;
    }
    // Stored even when the count starts over, because this press is the one the next is measured
    // against.
    m_button = button;
    m_point = point;
    m_timestamp = timestamp;
    return m_count;
}

bool IsModifierKey(int key)
{
    switch (key)
    {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
        return true;
    default:
        return false;
    }
}

} // namespace plat::detail
