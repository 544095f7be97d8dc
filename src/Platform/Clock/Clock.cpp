#include "Platform/Clock/Clock.h"

#include <chrono>

namespace platform {
namespace {

class SystemClock : public ClockSource {
 public:
  std::uint64_t Microseconds() override {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(since).count());
  }
};

SystemClock g_systemClock;
ClockSource* g_clock = nullptr;

}  // namespace

ClockSource& Clock() { return g_clock ? *g_clock : g_systemClock; }
void SetClock(ClockSource* clock) { g_clock = clock; }

}  // namespace platform
