#pragma once

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <optional>

#include "plat/ViewTypes.h"

namespace plat::detail
{

unsigned TranslateModifiers(Qt::KeyboardModifiers modifiers);
unsigned TranslateButtons(Qt::MouseButtons buttons);
// 0 … 4, or -1 for a button outside the framework's five.
int TranslateButton(Qt::MouseButton button);

// Shift, Control, Meta, Alt and the lock and mode keys: keys that only change the modifiers.
bool IsModifierKey(int key);
// Nothing for modifier-only presses and keys without a character.
std::optional<KeyEvent> TranslateKey(const QKeyEvent& event);

// Counts presses of one view: a press of the same button within the double-click interval and
// distance of the previous one raises the count.
class ClickCounter
{
public:
    long Press(int button, QPointF point, quint64 timestamp);
    long LastCount() const { return m_count; }
    void Reset() { m_count = 0; }

private:
    int m_button = -1;
    QPointF m_point;
    quint64 m_timestamp = 0;
    long m_count = 0;
};

} // namespace plat::detail
