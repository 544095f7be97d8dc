#pragma once
// The OpenAL Soft sound device (library kelvane_platform_openal). The world's left-handed
// vectors are mirrored (z negated) into OpenAL's right-handed space; streams are fed by one
// worker thread that the device stops in Shutdown before its context goes.

#include <memory>
#include <string>

#include "Platform/Sound/SoundDevice.h"

namespace platform {

// The device opens the output when the engine first calls Open.
std::unique_ptr<SoundDevice> CreateOpenAlSoundDevice();
// Opens the default output now: null when the machine has none. What the sound libraries wrote
// to standard error meanwhile is handed back, not printed.
std::unique_ptr<SoundDevice> OpenOpenAlSoundDevice(std::string& libraryOutput);

// ALSA's error messages go to the platform's reports, one a line, and OpenAL Soft's own log stays
// off the terminal unless the reports are shown there (KELVANE_LOG=stderr). Set once for the
// process before the library's first call (opening a device does it); later calls do nothing.
void RouteSoundLibraryMessages();

}  // namespace platform
