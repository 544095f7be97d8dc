/*
 * Plays video files into a texture, with their sound on a stream of the process-wide sound device.
 * Opening drops the former video, decodes the file, checks its size, reuses or makes the texture,
 * opens the sound and publishes the texture. Starting the task sets the start time, and each
 * update then asks the video for the frame due at the elapsed time and copies it into the texture.
 * Stopping keeps the time played, so a later start resumes there, while a video that has ended
 * starts over.
 */
#include "Video/AVIPlayer.h"

#include <cstring>

#include "Core/Log.h"
#include "Core/Settings.h"
#include "Platform/Clock/Clock.h"
#include "Platform/FileSystem/FileSystem.h"
#include "Platform/Graphics/DXErr.h"
#include "Sound/Sound.h"

// Both pointers are null except while a CPVideoPlayers object lives, so users have to test them.
CPAVIPlayer* CPAVIPlayer::Instance = nullptr;
CPAVIPlayer1* CPAVIPlayer1::Instance = nullptr;

namespace {

// The smallest power of two strictly greater than the size, at least 2 (320 gives 512, 512 gives
// 1024).
UINT TextureSizeFor(std::uint32_t size) {
  UINT texture = 2;
  while (texture <= size) texture *= 2;
  return texture;
}

}  // namespace

CPVideoPlayer::CPVideoPlayer(const char* source, const char* entry, const char* publishedName,
                             CPVideoConnections connections)
    : source_(source),
      entry_(entry),
      publishedName_(publishedName),
      connections_(std::move(connections)) {
  priority = 400;
}

// ReleaseAll keeps the texture so that the next video can reuse it; only here is it given up for
// good.
CPVideoPlayer::~CPVideoPlayer() {
  ReleaseAll();
  SafeRelease(texture_);
}

// Releases what the failed open had built and hands the same result back, so a step can log, clean
// up and return in one statement.
HRESULT CPVideoPlayer::Fail(int line, HRESULT result, const std::string& what) {
  CPLog::Instance().DXError(source_, line, DXGetErrorString(result), what.c_str());
  ReleaseAll();
  return result;
}

// Clears the former video even when no decoder is found. OpenVideo relies on the success of this
// check when it dereferences the decoder.
HRESULT CPVideoPlayer::CreateStream() {
  ReleaseAll();
  if (!connections_.decoder || !connections_.decoder()) {
    CPLog::Instance().DXError(source_, __LINE__, "E_FAIL", "no video decoder");
    return E_FAIL;
  }
  return S_OK;
}

// The stream goes before the video because its audio source came from that video. Everything is
// reset to its empty value, so a second call finds nothing to release.
void CPVideoPlayer::ReleaseAll() {
  if (soundStream_)
    if (platform::SoundDevice* device = platform::GetSoundDevice())
      device->DeleteStream(soundStream_);
  soundStream_ = 0;
  if (video_) video_->Close();
  video_.reset();
  videoRect_ = RECT{};
  playing_ = false;
  playedMicros_ = 0;
}

// When a step before the sound fails, no video is left open, and a running task ends at its next
// Update. Missing sound does not fail the open.
HRESULT CPVideoPlayer::OpenVideo(const std::string& fileName, bool silent) {
  silent_ = silent;
  HRESULT hr = CreateStream();
  if (FAILED(hr)) return hr;
  IDirect3DDevice9* device = connections_.device ? connections_.device() : nullptr;
  if (!device) return Fail(__LINE__, E_FAIL, "no renderer device for the video");

  hr = OpenFile(fileName, *connections_.decoder(), device);
  if (FAILED(hr)) return hr;
  hr = PrepareTexture(device);
  if (FAILED(hr)) return hr;
  if (!silent_) OpenSound();

  // With the end mark cleared and no time played, BeginPlay starts the new video at zero without a
  // rewind.
  ended_ = false;
  playing_ = false;
  playedMicros_ = 0;
  // Published on every open, because PrepareTexture may have released the texture published
  // before.
  if (connections_.publishTexture) connections_.publishTexture(entry_, texture_, publishedName_);
  // A video opened while the task runs plays at once: the kernel will not start it again.
  if (running) BeginPlay();
  return S_OK;
}

