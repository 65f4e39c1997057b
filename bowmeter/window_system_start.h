#pragma once
// Starting the window system without Qt's abort: where no display can be reached, the program says so in
// one line and ends with 1.

#include <functional>

namespace bowmeter {

// The one line said when no window system can be reached.
inline constexpr const char* kNoDisplayMessage =
    "bowmeter: cannot open the window: no display found (set DISPLAY or WAYLAND_DISPLAY, or run it under "
    "xvfb-run)\n";

// Runs `makeApplication` (which constructs the QApplication). Qt's messages while it connects to the
// window system are held back: when it fails, only kNoDisplayMessage is written to standard error and the
// program ends with 1; when it succeeds, the held messages go on to Qt's usual output.
void StartWindowSystem(const std::function<void()>& makeApplication);

}  // namespace bowmeter
