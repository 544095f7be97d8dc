#pragma once
// Audio decoding through libavformat, libavcodec and libswresample (kelvane_platform_media):
// the first audio stream of a file as 16-bit interleaved samples, mono or stereo, at the file's
// own rate (a slow one raised, see below).

#include <memory>
#include <string>

#include "Platform/Sound/SoundDevice.h"

namespace platform {

// The sound a file may have: any rate up to the 192 kHz of the fastest devices, and up to 7.1's
// eight channels; a header that claims more is refused. A track slower than telephony's 8 kHz is
// raised by a whole multiple of its rate to at least that, so the output never lies more than 24
// times below any input: the resampler stays small when a later part of a file changes its rate.
constexpr int kMinOutputRate = 8000;
constexpr int kMaxDecodedRate = 192000;
constexpr int kMaxDecodedChannels = 8;

// Null when the file cannot be opened, has no audio stream or no decoder for it, or its sound is
// beyond those bounds (reported).
std::unique_ptr<PcmSource> OpenFfmpegAudio(const std::string& nativePath);

}  // namespace platform
