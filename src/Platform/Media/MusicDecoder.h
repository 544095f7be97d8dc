#pragma once
// The decoder that turns a music file into samples for a sound stream. The program installs the
// ffmpeg decoder (kelvane_platform_media); without one no music file opens. Tests install their
// own.

#include <functional>
#include <memory>
#include <string>

#include "Platform/Sound/SoundDevice.h"

namespace platform {

using MusicDecoder = std::function<std::unique_ptr<PcmSource>(const std::string& nativePath)>;

// An empty function removes the decoder (the reset for tests).
void SetMusicDecoder(MusicDecoder decoder);
// Null when there is no decoder or the file cannot be opened and decoded.
std::unique_ptr<PcmSource> OpenMusicSource(const std::string& nativePath);

}  // namespace platform
