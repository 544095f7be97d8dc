#pragma once
// The two video players: kernel tasks that play a file of "Data\Video" into a texture published as
// "video" (CPAVIPlayer) or "video1" (CPAVIPlayer1), so that any material naming those textures
// shows the film, with its sound on a stream of the sound device at the sound volume.
//
// The picture runs on the platform clock from Start, the sound on the stream's own rate; each
// Update copies the frame due at the elapsed time into the texture's video rectangle (frames a
// slow pass missed are skipped). At the end of the file the player sets its ended flag and leaves
// the kernel.

#include <functional>
#include <memory>
#include <string>

#include "Core/KernelTask.h"
#include "Platform/Graphics/D3D9.h"
#include "Platform/Media/VideoDecoder.h"
#include "Platform/Sound/SoundDevice.h"

// What a player talks to besides the sound device: the decoder service (the platform object's,
// asked at every open so that a test may swap it), the renderer's device and the texture
// manager's video entries. Empty functions or null results mean "not there": no decoder or device
// fails an open, no publisher publishes nothing.
struct CPVideoConnections {
  std::function<platform::VideoDecoder*()> decoder;
  std::function<IDirect3DDevice9*()> device;
  // Puts the texture into the texture manager's entry ("video") under the name ("VIDEO").
  std::function<void(const std::string& entry, IDirect3DTexture9* texture, const std::string& name)>
      publishTexture;
};

// What both players share; CPAVIPlayer and CPAVIPlayer1 differ in their entry, their report
// source and whether sound can be left out.
class CPVideoPlayer : public CPKernelTask {
 public:
  ~CPVideoPlayer() override;
  CPVideoPlayer(const CPVideoPlayer&) = delete;
  CPVideoPlayer& operator=(const CPVideoPlayer&) = delete;

  // Runs the picture and the sound, from where Stop left them (from the start after the end).
  bool Start() override;
  // Brings the texture up to the frame due now.
  void Update() override;
  // Stops the picture and the sound; the position stays.
  void Stop() override;
  CPTaskType GetTaskType() const override { return TASK_SYSTEM; }

  // Releases what a previous open made, then checks for what an open needs (the decoder service).
  HRESULT CreateStream();
  // Closes the decoder and deletes the sound stream. The texture stays.
  void ReleaseAll();

  bool Ended() const { return ended_; }
  // (0, 0, video width, video height): the part of the texture the frames fill. Texture
  // coordinates that show only the video scale by width / TextureWidth and height / TextureHeight.
  const RECT& VideoRect() const { return videoRect_; }
  UINT TextureWidth() const { return textureWidth_; }
  UINT TextureHeight() const { return textureHeight_; }
  IDirect3DTexture9* Texture() const { return texture_; }
  // 0 for a silent video or one without sound.
  platform::StreamId SoundStream() const { return soundStream_; }
  bool IsOpen() const { return video_ != nullptr; }
  // True for a video opened without sound.
  bool Silent() const { return silent_; }

  // Set by the script functions that start a video; stored for the scripts' sake.
  bool scriptFlag = false;

 protected:
  CPVideoPlayer(const char* source, const char* entry, const char* publishedName,
                CPVideoConnections connections);
  HRESULT OpenVideo(const std::string& fileName, bool silent);

 private:
  HRESULT OpenFile(const std::string& fileName, platform::VideoDecoder& decoder,
                   IDirect3DDevice9* device);
  // Runs picture and sound from the kept position (from the start after the end).
  void BeginPlay();
  HRESULT PrepareTexture(IDirect3DDevice9* device);
  void OpenSound();
  void CopyFrame(const platform::VideoFrameView& frame);
  void Finish();
  HRESULT Fail(int line, HRESULT result, const std::string& what);
  double ElapsedSeconds() const;

  const char* source_;
  const char* entry_;
  const char* publishedName_;
  CPVideoConnections connections_;

  std::unique_ptr<platform::VideoStream> video_;
  platform::VideoPixelFormat pixelFormat_ = platform::VideoPixelFormat::R5G6B5;
  platform::StreamId soundStream_ = 0;
  RECT videoRect_;
  IDirect3DTexture9* texture_ = nullptr;  // one reference held
  UINT textureWidth_ = 0;
  UINT textureHeight_ = 0;
  std::int32_t textureDepth_ = 0;  // "screenBPP" when the texture was made
  bool ended_ = false;
  bool silent_ = false;
  bool playing_ = false;
  std::uint64_t startMicros_ = 0;   // the clock at the start, less the time already played
  std::uint64_t playedMicros_ = 0;  // the position kept by Stop
};

class CPAVIPlayer : public CPVideoPlayer {
 public:
  explicit CPAVIPlayer(CPVideoConnections connections);
  CP_OBJECT_SIZE(CPAVIPlayer)
  std::string TypeName() const override { return "CPAVIPlayer"; }

  // Opens "Data\Video\<fileName>" and publishes its texture as "video"; silent leaves the sound
  // out. S_OK, or the failure of the step that failed (the "video" entry then keeps what it had).
  HRESULT Open(const std::string& fileName, bool silent);

  static CPAVIPlayer* Instance;
};

class CPAVIPlayer1 : public CPVideoPlayer {
 public:
  explicit CPAVIPlayer1(CPVideoConnections connections);
  CP_OBJECT_SIZE(CPAVIPlayer1)
  std::string TypeName() const override { return "CPAVIPlayer1"; }

  // The same with sound always on, published as "video1".
  HRESULT Open(const std::string& fileName);

  static CPAVIPlayer1* Instance;
};

// Both players, made once at start-up; the Instance pointers name them while this object lives.
// Delete it only once the kernel has let go of its tasks.
class CPVideoPlayers {
 public:
  explicit CPVideoPlayers(const CPVideoConnections& connections);
  ~CPVideoPlayers();
  CPVideoPlayers(const CPVideoPlayers&) = delete;
  CPVideoPlayers& operator=(const CPVideoPlayers&) = delete;

  CPAVIPlayer& First() { return *first_; }
  CPAVIPlayer1& Second() { return *second_; }

 private:
  std::unique_ptr<CPAVIPlayer> first_;
  std::unique_ptr<CPAVIPlayer1> second_;
};
