/*
 * Simulates a sound device in memory, with time that moves only through AdvanceTime. Operations
 * that change the device are recorded before their checks, so refused calls appear in the record
 * too, while plain queries such as IsPlaying leave no trace. Buffers and streams live in maps
 * keyed by id; they can be created only while the device is open, and Shutdown empties both maps
 * for good. The one-shot failure flags are cleared by the call they make fail.
 */
#include "Platform/Sound/HeadlessSoundDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

HeadlessSoundDevice::~HeadlessSoundDevice() { Shutdown(); }

void HeadlessSoundDevice::Record(const char* op, std::uint64_t id, const SoundCallArgs& args) {
  // Dropping the oldest eighth at once keeps the cost per call constant and the swing of the
  // record's memory small.
  if (calls_.size() >= kMaxRecordedCalls)
    calls_.erase(calls_.begin(),
                 calls_.begin() + static_cast<std::ptrdiff_t>(kCallsDroppedWhenFull));
  calls_.push_back({op, id, args});
}

// Gives null for an unknown or deleted id and for a closed device, so callers need this one check.
// The pointer stays valid until the buffer is erased.
HeadlessBuffer* HeadlessSoundDevice::Find(SoundBufferId buffer) {
  if (!open_) return nullptr;
  auto it = buffers_.find(buffer);
  return it == buffers_.end() ? nullptr : &it->second;
}

HeadlessStream* HeadlessSoundDevice::FindStream(StreamId stream) {
  if (!open_) return nullptr;
  auto it = streams_.find(stream);
  return it == streams_.end() ? nullptr : &it->second;
}

bool HeadlessSoundDevice::Open(const PcmFormat& outputFormat) {
  Record("Open", 0,
         {double(outputFormat.channels), double(outputFormat.sampleRate),
          double(outputFormat.bitsPerSample)});
  // A device that was shut down never opens again; a pending forced failure is used up either way.
  if (failNextOpen_ || shutDown_) {
    failNextOpen_ = false;
    return false;
  }
  outputFormat_ = outputFormat;
  open_ = true;
  return true;
}

void HeadlessSoundDevice::Shutdown() {
  // Makes a second call harmless: the destructor after an explicit Shutdown neither records nor
  // clears anything.
  if (!open_) return;
  Record("Shutdown", 0);
  streams_.clear();
  buffers_.clear();
  open_ = false;
  shutDown_ = true;
}

SoundBufferId HeadlessSoundDevice::CreateBuffer(const PcmFormat& format, std::uint32_t bytes,
                                                bool positional) {
  Record("CreateBuffer", 0,
         {double(format.channels), double(format.sampleRate), double(format.bitsPerSample),
          double(bytes), positional ? 1.0 : 0.0});
  // Tested before the arguments, so the forced failure is spent even on a call that would have
  // been refused anyway.
  if (failNextCreate_) {
    failNextCreate_ = false;
    return 0;
  }
  // The size must be a whole number of frames; with 4-byte frames, 1000 bytes pass and 1002 do
  // not. Id 0 means failure.
  if (!open_ || !IsSupportedPcm(format) || bytes == 0 || bytes % format.BlockAlign() != 0) return 0;
  SoundBufferId id = NextSoundObjectId();
  HeadlessBuffer& b = buffers_[id];
  b.format = format;
  b.bytes = bytes;
  b.positional = positional;
  // Silence differs by format: 8-bit PCM is unsigned with its midpoint at 0x80, while 16-bit PCM
  // is signed around 0.
  b.samples.assign(bytes, format.bitsPerSample == 8 ? 0x80 : 0);
  b.frequency = format.sampleRate;
  return id;
}

void HeadlessSoundDevice::DeleteBuffer(SoundBufferId buffer) {
  Record("DeleteBuffer", buffer);
  if (open_) buffers_.erase(buffer);
}

bool HeadlessSoundDevice::WriteBuffer(SoundBufferId buffer, const void* data, std::uint32_t bytes) {
  Record("WriteBuffer", buffer, {double(bytes)});
  HeadlessBuffer* b = Find(buffer);
  // Only a write of the whole buffer is accepted, which also keeps the copy within samples.
  if (!b || b->lost || bytes != b->bytes || !data) return false;
  std::memcpy(b->samples.data(), data, bytes);
  return true;
}

bool HeadlessSoundDevice::IsBufferLost(SoundBufferId buffer) {
  HeadlessBuffer* b = Find(buffer);
  return b && b->lost;
}

RestoreResult HeadlessSoundDevice::RestoreBuffer(SoundBufferId buffer) {
  Record("RestoreBuffer", buffer);
  HeadlessBuffer* b = Find(buffer);
  if (!b || !b->lost) return RestoreResult::NotLost;
  // After LoseBuffer with restoreFailures 2, the calls return StillLost, StillLost, then Restored.
  // The samples are not brought back; the caller has to write them again.
  if (b->restoreFailuresLeft > 0) {
    --b->restoreFailuresLeft;
    return RestoreResult::StillLost;
  }
  b->lost = false;
  return RestoreResult::Restored;
}