HRESULT CPVideoPlayer::OpenFile(const std::string& fileName, platform::VideoDecoder& decoder,
                                IDirect3DDevice9* device) {
  // The whole name goes to the resolver: no fixed-size path buffer.
  const std::string path = "Data\\Video\\" + fileName;
  std::optional<std::string> native = platform::ResolveExistingPath(path);
  if (!native || platform::IsDirectoryPath(path))
    return Fail(__LINE__, E_FAIL, "cannot find the video file " + path);

  // Decoder and texture must agree on the pixel format, since CopyFrame copies rows without
  // converting them. Any depth other than 32 selects the 16-bit format.
  pixelFormat_ = SettingScreenBPP == 32 ? platform::VideoPixelFormat::X8R8G8B8
                                        : platform::VideoPixelFormat::R5G6B5;
  video_ = decoder.Open(*native, platform::VideoOpenOptions{pixelFormat_});
  if (!video_) return Fail(__LINE__, E_FAIL, "cannot decode the video file " + path);

  // Sizes are checked before any texture is made.
  const platform::VideoInfo& info = video_->Info();
  D3DCAPS9 caps;
  if (FAILED(device->GetDeviceCaps(&caps)))
    return Fail(__LINE__, E_FAIL, "no device caps for the video " + path);
  // The limits apply to the rounded texture size, not the video's: 640 x 480 needs a device that
  // allows 1024 x 512.
  if (!platform::IsPlayableVideo(info, platform::kMaxDecodedVideoSize) ||
      TextureSizeFor(info.width) > caps.MaxTextureWidth ||
      TextureSizeFor(info.height) > caps.MaxTextureHeight)
    return Fail(__LINE__, E_FAIL, "the video " + path + " has no usable size or frame rate");
  // The rectangle starts at 0, 0, so right and bottom serve as width and height from here on.
  videoRect_ = RECT{0, 0, static_cast<LONG>(info.width), static_cast<LONG>(info.height)};
  return S_OK;
}

HRESULT CPVideoPlayer::PrepareTexture(IDirect3DDevice9* device) {
  const UINT width = TextureSizeFor(static_cast<std::uint32_t>(videoRect_.right));
  const UINT height = TextureSizeFor(static_cast<std::uint32_t>(videoRect_.bottom));
  // Videos of different sizes can share a texture: 640 x 480 and 600 x 400 both round up to 1024 x
  // 512. The device must match as well, because a texture belongs to the device that made it.
  if (texture_ && width == textureWidth_ && height == textureHeight_ &&
      textureDepth_ == SettingScreenBPP) {
    // GetDevice adds a reference, which is given back at once; only the pointer is compared.
    IDirect3DDevice9* owner = nullptr;
    bool sameDevice = SUCCEEDED(texture_->GetDevice(&owner)) && owner == device;
    if (owner) owner->Release();
    if (sameDevice) return S_OK;
  }
  const D3DFORMAT format =
      pixelFormat_ == platform::VideoPixelFormat::X8R8G8B8 ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5;
  IDirect3DTexture9* made = nullptr;
  // A single level is enough for frames rewritten as a whole, and the managed pool lets the
  // texture survive a device reset.
  HRESULT hr = device->CreateTexture(width, height, 1, 0, format, D3DPOOL_MANAGED, &made, nullptr);
  if (FAILED(hr)) return Fail(__LINE__, hr, DXGetErrorDescription(hr));

  // Outside the video rectangle the texture stays black.
  D3DLOCKED_RECT locked;
  hr = made->LockRect(0, &locked, nullptr, 0);
  if (FAILED(hr)) {
    made->Release();
    return Fail(__LINE__, hr, DXGetErrorDescription(hr));
  }
  const std::size_t rowBytes =
      static_cast<std::size_t>(width) * platform::BytesPerVideoPixel(pixelFormat_);
  // The pitch can exceed the row's pixel bytes, so each row is found through the pitch and cleared
  // separately.
  for (UINT row = 0; row < height; ++row)
    std::memset(
        static_cast<std::uint8_t*>(locked.pBits) + static_cast<std::size_t>(row) * locked.Pitch, 0,
        rowBytes);
  made->UnlockRect(0);

  // The old texture goes only once the new one exists, so a failure leaves it in place.
  SafeRelease(texture_);
  texture_ = made;
  textureWidth_ = width;
  textureHeight_ = height;
  textureDepth_ = SettingScreenBPP;
  return S_OK;
}

void CPVideoPlayer::OpenSound() {
  std::unique_ptr<platform::PcmSource> audio = video_->OpenAudio();
  if (!audio) return;  // a video without sound plays silently
  platform::SoundDevice* device = platform::GetSoundDevice();
  soundStream_ = device ? device->CreateStream(std::move(audio)) : 0;
  // The picture plays on without its sound.
  if (!soundStream_) {
    CPLog::Instance().DXError(source_, __LINE__, "E_FAIL", "no sound stream for the video");
    return;
  }
  // The stream is not in the list of sounds that the global volume reaches, so it gets its volume
  // here; a setting of 0.5 becomes -437.
  if (!device->SetStreamVolume(soundStream_, VolumeToMillibels(SettingSoundVolume)))
    CPLog::Instance().DXError(source_, __LINE__, "E_FAIL", "cannot set the video volume");
}

double CPVideoPlayer::ElapsedSeconds() const {
  std::uint64_t now = platform::Clock().Microseconds();
  // A clock reading before the start counts as 0, because the unsigned difference would wrap to a
  // huge time.
  return now >= startMicros_ ? static_cast<double>(now - startMicros_) / 1e6 : 0.0;
}

// The clock and the sound start only after the base task has accepted the start.
bool CPVideoPlayer::Start() {
  if (!CPKernelTask::Start()) return false;
  BeginPlay();
  return true;
}

