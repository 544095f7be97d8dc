/*
 * Loads PCM WAV files into device buffers and drives those buffers for playback, pitch and volume.
 * A sound reads its file once, picks the buffer format, fills the buffer and then enters a
 * process-wide list, through which a change of the global volume reaches it; its destructor takes
 * it out again. The buffer id tells whether a sound is usable: while it is 0, the playback calls
 * return before they touch the device. Play is where a lost buffer is noticed, restored and filled
 * again from the file.
 */
#include "Sound/Sound.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "Core/Log.h"
#include "Sound/WaveFile.h"

namespace {

constexpr const char* kSoundSource = "Sound\\NSound";
// A lost buffer is retried for about half a second, then the sound stays silent until the next
// play.
constexpr int kMaxRestoreAttempts = 50;
constexpr auto kRestoreWait = std::chrono::milliseconds(10);

std::vector<CNSound*> g_allSounds;
float g_globalVolume = 1.0f;

platform::SoundDevice* Device() { return platform::GetSoundDevice(); }

// Averages the two channels of each frame into one.
void MixDownToMono(const std::uint8_t* stereo, std::uint32_t frames, std::uint16_t bits,
                   std::uint8_t* mono) {
  // Samples of 8 bits are unsigned, so the bytes are averaged as they are; the sum is an int and
  // 255 + 255 does not wrap.
  if (bits == 8) {
    for (std::uint32_t i = 0; i < frames; ++i)
      mono[i] = static_cast<std::uint8_t>((stereo[2 * i] + stereo[2 * i + 1]) / 2);
    return;
  }
  for (std::uint32_t i = 0; i < frames; ++i) {
    const std::uint8_t* f = stereo + 4 * i;
    // The cast brings back the sign: the bytes FE FF form 0xFFFE, which becomes -2. The int sum
    // cannot overflow, and the division truncates toward zero, so -3 / 2 gives -1.
    int left = static_cast<std::int16_t>(f[0] | (f[1] << 8));
    int right = static_cast<std::int16_t>(f[2] | (f[3] << 8));
    auto m = static_cast<std::uint16_t>(static_cast<std::int16_t>((left + right) / 2));
    mono[2 * i] = static_cast<std::uint8_t>(m & 0xFF);
    mono[2 * i + 1] = static_cast<std::uint8_t>(m >> 8);
  }
}

}  // namespace

void ReportSoundError(const char* source, int line, const char* what) {
  CPLog::Instance().DXError(source, line, "E_FAIL", what);
}

// NaN counts as silence, because it would pass through the clamp and make the integer conversion
// undefined. At 0.75 the result is 0.25^4 * -7000 = -27.3, cut to -27.
std::int32_t VolumeToMillibels(float volume) {
  double v = std::isnan(volume) ? 0.0 : std::clamp(static_cast<double>(volume), 0.0, 1.0);
  double quiet = 1.0 - v;
  return static_cast<std::int32_t>(quiet * quiet * quiet * quiet * -7000.0);
}

CNSound::CNSound(std::string path, bool is3D) : is3D_(is3D), path_(std::move(path)) {
  platform::SoundDevice* device = Device();
  if (!device) return;
  CNWaveFile wave;
  if (FAILED(wave.Open(path_))) {
    ReportSoundError(kSoundSource, __LINE__, ("cannot read the WAV file " + path_).c_str());
    return;
  }
  const CNWaveFormat& format = *wave.GetFormat();
  if (!format.IsPlayablePcm()) {
    ReportSoundError(kSoundSource, __LINE__, ("no buffer for the format of " + path_).c_str());
    return;
  }
  bufferFormat_ = {format.channels, format.samplesPerSec, format.bitsPerSample};
  // Counts whole frames only: 1003 data bytes with 4-byte frames give 250 frames, and the last 3
  // bytes are dropped. The format check above rules out a block alignment of 0.
  std::uint32_t frames = wave.GetDataSize() / format.blockAlign;
  if (is3D_ && format.channels == 2) {
    mixDown_ = true;
    bufferFormat_.channels = 1;
  }
  // Uses the buffer's own frame size, so 250 frames of 16-bit stereo mixed down to mono need 500
  // bytes.
  dataSize_ = frames * bufferFormat_.BlockAlign();
  buffer_ = device->CreateBuffer(bufferFormat_, dataSize_, is3D_);
  if (!buffer_) {
    ReportSoundError(kSoundSource, __LINE__, ("cannot create the buffer of " + path_).c_str());
    dataSize_ = 0;
    return;
  }
  Fill(&wave);
  device->Rewind(buffer_);
  if (is3D_) {
    platform::Sound3DParams params;
    if (device->Get3DParams(buffer_, params)) device->Set3DParams(buffer_, params);
  }
  // Only sounds with a buffer enter the list, so its users need not test for unloaded ones.
  g_allSounds.push_back(this);
  loaded_ = true;
  ApplyGlobalVolume();
}

// A sound that never got a buffer is not in the list, hence the test before the erase. Leaving the
// list keeps a later global volume change from reaching a destroyed sound.
CNSound::~CNSound() {
  auto it = std::find(g_allSounds.begin(), g_allSounds.end(), this);
  if (it != g_allSounds.end()) g_allSounds.erase(it);
  if (buffer_)
    if (platform::SoundDevice* device = Device()) device->DeleteBuffer(buffer_);
}

const std::vector<CNSound*>& CNSound::AllSounds() { return g_allSounds; }