void HeadlessSoundDevice::LoseBuffer(SoundBufferId buffer, int restoreFailures) {
  HeadlessBuffer* b = Find(buffer);
  if (!b) return;
  b->lost = true;
  b->restoreFailuresLeft = restoreFailures;
  b->playing = false;
  // Overwrites the old sound with a fixed pattern, so a test can tell whether the samples were
  // written again after the restore.
  std::fill(b->samples.begin(), b->samples.end(), std::uint8_t{0xEE});
}

bool HeadlessSoundDevice::Play(SoundBufferId buffer, bool loop) {
  Record("Play", buffer, {loop ? 1.0 : 0.0});
  HeadlessBuffer* b = Find(buffer);
  if (!b || b->lost) return false;
  // Set before the early return, so Play on a sounding buffer can switch looping without moving
  // the cursor or counting a new start.
  b->looping = loop;
  if (b->playing) return true;
  double frames = double(b->bytes / b->format.BlockAlign());
  // A buffer that ran out is parked at its end by AdvanceTime and starts over; one halted by Stop
  // resumes where it was.
  if (b->positionFrames >= frames) b->positionFrames = 0.0;
  b->playing = true;
  ++b->starts;
  return true;
}

void HeadlessSoundDevice::Stop(SoundBufferId buffer) {
  Record("Stop", buffer);
  if (HeadlessBuffer* b = Find(buffer)) b->playing = false;
}

void HeadlessSoundDevice::Rewind(SoundBufferId buffer) {
  Record("Rewind", buffer);
  if (HeadlessBuffer* b = Find(buffer)) b->positionFrames = 0.0;
}

bool HeadlessSoundDevice::IsPlaying(SoundBufferId buffer) {
  HeadlessBuffer* b = Find(buffer);
  return b && b->playing;
}

std::uint32_t HeadlessSoundDevice::PlayCursor(SoundBufferId buffer) {
  HeadlessBuffer* b = Find(buffer);
  // Truncated to a whole frame before scaling: position 10.7 with 4-byte frames gives 40. A buffer
  // that ran out reports its full size.
  return b ? static_cast<std::uint32_t>(b->positionFrames) * b->format.BlockAlign() : 0;
}

bool HeadlessSoundDevice::SetVolume(SoundBufferId buffer, std::int32_t millibels) {
  Record("SetVolume", buffer, {double(millibels)});
  HeadlessBuffer* b = Find(buffer);
  if (!b) return false;
  // The record keeps the value as asked and the buffer the clamped one, so tests can look at both.
  b->volume = ClampMillibels(millibels);
  return true;
}

bool HeadlessSoundDevice::SetFrequency(SoundBufferId buffer, std::uint32_t hertz) {
  Record("SetFrequency", buffer, {double(hertz)});
  HeadlessBuffer* b = Find(buffer);
  if (!b) return false;
  b->frequency = ClampFrequency(hertz);
  return true;
}

std::uint32_t HeadlessSoundDevice::Frequency(SoundBufferId buffer) {
  HeadlessBuffer* b = Find(buffer);
  return b ? b->frequency : 0;
}

bool HeadlessSoundDevice::Get3DParams(SoundBufferId buffer, Sound3DParams& out) {
  HeadlessBuffer* b = Find(buffer);
  // Buffers created without the positional flag have no 3D settings to read; Set3DParams refuses
  // them likewise.
  if (!b || !b->positional) return false;
  out = b->params;
  return true;
}

bool HeadlessSoundDevice::Set3DParams(SoundBufferId buffer, const Sound3DParams& p) {
  Record("Set3DParams", buffer,
         {p.position.x, p.position.y, p.position.z, p.velocity.x, p.velocity.y, p.velocity.z,
          p.minDistance, p.maxDistance});
  HeadlessBuffer* b = Find(buffer);
  if (!b || !b->positional) return false;
  b->params = p;
  return true;
}

bool HeadlessSoundDevice::GetListener(ListenerParams& out) {
  if (!open_) return false;
  out = listener_;
  return true;
}

bool HeadlessSoundDevice::SetListener(const ListenerParams& p) {
  Record("SetListener", 0,
         {p.position.x, p.position.y, p.position.z, p.velocity.x, p.velocity.y, p.velocity.z,
          p.front.x, p.front.y, p.front.z, p.top.x, p.top.y, p.top.z});
  if (!open_) return false;
  // The current listener is passed along with the requested one, and the result is what
  // GetListener reports, which may differ from the recorded arguments.
  listener_ = SanitizeListener(p, listener_);
  return true;
}

