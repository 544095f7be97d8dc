#pragma once
// A moving test pattern with a tone, written as MJPEG video and 16-bit PCM sound in an AVI file
// through libavformat and libavcodec with their bit-exact flags, so that the same description
// gives the same bytes. The demo tree's video and the decoder's tests use it.

#include <cstdint>
#include <string>

namespace videogen {

struct PatternVideo {
  int width = 320;
  int height = 240;
  int frameRate = 25;
  double seconds = 3.0;
  bool withVideo = true;
  bool withAudio = true;
  int sampleRate = 22050;
  double toneHz = 440.0;
};

// The colour (0xRRGGBB) of pixel (x, y) in frame k: eight vertical bars that scroll right by four
// pixels a frame, each bar 1/8 of the width.
std::uint32_t PatternColour(const PatternVideo& video, int frame, int x, int y);

// Frames the file holds: seconds × rate, rounded.
int PatternFrameCount(const PatternVideo& video);

// Writes the file; false with a reason in `error` when a step fails.
bool WritePatternVideo(const std::string& path, const PatternVideo& video, std::string* error);

}  // namespace videogen