// Serves a first start, a resume after Stop and a replay after the end; only the replay rewinds
// picture and sound.
void CPVideoPlayer::BeginPlay() {
  if (!video_) return;  // nothing open: the first Update ends the task
  platform::SoundDevice* sound = soundStream_ ? platform::GetSoundDevice() : nullptr;
  if (ended_) {
    if (!video_->Rewind())
      CPLog::Instance().DXError(source_, __LINE__, "E_FAIL", "cannot rewind the video");
    if (sound) sound->RewindStream(soundStream_);
    playedMicros_ = 0;
    ended_ = false;
  }
  // Moves the start back by the time already played: after 3,000,000 microseconds of play, a
  // resume at clock 10,000,000 sets the start to 7,000,000, and the elapsed time goes on from 3
  // seconds.
  startMicros_ = platform::Clock().Microseconds() - playedMicros_;
  playing_ = true;
  if (sound && !sound->PlayStream(soundStream_))
    CPLog::Instance().DXError(source_, __LINE__, "E_FAIL", "cannot play the video's sound");
}

void CPVideoPlayer::Stop() {
  CPKernelTask::Stop();
  // A second Stop must not measure again, or the pause would be added to the time played.
  if (!playing_) return;
  playing_ = false;
  std::uint64_t now = platform::Clock().Microseconds();
  playedMicros_ = now >= startMicros_ ? now - startMicros_ : 0;
  if (soundStream_)
    if (platform::SoundDevice* sound = platform::GetSoundDevice()) sound->StopStream(soundStream_);
}

// Requests the stop through the task's flag instead of calling Stop. The end mark makes the next
// BeginPlay start from the beginning.
void CPVideoPlayer::Finish() {
  ended_ = true;
  if (soundStream_)
    if (platform::SoundDevice* sound = platform::GetSoundDevice()) sound->StopStream(soundStream_);
  stopRequested = true;
}

void CPVideoPlayer::Update() {
  if (!video_ || !playing_) {
    Finish();
    return;
  }
  platform::VideoFrameView frame;
  // The frame is chosen by elapsed time, not by counting updates, so the speed of the picture does
  // not depend on how often the task runs.
  switch (video_->FrameAt(ElapsedSeconds(), frame)) {
    case platform::VideoFrameStatus::New:
      CopyFrame(frame);
      break;
    case platform::VideoFrameStatus::Unchanged:
      break;
    case platform::VideoFrameStatus::Failed:
      CPLog::Instance().DXError(source_, __LINE__, "E_FAIL", "the video cannot be decoded further");
      Finish();
      break;
    case platform::VideoFrameStatus::Ended:
      Finish();
      break;
  }
}

void CPVideoPlayer::CopyFrame(const platform::VideoFrameView& frame) {
  if (!texture_ || !frame.pixels) return;
  D3DLOCKED_RECT locked;
  // Locking just the video's rectangle makes the returned pointer its top left pixel and leaves
  // the rest of the texture alone.
  HRESULT hr = texture_->LockRect(0, &locked, &videoRect_, 0);
  if (FAILED(hr)) {
    CPLog::Instance().DXError(source_, __LINE__, DXGetErrorString(hr), DXGetErrorDescription(hr));
    return;
  }
  const std::size_t rowBytes =
      static_cast<std::size_t>(videoRect_.right) * platform::BytesPerVideoPixel(pixelFormat_);
  auto* out = static_cast<std::uint8_t*>(locked.pBits);
  // Texture and frame have their own pitches, so rows are copied one at a time: a 600-pixel row of
  // 32-bit pixels copies 2400 bytes, though a texture row of 1024 pixels takes at least 4096.
  for (LONG row = 0; row < videoRect_.bottom; ++row)
    std::memcpy(out + static_cast<std::size_t>(row) * locked.Pitch,
                frame.pixels + static_cast<std::size_t>(row) * frame.pitch, rowBytes);
  texture_->UnlockRect(0);
}

CPAVIPlayer::CPAVIPlayer(CPVideoConnections connections)
    : CPVideoPlayer("Render\\PAVIPlayer", "video", "VIDEO", std::move(connections)) {}

HRESULT CPAVIPlayer::Open(const std::string& fileName, bool silent) {
  return OpenVideo(fileName, silent);
}

CPAVIPlayer1::CPAVIPlayer1(CPVideoConnections connections)
    : CPVideoPlayer("Render\\PAVIPlayer1", "video1", "VIDEO1", std::move(connections)) {}

HRESULT CPAVIPlayer1::Open(const std::string& fileName) { return OpenVideo(fileName, false); }

// The unique pointers own the players; the static pointers only lend them out, so a second object
// of this type would redirect both.
CPVideoPlayers::CPVideoPlayers(const CPVideoConnections& connections)
    : first_(std::make_unique<CPAVIPlayer>(connections)),
      second_(std::make_unique<CPAVIPlayer1>(connections)) {
  CPAVIPlayer::Instance = first_.get();
  CPAVIPlayer1::Instance = second_.get();
}

// The body runs before the members are destroyed, so the static pointers are already null when the
// players go.
CPVideoPlayers::~CPVideoPlayers() {
  CPAVIPlayer::Instance = nullptr;
  CPAVIPlayer1::Instance = nullptr;
}
