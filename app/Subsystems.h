#pragma once
// What the start-up needs of the subsystems it creates, as small bundles that each subsystem's
// factory fills: the object the application owns (deleted at its turn in the shutdown), the task
// it adds to the kernel, and the few operations it calls. A subsystem that has not landed yet is
// represented by a stand-in (StandIns.h) so that the order and the failure paths hold today.

#include <functional>
#include <memory>
#include <string>

#include "Core/KernelTask.h"

namespace platform {
class WindowSystem;
}

// A manager the application deletes at its turn; empty for none.
using CPOwned = std::shared_ptr<void>;

struct CPRendererLink {
  CPRefPtr<CPKernelTask> task;
  std::function<void(int percent)> drawLoadingScreen;
  // Called when a full-screen window comes back.
  std::function<void()> resetDevice;
};

struct CPAudioLink {
  CPOwned manager;
  std::function<void(platform::WindowSystem* window)> initialise;
  // The 3D listener at the origin, at rest, top (0, 0, 1), front (0, -1, 0).
  std::function<void()> placeListener;
  // After the main loop: the named sounds released, then the sound cache stopped and emptied.
  std::function<void()> releaseNamedSounds;
  std::function<void()> clearSoundCache;
};

struct CPInputLink {
  CPRefPtr<CPKernelTask> task;
  // Writes "Actions.cfg" from the bindings; the input layer leaves the file alone when it never
  // loaded it.
  std::function<void(const std::string& path)> saveActions;
};

struct CPAppFactories {
  std::function<CPOwned()> materialManager;  // with its effect and texture managers
  std::function<CPOwned()> renderObjectLoader;
  std::function<CPAudioLink()> audio;
  std::function<CPOwned()> animationCache;
  // The two video players (made after the game data, so their script functions find them).
  std::function<CPOwned()> videoPlayers;
  std::function<CPRefPtr<CPKernelTask>()> music;
  std::function<CPRendererLink()> renderer;
  std::function<CPRefPtr<CPKernelTask>()> particles;
  std::function<CPInputLink()> input;
  // Creates the font manager and loads the fonts.
  std::function<CPOwned()> fonts;
};
