// WAV files: the chunk reader over bytes, and a sound made from the file on the headless device
// (3D sounds mix stereo down to mono).
#include "FuzzTarget.h"
#include "Platform/FileSystem/TempDataTree.h"
#include "Platform/Sound/HeadlessSoundDevice.h"
#include "Sound/Sound.h"
#include "Sound/WaveFile.h"

#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::TempDataTree tree;
  // Made once and kept for later inputs. InstallSoundDevice takes ownership, so the raw pointer is
  // taken before the move and serves only to open the device and clear its calls.
  static platform::HeadlessSoundDevice* device = [] {
    auto made = std::make_unique<platform::HeadlessSoundDevice>();
    platform::HeadlessSoundDevice* raw = made.get();
    platform::InstallSoundDevice(std::move(made));
    raw->Open(platform::PcmFormat{2, 22050, 16});
    return raw;
  }();

  CNWaveFile wave;
  if (SUCCEEDED(wave.OpenBytes(std::vector<std::uint8_t>(data, data + size)))) {
    FUZZ_CHECK(wave.GetFormat() != nullptr);
    std::vector<std::uint8_t> buffer(4096);
    std::uint32_t total = 0, read = 0;
    // Reads in blocks of 4096 bytes until a read fails or delivers nothing; the sum must then
    // equal the size the file reports.
    while (SUCCEEDED(wave.Read(buffer.data(), static_cast<std::uint32_t>(buffer.size()), &read)) &&
           read > 0)
      total += read;
    FUZZ_CHECK(total == wave.GetDataSize());
    FUZZ_CHECK(SUCCEEDED(wave.RewindData()));
    // After the rewind only success is required, not a byte: the data may be empty.
    FUZZ_CHECK(SUCCEEDED(wave.Read(buffer.data(), 1, &read)));
  }

  FUZZ_CHECK(tree.WriteFile("Data/Sounds/fuzz.wav", std::vector<std::uint8_t>(data, data + size)));
  for (bool is3D : {false, true}) {
    CNSound sound("Data\\Sounds\\fuzz.wav", is3D);
    if (sound.IsLoaded()) sound.Play(0, 0);
  }
  // The device outlives this input, so what it recorded is dropped here and does not pile up over
  // a long run.
  device->ClearCalls();
  return 0;
}
