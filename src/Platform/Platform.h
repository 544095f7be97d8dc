#pragma once
// Backend choice for the whole platform layer: real devices unless the program was started with
// --headless or KELVANE_HEADLESS=1.

namespace platform {

// Reads the command line and the environment once at start.
void ConfigureBackend(int argc, const char* const* argv);
bool HeadlessBackend();
// For tests.
void SetHeadlessBackend(bool headless);

}  // namespace platform
