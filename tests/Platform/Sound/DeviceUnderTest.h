#pragma once
// Each sound test executable says which device its shared cases run on and how time passes.

#include <memory>

#include "Platform/Sound/SoundDevice.h"

std::unique_ptr<platform::SoundDevice> MakeDeviceUnderTest();
// Lets the device play for about that long (virtual time headless, real time on OpenAL).
void LetTimePass(platform::SoundDevice& device, double seconds);
