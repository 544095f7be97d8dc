#pragma once
// A headless stage for the video players: a data tree with "Data\Video\clip.avi", a headless
// graphics device, a headless sound device, a clock that moves only when told, the fake decoder,
// a kernel, and a record of what the players published and reported.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Core/FrameValues.h"
#include "Core/Kernel.h"
#include "Core/Log.h"
#include "Core/Settings.h"
#include "Platform/Clock/Clock.h"
#include "Platform/FileSystem/TempDataTree.h"
#include "Platform/Graphics/DrawLogReader.h"
#include "Platform/Sound/HeadlessSoundDevice.h"
#include "Video/AVIPlayer.h"

// Keeps the main loop going while no player runs (an empty kernel ends the loop).
class IdleTask : public CPKernelTask {
 public:
  void Update() override {}
  CPTaskType GetTaskType() const override { return TASK_SYSTEM; }
  CP_OBJECT_SIZE(IdleTask)
  std::string TypeName() const override { return "IdleTask"; }
};

struct PublishedTexture {
  IDirect3DTexture9* texture = nullptr;
  std::string name;
  int times = 0;
};

class VideoPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettingVariables();
    ResetFrameValues();
    AppActive = true;
    auto sound = std::make_unique<platform::HeadlessSoundDevice>();
    sound_ = sound.get();
    ASSERT_TRUE(sound_->Open({2, 22050, 16}));
    platform::InstallSoundDevice(std::move(sound));
    ASSERT_TRUE(tree_.WriteFile("Data/Video/clip.avi", "the fake decoder reads no byte"));
    ASSERT_EQ(gfx_.result, D3D_OK);
    CPLog::Instance().SetSink([this](int, const std::string& text) { reports_.push_back(text); });
    players_ = std::make_unique<CPVideoPlayers>(Connections());
    kernel_ = std::make_unique<CPKernel>();
    kernel_->AddTask(&idle_);
  }

  void TearDown() override {
    kernel_.reset();
    players_.reset();
    platform::ShutdownSoundDevice();
    CPLog::Instance().Reset();
    ResetSettingVariables();
    ResetFrameValues();
  }

  CPVideoConnections Connections() {
    CPVideoConnections c;
    c.decoder = [this] { return decoderInUse_; };
    c.device = [this] { return noDevice_ ? nullptr : gfx_.device; };
    c.publishTexture = [this](const std::string& entry, IDirect3DTexture9* texture,
                              const std::string& name) {
      PublishedTexture& slot = published_[entry];
      slot.texture = texture;
      slot.name = name;
      ++slot.times;
    };
    return c;
  }

  CPAVIPlayer& First() { return players_->First(); }
  CPAVIPlayer1& Second() { return players_->Second(); }

  // One main-loop pass after the clock moved on.
  void Pass(double seconds = 0.0) {
    clock_.AdvanceSeconds(seconds);
    kernel_->RunIteration();
  }
  bool InKernel(const CPKernelTask& task) const { return kernel_->IsActive(&task); }

  // One pixel of level 0 (4 or 2 bytes, as the format stores it).
  static std::uint32_t Pixel(IDirect3DTexture9* texture, UINT x, UINT y) {
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(0, &desc);
    std::size_t bytes = desc.Format == D3DFMT_R5G6B5 ? 2 : 4;
    D3DLOCKED_RECT locked;
    if (FAILED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) return 0xDEADBEEF;
    std::uint32_t value = 0;
    std::memcpy(&value,
                static_cast<const std::uint8_t*>(locked.pBits) + y * locked.Pitch + x * bytes,
                bytes);
    texture->UnlockRect(0);
    return value;
  }

  // Every pixel inside the video rectangle is `inside`, every other one 0; the first that is not.
  static std::string CheckTexture(const CPVideoPlayer& player, std::uint32_t inside) {
    IDirect3DTexture9* texture = player.Texture();
    if (!texture) return "no texture";
    const RECT& video = player.VideoRect();
    for (UINT y = 0; y < player.TextureHeight(); ++y)
      for (UINT x = 0; x < player.TextureWidth(); ++x) {
        bool in = static_cast<LONG>(x) < video.right && static_cast<LONG>(y) < video.bottom;
        std::uint32_t got = Pixel(texture, x, y);
        if (got != (in ? inside : 0u))
          return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                 std::to_string(got);
      }
    return "";
  }

  bool Reported(const std::string& part) const {
    for (const std::string& text : reports_)
      if (text.find(part) != std::string::npos) return true;
    return false;
  }

  platform::TempDataTree tree_;
  platform::gfx::testing::HeadlessDevice gfx_;
  platform::ManualClock clock_;
  platform::ScopedClock scopedClock_{clock_};
  platform::HeadlessSoundDevice* sound_ = nullptr;  // owned by the process-wide slot
  platform::FakeVideoDecoder decoder_;
  platform::VideoDecoder* decoderInUse_ = &decoder_;  // what the platform object would hand out
  std::map<std::string, PublishedTexture> published_;
  std::vector<std::string> reports_;
  bool noDevice_ = false;
  IdleTask idle_;
  std::unique_ptr<CPVideoPlayers> players_;
  std::unique_ptr<CPKernel> kernel_;
};
