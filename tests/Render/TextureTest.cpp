/*
 * Writes small images to disk or into an archive, asks the texture manager for them by
 * specification and checks the size, kind, name and identity of what comes back. A lookup that
 * fails yields a substitute made from "error.tga", which SetUp writes before each test body runs.
 * The manager caches by requested specification, so a second lookup returns the same object; tests
 * that need a new load use a new name or a manager of their own. The video test also draws once
 * and reads the draw log.
 */
#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <string>
#include <vector>

#include "RenderTestSupport.h"

using namespace render_test;

namespace {

// The real images in these tests come out at sides of 2, 4, 8 or 32, so a 16 x 16 result can only
// be the substitute. Keep new test images off this size.
constexpr std::uint32_t kErrorSide = 16;  // the fixture's "error.tga" is 16 x 16

// Encodes a uniform grey image of three channels per pixel in memory, since the variant lookup
// needs a real JPEG stream to decode.
std::vector<std::uint8_t> Jpeg(int width, int height) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3, 0x80);
  std::vector<std::uint8_t> out;
  stbi_write_jpg_to_func(
      [](void* context, void* data, int size) {
        // The encoder may hand over its output in several pieces, so each call appends to the
        // vector passed as context; assigning would keep only the last piece.
        auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
        bytes->insert(bytes->end(), static_cast<std::uint8_t*>(data),
                      static_cast<std::uint8_t*>(data) + size);
      },
      &out, width, height, 3, pixels.data(), 90);
  return out;
}

class TextureLoading : public RenderResources {
 protected:
  void SetUp() override { WriteTexture("error.tga", SolidTga(kErrorSide, kErrorSide, 0xFFFF00FF)); }
  // Judges by size, not by name, and needs the plain 2D texture: a cube map or a null pointer does
  // not count.
  bool IsErrorSubstitute(const CPRefPtr<CPTexture>& texture) {
    return texture && texture->texture && texture->width == kErrorSide &&
           texture->height == kErrorSide;
  }
};

TEST_F(TextureLoading, FindsFilesOnDiskInArchivesAndAsTheirJpgVariant) {
  WriteTexture("disk.tga", SolidTga(6, 3, 0xFF102030));
  // The two "both" entries differ in size, 32 x 32 against 4 x 4, so the size alone tells which of
  // them was chosen.
  WriteArchive({{"Data\\Textures\\car.jpg", Jpeg(8, 4)},
                {"Data\\Textures\\packed.tga", SolidTga(2, 2, 0xFF00FF00)},
                {"Data\\Textures\\both.tga", SolidTga(32, 32, 0xFF00FF00)},
                {"Data\\Textures\\both.jpg", Jpeg(4, 4)}});
  struct Case {
    const char* specification;
    std::uint32_t width, height;
  };
  const Case cases[] = {
      {"disk.tga", 8, 4},    // sizes round up to powers of two
      {"car.tga", 8, 4},     // only the ".jpg" exists, in the archive
      {"packed.tga", 2, 2},  // only in the archive, under its own name
      {"both.tga", 32, 32},  // the exact name wins over the variant, archive or not
      {"gone.tga", kErrorSide, kErrorSide},
      {"ab", kErrorSide, kErrorSide},  // too short for a variant
  };
  for (const Case& c : cases) {
    CPRefPtr<CPTexture> texture = Textures().GetTexture(c.specification);
    // These two are assertions because the lines below dereference the texture.
    ASSERT_TRUE(texture) << c.specification;
    ASSERT_NE(texture->texture, nullptr) << c.specification;
    EXPECT_EQ(texture->width, c.width) << c.specification;
    EXPECT_EQ(texture->height, c.height) << c.specification;
    EXPECT_FALSE(texture->isCube);
  }
  // The variant keeps the requested name.
  EXPECT_EQ(Textures().GetTexture("car.tga")->name, "car.tga");
  EXPECT_EQ(Textures().GetTexture("car.tga")->TypeName(), "CPTexture - car.tga");
}

