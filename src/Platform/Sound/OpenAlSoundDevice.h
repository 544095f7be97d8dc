#pragma once
// The OpenAL Soft sound device (library kelvane_platform_openal). The world's left-handed
// vectors are mirrored (z negated) into OpenAL's right-handed space; streams are fed by one
// worker thread that the device stops in Shutdown before its context goes.

#include <memory>

#include "Platform/Sound/SoundDevice.h"

namespace platform {

std::unique_ptr<SoundDevice> CreateOpenAlSoundDevice();

}  // namespace platform
