// The start-up sequence and the end of the process.
#pragma once

namespace velloran {

// Assembles the services and the dispatcher, builds the application context
// on a thread with an 8 MiB stack, opens the window `main` and runs the event
// loop. Ends the process: exit code 0 when the window is closed, 101 (with a
// message on standard error) for every start-up failure. Reads no argument.
[[noreturn]] void run();

}  // namespace velloran