// Blocks the calling thread while it waits, up to 50 times 10 ms. False covers both a buffer that
// was never lost and one that could not be restored.
bool CNSound::RestoreBuffer() {
  platform::SoundDevice* device = Device();
  if (!device || !buffer_ || !device->IsBufferLost(buffer_)) return false;
  for (int attempt = 0; attempt < kMaxRestoreAttempts; ++attempt) {
    switch (device->RestoreBuffer(buffer_)) {
      case platform::RestoreResult::Restored:
        CPLog::Instance().Print(0, "Sound\\NSound: buffer of %s restored\n", path_.c_str());
        return true;
      case platform::RestoreResult::NotLost:
        return false;
      case platform::RestoreResult::StillLost:
        std::this_thread::sleep_for(kRestoreWait);
        break;
    }
  }
  ReportSoundError(kSoundSource, __LINE__, ("the buffer of " + path_ + " stays lost").c_str());
  return false;
}

// A null argument reopens the file by its path. If that fails too, the buffer is filled with
// silence, so no stale content plays.
bool CNSound::Fill(CNWaveFile* wave) {
  platform::SoundDevice* device = Device();
  if (!device || !buffer_) return false;
  RestoreBuffer();
  CNWaveFile reopened;
  if (!wave && SUCCEEDED(reopened.Open(path_))) wave = &reopened;

  // Silence is the midpoint of the sample range: 0x80 for unsigned 8-bit samples, 0 for signed
  // 16-bit ones.
  std::uint8_t silence = bufferFormat_.bitsPerSample == 8 ? 0x80 : 0x00;
  // The stereo source holds twice the bytes of its mono buffer: 500 buffer bytes need 1000 from
  // the file.
  std::uint32_t fileBytes = mixDown_ ? dataSize_ * 2 : dataSize_;
  std::vector<std::uint8_t> samples(fileBytes, silence);
  std::uint32_t got = 0;
  if (wave && SUCCEEDED(wave->RewindData())) wave->Read(samples.data(), fileBytes, &got);
  // A short read leaves silence behind the samples that came.
  if (mixDown_) {
    std::vector<std::uint8_t> mono(dataSize_, silence);
    MixDownToMono(samples.data(), dataSize_ / bufferFormat_.BlockAlign(),
                  bufferFormat_.bitsPerSample, mono.data());
    samples.swap(mono);
  }
  bool written = device->WriteBuffer(buffer_, samples.data(), dataSize_);
  if (!written)
    ReportSoundError(kSoundSource, __LINE__, ("cannot fill the buffer of " + path_).c_str());
  // This rate is the base that Play sets again and SetFrequencyScale multiplies.
  baseFrequency_ = device->Frequency(buffer_);
  return written;
}

HRESULT CNSound::Play(std::uint32_t /*priority*/, std::uint32_t flags) {
  platform::SoundDevice* device = Device();
  if (!device || !buffer_) return S_OK;  // an unloaded sound does nothing
  if (RestoreBuffer()) {
    Fill(nullptr);
    device->Rewind(buffer_);
  }
  // Each play goes back to the base rate, so a frequency scale has to be set after Play to be
  // heard.
  if (!device->SetFrequency(buffer_, baseFrequency_)) {
    ReportSoundError(kSoundSource, __LINE__, "cannot set the frequency");
    return E_FAIL;
  }
  if (!device->Play(buffer_, (flags & kSoundPlayLooping) != 0)) {
    ReportSoundError(kSoundSource, __LINE__, ("cannot play " + path_).c_str());
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CNSound::Stop() {
  platform::SoundDevice* device = Device();
  if (!device || !buffer_) return S_OK;  // an unloaded sound does nothing
  device->Stop(buffer_);
  return S_OK;
}

HRESULT CNSound::Rewind() {
  platform::SoundDevice* device = Device();
  if (!device || !buffer_) return S_OK;  // an unloaded sound does nothing
  device->Rewind(buffer_);
  return S_OK;
}

bool CNSound::IsPlaying() const {
  platform::SoundDevice* device = Device();
  return device && buffer_ && device->IsPlaying(buffer_);
}

HRESULT CNSound::SetVolume(float volume) {
  platform::SoundDevice* device = Device();
  if (!device || !buffer_) return S_OK;  // an unloaded sound does nothing
  if (!device->SetVolume(buffer_, VolumeToMillibels(volume))) {
    ReportSoundError(kSoundSource, __LINE__, "cannot set the volume");
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CNSound::SetFrequencyScale(float scale) {
  platform::SoundDevice* device = Device();
  if (!device || !buffer_) return S_OK;  // an unloaded sound does nothing
  // NaN or infinity is refused before the clamp, since NaN would survive it and could not be
  // converted to an integer. A scale of 0.5 on 44100 Hz asks for 22050 Hz.
  if (!std::isfinite(scale)) return E_FAIL;
  double hertz = std::clamp(static_cast<double>(baseFrequency_) * scale,
                            static_cast<double>(platform::kMinFrequency),
                            static_cast<double>(platform::kMaxFrequency));
  if (!device->SetFrequency(buffer_, static_cast<std::uint32_t>(hertz))) {
    ReportSoundError(kSoundSource, __LINE__, "cannot set the frequency");
    return E_FAIL;
  }
  return S_OK;
}

void CNSound::ApplyGlobalVolume() {
  platform::SoundDevice* device = Device();
  if (device && buffer_) device->SetVolume(buffer_, VolumeToMillibels(g_globalVolume));
}

void SetGlobalSoundVolume(float volume) {
  // Stored before the loop because ApplyGlobalVolume reads the stored value; sounds made later
  // pick it up in their constructor.
  g_globalVolume = volume;
  for (CNSound* sound : g_allSounds) sound->ApplyGlobalVolume();
}

float GlobalSoundVolume() { return g_globalVolume; }
void ResetGlobalSoundVolume() { g_globalVolume = 1.0f; }
