// The input focus for the driven window. Xvfb runs no window manager, so no
// window of its display is ever active and the page never has the focus: its
// focus styles never show. This gives the focus as a window manager would.
#pragma once

#include <sys/types.h>

namespace velloran::testing {

// Gives the X input focus to the shown top-level window of a process that
// descends from `ancestor` (the program a WebDriver driver started); false
// when there is none or no X display.
bool focus_window_of(pid_t ancestor);

}  // namespace velloran::testing
