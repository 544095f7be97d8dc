#pragma once
// Work that may recurse deeper than a caller's stack allows runs on a thread of its own with a
// stack of the size it asks for; the caller waits for it.

#include <cstddef>

namespace platform {

// Runs work(context) on a new thread with at least stackBytes of stack and waits for it to end.
// False, with nothing run, when no such thread could be started.
bool RunOnOwnStack(std::size_t stackBytes, void (*work)(void*), void* context);

}  // namespace platform
