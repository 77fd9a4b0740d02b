// Moves the calling process into a network namespace of its own, in which only
// the loopback interface exists and is up: nothing it or its children send
// can leave the machine.
#pragma once

#include "base/result.h"

namespace velloran::testing {

// Call while the process has one thread (a new user namespace, needed when not
// root, requires it). Threads and processes started afterwards inherit the
// namespace. Fails with a description when the kernel or policy refuses.
Status enter_private_network();

}  // namespace velloran::testing
