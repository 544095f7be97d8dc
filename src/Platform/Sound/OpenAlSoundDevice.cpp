/*
 * Plays whole sound buffers and streamed audio through OpenAL. Open makes the context that the
 * other calls depend on; without it lookups find nothing and creation returns 0. A buffer sound
 * keeps one OpenAL source and one OpenAL buffer for its life, while a stream cycles a small set of
 * buffers that Service refills from its PcmSource. Service runs on a polling worker thread and
 * also directly inside PlayStream and RewindStream. One mutex guards the maps, the listener and
 * the OpenAL calls made for them, so the worker and a caller never handle a stream at the same
 * time.
 */
#include "Platform/Sound/OpenAlSoundDevice.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Platform/PlatformLog.h"

namespace platform {
namespace {

constexpr const char* kReportSource = "Platform\\Sound";

// ---- The sound libraries' own messages ----

void ReportLibraryLine(const char* library, std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // Text made up of line ends alone is empty by now and gives no report.
  if (!line.empty()) ReportPlatformFailure(kReportSource, 0, "S_FALSE", library + line);
}

// ALSA prints its errors (a machine without a sound card: one line per configuration step)
// through a handler that the process may replace.
void ReportAlsaError(const char* file, int line, const char* function, int error,
                     const char* format, ...) {
  // Longer messages are cut to 511 characters, since vsnprintf stops at the size of the array and
  // still terminates it.
  char text[512] = {0};
  if (format) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
  }
  char where[256];
  std::snprintf(where, sizeof where, "%s:%d:(%s) ", file ? file : "", line,
                function ? function : "");
  std::string message = std::string(where) + text;
  // The code may come as a negative errno, which strerror does not know, so -2 is looked up as 2.
  // Zero means there is no system error to add.
  if (error) message += std::string(": ") + std::strerror(error < 0 ? -error : error);
  ReportLibraryLine("ALSA: ", message);
}

using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);

void RouteSoundLibraryMessagesOnce() {
  // ALSA is loaded by OpenAL Soft when it probes its backends; loading it first lets the handler
  // be in place before that. A machine without ALSA has nothing to route.
  if (void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL)) {
    using SetHandler = int (*)(AlsaErrorHandler);
    // A library without this symbol yields null and keeps its own handler.
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
      set(&ReportAlsaError);
    // Kept loaded: the handler must outlive every use of ALSA.
  }
  // OpenAL Soft prints its own log on standard error, read from ALSOFT_LOGLEVEL at its first
  // call and offering no callback: it is silenced unless the engine's log is shown there too.
  // A level the user chose stays theirs.
  if (!std::getenv("ALSOFT_LOGLEVEL") && !ReportsGoToStandardError())
    setenv("ALSOFT_LOGLEVEL", "0", 0);
}

}  // namespace

void RouteSoundLibraryMessages() {
  // call_once also makes a second thread wait until the first has finished, so no caller goes on
  // to open a device before the routing is in place.
  static std::once_flag once;
  std::call_once(once, RouteSoundLibraryMessagesOnce);
}

