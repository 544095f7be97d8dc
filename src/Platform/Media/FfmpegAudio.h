#pragma once
// Audio decoding through libavformat, libavcodec and libswresample (kelvane_platform_media):
// the first audio stream of a file as 16-bit interleaved samples, mono or stereo, at the file's
// own rate.

#include <memory>
#include <string>

#include "Platform/Sound/SoundDevice.h"

namespace platform {

// The sound a file may have: the rates sound devices play, from telephony's 8 kHz to the 192 kHz
// of the fastest, and up to 7.1's eight channels. The bounds keep the resampler small when a later
// part of a file changes its rate (at most 24 times up or down); a header that claims more is
// refused.
constexpr int kMinDecodedRate = 8000;
constexpr int kMaxDecodedRate = 192000;
constexpr int kMaxDecodedChannels = 8;

// Null when the file cannot be opened, has no audio stream or no decoder for it, or its sound is
// beyond those bounds (reported).
std::unique_ptr<PcmSource> OpenFfmpegAudio(const std::string& nativePath);

}  // namespace platform
