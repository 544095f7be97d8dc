// Test fixture of the renderer's resources: a headless device, a material manager (with its
// effect and texture managers) on it, and a data tree the files are written into.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Log.h"
#include "Core/Settings.h"
#include "Files/PackArchive.h"
#include "Files/PackArchiveWriter.h"
#include "Platform/FileSystem/TempDataTree.h"
#include "Platform/Graphics/DrawLogReader.h"
#include "Render/MaterialManager.h"

namespace render_test {

// An uncompressed 32-bit TGA, rows from the top, each pixel ARGB.
inline std::vector<std::uint8_t> Tga(std::uint32_t width, std::uint32_t height,
                                     const std::vector<std::uint32_t>& argb) {
  std::vector<std::uint8_t> out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (std::uint32_t v : {width, height}) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  out.push_back(32);
  out.push_back(0x28);
  for (std::uint32_t p : argb)
    for (int shift : {0, 8, 16, 24}) out.push_back(static_cast<std::uint8_t>(p >> shift));
  return out;
}

inline std::vector<std::uint8_t> SolidTga(std::uint32_t width, std::uint32_t height,
                                          std::uint32_t argb) {
  return Tga(width, height, std::vector<std::uint32_t>(std::size_t{width} * height, argb));
}

// A complete cube map: six faces of one A8R8G8B8 level.
inline std::vector<std::uint8_t> CubeDds(std::uint32_t edge) {
  std::vector<std::uint8_t> out(128, 0);
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  out[0] = 'D', out[1] = 'D', out[2] = 'S', out[3] = ' ';
  put(4, 124);
  put(8, 0x100F);  // caps, height, width, pitch, pixel format
  put(12, edge);
  put(16, edge);
  put(20, edge * 4);
  put(76, 32);          // pixel format size
  put(80, 0x41);        // RGB with alpha
  put(88, 32);          // bits
  put(92, 0x00FF0000);  // masks
  put(96, 0x0000FF00);
  put(100, 0x000000FF);
  put(104, 0xFF000000);
  put(108, 0x1008);  // texture, complex
  put(112, 0xFE00);  // cube map with all six faces
  out.resize(128 + std::size_t{6} * edge * edge * 4, 0x7F);
  return out;
}

inline std::vector<std::uint8_t> Bytes(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

class RenderResources : public ::testing::Test {
 protected:
  RenderResources() {
    ResetSettingVariables();
    CPPackArchive::ResetAll();
    CPLog::Instance().SetSink([this](int, const std::string& text) { reports.push_back(text); });
    manager = std::make_unique<CPMaterialManager>();
    manager->SetDevice(gfx.device);
  }
  ~RenderResources() override {
    manager.reset();
    CPMaterial::ResetQueueHooks();
    CPLog::Instance().Reset();
    CPPackArchive::ResetAll();
    ResetSettingVariables();
  }

  void WriteEffect(const std::string& name, const std::string& text) {
    ASSERT_TRUE(tree.WriteFile("Data/Effects/" + name, text));
  }
  void WriteTexture(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    ASSERT_TRUE(tree.WriteFile("Data/Textures/" + name, bytes));
  }
  // An archive "data/game1.dat" with these files, then a scan of the archives.
  void WriteArchive(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& files) {
    CPPackArchiveWriter writer;
    for (const auto& [path, bytes] : files) ASSERT_TRUE(writer.AddFile(path, bytes)) << path;
    std::vector<std::uint8_t> archive;
    ASSERT_TRUE(writer.Build(archive));
    ASSERT_TRUE(tree.WriteFile("data/game1.dat", archive));
    ASSERT_EQ(CPPackArchive::ScanAll(), S_OK);
  }
  int ReportsNaming(const std::string& source) const {
    int count = 0;
    for (const std::string& r : reports) count += r.find(source) != std::string::npos;
    return count;
  }

  CPEffectManager& Effects() { return *manager->EffectManager(); }
  CPTextureManager& Textures() { return *manager->TextureManager(); }

  platform::gfx::testing::HeadlessDevice gfx;
  platform::TempDataTree tree;
  std::vector<std::string> reports;
  std::unique_ptr<CPMaterialManager> manager;
};

}  // namespace render_test