StreamId HeadlessSoundDevice::CreateStream(std::unique_ptr<PcmSource> source) {
  Record("CreateStream", 0);
  if (!open_ || !source) return 0;
  PcmFormat f = source->Format();
  // Streams take 16-bit sources only, although CreateBuffer also handles 8-bit samples. A refused
  // source is destroyed with the parameter.
  if (!IsSupportedPcm(f) || f.bitsPerSample != 16) return 0;
  StreamId id = NextSoundObjectId();
  streams_[id].source = std::move(source);
  return id;
}

void HeadlessSoundDevice::DeleteStream(StreamId stream) {
  Record("DeleteStream", stream);
  if (open_) streams_.erase(stream);
}

bool HeadlessSoundDevice::PlayStream(StreamId stream) {
  Record("PlayStream", stream);
  HeadlessStream* s = FindStream(stream);
  if (!s) return false;
  if (failNextPlayStream_) {
    failNextPlayStream_ = false;
    return false;
  }
  if (s->state == StreamState::Ended) return true;  // stays ended until rewound
  s->state = StreamState::Playing;
  return true;
}

void HeadlessSoundDevice::StopStream(StreamId stream) {
  Record("StopStream", stream);
  HeadlessStream* s = FindStream(stream);
  // An ended stream keeps its state, so a caller can still see that it ran out after stopping it.
  if (s && s->state == StreamState::Playing) s->state = StreamState::Stopped;
}

bool HeadlessSoundDevice::RewindStream(StreamId stream) {
  Record("RewindStream", stream);
  HeadlessStream* s = FindStream(stream);
  // If the source cannot rewind, the counters and the state stay as they were.
  if (!s || !s->source->Rewind()) return false;
  s->bytesPlayed = 0;
  ++s->rewinds;
  // A playing stream goes on playing from the start, but an ended one becomes stopped and needs
  // PlayStream again.
  if (s->state == StreamState::Ended) s->state = StreamState::Stopped;
  return true;
}

StreamState HeadlessSoundDevice::GetStreamState(StreamId stream) {
  HeadlessStream* s = FindStream(stream);
  return s ? s->state : StreamState::Stopped;
}

bool HeadlessSoundDevice::SetStreamVolume(StreamId stream, std::int32_t millibels) {
  Record("SetStreamVolume", stream, {double(millibels)});
  HeadlessStream* s = FindStream(stream);
  if (!s) return false;
  s->volume = ClampMillibels(millibels);
  return true;
}

void HeadlessSoundDevice::AdvanceStream(HeadlessStream& s, double seconds) {
  PcmFormat f = s.source->Format();
  // Time becomes whole frames, then bytes: 0.5 s at 22050 Hz with 4-byte frames is 11025 frames,
  // or 44100 bytes, read as 16384, 16384 and 11332.
  std::size_t want = static_cast<std::size_t>(seconds * f.sampleRate) * f.BlockAlign();
  constexpr std::size_t kChunk = 16384;
  scratch_.resize(kChunk);
  while (want > 0) {
    std::size_t ask = std::min(want, kChunk);
    std::size_t got = s.source->Read(scratch_.data(), ask);
    s.bytesPlayed += got;
    // The min keeps the unsigned count from wrapping below zero should a source report more than
    // was asked.
    want -= std::min(want, got);
    // Only an empty read ends the stream; a short one just leads to another request for the rest.
    if (got == 0) {
      s.state = StreamState::Ended;
      return;
    }
  }
}

void HeadlessSoundDevice::AdvanceTime(double seconds) {
  // Written as a negated comparison so that NaN is refused along with zero and negative times.
  if (!open_ || !(seconds > 0.0)) return;
  for (auto& [id, b] : buffers_) {
    if (!b.playing) continue;
    double frames = double(b.bytes / b.format.BlockAlign());
    // Uses the frequency last set, not the format's rate, so doubling it makes the buffer finish
    // in half the time.
    b.positionFrames += seconds * b.frequency;
    if (b.positionFrames < frames) continue;
    if (b.looping) {
      // Keeps the overshoot, even across several loops: 2300 in a 1000-frame buffer becomes 300.
      b.positionFrames = std::fmod(b.positionFrames, frames);
    } else {
      b.positionFrames = frames;
      b.playing = false;
    }
  }
  for (auto& [id, s] : streams_)
    if (s.state == StreamState::Playing) AdvanceStream(s, seconds);
}

std::vector<SoundCall> HeadlessSoundDevice::CallsNamed(const std::string& op) const {
  std::vector<SoundCall> out;
  for (const SoundCall& c : calls_)
    if (c.op == op) out.push_back(c);
  return out;
}

// Needs no open check, as Shutdown empties the map. The pointer lasts until the buffer is deleted
// or the device shuts down.
const HeadlessBuffer* HeadlessSoundDevice::Buffer(SoundBufferId buffer) const {
  auto it = buffers_.find(buffer);
  return it == buffers_.end() ? nullptr : &it->second;
}

const HeadlessStream* HeadlessSoundDevice::Stream(StreamId stream) const {
  auto it = streams_.find(stream);
  return it == streams_.end() ? nullptr : &it->second;
}

}  // namespace platform
