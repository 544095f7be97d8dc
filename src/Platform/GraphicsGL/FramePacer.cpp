#include "Platform/GraphicsGL/FramePacer.h"

namespace platform::gfx::gl {

void FramePacer::Begin(int refreshHz, bool swapWaits, bool uncapped) {
  period_ = (1000000 + (refreshHz > 0 ? refreshHz : 60) / 2) / (refreshHz > 0 ? refreshHz : 60);
  uncapped_ = uncapped;
  limiting_ = !uncapped && !swapWaits;
  probing_ = !uncapped && swapWaits;
  probed_ = 0;
  fastSwaps_ = 0;
  last_ = -1;
}

std::int64_t FramePacer::WaitBeforeSwap(std::int64_t now) const {
  if (!limiting_ || last_ < 0) return 0;
  const std::int64_t wait = last_ + period_ - now;
  return wait > 0 ? wait : 0;
}

std::int64_t FramePacer::WaitBeforeRepeat(std::int64_t now) const {
  if (uncapped_ || last_ < 0) return 0;
  const std::int64_t wait = last_ + period_ - now;
  return wait > 0 ? wait : 0;
}

void FramePacer::Repeated(std::int64_t now) {
  if (!uncapped_ && last_ >= 0 && now >= last_ + period_ && now - (last_ + period_) < period_ / 2)
    last_ += period_;
  else
    last_ = now;
}

void FramePacer::Swapped(std::int64_t now) {
  if (probing_ && last_ >= 0) {
    // A swap that waits for the display never comes back within 0.8 of a refresh of the one
    // before; a driver that ignores the interval does, whenever the frame is quicker than that.
    if ((now - last_) * 5 < period_ * 4) ++fastSwaps_;
    if (++probed_ == kProbeSwaps) {
      probing_ = false;
      limiting_ = fastSwaps_ * 2 > kProbeSwaps;
    }
  }
  // Paced swaps keep to their slots, one refresh apart, so that the wait's own lateness does not
  // add up; a frame that missed its slot starts a new schedule.
  if (limiting_ && last_ >= 0 && now - (last_ + period_) < period_ / 2 && now >= last_ + period_)
    last_ += period_;
  else
    last_ = now;
}

}  // namespace platform::gfx::gl
