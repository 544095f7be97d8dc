// Keeps presentation at the display's pace. The swap waits for the display when the driver honours
// the swap interval; some (software rasterisers, virtual displays) accept it and never wait, and
// then the pacer sleeps before each swap so that frames go out no faster than the refresh.
#pragma once

#include <cstdint>

namespace platform::gfx::gl {

class FramePacer {
 public:
  // refreshHz 0 or less: the display does not say; 60 is assumed. swapWaits: the driver took a
  // swap interval of 1. uncapped: never wait (benchmarks).
  void Begin(int refreshHz, bool swapWaits, bool uncapped);
  // Microseconds to sleep before the swap at `now` (microseconds of a monotonic clock).
  std::int64_t WaitBeforeSwap(std::int64_t now) const;
  // The swap returned at `now`.
  void Swapped(std::int64_t now);
  // A frame that repeats the one on screen is not swapped, and no swap waits for the display:
  // it waits for its own slot, one refresh after the last frame, unless uncapped.
  std::int64_t WaitBeforeRepeat(std::int64_t now) const;
  void Repeated(std::int64_t now);

  bool Limiting() const { return limiting_; }
  std::int64_t Period() const { return period_; }

  // Swaps watched before deciding whether the swap itself waits for the display.
  static constexpr int kProbeSwaps = 60;

 private:
  std::int64_t period_ = 16667;
  bool uncapped_ = false;
  bool limiting_ = false;
  bool probing_ = false;
  int probed_ = 0;
  int fastSwaps_ = 0;
  std::int64_t last_ = -1;  // the last swap, or the slot it was paced to
};

}  // namespace platform::gfx::gl
