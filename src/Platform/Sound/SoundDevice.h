#pragma once
// The sound device: Direct-Sound-shaped sound buffers with 3D positions, one listener, and
// streamed sources pulled from a PcmSource (music). One device and one context serve the whole
// process; it is shut down last, after the sounds and the music let go of their buffers and
// streams. After Shutdown every call does nothing and reports failure.
//
// Conventions kept by every backend:
// - Volume in hundredths of a decibel (-10000..0); gain = 10^(mB / 2000).
// - Frequency in Hz, clamped to 100..200000.
// - Stop keeps the position and the next Play continues from it; Play on a playing buffer only
//   changes its loop flag; a buffer that played to its end starts again from the beginning.
// - Buffers created without 3D are head-relative at the origin: they never fade with distance.
// - Vectors are in the world's left-handed coordinates; the backend mirrors them if it must.
// - Zero or NaN listener vectors are ignored.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

struct SoundVector {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

// Interleaved PCM: 8-bit unsigned or 16-bit signed little-endian samples.
struct PcmFormat {
  std::uint16_t channels = 0;
  std::uint32_t sampleRate = 0;
  std::uint16_t bitsPerSample = 0;
  std::uint32_t BlockAlign() const {
    return static_cast<std::uint32_t>(channels) * (bitsPerSample / 8u);
  }
};

constexpr std::int32_t kMinVolumeMillibels = -10000;
constexpr std::int32_t kMaxVolumeMillibels = 0;
constexpr std::uint32_t kMinFrequency = 100;
constexpr std::uint32_t kMaxFrequency = 200000;

// 1 or 2 channels, 8 or 16 bits, a rate the buffers accept.
bool IsSupportedPcm(const PcmFormat& format);
// The linear gain of a volume, after clamping the volume to its range.
float MillibelsToGain(std::int32_t millibels);
std::int32_t ClampMillibels(std::int32_t millibels);
std::uint32_t ClampFrequency(std::uint32_t hertz);

struct Sound3DParams {
  SoundVector position;
  SoundVector velocity;
  float minDistance = 1.0f;
  float maxDistance = 1.0e9f;
};

struct ListenerParams {
  SoundVector position;
  SoundVector velocity;
  SoundVector front{0.0f, 0.0f, 1.0f};
  SoundVector top{0.0f, 1.0f, 0.0f};
  float distanceFactor = 1.0f;
  float rolloffFactor = 1.0f;
  float dopplerFactor = 1.0f;
};

// The listener the device should take from a request: NaN positions and velocities and zero or
// NaN orientation vectors keep the current values.
ListenerParams SanitizeListener(const ListenerParams& requested, const ListenerParams& current);

// 0 is no buffer / no stream. Ids are unique in the process and never reused.
using SoundBufferId = std::uint64_t;
using StreamId = std::uint64_t;
std::uint64_t NextSoundObjectId();

enum class RestoreResult { NotLost, Restored, StillLost };
enum class StreamState { Stopped, Playing, Ended };

// Samples pulled by a stream. Called from the device's streaming thread, never concurrently
// with the device's own calls on the same stream.
class PcmSource {
 public:
  virtual ~PcmSource() = default;
  // 1 or 2 channels, 16 bits.
  virtual PcmFormat Format() const = 0;
  // Up to `bytes` bytes (whole frames); 0 at the end or on a decode error.
  virtual std::size_t Read(void* destination, std::size_t bytes) = 0;
  // Back to the first sample.
  virtual bool Rewind() = 0;
};

class SoundDevice {
 public:
  virtual ~SoundDevice() = default;

  // Opens the output; the format is the mix the settings ask for (a backend may ignore parts).
  virtual bool Open(const PcmFormat& outputFormat) = 0;
  // Stops the streams, deletes every buffer and stream while the context lives, closes the output.
  virtual void Shutdown() = 0;
  virtual bool IsOpen() const = 0;

  // A buffer of `bytes` bytes of silence in the format; 0 when the format or size is refused.
  virtual SoundBufferId CreateBuffer(const PcmFormat& format, std::uint32_t bytes,
                                     bool positional) = 0;
  virtual void DeleteBuffer(SoundBufferId buffer) = 0;
  // Replaces all samples; `bytes` must be the buffer's size.
  virtual bool WriteBuffer(SoundBufferId buffer, const void* data, std::uint32_t bytes) = 0;
  // A lost buffer (the headless device can lose them) has to be restored and written again.
  virtual bool IsBufferLost(SoundBufferId buffer) = 0;
  virtual RestoreResult RestoreBuffer(SoundBufferId buffer) = 0;

  virtual bool Play(SoundBufferId buffer, bool loop) = 0;
  virtual void Stop(SoundBufferId buffer) = 0;
  virtual void Rewind(SoundBufferId buffer) = 0;
  virtual bool IsPlaying(SoundBufferId buffer) = 0;
  // The play cursor in bytes from the start of the buffer.
  virtual std::uint32_t PlayCursor(SoundBufferId buffer) = 0;
  virtual bool SetVolume(SoundBufferId buffer, std::int32_t millibels) = 0;
  virtual bool SetFrequency(SoundBufferId buffer, std::uint32_t hertz) = 0;
  // 0 for an unknown buffer.
  virtual std::uint32_t Frequency(SoundBufferId buffer) = 0;
  // Only for buffers created positional.
  virtual bool Get3DParams(SoundBufferId buffer, Sound3DParams& out) = 0;
  virtual bool Set3DParams(SoundBufferId buffer, const Sound3DParams& params) = 0;

  virtual bool GetListener(ListenerParams& out) = 0;
  virtual bool SetListener(const ListenerParams& params) = 0;

  // A 2D stream fed from the source; it starts stopped.
  virtual StreamId CreateStream(std::unique_ptr<PcmSource> source) = 0;
  virtual void DeleteStream(StreamId stream) = 0;
  virtual bool PlayStream(StreamId stream) = 0;
  // Position stays.
  virtual void StopStream(StreamId stream) = 0;
  // Back to the start; a playing stream goes on playing from there.
  virtual bool RewindStream(StreamId stream) = 0;
  virtual StreamState GetStreamState(StreamId stream) = 0;
  virtual bool SetStreamVolume(StreamId stream, std::int32_t millibels) = 0;
};

// The process-wide device; null until one is installed and after ShutdownSoundDevice.
SoundDevice* GetSoundDevice();
// Installs the device the program uses (the previous one is shut down and destroyed).
void InstallSoundDevice(std::unique_ptr<SoundDevice> device);
// Shuts the device down and destroys it; also the reset for tests.
void ShutdownSoundDevice();

}  // namespace platform