// The first lookup fails and caches the substitute under "late.tga". The object itself is named
// "error.tga", so its name does not show what was asked for.
TEST_F(TextureLoading, AFailedNameGetsErrorTgaOnceAndKeepsIt) {
  CPRefPtr<CPTexture> first = Textures().GetTexture("late.tga");
  EXPECT_TRUE(IsErrorSubstitute(first));
  EXPECT_EQ(first->name, "error.tga");
  // Not tried again, even once the file exists.
  WriteTexture("late.tga", SolidTga(4, 4, 0xFFFFFFFF));
  // Compares pointers: the very same object must come back, not a second 16 x 16 texture.
  EXPECT_EQ(Textures().GetTexture("late.tga"), first);
  // Two lookups, one report: the cached answer must not be logged again.
  EXPECT_EQ(ReportsNaming("texture late.tga cannot be used, error.tga stands in"), 1);
}

TEST_F(TextureLoading, BrokenImagesAreReportedAndReplaced) {
  std::vector<std::uint8_t> truncated = SolidTga(8, 8, 0xFF00FF00);
  truncated.resize(truncated.size() / 2);
  std::vector<std::uint8_t> truncatedCube = CubeDds(8);
  // The magic number and header of a DDS file take 128 bytes, so at 300 the header is still whole
  // and only the surface data is short.
  truncatedCube.resize(300);
  WriteTexture("truncated.tga", truncated);
  WriteTexture("garbage.tga", Bytes(std::string(200, '\x5A')));
  WriteTexture("empty.tga", {});
  WriteTexture("flat.dds", truncatedCube);
  // A valid image, used below with ",cube": it is refused because a flat TGA cannot supply a cube
  // map, not because it is damaged.
  WriteTexture("plain.tga", SolidTga(4, 4, 0xFF00FF00));
  for (const char* specification :
       {"truncated.tga", "garbage.tga", "empty.tga", "flat.dds,cube", "plain.tga,cube"})
    EXPECT_TRUE(IsErrorSubstitute(Textures().GetTexture(specification))) << specification;
  // One report for each of the five specifications above.
  EXPECT_EQ(ReportsNaming("DXError if Render\\PTexture"), 5);
}

// A cube map fills cubeTexture and leaves texture null. Code that takes either kind has to go
// through BaseTexture(), which returns the one that is set.
TEST_F(TextureLoading, CubeMapsLoadAsCubes) {
  WriteTexture("sky.dds", CubeDds(8));
  CPRefPtr<CPTexture> sky = Textures().GetTexture("sky.dds,cube");
  ASSERT_TRUE(sky->isCube);
  ASSERT_NE(sky->cubeTexture, nullptr);
  EXPECT_EQ(sky->texture, nullptr);
  EXPECT_EQ(sky->BaseTexture(), sky->cubeTexture);
  EXPECT_EQ(sky->width, 8u);
}

TEST_F(TextureLoading, TexLodSkipsLevelsOfMipMappedPlainTexturesOnly) {
  WriteTexture("big.tga", SolidTga(8, 8, 0xFF808080));  // 4 levels
  WriteTexture("sky.dds", CubeDds(8));
  struct Case {
    int texLod;
    const char* specification;
    DWORD levels, lod;
  };
  // An 8 x 8 image has levels of 8, 4, 2 and 1, hence 4. A texLod of 10 is cut to 4 - 1 = 3, and
  // -1 counts as 0. Without mip levels, or for a cube map, the setting has no effect.
  const Case cases[] = {
      {-1, "big.tga", 4, 0},      {1, "big.tga", 4, 1},
      {10, "big.tga", 4, 3},  // clamped: skipping every level would leave nothing to sample
      {1, "big.tga,nomip", 1, 0}, {2, "sky.dds,cube", 4, 0},
  };
  for (const Case& c : cases) {
    // Must be set before the lookup, because the cached texture would otherwise keep the level of
    // detail of an earlier case.
    SettingTexLod = c.texLod;
    CPTextureManager fresh;  // a cache of its own, so each case loads anew
    fresh.SetDevice(gfx.device);
    // Declared after the manager, so at the end of each round the reference is released before the
    // manager is destroyed.
    CPRefPtr<CPTexture> texture = fresh.GetTexture(c.specification);
    IDirect3DBaseTexture9* base = texture->BaseTexture();
    ASSERT_NE(base, nullptr) << c.specification;
    EXPECT_EQ(base->GetLevelCount(), c.levels) << c.specification << " texlod " << c.texLod;
    EXPECT_EQ(base->GetLOD(), c.lod) << c.specification << " texlod " << c.texLod;
  }
}

