#include "Platform/Platform.h"

#include <cstdlib>
#include <cstring>

namespace platform {
namespace {
bool g_headless = false;
}

void ConfigureBackend(int argc, const char* const* argv) {
  const char* env = std::getenv("KELVANE_HEADLESS");
  g_headless = env && std::strcmp(env, "1") == 0;
  for (int i = 1; i < argc; ++i)
    if (argv[i] && std::strcmp(argv[i], "--headless") == 0) g_headless = true;
}

bool HeadlessBackend() { return g_headless; }
void SetHeadlessBackend(bool headless) { g_headless = headless; }

}  // namespace platform
