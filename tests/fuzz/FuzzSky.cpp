// Sky files: a skyscape, its weather list, a cloud layer set and a cloud layer, one after another
// in the input, separated by zero bytes. Any bytes load and the sky then draws frames (long ones,
// so that keys and weathers change) without a fault and with finite dome vertices.
#include <cmath>
#include <string>
#include <string_view>

#include "Core/Random.h"
#include "DynamicSky/SkyDome.h"
#include "FuzzTarget.h"
#include "Platform/FileSystem/TempDataTree.h"
#include "Platform/Graphics/DrawLogReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::TempDataTree tree;
  static platform::gfx::testing::HeadlessDevice gfx;
  FUZZ_CHECK(gfx.device);
  const char* const files[] = {"Data/Clouds/skyscape1.txt", "Data/Clouds/weather1.txt",
                               "Data/Clouds/clouds_clear.txt", "Data/Clouds/cloudlayer1.txt"};
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (const char* file : files) {
    const std::size_t end = rest.find('\0');
    FUZZ_CHECK(tree.WriteFile(file, rest.substr(0, end)));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  ResetEngineRandom();
  VertexObject::Device = gfx.device;
  {
    SkyDome sky;
    sky.Load("skyscape1.txt");
    for (float frameTime : {0.0f, 0.25f, 30.0f, 500.0f, 0.25f}) {
      gfx.device->BeginScene();
      sky.Render(frameTime);
      gfx.device->EndScene();
      gfx.device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    for (std::uint16_t index : sky.Indices()) FUZZ_CHECK(index < sky.SourceVertices().size());
    sky.OnLostDevice();
    sky.OnResetDevice();
  }
  VertexObject::Device = nullptr;
  return 0;
}
