#pragma once
// Audio decoding through libavformat, libavcodec and libswresample (kelvane_platform_media):
// the first audio stream of a file as 16-bit interleaved samples, mono or stereo, at the file's
// own rate.

#include <memory>
#include <string>

#include "Platform/Sound/SoundDevice.h"

namespace platform {

// Null when the file cannot be opened, has no audio stream or no decoder for it.
std::unique_ptr<PcmSource> OpenFfmpegAudio(const std::string& nativePath);

}  // namespace platform
