/*
 * Keeps one replaceable decoder function and sends every music open through it, giving null while
 * it is empty.
 */
#include "Platform/Media/MusicDecoder.h"

namespace platform {
namespace {
MusicDecoder g_decoder;
}

void SetMusicDecoder(MusicDecoder decoder) { g_decoder = std::move(decoder); }

std::unique_ptr<PcmSource> OpenMusicSource(const std::string& nativePath) {
  return g_decoder ? g_decoder(nativePath) : nullptr;
}

}  // namespace platform
