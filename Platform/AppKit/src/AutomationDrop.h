#pragma once

#include <QPoint>

class QWidget;

namespace plat
{

class DragSource;

// Drops the drag's data on the widget under `local` (or its nearest ancestor that accepts drops), as the
// toolkit's drag would when the pointer is released there; the operation the destination chose, or none.
unsigned DropForAutomation(const DragSource& drag, QWidget* target, QPoint local);

} // namespace plat