TEST_F(TextureLoading, BlocksAreSharedByTheSameTexturesInTheSameOrder) {
  WriteTexture("a.tga", SolidTga(2, 2, 0xFFFF0000));
  WriteTexture("b.tga", SolidTga(2, 2, 0xFF0000FF));
  CPRefPtr<CPTextureBlock> ab = Textures().GetTextureBlock({"a.tga", "b.tga"});
  CPRefPtr<CPTextureBlock> ba = Textures().GetTextureBlock({"b.tga", "a.tga"});
  // Order is part of the key, since a texture's place in the block decides its index.
  EXPECT_NE(ab, ba);
  EXPECT_EQ(Textures().GetTextureBlock({"a.tga", "b.tga"}), ab);
  EXPECT_EQ(ab->count, 2);
  EXPECT_EQ(ab->textures[0], Textures().GetTexture("a.tga").Get());
  // An empty list is a valid key too: it gives a shared block with count 0, not null.
  CPRefPtr<CPTextureBlock> none = Textures().GetTextureBlock({});
  EXPECT_EQ(none->count, 0);
  EXPECT_EQ(Textures().GetTextureBlock({}), none);
  // The three are a-b, b-a and the empty one; the repeated requests added nothing.
  EXPECT_EQ(Textures().blocks.size(), 3u);
}

TEST_F(TextureLoading, VideoTexturesStartEmptyAndBindAsNoTexture) {
  WriteEffect("screen.fx", "texture tex0;\ntechnique T { pass P { Texture[0] = <tex0>; } }");
  for (const char* video : {"video", "video1"}) {
    CPRefPtr<CPTexture> texture = Textures().GetTexture(video);
    ASSERT_TRUE(texture) << video;
    EXPECT_EQ(texture->BaseTexture(), nullptr) << video;
  }
  // What the screen samples before the first frame: the pass binds nothing to stage 0, which
  // the layer defines as the null texture.
  CPRefPtr<CPEffect> screen = Effects().GetEffect("screen.fx");
  screen->SetTextures(*Textures().GetTextureBlock({"video"}));
  IDirect3DDevice9* device = gfx.device;
  const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  device->BeginScene();
  device->SetFVF(D3DFVF_XYZ);
  UINT passes = 0;
  ASSERT_EQ(screen->effect->Begin(&passes, 0), D3D_OK);
  screen->effect->BeginPass(0);
  // The stride of 12 bytes is three floats of 4 bytes, which matches D3DFVF_XYZ with a position
  // and nothing else.
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, 12);
  screen->effect->EndPass();
  screen->effect->End();
  device->EndScene();
  const auto draws = platform::gfx::testing::DrawLogReader(gfx.device).Draws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(platform::gfx::testing::TextureAt(draws[0], 0), nullptr);
  const auto* tex0 = platform::gfx::testing::Parameter(draws[0], "tex0");
  ASSERT_NE(tex0, nullptr);
  EXPECT_EQ(tex0->textureSerial, 0u);
}

// The substitute is stored under "gone.tga" but named "error.tga". If its destructor removed the
// entry by its own name, the genuine texture would drop out of the cache and the last lookup would
// create another.
TEST_F(TextureLoading, RemovingASubstituteKeepsTheGenuineEntryOfItsName) {
  CPRefPtr<CPTexture> genuine = Textures().GetTexture("error.tga");
  // Kept as a raw pointer because the object is deleted by hand below; a smart pointer would still
  // refer to it at the end of the test.
  CPTexture* substitute = Textures().GetTexture("gone.tga").Get();
  ASSERT_NE(substitute, genuine.Get());
  delete substitute;
  EXPECT_EQ(Textures().textures.Find("gone.tga"), nullptr);
  EXPECT_EQ(Textures().GetTexture("error.tga"), genuine);
}

}  // namespace