namespace {

// OpenAL Soft gives 256 sources unless asked; every sound keeps its own source.
constexpr ALCint kMonoSources = 4096;
constexpr ALCint kStereoSources = 256;
// Six chunks of 4096 frames are 24576 frames, about 0.56 s at 44100 Hz, and one chunk lasts about
// 93 ms. The 10 ms poll therefore comes round several times before a single buffer has played out.
constexpr std::size_t kStreamBufferCount = 6;
constexpr std::size_t kStreamChunkFrames = 4096;
constexpr auto kStreamPollInterval = std::chrono::milliseconds(10);

// Anything but one channel counts as stereo and anything but 8 bits as 16, so the format must have
// passed IsSupportedPcm first, as both Create methods see to.
ALenum AlFormat(const PcmFormat& f) {
  if (f.channels == 1) return f.bitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
  return f.bitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
}

// Left-handed world to right-handed OpenAL: mirror the z axis.
std::array<ALfloat, 3> Mirror(const SoundVector& v) { return {v.x, v.y, -v.z}; }

bool IsFinite(const SoundVector& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// One buffer sound. The struct only holds OpenAL names and frees nothing itself: a copy shares
// them, and DestroyVoice has to run before the last copy goes.
struct Voice {
  ALuint buffer = 0;
  ALuint source = 0;
  PcmFormat format;
  std::uint32_t bytes = 0;
  bool positional = false;
  // The rate last asked for, after clamping. It differs from format.sampleRate, the rate of the
  // samples, once SetFrequency has changed the pitch.
  std::uint32_t frequency = 0;
  Sound3DParams params;
};

// One streamed sound. Between calls each name in buffers is either queued on alSource or listed in
// freeBuffers, never both. Like Voice it frees no OpenAL object on destruction; DestroyStream does
// that.
struct Stream {
  std::unique_ptr<PcmSource> source;
  PcmFormat format;
  ALuint alSource = 0;
  std::array<ALuint, kStreamBufferCount> buffers{};
  std::vector<ALuint> freeBuffers;
  // Scratch space for one Read. alBufferData copies the samples out, so the next Read may
  // overwrite it at once.
  std::vector<std::uint8_t> chunk;
  StreamState state = StreamState::Stopped;
  // The PcmSource has nothing more to give, though queued buffers may still be sounding. The state
  // becomes Ended only when those are gone too.
  bool sourceDone = false;
};

class OpenAlSoundDevice : public SoundDevice {
 public:
  OpenAlSoundDevice() = default;
  // Takes an output device already opened (the context is made by Open).
  explicit OpenAlSoundDevice(ALCdevice* opened) : device_(opened) {}
  // Repeating Shutdown after an explicit call does no harm: the worker is no longer joinable and
  // both handles are null.
  ~OpenAlSoundDevice() override { Shutdown(); }

  bool Open(const PcmFormat& outputFormat) override {
    std::lock_guard lock(mutex_);
    // A second Open succeeds without looking at its format; the first context stays in use.
    if (context_) return true;
    if (!device_) {
      RouteSoundLibraryMessages();
      device_ = alcOpenDevice(nullptr);
    }
    if (!device_) return false;
    // The list is made of key and value pairs and ends with a single 0, so the optional rate has
    // to be pushed before that terminator.
    std::vector<ALCint> attributes{ALC_MONO_SOURCES, kMonoSources, ALC_STEREO_SOURCES,
                                   kStereoSources};
    // A rate of 0 leaves the mixing rate to the library. Others are held to 8000..192000, so a
    // request for 4000 becomes 8000.
    if (outputFormat.sampleRate > 0) {
      attributes.push_back(ALC_FREQUENCY);
      attributes.push_back(
          static_cast<ALCint>(std::clamp<std::uint32_t>(outputFormat.sampleRate, 8000, 192000)));
    }
    attributes.push_back(0);
    context_ = alcCreateContext(device_, attributes.data());
    if (!context_ || !alcMakeContextCurrent(context_)) {
      // A failure gives up the device as well, even one handed to the constructor. The next Open
      // then starts afresh with the default output.
      if (context_) alcDestroyContext(context_);
      alcCloseDevice(device_);
      context_ = nullptr;
      device_ = nullptr;
      return false;
    }
    // With the rolloff of 1 that positional sources get, gain is the reference distance divided by
    // the distance, clamped between the two limits. A sound with minDistance 2 heard from 8 units
    // away plays at 2 / 8 = 0.25.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    ApplyListener(listener_);
    // OpenAL keeps an error until it is read; this empties the flag after the setup calls.
    alGetError();
    return true;
  }

  void Shutdown() override {
    {
      std::lock_guard lock(mutex_);
      // Set under the lock because the worker tests it under the same lock.
      quit_ = true;
    }
    wake_.notify_all();
    // The join must happen without the mutex: the worker needs it to return from its wait, and
    // holding it here would deadlock. Once joined, nothing but the caller's own threads can reach
    // the streams.
    if (worker_.joinable()) worker_.join();
    std::lock_guard lock(mutex_);
    // A device opened in advance but never given a context by Open still has to be closed.
    if (!context_) {
      if (device_) alcCloseDevice(device_);
      device_ = nullptr;
      return;
    }
    // OpenAL names belong to the current context, so sources and buffers are deleted while it is
    // still current. Then the context is detached and destroyed, and the device closes last.
    for (auto& [id, stream] : streams_) DestroyStream(*stream);
    streams_.clear();
    for (auto& [id, voice] : voices_) DestroyVoice(voice);
    voices_.clear();
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context_);
    alcCloseDevice(device_);
    context_ = nullptr;
    device_ = nullptr;
  }

  bool IsOpen() const override {
    std::lock_guard lock(mutex_);
    return context_ != nullptr;
  }

  SoundBufferId CreateBuffer(const PcmFormat& format, std::uint32_t bytes,
                             bool positional) override {
    std::lock_guard lock(mutex_);
    // IsSupportedPcm has to be tested before the remainder, because an unsupported format can have
    // a BlockAlign of 0. Only whole frames are accepted: for 16-bit stereo, 4 bytes a frame, 12
    // bytes pass and 10 are refused.
    if (!context_ || !IsSupportedPcm(format) || bytes == 0 || bytes % format.BlockAlign() != 0)
      return 0;
    // Drops an error left by earlier calls, which the checks below would otherwise take for their
    // own.
    alGetError();
    Voice v;
    v.format = format;
    v.bytes = bytes;
    v.positional = positional;
    v.frequency = format.sampleRate;
    alGenBuffers(1, &v.buffer);
    if (alGetError() != AL_NO_ERROR) return 0;
    alGenSources(1, &v.source);
    if (alGetError() != AL_NO_ERROR) {
      alDeleteBuffers(1, &v.buffer);
      return 0;
    }
    // 8-bit samples are unsigned, so their silence is the midpoint 0x80; for 16-bit samples it is
    // 0.
    std::vector<std::uint8_t> silence(bytes, format.bitsPerSample == 8 ? 0x80 : 0);
    alBufferData(v.buffer, AlFormat(format), silence.data(), static_cast<ALsizei>(bytes),
                 static_cast<ALsizei>(format.sampleRate));
    alSourcei(v.source, AL_BUFFER, static_cast<ALint>(v.buffer));
    if (positional) {
      alSourcei(v.source, AL_SOURCE_RELATIVE, AL_FALSE);
      alSourcef(v.source, AL_ROLLOFF_FACTOR, 1.0f);
      ApplyParams(v);
    } else {
      // Relative to the listener, at the origin and without rolloff, the sound stays the same
      // wherever the listener moves.
      alSourcei(v.source, AL_SOURCE_RELATIVE, AL_TRUE);
      alSource3f(v.source, AL_POSITION, 0.0f, 0.0f, 0.0f);
      alSource3f(v.source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
      alSourcef(v.source, AL_ROLLOFF_FACTOR, 0.0f);
    }
    // One check is enough for all the calls since the source was made, as OpenAL holds the first
    // error until it is read. DestroyVoice then frees both names.
    if (alGetError() != AL_NO_ERROR) {
      DestroyVoice(v);
      return 0;
    }
    SoundBufferId id = NextSoundObjectId();
    voices_.emplace(id, v);
    return id;
  }

  void DeleteBuffer(SoundBufferId buffer) override {
    std::lock_guard lock(mutex_);
    auto it = voices_.find(buffer);
    if (!context_ || it == voices_.end()) return;
    DestroyVoice(it->second);
    voices_.erase(it);
  }

  bool WriteBuffer(SoundBufferId buffer, const void* data, std::uint32_t bytes) override {
    std::lock_guard lock(mutex_);
    Voice* v = Find(buffer);
    // Partial writes are refused: the size must equal the one given to CreateBuffer.
    if (!v || !data || bytes != v->bytes) return false;
    alGetError();
    // A buffer attached to a source cannot take new data.
    alSourceRewind(v->source);
    alSourcei(v->source, AL_BUFFER, 0);
    alBufferData(v->buffer, AlFormat(v->format), data, static_cast<ALsizei>(bytes),
                 static_cast<ALsizei>(v->format.sampleRate));
    // The source is left rewound, so a sound that was playing stays silent until the next Play.
    // Its gain, pitch and position belong to the source and survive the swap of samples.
    alSourcei(v->source, AL_BUFFER, static_cast<ALint>(v->buffer));
    return alGetError() == AL_NO_ERROR;
  }

  // This device never reports a lost buffer, so there is nothing to restore, and neither answer
  // looks at the id or takes the lock.
  bool IsBufferLost(SoundBufferId) override { return false; }
  RestoreResult RestoreBuffer(SoundBufferId) override { return RestoreResult::NotLost; }

  bool Play(SoundBufferId buffer, bool loop) override {
    std::lock_guard lock(mutex_);
    Voice* v = Find(buffer);
    if (!v) return false;
    alSourcei(v->source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    // Playing: only the loop flag changes. Paused: continues. Stopped at the end or rewound:
    // starts from the beginning.
    if (SourceState(v->source) != AL_PLAYING) alSourcePlay(v->source);
    return true;
  }

  void Stop(SoundBufferId buffer) override {
    std::lock_guard lock(mutex_);
    Voice* v = Find(buffer);
    // Paused, not stopped: a stopped OpenAL source would start from the beginning at the next
    // Play.
    if (v && SourceState(v->source) == AL_PLAYING) alSourcePause(v->source);
  }

  void Rewind(SoundBufferId buffer) override {
    std::lock_guard lock(mutex_);
    Voice* v = Find(buffer);
    if (!v) return;
    // A playing sound jumps to its first sample and goes on. Any other returns to the initial
    // state, which also makes PlayCursor read 0 for a sound that had played to its end.
    if (SourceState(v->source) == AL_PLAYING)
      alSourcei(v->source, AL_SAMPLE_OFFSET, 0);
    else
      alSourceRewind(v->source);
  }

  bool IsPlaying(SoundBufferId buffer) override {
    std::lock_guard lock(mutex_);
    Voice* v = Find(buffer);
    return v && SourceState(v->source) == AL_PLAYING;
  }

  std::uint32_t PlayCursor(SoundBufferId buffer) override {
    std::lock_guard lock(mutex_);
    Voice* v = Find(buffer);
    if (!v) return 0;
    // A source that played to its end reads 0 but stands at the end.
    ALint state = SourceState(v->source);
    // The end is reported as the full size: a buffer of 1000 bytes that has played out gives 1000,
    // not 0.
    if (state == AL_STOPPED) return v->bytes;
    ALint offset = 0;
    alGetSourcei(v->source, AL_BYTE_OFFSET, &offset);
    return static_cast<std::uint32_t>(std::max<ALint>(offset, 0));
  }

  bool SetVolume(SoundBufferId buffer, std::int32_t millibels) override {
    std::lock_guard lock(mutex_);
    Voice* v = Find(buffer);
    if (!v) return false;
    alSourcef(v->source, AL_GAIN, MillibelsToGain(millibels));
    return true;
  }

  bool SetFrequency(SoundBufferId buffer, std::uint32_t hertz) override {
    std::lock_guard lock(mutex_);
    Voice* v = Find(buffer);
    if (!v) return false;
    v->frequency = ClampFrequency(hertz);
    // Pitch is the ratio of the wanted rate to the rate of the samples, so 44100 Hz asked of 22050
    // Hz samples gives 2.0. CreateBuffer refuses a sample rate of 0, so the divisor is positive.
    alSourcef(v->source, AL_PITCH,
              static_cast<float>(v->frequency) / static_cast<float>(v->format.sampleRate));
    return true;
  }

  std::uint32_t Frequency(SoundBufferId buffer) override {
    std::lock_guard lock(mutex_);
    Voice* v = Find(buffer);
    return v ? v->frequency : 0;
  }

  bool Get3DParams(SoundBufferId buffer, Sound3DParams& out) override {
    std::lock_guard lock(mutex_);
    Voice* v = Find(buffer);
    if (!v || !v->positional) return false;
    out = v->params;
    return true;
  }

  bool Set3DParams(SoundBufferId buffer, const Sound3DParams& params) override {
    std::lock_guard lock(mutex_);
    Voice* v = Find(buffer);
    if (!v || !v->positional) return false;
    // The distance tests are written as negated comparisons so that NaN, which fails every
    // comparison, is refused too. An infinite minDistance is also refused, since a finite
    // maxDistance cannot reach it. A refusal leaves the old parameters in place.
    if (!IsFinite(params.position) || !IsFinite(params.velocity) || !(params.minDistance > 0.0f) ||
        !(params.maxDistance >= params.minDistance) || !std::isfinite(params.maxDistance))
      return false;
    v->params = params;
    ApplyParams(*v);
    return true;
  }

  bool GetListener(ListenerParams& out) override {
    std::lock_guard lock(mutex_);
    if (!context_) return false;
    out = listener_;
    return true;
  }

  bool SetListener(const ListenerParams& params) override {
    std::lock_guard lock(mutex_);
    if (!context_) return false;
    // Unusable fields fall back to the values held now, so the call succeeds even if part of the
    // request is ignored.
    listener_ = SanitizeListener(params, listener_);
    ApplyListener(listener_);
    return true;
  }

  StreamId CreateStream(std::unique_ptr<PcmSource> source) override {
    std::lock_guard lock(mutex_);
    if (!context_ || !source) return 0;
    PcmFormat f = source->Format();
    // Streams take 16-bit samples only, unlike buffers. The source was passed by value, so a
    // refused one is destroyed on return.
    if (!IsSupportedPcm(f) || f.bitsPerSample != 16) return 0;
    auto s = std::make_unique<Stream>();
    s->format = f;
    s->source = std::move(source);
    alGetError();
    alGenSources(1, &s->alSource);
    if (alGetError() != AL_NO_ERROR) return 0;
    alGenBuffers(static_cast<ALsizei>(kStreamBufferCount), s->buffers.data());
    if (alGetError() != AL_NO_ERROR) {
      alDeleteSources(1, &s->alSource);
      return 0;
    }
    // Nothing is queued yet, so all the buffers start out free; the first Service fills them.
    s->freeBuffers.assign(s->buffers.begin(), s->buffers.end());
    // Room for one chunk of whole frames: 4096 frames of 16-bit stereo need 16384 bytes.
    s->chunk.resize(kStreamChunkFrames * f.BlockAlign());
    alSourcei(s->alSource, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(s->alSource, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSourcef(s->alSource, AL_ROLLOFF_FACTOR, 0.0f);
    StreamId id = NextSoundObjectId();
    streams_.emplace(id, std::move(s));
    // The first stream starts the one worker that serves them all. quit_ is cleared because an
    // earlier Shutdown leaves it true, which would end the new thread at once. The thread waits
    // for the mutex until this call returns.
    if (!worker_.joinable()) {
      quit_ = false;
      worker_ = std::thread([this] { WorkerLoop(); });
    }
    return id;
  }

  void DeleteStream(StreamId stream) override {
    std::lock_guard lock(mutex_);
    auto it = streams_.find(stream);
    if (!context_ || it == streams_.end()) return;
    // The OpenAL objects have to go first: erasing the entry destroys the PcmSource but would
    // leave the source and its buffers behind.
    DestroyStream(*it->second);
    streams_.erase(it);
  }

  bool PlayStream(StreamId stream) override {
    std::lock_guard lock(mutex_);
    Stream* s = FindStream(stream);
    if (!s) return false;
    // An ended stream is not restarted here; it needs RewindStream first, though the call still
    // reports success.
    if (s->state == StreamState::Ended) return true;
    s->state = StreamState::Playing;
    // Fills the queue and starts the source now instead of at the next poll, so the first decoding
    // runs on the caller's thread.
    Service(*s);
    return true;
  }

  void StopStream(StreamId stream) override {
    std::lock_guard lock(mutex_);
    Stream* s = FindStream(stream);
    // An ended stream stays Ended. For a playing one the queue is kept, and Service passes over it
    // until PlayStream continues from the same place.
    if (!s || s->state != StreamState::Playing) return;
    alSourcePause(s->alSource);
    s->state = StreamState::Stopped;
  }

  bool RewindStream(StreamId stream) override {
    std::lock_guard lock(mutex_);
    Stream* s = FindStream(stream);
    if (!s) return false;
    // Stopping and then detaching empties the whole queue, so no old samples are heard after the
    // jump and every buffer is free again.
    alSourceStop(s->alSource);
    alSourcei(s->alSource, AL_BUFFER, 0);
    s->freeBuffers.assign(s->buffers.begin(), s->buffers.end());
    s->sourceDone = false;
    bool rewound = s->source->Rewind();
    // With no way back to the start, the stream counts as exhausted: the next Service finds
    // nothing to read and nothing queued, and marks it Ended.
    if (!rewound) s->sourceDone = true;
    if (s->state == StreamState::Ended) s->state = StreamState::Stopped;
    if (s->state == StreamState::Playing) Service(*s);
    return rewound;
  }

  StreamState GetStreamState(StreamId stream) override {
    std::lock_guard lock(mutex_);
    Stream* s = FindStream(stream);
    return s ? s->state : StreamState::Stopped;
  }

  bool SetStreamVolume(StreamId stream, std::int32_t millibels) override {
    std::lock_guard lock(mutex_);
    Stream* s = FindStream(stream);
    if (!s) return false;
    alSourcef(s->alSource, AL_GAIN, MillibelsToGain(millibels));
    return true;
  }

 private:
  // Call with the lock held and use the pointer only while holding it, since DeleteBuffer on
  // another thread may erase the entry. Without a context the answer is null, which is how the
  // public calls fail after Shutdown.
  Voice* Find(SoundBufferId buffer) {
    if (!context_) return nullptr;
    auto it = voices_.find(buffer);
    return it == voices_.end() ? nullptr : &it->second;
  }

  Stream* FindStream(StreamId stream) {
    if (!context_) return nullptr;
    auto it = streams_.find(stream);
    return it == streams_.end() ? nullptr : it->second.get();
  }

  static ALint SourceState(ALuint source) {
    // AL_INITIAL stands if the query writes nothing, so such a source counts as not playing.
    ALint state = AL_INITIAL;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
  }

  static void ApplyParams(const Voice& v) {
    auto p = Mirror(v.params.position);
    auto s = Mirror(v.params.velocity);
    alSource3f(v.source, AL_POSITION, p[0], p[1], p[2]);
    alSource3f(v.source, AL_VELOCITY, s[0], s[1], s[2]);
    alSourcef(v.source, AL_REFERENCE_DISTANCE, v.params.minDistance);
    alSourcef(v.source, AL_MAX_DISTANCE, v.params.maxDistance);
  }

  // Expects values that passed SanitizeListener or the defaults, as the divisor distanceFactor
  // must be above 0. With a factor of 0.01 the speed of sound becomes 343.3 / 0.01 = 34330 units a
  // second.
  static void ApplyListener(const ListenerParams& l) {
    auto p = Mirror(l.position);
    auto s = Mirror(l.velocity);
    auto f = Mirror(l.front);
    auto t = Mirror(l.top);
    alListener3f(AL_POSITION, p[0], p[1], p[2]);
    alListener3f(AL_VELOCITY, s[0], s[1], s[2]);
    // OpenAL wants the forward vector first, then the up vector. The default front (0, 0, 1) is
    // mirrored to (0, 0, -1).
    const ALfloat orientation[6] = {f[0], f[1], f[2], t[0], t[1], t[2]};
    alListenerfv(AL_ORIENTATION, orientation);
    alDopplerFactor(l.dopplerFactor);
    // The distance factor is metres per world unit; OpenAL measures the speed of sound in units.
    alSpeedOfSound(343.3f / l.distanceFactor);
  }

  static void DestroyVoice(Voice& v) {
    // A buffer still attached to a source cannot be deleted, so the source is stopped, detached
    // and deleted first.
    if (v.source) {
      alSourceStop(v.source);
      alSourcei(v.source, AL_BUFFER, 0);
      alDeleteSources(1, &v.source);
    }
    if (v.buffer) alDeleteBuffers(1, &v.buffer);
    v.source = v.buffer = 0;
  }

  static void DestroyStream(Stream& s) {
    alSourceStop(s.alSource);
    alSourcei(s.alSource, AL_BUFFER, 0);
    alDeleteSources(1, &s.alSource);
    alDeleteBuffers(static_cast<ALsizei>(kStreamBufferCount), s.buffers.data());
  }

  // Refills the stream's free buffers and keeps its source playing; marks it ended once the
  // source is exhausted and every queued buffer was heard. Called with the lock held.
  void Service(Stream& s) {
    if (s.state != StreamState::Playing) return;
    ALint processed = 0;
    alGetSourcei(s.alSource, AL_BUFFERS_PROCESSED, &processed);
    // Only buffers that have been played through can be taken off the queue; they are recycled for
    // new samples.
    while (processed-- > 0) {
      ALuint b = 0;
      alSourceUnqueueBuffers(s.alSource, 1, &b);
      s.freeBuffers.push_back(b);
    }
    while (!s.freeBuffers.empty() && !s.sourceDone) {
      std::size_t got = s.source->Read(s.chunk.data(), s.chunk.size());
      // An incomplete last frame is cut off: with 4 bytes a frame, 10 bytes read become 8. Fewer
      // bytes than one frame become 0 and so count as the end.
      got -= got % s.format.BlockAlign();
      if (got == 0) {
        s.sourceDone = true;
        break;
      }
      // Which free buffer is taken makes no difference, because playback follows the order of
      // queueing.
      ALuint b = s.freeBuffers.back();
      s.freeBuffers.pop_back();
      alBufferData(b, AlFormat(s.format), s.chunk.data(), static_cast<ALsizei>(got),
                   static_cast<ALsizei>(s.format.sampleRate));
      alSourceQueueBuffers(s.alSource, 1, &b);
    }
    ALint queued = 0;
    alGetSourcei(s.alSource, AL_BUFFERS_QUEUED, &queued);
    // An empty queue leaves nothing to start. Only together with an exhausted source does it mean
    // the stream has ended.
    if (queued == 0) {
      if (s.sourceDone) s.state = StreamState::Ended;
      return;
    }
    // Starts a new stream and recovers one that ran dry.
    if (SourceState(s.alSource) != AL_PLAYING) alSourcePlay(s.alSource);
  }

  void WorkerLoop() {
    // The lock is held while the streams are serviced and released only during the wait, which is
    // when callers get in. The map can therefore not change under the loop.
    std::unique_lock lock(mutex_);
    while (!quit_) {
      if (context_)
        for (auto& [id, stream] : streams_) Service(*stream);
      // The timeout sets the polling pace; the notification comes from Shutdown and spares it the
      // rest of the interval.
      wake_.wait_for(lock, kStreamPollInterval);
    }
  }

  // Mutable so that the const IsOpen can lock it.
  mutable std::mutex mutex_;
  // May be set while context_ is null, between opening the output and Open; the reverse does not
  // happen.
  ALCdevice* device_ = nullptr;
  ALCcontext* context_ = nullptr;
  // The last accepted listener in world coordinates, not mirrored. It outlives Shutdown, and Open
  // applies it to a new context.
  ListenerParams listener_;
  std::unordered_map<SoundBufferId, Voice> voices_;
  std::unordered_map<StreamId, std::unique_ptr<Stream>> streams_;
  std::thread worker_;
  std::condition_variable wake_;
  bool quit_ = false;
};

}  // namespace

std::unique_ptr<SoundDevice> CreateOpenAlSoundDevice() {
  return std::make_unique<OpenAlSoundDevice>();
}

std::unique_ptr<SoundDevice> OpenOpenAlSoundDevice(std::string& libraryOutput) {
  RouteSoundLibraryMessages();
  ALCdevice* opened = nullptr;
  // The lambda fills opened by reference, as the return value carries the captured text.
  libraryOutput = CaptureStandardError([&opened] { opened = alcOpenDevice(nullptr); });
  if (!opened) return nullptr;
  // The new object owns the opened device and closes it in Shutdown, or in Open if no context can
  // be made. Open must still be called before any sound can play.
  return std::make_unique<OpenAlSoundDevice>(opened);
}

}  // namespace platform
