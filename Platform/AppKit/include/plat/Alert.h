#pragma once

// A modal alert panel with a message and up to three buttons, run as the application's modal window
// (tests answer it through ModalScript: the panel's builder is kAlertBuilder and its buttons are the
// outlets "default", "alternate" and "other"). Main thread only.

#include <string>

namespace plat
{

inline constexpr const char* kAlertBuilder = "AlertPanel";
inline constexpr long kAlertDefaultReturn = 1;
inline constexpr long kAlertAlternateReturn = 0;
inline constexpr long kAlertOtherReturn = -1;

// The message is shown as it stands (no format characters are read). An empty title for the alternate
// or other button leaves that button out; an empty default title gives "OK". Answers the button's
// return code; a run ended otherwise (closed, aborted) answers kAlertAlternateReturn.
long RunAlertPanel(const std::string& title, const std::string& message, const std::string& defaultButton,
                   const std::string& alternateButton, const std::string& otherButton);

} // namespace plat
