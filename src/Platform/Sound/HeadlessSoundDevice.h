#pragma once
// The headless sound device: no output, a virtual clock, and a record of every call with its
// arguments for tests to assert on. Buffers and streams play only when AdvanceTime moves the
// clock; streams then pull their sources as a real device would. Tests can make it fail: the
// open, the next buffer creation, the next stream play, and a buffer can be lost.

#include <array>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "Platform/Sound/SoundDevice.h"

namespace platform {

// A call's numbers, held in place: a running game makes a hundred calls a frame.
class SoundCallArgs {
 public:
  static constexpr std::size_t kCapacity = 12;  // the most any call has (SetListener)
  SoundCallArgs() = default;
  SoundCallArgs(std::initializer_list<double> values) {
    for (double v : values)
      if (count_ < kCapacity) values_[count_++] = v;
  }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  double operator[](std::size_t i) const { return values_[i]; }
  const double* begin() const { return values_.data(); }
  const double* end() const { return values_.data() + count_; }

 private:
  std::array<double, kCapacity> values_{};
  std::size_t count_ = 0;
};

struct SoundCall {
  std::string op;        // the operation's name, e.g. "Play", "SetVolume", "SetListener"
  std::uint64_t id = 0;  // the buffer or stream, 0 for device-wide calls
  SoundCallArgs args;
};

struct HeadlessBuffer {
  PcmFormat format;
  std::uint32_t bytes = 0;
  bool positional = false;
  std::vector<std::uint8_t> samples;
  bool lost = false;
  int restoreFailuresLeft = 0;
  bool playing = false;
  bool looping = false;
  double positionFrames = 0.0;  // the play cursor
  int starts = 0;               // plays that began from a stopped state
  std::int32_t volume = 0;
  std::uint32_t frequency = 0;
  Sound3DParams params;
};

struct HeadlessStream {
  std::unique_ptr<PcmSource> source;
  StreamState state = StreamState::Stopped;
  std::int32_t volume = 0;
  std::uint64_t bytesPlayed = 0;  // since the last rewind
  int rewinds = 0;
};

class HeadlessSoundDevice : public SoundDevice {
 public:
  HeadlessSoundDevice() = default;
  ~HeadlessSoundDevice() override;

  bool Open(const PcmFormat& outputFormat) override;
  void Shutdown() override;
  bool IsOpen() const override { return open_; }

  SoundBufferId CreateBuffer(const PcmFormat& format, std::uint32_t bytes,
                             bool positional) override;
  void DeleteBuffer(SoundBufferId buffer) override;
  bool WriteBuffer(SoundBufferId buffer, const void* data, std::uint32_t bytes) override;
  bool IsBufferLost(SoundBufferId buffer) override;
  RestoreResult RestoreBuffer(SoundBufferId buffer) override;
  bool Play(SoundBufferId buffer, bool loop) override;
  void Stop(SoundBufferId buffer) override;
  void Rewind(SoundBufferId buffer) override;
  bool IsPlaying(SoundBufferId buffer) override;
  std::uint32_t PlayCursor(SoundBufferId buffer) override;
  bool SetVolume(SoundBufferId buffer, std::int32_t millibels) override;
  bool SetFrequency(SoundBufferId buffer, std::uint32_t hertz) override;
  std::uint32_t Frequency(SoundBufferId buffer) override;
  bool Get3DParams(SoundBufferId buffer, Sound3DParams& out) override;
  bool Set3DParams(SoundBufferId buffer, const Sound3DParams& params) override;
  bool GetListener(ListenerParams& out) override;
  bool SetListener(const ListenerParams& params) override;

  StreamId CreateStream(std::unique_ptr<PcmSource> source) override;
  void DeleteStream(StreamId stream) override;
  bool PlayStream(StreamId stream) override;
  void StopStream(StreamId stream) override;
  bool RewindStream(StreamId stream) override;
  StreamState GetStreamState(StreamId stream) override;
  bool SetStreamVolume(StreamId stream, std::int32_t millibels) override;

  // The virtual clock: plays every playing buffer and stream for that long.
  void AdvanceTime(double seconds);

  // Failures on demand.
  void FailNextOpen() { failNextOpen_ = true; }
  void FailNextCreateBuffer() { failNextCreate_ = true; }
  void FailNextPlayStream() { failNextPlayStream_ = true; }
  // The buffer loses its samples and stops; RestoreBuffer succeeds after that many failures.
  void LoseBuffer(SoundBufferId buffer, int restoreFailures = 0);

  // What the tests look at. The record keeps the latest calls only: a headless program runs for
  // as long as it likes and moves the listener and every car's sounds each frame. The record is
  // full within a few hundred frames, and from then on the memory it holds stays level.
  static constexpr std::size_t kMaxRecordedCalls = 2048;
  static constexpr std::size_t kCallsDroppedWhenFull = kMaxRecordedCalls / 8;
  const std::vector<SoundCall>& Calls() const { return calls_; }
  std::vector<SoundCall> CallsNamed(const std::string& op) const;
  void ClearCalls() { calls_.clear(); }
  const HeadlessBuffer* Buffer(SoundBufferId buffer) const;
  const HeadlessStream* Stream(StreamId stream) const;
  std::size_t BufferCount() const { return buffers_.size(); }
  std::size_t StreamCount() const { return streams_.size(); }
  const ListenerParams& Listener() const { return listener_; }
  const PcmFormat& OutputFormat() const { return outputFormat_; }
  bool WasShutDown() const { return shutDown_; }

 private:
  void Record(const char* op, std::uint64_t id, const SoundCallArgs& args = {});
  HeadlessBuffer* Find(SoundBufferId buffer);
  HeadlessStream* FindStream(StreamId stream);
  void AdvanceStream(HeadlessStream& stream, double seconds);

  bool open_ = false;
  bool shutDown_ = false;
  bool failNextOpen_ = false;
  bool failNextCreate_ = false;
  bool failNextPlayStream_ = false;
  PcmFormat outputFormat_;
  ListenerParams listener_;
  std::map<SoundBufferId, HeadlessBuffer> buffers_;
  std::map<StreamId, HeadlessStream> streams_;
  std::vector<SoundCall> calls_;
  std::vector<std::uint8_t> scratch_;
};

}  // namespace platform
