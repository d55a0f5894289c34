#pragma once

class QWidget;

namespace plat::detail
{

// Runs the will-show hooks of every menu a bar opens, as if each were about to show: a window runs them
// before a key press with a modifier is matched against the items' key equivalents, so that an item
// enables as it would in its shown menu.
void RunMenuWillShowHooks(QWidget& bar);

} // namespace plat::detail
