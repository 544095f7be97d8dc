/*
 * Holds the process-wide sound device and the value rules shared by its backends. Settings out of
 * range are clamped or replaced by the current ones, so a backend can pass the results on to its
 * library. The installed device is owned here, and replacing it shuts the old one down first.
 */
#include "Platform/Sound/SoundDevice.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace platform {
namespace {

std::unique_ptr<SoundDevice> g_device;
// Starts at 1 because 0 stands for no buffer or stream.
std::atomic<std::uint64_t> g_nextId{1};

bool IsFinite(const SoundVector& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
bool IsUsableDirection(const SoundVector& v) {
  return IsFinite(v) && (v.x != 0.0f || v.y != 0.0f || v.z != 0.0f);
}

}  // namespace

bool IsSupportedPcm(const PcmFormat& format) {
  return (format.channels == 1 || format.channels == 2) &&
         (format.bitsPerSample == 8 || format.bitsPerSample == 16) &&
         format.sampleRate >= kMinFrequency && format.sampleRate <= kMaxFrequency;
}

std::int32_t ClampMillibels(std::int32_t millibels) {
  return std::clamp(millibels, kMinVolumeMillibels, kMaxVolumeMillibels);
}

float MillibelsToGain(std::int32_t millibels) {
  // Hundredths of a decibel divided by 2000 give the power of ten: -2000 gives 0.1, and the lowest
  // volume, -10000, gives 0.00001 rather than true silence.
  return static_cast<float>(std::pow(10.0, ClampMillibels(millibels) / 2000.0));
}

std::uint32_t ClampFrequency(std::uint32_t hertz) {
  return std::clamp(hertz, kMinFrequency, kMaxFrequency);
}

ListenerParams SanitizeListener(const ListenerParams& requested, const ListenerParams& current) {
  ListenerParams out = requested;
  if (!IsFinite(requested.position)) out.position = current.position;
  if (!IsFinite(requested.velocity)) out.velocity = current.velocity;
  // Front and top go together: half an orientation is no orientation.
  if (!IsUsableDirection(requested.front) || !IsUsableDirection(requested.top)) {
    out.front = current.front;
    out.top = current.top;
  }
  // Zero is refused here but allowed for the two factors below: the OpenAL backend divides by this
  // one.
  if (!std::isfinite(requested.distanceFactor) || requested.distanceFactor <= 0.0f)
    out.distanceFactor = current.distanceFactor;
  if (!std::isfinite(requested.rolloffFactor) || requested.rolloffFactor < 0.0f)
    out.rolloffFactor = current.rolloffFactor;
  if (!std::isfinite(requested.dopplerFactor) || requested.dopplerFactor < 0.0f)
    out.dopplerFactor = current.dopplerFactor;
  return out;
}

std::uint64_t NextSoundObjectId() { return g_nextId.fetch_add(1); }

SoundDevice* GetSoundDevice() { return g_device.get(); }

void InstallSoundDevice(std::unique_ptr<SoundDevice> device) {
  // The old device releases its output before the new one takes its place.
  ShutdownSoundDevice();
  g_device = std::move(device);
}

void ShutdownSoundDevice() {
  if (!g_device) return;
  g_device->Shutdown();
  g_device.reset();
}

}  // namespace platform
