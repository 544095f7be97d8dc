/*
 * Feeds image files to the decoder and the D3DX texture loaders on a headless device and compares
 * the resulting pixels, sizes, mip levels and error codes. Most files are built in memory: stb's
 * writers make ordinary ones, while small DDS, PNG, BMP and TGA builders write headers byte by
 * byte so that a test can also make them disagree with the data. Pixels are read back by locking a
 * texture level and decoding it to ARGB, which lets different formats share one expected value.
 * Size limits come from the global headless settings, so a test that changes them does so before
 * it creates its device and asks the device helper to keep them.
 */
#include "Platform/Graphics/DrawLogReader.h"
#include "Platform/Graphics/ImageCodec.h"
#include "Platform/Graphics/PixelFormat.h"

#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

#include "Platform/PlatformLog.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace platform::gfx;
using namespace platform::gfx::testing;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Stores a value lowest byte first, as DDS, BMP and TGA headers need it, whatever the byte order
// of the machine. It overwrites four bytes that must already exist, as nothing checks the range.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Describes pixels in one of two ways. A nonzero fourCC names a format and takes precedence in the
// header flags, while a zero one means plain pixels described by the bit count and the channel
// masks. The tables fill it by position, so the order of the fields matters.
struct DdsFormat {
  DWORD fourCC = 0;
  DWORD bits = 0, r = 0, g = 0, b = 0, a = 0;
};

// A DDS file: header, then each face's mip chain; `payload` fills the pixel data.
Bytes MakeDds(const DdsFormat& format, UINT width, UINT height, UINT mips, bool cube,
              const Bytes& payload) {
  // The four signature bytes and the 124-byte header make 128, and the pixel data starts right
  // behind them.
  Bytes file(128, 0);
  std::memcpy(file.data(), "DDS ", 4);
  Put32(file, 4, 124);
  Put32(file, 8, 0x1007 | (mips > 1 ? 0x20000 : 0));
  Put32(file, 12, height);
  Put32(file, 16, width);
  Put32(file, 28, mips);
  Put32(file, 76, 32);
  // A zero alpha mask leaves the alpha flag off. That is how the same four bytes per pixel are
  // declared as A8R8G8B8 in one test case and X8R8G8B8 in another.
  Put32(file, 80, format.fourCC ? 0x4 : (0x40 | (format.a ? 0x1 : 0)));
  Put32(file, 84, format.fourCC);
  Put32(file, 88, format.bits);
  Put32(file, 92, format.r);
  Put32(file, 96, format.g);
  Put32(file, 100, format.b);
  Put32(file, 104, format.a);
  Put32(file, 108, 0x1000 | (mips > 1 ? 0x400008 : 0) | (cube ? 0x8 : 0));
  Put32(file, 112, cube ? 0xFE00 : 0);
  // The payload is appended as given and never measured against the size, level count or cube flag
  // in the header. Tests use this to build files that claim more than they hold.
  file.insert(file.end(), payload.begin(), payload.end());
  return file;
}

// Joins copies of a unit, to fill several blocks, pixels or cube faces with the same content.
Bytes Repeat(const Bytes& unit, std::size_t times) {
  Bytes out;
  for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

// DXT blocks that decode to one colour: colour 0 with every index 0.
const Bytes kRedColourBlock = {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0};
// DXT3 stores four bits of alpha per pixel ahead of the colour block. Every nibble is 7, which
// widens to 7 * 17 = 119, or 0x77, the alpha the test table expects.
Bytes Dxt3Block() {
  Bytes b(8, 0x77);
  b.insert(b.end(), kRedColourBlock.begin(), kRedColourBlock.end());
  return b;
}
// DXT5 stores two alpha end points and then an index per pixel. All indices are 0 and pick the
// first end point, so each pixel gets alpha 0x80.
Bytes Dxt5Block() {
  Bytes b = {0x80, 0x00, 0, 0, 0, 0, 0, 0};
  b.insert(b.end(), kRedColourBlock.begin(), kRedColourBlock.end());
  return b;
}

// Output callback for stb's writers, with the target vector as context. A writer may call it many
// times for one file, so it appends instead of replacing.
void WriteToVector(void* context, void* data, int size) {
  auto* out = static_cast<Bytes*>(context);
  out->insert(out->end(), static_cast<std::uint8_t*>(data),
              static_cast<std::uint8_t*>(data) + size);
}

// A width x height RGBA image of one colour, through stb's writers.
Bytes Encoded(const char* kind, int width, int height, std::uint32_t rgba, int components = 4) {
  // Colours are taken lowest byte first: 0x80336699 gives red 0x99, green 0x66, blue 0x33 and
  // alpha 0x80, which reads back as ARGB 0x80996633. With three components the top byte is not
  // used.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * components);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<std::uint8_t>(rgba >> (8 * (i % components)));
  Bytes out;
  // Compared as a string, since comparing the pointers would not compare the text. A kind that
  // matches none of the names gives an empty file.
  const std::string k = kind;
  if (k == "png")
    stbi_write_png_to_func(WriteToVector, &out, width, height, components, pixels.data(),
                           width * components);
  if (k == "bmp")
    stbi_write_bmp_to_func(WriteToVector, &out, width, height, components, pixels.data());
  if (k == "tga")
    stbi_write_tga_to_func(WriteToVector, &out, width, height, components, pixels.data());
  if (k == "jpg")
    stbi_write_jpg_to_func(WriteToVector, &out, width, height, components, pixels.data(), 95);
  return out;
}

// The same PNG with an empty image-data chunk before its first one, as some writers emit.
Bytes WithEmptyPngData(Bytes png) {
  // A whole chunk with no data: a length of 0, the type, and the checksum, which covers the type
  // alone.
  const Bytes empty = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xAF, 0x06, 0x1E};
  // The search starts behind the eight signature bytes. A chunk's length stands in the four bytes
  // before its type, so the new chunk has to go in at i - 4 to land between two chunks.
  for (std::size_t i = 8; i + 4 <= png.size(); ++i) {
    if (std::memcmp(png.data() + i, "IDAT", 4) != 0) continue;
    png.insert(png.begin() + static_cast<std::ptrdiff_t>(i - 4), empty.begin(), empty.end());
    // Leaving here is essential. The insertion moves the original chunk 12 bytes further on, where
    // the loop would find it again and insert without end.
    break;
  }
  return png;
}

// Decodes a whole level to ARGB and returns its top-left pixel. A level that can't be locked gives
// 0xDEADBEEF, a value that no test here expects, so the failure shows up in the comparison.
std::uint32_t FirstPixel(IDirect3DTexture9* texture, UINT level = 0) {
  D3DSURFACE_DESC desc;
  texture->GetLevelDesc(level, &desc);
  D3DLOCKED_RECT locked;
  if (FAILED(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY))) return 0xDEADBEEF;
  std::vector<std::uint32_t> argb(static_cast<std::size_t>(desc.Width) * desc.Height);
  // The row pitch comes from the lock, as a texture's rows may be longer than their pixels.
  DecodeToArgb(desc.Format, static_cast<const std::uint8_t*>(locked.pBits),
               static_cast<UINT>(locked.Pitch), desc.Width, desc.Height, argb.data());
  texture->UnlockRect(level);
  return argb[0];
}

// Compares the four channels one by one, alpha included, and accepts a difference equal to the
// tolerance. A tolerance of 0 therefore demands an exact match. The channels are widened to int so
// that the subtraction can go below zero.
bool CloseColour(std::uint32_t a, std::uint32_t b, int tolerance) {
  for (int k = 0; k < 4; ++k) {
    const int ca = static_cast<int>((a >> (8 * k)) & 0xFF),
              cb = static_cast<int>((b >> (8 * k)) & 0xFF);
    if (std::abs(ca - cb) > tolerance) return false;
  }
  return true;
}

// A PNG of one colour at 8 or 16 bits (colour type 0: grey, 2: RGB, 4: grey and alpha, 6: RGBA),
// with a gAMA chunk of the given value (times 100,000) unless it is 0.
Bytes PlainPng(UINT width, UINT height, std::uint8_t bitDepth, std::uint8_t colourType,
               const std::vector<std::uint16_t>& samples, std::uint32_t gamma = 0);
// Leaves out the gamma argument, so the file has no gAMA chunk. The number of samples has to suit
// the colour type: three for RGB, two for grey with alpha.
Bytes SixteenBitPng(UINT width, UINT height, std::uint8_t colourType,
                    const std::vector<std::uint16_t>& samples) {
  return PlainPng(width, height, 16, colourType, samples);
}

// One row of the decoding table: a file and what has to come out of it. The table also supplies
// the valid files that the truncation test cuts short.
struct ImageCase {
  const char* name;
  Bytes file;
  D3DFORMAT format;     // texture format with D3DFMT_UNKNOWN requested
  UINT width, height;   // file size
  std::uint32_t pixel;  // ARGB of the first pixel
  int tolerance;
};

// Builds the files anew on each call. The first entry has to stay a valid file, because the
// injected-failure check takes it as its good example.
std::vector<ImageCase> DecodeTable() {
  const Bytes argb = {0x33, 0x22, 0x11, 0x80};  // 0x80112233 in memory order
  // The two 32-bit DDS files hold the same bytes, and only the second, without an alpha mask, has
  // to read as opaque. In the 16-bit ones the bytes 00 F8 form 0xF800, full red, and 1F 00 is blue
  // with its alpha bit clear. JPEG is lossy, so its channels may differ by up to 6.
  return {
      {"dxt1", MakeDds({D3DFMT_DXT1}, 4, 4, 1, false, kRedColourBlock), D3DFMT_DXT1, 4, 4,
       0xFFFF0000, 0},
      {"dxt3", MakeDds({D3DFMT_DXT3}, 4, 4, 1, false, Dxt3Block()), D3DFMT_DXT3, 4, 4, 0x77FF0000,
       0},
      {"dxt5", MakeDds({D3DFMT_DXT5}, 8, 4, 1, false, Repeat(Dxt5Block(), 2)), D3DFMT_DXT5, 8, 4,
       0x80FF0000, 0},
      {"a8r8g8b8",
       MakeDds({0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 2, 2, 1, false, Repeat(argb, 4)),
       D3DFMT_A8R8G8B8, 2, 2, 0x80112233, 0},
      {"x8r8g8b8", MakeDds({0, 32, 0xFF0000, 0xFF00, 0xFF, 0}, 2, 2, 1, false, Repeat(argb, 4)),
       D3DFMT_X8R8G8B8, 2, 2, 0xFF112233, 0},
      {"r5g6b5", MakeDds({0, 16, 0xF800, 0x7E0, 0x1F, 0}, 2, 2, 1, false, Repeat({0x00, 0xF8}, 4)),
       D3DFMT_R5G6B5, 2, 2, 0xFFFF0000, 0},
      {"a1r5g5b5",
       MakeDds({0, 16, 0x7C00, 0x3E0, 0x1F, 0x8000}, 2, 2, 1, false, Repeat({0x1F, 0x00}, 4)),
       D3DFMT_A1R5G5B5, 2, 2, 0x000000FF, 0},
      {"png", Encoded("png", 3, 5, 0x80336699), D3DFMT_A8R8G8B8, 3, 5, 0x80996633, 0},
      {"png rgb", Encoded("png", 2, 2, 0x336699, 3), D3DFMT_X8R8G8B8, 2, 2, 0xFF996633, 0},
      {"png empty data chunk", WithEmptyPngData(Encoded("png", 2, 2, 0x336699, 3)), D3DFMT_X8R8G8B8,
       2, 2, 0xFF996633, 0},
      // Samples as stored, scaled to 8 bits: 13364 -> 52, 32768 -> 128, 65535 -> 255 (not gamma
      // encoded as if they were linear light, which gave 124 and 186).
      {"png 16-bit rgb", SixteenBitPng(2, 2, 2, {13364, 32768, 65535}), D3DFMT_X8R8G8B8, 2, 2,
       0xFF3480FF, 1},
      {"png 16-bit grey alpha", SixteenBitPng(2, 2, 4, {13364, 32768}), D3DFMT_A8R8G8B8, 2, 2,
       0x80343434, 1},
      {"tga", Encoded("tga", 4, 2, 0xFF00FF00), D3DFMT_A8R8G8B8, 4, 2, 0xFF00FF00, 0},
      {"bmp", Encoded("bmp", 4, 4, 0x0000FF, 3), D3DFMT_X8R8G8B8, 4, 4, 0xFFFF0000, 0},
      {"jpg", Encoded("jpg", 8, 8, 0x2080C0, 3), D3DFMT_X8R8G8B8, 8, 8, 0xFFC08020, 6},
  };
}

}  // namespace

TEST(ImageDecoding, EveryFormatMakesATexture) {
  HeadlessDevice gfx;
  for (const ImageCase& c : DecodeTable()) {
    SCOPED_TRACE(c.name);
    IDirect3DTexture9* texture = nullptr;
    D3DXIMAGE_INFO info;
    // D3DX_DEFAULT_NONPOW2 keeps the size of the file, so the 3x5 PNG has to stay 3x5. One level
    // is requested, and the unknown format leaves the choice to the loader, which the format
    // column then checks.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(
                  gfx.device, c.file.data(), static_cast<UINT>(c.file.size()), D3DX_DEFAULT_NONPOW2,
                  D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                  D3DX_DEFAULT, 0, &info, nullptr, &texture),
              D3D_OK);
    EXPECT_EQ(info.Width, c.width);
    EXPECT_EQ(info.Height, c.height);
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, c.format);
    EXPECT_EQ(desc.Width, c.width);
    EXPECT_TRUE(CloseColour(FirstPixel(texture), c.pixel, c.tolerance))
        << std::hex << FirstPixel(texture);
    texture->Release();
  }
}

// A PNG's gAMA chunk changes no sample: they come as stored at 8 and at 16 bits, as D3DX shows
// them. (libpng's simplified reader, which turns samples to sRGB by the chunk, read grey 33 under
// gAMA 1.0 as 101 at 8 bits; the 16-bit path gave 33.)
TEST(ImageDecoding, PngSamplesComeAsStoredWhateverTheGammaChunkSays) {
  HeadlessDevice gfx;
  struct Case {
    std::uint8_t depth, colourType;
    std::vector<std::uint16_t> samples;
    std::uint32_t pixel;  // ARGB
  };
  const std::uint16_t w = 257;  // an 8-bit value v stored in 16 bits is v * 257
  // 33 is 0x21, so grey appears as 0x212121. The first two lines pair an 8-bit file with a 16-bit
  // one of equal samples and expect the same pixel. In the last file 64 is the alpha and comes out
  // as 0x40.
  const Case cases[] = {
      {8, 0, {33}, 0xFF212121},           {16, 0, {33 * w}, 0xFF212121},
      {8, 2, {33, 128, 200}, 0xFF2180C8}, {16, 2, {33 * w, 128 * w, 200 * w}, 0xFF2180C8},
      {8, 4, {33, 128}, 0x80212121},      {16, 6, {33 * w, 128 * w, 200 * w, 64 * w}, 0x402180C8},
  };
  // Zero writes no chunk at all. The others declare gamma 1.0, 0.45455 and 2.2, and all four have
  // to give the same pixels.
  for (std::uint32_t gamma : {0u, 100000u, 45455u, 220000u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE("gAMA " + std::to_string(gamma) + ", " + std::to_string(c.depth) +
                   " bits, colour type " + std::to_string(c.colourType));
      const Bytes file = PlainPng(2, 2, c.depth, c.colourType, c.samples, gamma);
      IDirect3DTexture9* texture = nullptr;
      ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(
                    gfx.device, file.data(), static_cast<UINT>(file.size()), D3DX_DEFAULT_NONPOW2,
                    D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                    D3DX_DEFAULT, 0, nullptr, nullptr, &texture),
                D3D_OK);
      EXPECT_EQ(FirstPixel(texture), c.pixel) << std::hex << FirstPixel(texture);
      texture->Release();
    }
  }
}

// Collects broken files of many kinds first and loads them all in one loop, where each must fail
// and leave the output pointer null.
TEST(ImageDecoding, TruncatedAndGarbageFilesFailCleanly) {
  HeadlessDevice gfx;
  std::vector<Bytes> broken;
  for (const ImageCase& c : DecodeTable()) {
    // The cuts fall inside the signature, inside the header, one byte before the end of a 128-byte
    // DDS header, in the middle, and just before the last byte. A length that a small file doesn't
    // reach is skipped, as the copy would run past its end.
    for (std::size_t keep :
         {std::size_t{3}, std::size_t{17}, std::size_t{127}, c.file.size() / 2, c.file.size() - 1})
      if (keep < c.file.size())
        broken.emplace_back(c.file.begin(), c.file.begin() + static_cast<std::ptrdiff_t>(keep));
  }
  // A fixed seed gives the same garbage in each run, so a failure can be repeated. The 20 files
  // grow from 64 to 767 bytes.
  std::uint32_t seed = 12345;
  for (int n = 0; n < 20; ++n) {
    Bytes garbage(64 + n * 37);
    for (auto& b : garbage) b = static_cast<std::uint8_t>((seed = seed * 214013u + 2531011u) >> 16);
    broken.push_back(garbage);
  }
  // A DDS whose header claims more than it holds, huge sizes, or too many mips.
  broken.push_back(MakeDds({D3DFMT_DXT1}, 4, 4, 3, false, kRedColourBlock));
  broken.push_back(MakeDds({D3DFMT_DXT1}, 0x7FFFFFFF, 4, 1, false, kRedColourBlock));
  // A 4x4 image has three levels: 4x4, 2x2 and 1x1. The payload does hold nine blocks, so the
  // level count is the only thing wrong with this file.
  broken.push_back(MakeDds({D3DFMT_DXT1}, 4, 4, 9, false, Repeat(kRedColourBlock, 9)));
  broken.push_back(MakeDds({0, 24, 1, 2, 3, 0}, 1, 1, 1, false, {0, 0, 0}));  // unknown masks
  // A JPEG whose Huffman table declares more than 256 codes.
  Bytes jpeg = Encoded("jpg", 8, 8, 0x2080C0, 3);
  // Looks for the marker that starts a Huffman table. Two length bytes and one table number follow
  // it, so the 16 code counts lie at i + 5 to i + 20. Setting each to 32 declares 512 codes. The
  // loop bound keeps the fill inside the file.
  for (std::size_t i = 0; i + 21 < jpeg.size(); ++i) {
    if (jpeg[i] != 0xFF || jpeg[i + 1] != 0xC4) continue;
    std::fill(jpeg.begin() + static_cast<std::ptrdiff_t>(i + 5),
              jpeg.begin() + static_cast<std::ptrdiff_t>(i + 21), 0x20);
    break;
  }
  broken.push_back(jpeg);
  for (const Bytes& file : broken) {
    IDirect3DTexture9* texture = nullptr;
    const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
        gfx.device, file.data(), static_cast<UINT>(file.size()), D3DX_DEFAULT, D3DX_DEFAULT,
        D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
        nullptr, &texture);
    EXPECT_TRUE(FAILED(hr)) << file.size();
    EXPECT_EQ(texture, nullptr);
    // Releases a texture that a broken file should not have produced, so that one failed
    // expectation doesn't leave the device with a leaked object for the remaining files.
    if (texture) texture->Release();
  }
  // The file loaded next is the valid DXT1 image from the table, so the failure can come only from
  // the injection.
  FailNext(GraphicsOp::DecodeImage);
  const Bytes good = DecodeTable()[0].file;
  IDirect3DTexture9* texture = nullptr;
  EXPECT_EQ(D3DXCreateTextureFromFileInMemory(gfx.device, good.data(),
                                              static_cast<UINT>(good.size()), &texture),
            E_FAIL);
}

TEST(ImageDecoding, PowerOfTwoRoundingAndBoxFilteredMips) {
  HeadlessDevice gfx;
  const Bytes png = Encoded("png", 3, 5, 0xFF204060);
  IDirect3DTexture9* texture = nullptr;
  // This short form rounds each side up to a power of two and builds the full chain: 3x5 becomes
  // 4x8, followed by 2x4, 1x2 and 1x1, four levels in all.
  ASSERT_EQ(D3DXCreateTextureFromFileInMemory(gfx.device, png.data(), static_cast<UINT>(png.size()),
                                              &texture),
            D3D_OK);
  D3DSURFACE_DESC desc;
  texture->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 4u);
  EXPECT_EQ(desc.Height, 8u);
  EXPECT_EQ(texture->GetLevelCount(), 4u);
  EXPECT_EQ(FirstPixel(texture, 3), 0xFF604020u);  // one colour stays itself all the way down
  texture->Release();

  // A 2x2 of black and white averages to mid-grey at the next level.
  std::vector<std::uint32_t> checker = {0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000};
  // Two of the four pixels are 255, so each colour channel averages 127.5. The expected 0x80 pins
  // the rounding upwards, where plain integer division would give 0x7F.
  EXPECT_EQ(BoxDownsample(checker, 2, 2), std::vector<std::uint32_t>{0xFF808080});

  // A DDS chain keeps the file's own levels.
  const Bytes chain = MakeDds(
      {0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 2, 2, 2, false,
      {0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0xFF});
  ASSERT_EQ(D3DXCreateTextureFromFileInMemory(gfx.device, chain.data(),
                                              static_cast<UINT>(chain.size()), &texture),
            D3D_OK);
  EXPECT_EQ(texture->GetLevelCount(), 2u);
  // Level 0 holds four red pixels and level 1 a single blue one, bytes in the order blue, green,
  // red, alpha. A level generated from level 0 would be red, so blue can come only from the file.
  EXPECT_EQ(FirstPixel(texture, 0), 0xFFFF0000u);
  EXPECT_EQ(FirstPixel(texture, 1), 0xFF0000FFu);  // the file's level, not an average of level 0
  texture->Release();
}

TEST(ImageDecoding, CubeMapsComeOnlyFromCubeFiles) {
  HeadlessDevice gfx;
  // One DXT1 block covers a 4x4 face, and six copies supply the six faces.
  const Bytes cube = MakeDds({D3DFMT_DXT1}, 4, 4, 1, true, Repeat(kRedColourBlock, 6));
  IDirect3DCubeTexture9* texture = nullptr;
  D3DXIMAGE_INFO info;
  ASSERT_EQ(
      D3DXCreateCubeTextureFromFileInMemoryEx(
          gfx.device, cube.data(), static_cast<UINT>(cube.size()), D3DX_DEFAULT, D3DX_DEFAULT, 0,
          D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, &texture),
      D3D_OK);
  EXPECT_EQ(info.ResourceType, D3DRTYPE_CUBETEXTURE);
  // The file stores one level per face, while the default level count asks for the whole chain: 4,
  // 2 and 1 give three.
  EXPECT_EQ(texture->GetLevelCount(), 3u);
  D3DLOCKED_RECT locked;
  // Negative Z is the last face in a cube file. Reading it shows that the loader stepped through
  // all the faces before it by the right amount.
  ASSERT_EQ(texture->LockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 0, &locked, nullptr, D3DLOCK_READONLY),
            D3D_OK);
  // Compares the raw block and not decoded colours, so a loader that unpacked the face and
  // compressed it again into other bytes would be noticed.
  EXPECT_EQ(std::memcmp(locked.pBits, kRedColourBlock.data(), 8), 0);
  texture->UnlockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 0);
  texture->Release();

  // A plain image is no cube map, and a cube map is no plain texture.
  const Bytes plain = Encoded("png", 4, 4, 0xFFFFFFFF);
  EXPECT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(
                gfx.device, plain.data(), static_cast<UINT>(plain.size()), D3DX_DEFAULT,
                D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                nullptr, nullptr, &texture),
            D3DXERR_INVALIDDATA);
  IDirect3DTexture9* flat = nullptr;
  EXPECT_EQ(D3DXCreateTextureFromFileInMemory(gfx.device, cube.data(),
                                              static_cast<UINT>(cube.size()), &flat),
            D3DXERR_INVALIDDATA);
}

// Loads one green PNG into several requested formats. Pure green is exact in each of them, so no
// tolerance is needed even for the compressed ones.
TEST(ImageDecoding, ConversionsAndColourKey) {
  HeadlessDevice gfx;
  const Bytes png = Encoded("png", 4, 4, 0xFF00FF00);  // opaque green
  struct Case {
    D3DFORMAT format;
    D3DCOLOR key;
    std::uint32_t pixel;
  };
  // A key of 0 turns colour keying off. In the last row the key equals the image's colour, alpha
  // included, so the pixel has to become transparent black.
  const Case cases[] = {{D3DFMT_R5G6B5, 0, 0xFF00FF00},
                        {D3DFMT_A4R4G4B4, 0, 0xFF00FF00},
                        {D3DFMT_DXT1, 0, 0xFF00FF00},
                        {D3DFMT_DXT5, 0, 0xFF00FF00},
                        {D3DFMT_A8R8G8B8, 0xFF00FF00, 0x00000000}};
  for (const Case& c : cases) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(
                  gfx.device, png.data(), static_cast<UINT>(png.size()), D3DX_DEFAULT, D3DX_DEFAULT,
                  1, 0, c.format, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, c.key, nullptr,
                  nullptr, &texture),
              D3D_OK);
    EXPECT_EQ(FirstPixel(texture), c.pixel) << c.format;
    texture->Release();
  }
}

namespace {

// Stores the low 16 bits, lowest byte first, and drops the rest without notice. Values above 65535
// would be written as something else.
void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Stores a value highest byte first, the order PNG uses for lengths, sizes and checksums. Like its
// little-endian counterpart it writes over bytes that must already be there.
void PutBigEndian32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// The CRC-32 that ends each PNG chunk, computed bit by bit without a table. It starts from all
// ones and returns the inverted register, and both steps are part of the standard result.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial is
    // mixed in only for a set bit, without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Adds one PNG chunk: length, type, data, checksum. The length counts the data alone, while the
// checksum covers type and data. A 13-byte IHDR thus takes 25 bytes and has its checksum taken
// over 17.
void AppendChunk(Bytes& file, const char* type, const Bytes& data) {
  // Four bytes are held back for the length, which is filled in once the type and the data stand
  // behind it.
  Bytes chunk(4, 0);
  chunk.insert(chunk.end(), type, type + 4);
  chunk.insert(chunk.end(), data.begin(), data.end());
  PutBigEndian32(chunk, 0, static_cast<std::uint32_t>(data.size()));
  chunk.resize(chunk.size() + 4);
  PutBigEndian32(chunk, chunk.size() - 4, Crc32(chunk.data() + 4, data.size() + 4));
  file.insert(file.end(), chunk.begin(), chunk.end());
}

// Writes a PNG by hand in which each pixel repeats the given samples. Nothing is compressed: the
// rows go into a single stored block whose length field has 16 bits, so the raw rows must not
// exceed 65535 bytes.
Bytes PlainPng(UINT width, UINT height, std::uint8_t bitDepth, std::uint8_t colourType,
               const std::vector<std::uint16_t>& samples, std::uint32_t gamma) {
  Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header(13, 0);
  PutBigEndian32(header, 0, width);
  PutBigEndian32(header, 4, height);
  header[8] = bitDepth;
  header[9] = colourType;
  AppendChunk(file, "IHDR", header);
  if (gamma != 0) {
    Bytes value(4, 0);
    PutBigEndian32(value, 0, gamma);
    AppendChunk(file, "gAMA", value);
  }
  // Each row: filter 0, then the samples big-endian.
  Bytes raw;
  for (UINT y = 0; y < height; ++y) {
    raw.push_back(0);
    for (UINT x = 0; x < width; ++x)
      for (std::uint16_t sample : samples) {
        // At 8 bits only the low byte of a sample is written, so samples there have to stay below
        // 256. At 16 bits the high byte goes first.
        if (bitDepth == 16) raw.push_back(static_cast<std::uint8_t>(sample >> 8));
        raw.push_back(static_cast<std::uint8_t>(sample));
      }
  }
  // A zlib stream of one stored block, then its Adler-32.
  Bytes data = {0x78,
                0x01,
                0x01,
                static_cast<std::uint8_t>(raw.size()),
                static_cast<std::uint8_t>(raw.size() >> 8),
                static_cast<std::uint8_t>(~raw.size()),
                static_cast<std::uint8_t>(~raw.size() >> 8)};
  data.insert(data.end(), raw.begin(), raw.end());
  // Adler-32 keeps two sums, both modulo 65521. The first starts at 1 and adds the bytes, the
  // second adds up the running values of the first and goes into the upper half of the result. It
  // covers the raw rows, not the block header in front of them.
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  data.resize(data.size() + 4);
  PutBigEndian32(data, data.size() - 4, (b << 16) | a);
  AppendChunk(file, "IDAT", data);
  AppendChunk(file, "IEND", {});
  return file;
}

// The same file claiming another size in its header (the pixel data stays as small as it was).
Bytes ClaimingSize(Bytes file, UINT width, UINT height) {
  // The first byte tells the kinds apart. TGA has no signature, so it is what remains when nothing
  // else matches, and the file must not be empty.
  if (file[0] == 0x89) {  // PNG: IHDR right after the signature, then its checksum
    PutBigEndian32(file, 16, width);
    PutBigEndian32(file, 20, height);
    // The header's checksum has to be computed again over its type and 13 data bytes. Otherwise
    // the decoder could refuse the file for a wrong checksum, and the size check would go
    // untested.
    PutBigEndian32(file, 29, Crc32(file.data() + 12, 17));
  } else if (file[0] == 0xFF) {  // JPEG: the frame header
    // The search starts behind the two bytes that open a JPEG. After the frame marker come two
    // length bytes and one for the precision, so the height lies at i + 5 and the width at i + 7,
    // each highest byte first.
    for (std::size_t i = 2; i + 9 < file.size(); ++i)
      if (file[i] == 0xFF && file[i + 1] == 0xC0) {
        file[i + 5] = static_cast<std::uint8_t>(height >> 8);
        file[i + 6] = static_cast<std::uint8_t>(height);
        file[i + 7] = static_cast<std::uint8_t>(width >> 8);
        file[i + 8] = static_cast<std::uint8_t>(width);
        break;
      }
  } else if (file[0] == 'B') {
    Put32(file, 18, width);
    Put32(file, 22, height);
  } else {  // TGA
    // TGA sizes have only 16 bits, so a claimed side can't go above 65535.
    Put16(file, 12, width);
    Put16(file, 14, height);
  }
  return file;
}

// Reads a test file from the source tree, which an environment variable locates. If the variable
// is not set or the file can't be opened the result is empty, so a caller has to check for that
// before it trusts a decoding failure.
Bytes ReadFixture(const std::string& name) {
  const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
  if (!source) return {};
  std::ifstream in(std::string(source) + "/tests/Platform/Graphics/fixtures/hostile-images/" + name,
                   std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gathers the descriptions sent to the platform's report sink for as long as it lives. The sink
// holds a pointer to this object, so the object must stay where it is, and the destructor removes
// the sink before the pointer goes stale.
struct ReportCollector {
  ReportCollector() {
    platform::SetPlatformReportSink(
        [this](const platform::PlatformReport& r) { reports.push_back(r.description); });
  }
  ~ReportCollector() { platform::SetPlatformReportSink(nullptr); }
  // True when some collected report contains the given part, so a test need not know the full
  // wording.
  bool Any(const std::string& part) const {
    for (const std::string& r : reports)
      if (r.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> reports;
};

// Loads a file at its own size with a single level, in the file's own format unless another is
// requested. Nothing is rounded or resized, so pixels can be compared directly.
HRESULT CreateTexture(IDirect3DDevice9* device, const Bytes& file, IDirect3DTexture9** texture,
                      D3DFORMAT format = D3DFMT_UNKNOWN) {
  return D3DXCreateTextureFromFileInMemoryEx(device, file.data(), static_cast<UINT>(file.size()),
                                             D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 0,
                                             format, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                             nullptr, nullptr, texture);
}

}  // namespace

// Also run by CTest with ASan filling fresh memory with 0x00, 0xbe and 0xff and refusing any
// allocation above the size of the largest allowed image (8192 x 8192 x 4 bytes).
TEST(ImageDecoding, HostileFilesFailBeforeDecoding) {
  HeadlessDevice gfx;
  ReportCollector reports;
  struct Case {
    const char* name;
    Bytes file;
    const char* report;  // part of what the report sink hears
  };
  // The claimed 16384x16384 files hold only a few pixels of data but are larger than the limit of
  // 8192. Their reports have to name the size, which shows that they were refused for it and not
  // for the data they lack.
  const Case cases[] = {
      {"bmp header only, 16384 square", ReadFixture("bmp-header-only-16384.bmp"), "16384x16384"},
      {"jpeg shifting by 32", ReadFixture("jpeg-shift-32.jpg"), "JPEG: "},
      {"jpeg without tables", ReadFixture("jpeg-without-tables.jpg"), "JPEG: "},
      {"tiny jpeg, 16384 square", ClaimingSize(Encoded("jpg", 8, 8, 0x2080C0, 3), 16384, 16384),
       "16384x16384"},
      {"tiny png, 16384 square", ClaimingSize(Encoded("png", 2, 2, 0x336699, 3), 16384, 16384),
       "16384x16384"},
      {"tiny tga, 16384 square", ClaimingSize(Encoded("tga", 4, 2, 0xFF00FF00), 16384, 16384),
       "16384x16384"},
      {"tiny bmp, 16384 square", ClaimingSize(Encoded("bmp", 4, 4, 0x0000FF, 3), 16384, 16384),
       "16384x16384"},
      {"dds, 16384 square", MakeDds({D3DFMT_DXT1}, 16384, 16384, 1, false, kRedColourBlock),
       "16384x16384"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty file would be refused with the same error code, so a fixture that could not be read
    // has to stop the test here.
    ASSERT_FALSE(c.file.empty());
    // Drops the reports of the previous case. Several cases expect the same text, and an old
    // report could otherwise satisfy a later one.
    reports.reports.clear();
    D3DXIMAGE_INFO info;
    // Asking for the image information alone must refuse the file as well, so callers that only
    // query a size get no unusable answer.
    EXPECT_EQ(
        D3DXGetImageInfoFromFileInMemory(c.file.data(), static_cast<UINT>(c.file.size()), &info),
        D3DXERR_INVALIDDATA);
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(CreateTexture(gfx.device, c.file, &texture), D3DXERR_INVALIDDATA);
    EXPECT_EQ(texture, nullptr);
    EXPECT_TRUE(reports.Any(c.report)) << (reports.reports.empty() ? "" : reports.reports[0]);
  }
}

TEST(ImageDecoding, DeclaredSizeBeyondTheDeviceLimitIsRefused) {
  // The default limit is 8192: one pixel more is refused whatever the kind of file.
  for (const char* kind : {"png", "jpg", "tga", "bmp"}) {
    SCOPED_TRACE(kind);
    D3DXIMAGE_INFO info;
    // One row is enough to reach the limit in width and keeps the file small. No device exists at
    // this point, so the query works with the default limit.
    const Bytes widest = Encoded(kind, 8192, 1, 0xFF0000FF, 3);
    EXPECT_EQ(
        D3DXGetImageInfoFromFileInMemory(widest.data(), static_cast<UINT>(widest.size()), &info),
        D3D_OK);
    const Bytes tooWide = Encoded(kind, 8193, 1, 0xFF0000FF, 3);
    EXPECT_EQ(
        D3DXGetImageInfoFromFileInMemory(tooWide.data(), static_cast<UINT>(tooWide.size()), &info),
        D3DXERR_INVALIDDATA);
  }
  // A device with smaller textures sets a smaller limit for what it loads.
  HeadlessSettings().adapter.caps.MaxTextureWidth = 64;
  // The two limits differ on purpose, so that mixing up width and height would be noticed.
  HeadlessSettings().adapter.caps.MaxTextureHeight = 32;
  // The device is made after the settings, and its last argument stops the constructor from
  // resetting them.
  HeadlessDevice gfx(640, 480, true);
  IDirect3DTexture9* texture = nullptr;
  // Lies exactly on both limits and has to load. The two files below exceed one limit each, by a
  // single pixel.
  const Bytes fits = Encoded("png", 64, 32, 0xFF0000FF);
  ASSERT_EQ(CreateTexture(gfx.device, fits, &texture), D3D_OK);
  texture->Release();
  for (const Bytes& file : {Encoded("png", 65, 1, 0xFF0000FF), Encoded("png", 1, 33, 0xFF0000FF)}) {
    // The pointer still holds the texture released above or the result of the previous round, so
    // it is cleared for the null check to mean anything.
    texture = nullptr;
    EXPECT_EQ(CreateTexture(gfx.device, file, &texture), D3DXERR_INVALIDDATA);
    EXPECT_EQ(texture, nullptr);
  }
}

namespace {

// Describes a bitmap for MakeBmp. The test tables fill it by position, so new fields belong at the
// end. Nothing here is checked for consistency, which lets a test describe broken files.
struct BmpSpec {
  std::uint32_t headerBytes = 40;
  // A negative height means that the rows are stored from the top down.
  std::int32_t width = 1, height = 1;
  std::uint32_t bits = 24, compression = 0;
  std::vector<std::uint32_t> palette;  // 0x00RRGGBB
  std::vector<std::uint32_t> masks;    // after a 40-byte header, or inside a longer one
  Bytes data;
  std::uint32_t declaredDataBytes = 0;  // 0: the size of `data`
};

// Lays out the file header, the info header, any separate masks, the palette and then the pixel
// data. Row padding is not added, so the data must already contain it.
Bytes MakeBmp(const BmpSpec& s) {
  const bool core = s.headerBytes == 12;
  // Masks follow a 40-byte header as a block of their own and push palette and pixels back. A
  // longer header contains them, so they add nothing to the offset.
  const std::size_t masksAfter = s.headerBytes == 40 ? s.masks.size() * 4 : 0;
  // Palette entries take three bytes after the 12-byte header and four after the others, where the
  // fourth stays 0.
  const std::size_t entry = core ? 3 : 4;
  // For example, a 40-byte header with two colours puts the pixels at 14 + 40 + 8 = 62, and one
  // with three masks and no palette puts them at 14 + 40 + 12 = 66.
  const std::size_t dataAt = 14 + s.headerBytes + masksAfter + s.palette.size() * entry;
  Bytes f(dataAt, 0);
  f[0] = 'B';
  f[1] = 'M';
  Put32(f, 2, static_cast<std::uint32_t>(dataAt + s.data.size()));
  Put32(f, 10, static_cast<std::uint32_t>(dataAt));
  Put32(f, 14, s.headerBytes);
  // The 12-byte header has 16-bit sizes and no fields for compression, data size or palette
  // length, so those parts of the description are not written for it.
  if (core) {
    Put16(f, 18, static_cast<std::uint32_t>(s.width));
    Put16(f, 20, static_cast<std::uint32_t>(s.height));
    Put16(f, 22, 1);
    Put16(f, 24, s.bits);
  } else {
    Put32(f, 18, static_cast<std::uint32_t>(s.width));
    Put32(f, 22, static_cast<std::uint32_t>(s.height));
    Put16(f, 26, 1);
    Put16(f, 28, s.bits);
    Put32(f, 30, s.compression);
    // A declared size other than 0 replaces the true one, which is how a test claims more data
    // than the file holds.
    Put32(f, 34,
          s.declaredDataBytes ? s.declaredDataBytes : static_cast<std::uint32_t>(s.data.size()));
    Put32(f, 46, s.bits <= 8 ? static_cast<std::uint32_t>(s.palette.size()) : 0);
    for (std::size_t i = 0; i < s.masks.size(); ++i)
      Put32(f, (s.headerBytes == 40 ? 54 : 54) + 4 * i, s.masks[i]);
  }
  // The lowest byte of 0x00RRGGBB is blue and is written first, which gives the blue, green, red
  // order of a BMP palette.
  for (std::size_t i = 0; i < s.palette.size(); ++i)
    for (std::size_t k = 0; k < 3; ++k)
      f[14 + s.headerBytes + masksAfter + i * entry + k] =
          static_cast<std::uint8_t>(s.palette[i] >> (8 * k));
  f.insert(f.end(), s.data.begin(), s.data.end());
  return f;
}

// Describes a Targa file for MakeTga. A mapBits of 0 means that there is no colour map, and then
// the map fields have no effect on the entry count.
struct TgaSpec {
  std::uint8_t type = 2, pixelBits = 24, descriptor = 0;
  std::uint16_t width = 1, height = 1;
  std::uint8_t mapBits = 0;
  std::uint16_t mapFirst = 0;
  Bytes map;  // colour-map bytes; the entry count follows from mapBits
  Bytes data;
};

// Writes the 18-byte header, then the colour map, then the pixel data, both as given. Neither is
// compared with the declared size.
Bytes MakeTga(const TgaSpec& s) {
  Bytes f(18, 0);
  f[1] = s.mapBits ? 1 : 0;
  f[2] = s.type;
  Put16(f, 3, s.mapFirst);
  // The entry size is rounded up to whole bytes, so 24 bits take 3 and a 6-byte map counts as two
  // entries.
  Put16(f, 5, s.mapBits ? static_cast<std::uint32_t>(s.map.size() / ((s.mapBits + 7) / 8)) : 0);
  f[7] = s.mapBits;
  Put16(f, 12, s.width);
  Put16(f, 14, s.height);
  f[16] = s.pixelBits;
  f[17] = s.descriptor;
  f.insert(f.end(), s.map.begin(), s.map.end());
  f.insert(f.end(), s.data.begin(), s.data.end());
  return f;
}

}  // namespace

// Decodes one tiny file per variant and looks only at the top-left pixel. Files with several rows
// or pixels give that place a value of its own, so a wrong row order shows.
TEST(ImageDecoding, BitmapAndTargaVariants) {
  HeadlessDevice gfx;
  struct Case {
    const char* name;
    Bytes file;
    std::uint32_t topLeft;  // ARGB
  };
  // Sixteen colours that are all black except for green at index 5. The 4-bit file's pixel byte is
  // 0x50, and its upper half selects that entry.
  const std::vector<std::uint32_t> mapped16 = {0, 0, 0, 0, 0, 0x00FF00, 0, 0,
                                               0, 0, 0, 0, 0, 0,        0, 0};
  // Some values traced: in the 1-bit file the second stored row is the top one, and 0x80 sets its
  // first pixel to index 1, red. The rle8 data is a run of two 0s, an end of line, a run of two 1s
  // and the end mark, so index 1 is on top. The Targa byte 0x81 means a run of (0x81 & 0x7F) + 1 =
  // 2 pixels.
  const Case cases[] = {
      // Rows are stored bottom first unless the height is negative.
      {"bmp 1-bit",
       MakeBmp({40, 2, 2, 1, 0, {0x000000, 0xFF0000}, {}, {0, 0, 0, 0, 0x80, 0, 0, 0}}),
       0xFFFF0000},
      {"bmp 4-bit", MakeBmp({40, 1, 1, 4, 0, mapped16, {}, {0x50, 0, 0, 0}}), 0xFF00FF00},
      {"bmp 8-bit top-down",
       MakeBmp({40, 1, -2, 8, 0, {0, 0, 0x0000FF}, {}, {2, 0, 0, 0, 0, 0, 0, 0}}), 0xFF0000FF},
      {"bmp rle8", MakeBmp({40, 2, 2, 8, 1, {0, 0x123456}, {}, {2, 0, 0, 0, 2, 1, 0, 1}}),
       0xFF123456},
      {"bmp rle4", MakeBmp({40, 2, 2, 4, 2, {0, 0, 0, 0x00FFFF}, {}, {2, 0, 0, 0, 2, 0x30, 0, 1}}),
       0xFF00FFFF},
      {"bmp 16-bit 555", MakeBmp({40, 1, 1, 16, 0, {}, {}, {0x00, 0x7C, 0, 0}}), 0xFFFF0000},
      {"bmp 16-bit 565 fields",
       MakeBmp({40, 1, 1, 16, 3, {}, {0xF800, 0x07E0, 0x001F}, {0xE0, 0x07, 0, 0}}), 0xFF00FF00},
      {"bmp 32-bit v5 with alpha",
       MakeBmp(
           {124, 1, 1, 32, 3, {}, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {0x33, 0x22, 0x11, 0x80}}),
       0x80112233},
      {"bmp 32-bit plain ignores the fourth byte",
       MakeBmp({40, 1, 1, 32, 0, {}, {}, {0x33, 0x22, 0x11, 0}}), 0xFF112233},
      {"bmp core header", MakeBmp({12, 1, 1, 24, 0, {}, {}, {0x33, 0x22, 0x11, 0}}), 0xFF112233},
      {"tga colour-mapped", MakeTga({1, 8, 0, 1, 1, 24, 0, {0, 0, 0, 0x66, 0x55, 0x44}, {1}}),
       0xFF445566},
      {"tga grey", MakeTga({3, 8, 0, 1, 1, 0, 0, {}, {0x80}}), 0xFF808080},
      {"tga 16-bit with an alpha bit", MakeTga({2, 16, 1, 1, 1, 0, 0, {}, {0x00, 0x7C}}),
       0x00FF0000},
      {"tga bottom-up", MakeTga({2, 24, 0, 1, 2, 0, 0, {}, {0xFF, 0, 0, 0, 0, 0xFF}}), 0xFFFF0000},
      {"tga run-length top-down", MakeTga({10, 24, 0x20, 2, 1, 0, 0, {}, {0x81, 0, 0xFF, 0}}),
       0xFF00FF00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IDirect3DTexture9* texture = nullptr;
    // A format with alpha is requested, so the comparison sees the alpha of each file: 0x80 or 0
    // where the file stores it, and 255 where it has none.
    ASSERT_EQ(CreateTexture(gfx.device, c.file, &texture, D3DFMT_A8R8G8B8), D3D_OK);
    EXPECT_EQ(FirstPixel(texture), c.topLeft) << std::hex << FirstPixel(texture);
    texture->Release();
  }
}

// Each file is well formed apart from one shortage or one index out of range. The image query
// alone has to refuse it, so the pixel data must be checked there, before a texture or a device is
// involved.
TEST(ImageDecoding, BitmapsAndTargasShortOfTheirDeclaredDataFail) {
  std::vector<std::pair<std::string, Bytes>> broken;
  // A header with no pixels fails for every compression value, known or not.
  for (std::uint32_t compression : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 99u}) {
    // Run-length compression 2 goes with 4 bits per pixel and 1 with 8, so the bit depth is chosen
    // to match. Then the missing pixels remain the fault for these two, and the others use 32
    // bits.
    const std::uint32_t bits = compression == 2 ? 4 : (compression == 1 ? 8 : 32);
    broken.emplace_back(
        "header only, compression " + std::to_string(compression),
        MakeBmp({40, 16, 16, bits, compression, {}, {0xFF0000, 0xFF00, 0xFF, 0}, {}}));
  }
  broken.emplace_back("rle8 declaring more than the file holds",
                      MakeBmp({40, 2, 2, 8, 1, {0, 0}, {}, {2, 0, 0, 0}, 64}));
  // The data describes one row and ends the line, but neither a second row nor the end mark
  // follows.
  broken.emplace_back("rle8 without its end", MakeBmp({40, 2, 2, 8, 1, {0, 0}, {}, {2, 0, 0, 0}}));
  broken.emplace_back("index beyond the palette",
                      MakeBmp({40, 1, 1, 8, 0, {0, 0}, {}, {7, 0, 0, 0}}));
  // Two 24-bit pixels take 6 bytes, and padding to a multiple of four makes the row 8. The file
  // holds 7, so it lacks only a byte of padding.
  broken.emplace_back("one byte short", MakeBmp({40, 2, 1, 24, 0, {}, {}, {1, 2, 3, 4, 5, 6, 7}}));
  broken.emplace_back("tga one byte short", MakeTga({2, 24, 0, 2, 1, 0, 0, {}, {1, 2, 3, 4, 5}}));
  // 0x82 announces a run of three pixels, while the image has room for two.
  broken.emplace_back("tga packet past the image",
                      MakeTga({10, 24, 0, 2, 1, 0, 0, {}, {0x82, 1, 2, 3}}));
  // The map has a single entry of three bytes, so 0 is the only valid index and the pixel asks for
  // 1.
  broken.emplace_back("tga index beyond the map", MakeTga({1, 8, 0, 1, 1, 24, 0, {1, 2, 3}, {1}}));
  broken.emplace_back("tga map longer than the file", MakeTga({1, 8, 0, 1, 1, 24, 0, {1, 2}, {}}));
  broken.emplace_back("tga odd pixel size", MakeTga({2, 7, 0, 1, 1, 0, 0, {}, {1}}));
  for (const auto& [name, file] : broken) {
    SCOPED_TRACE(name);
    D3DXIMAGE_INFO info;
    EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(file.data(), static_cast<UINT>(file.size()), &info),
              D3DXERR_INVALIDDATA);
  }
}

namespace {

// A level of a texture as ARGB, rows from the top.
std::vector<std::uint32_t> LevelPixels(IDirect3DTexture9* texture, UINT level) {
  D3DSURFACE_DESC desc;
  texture->GetLevelDesc(level, &desc);
  std::vector<std::uint32_t> argb(static_cast<std::size_t>(desc.Width) * desc.Height);
  D3DLOCKED_RECT locked;
  // A level that can't be locked gives an empty list, which differs from the pixels of any real
  // level.
  if (FAILED(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY))) return {};
  DecodeToArgb(desc.Format, static_cast<const std::uint8_t*>(locked.pBits),
               static_cast<UINT>(locked.Pitch), desc.Width, desc.Height, argb.data());
  texture->UnlockRect(level);
  return argb;
}

// Bytes that vary from pixel to pixel and channel to channel, alpha included.
Bytes Varied(std::size_t count) {
  Bytes out(count);
  // The constant start makes the bytes the same in each run. They are taken from bits 16 to 23, as
  // the lowest bits of such a generator repeat after short periods.
  std::uint32_t state = 12345;
  for (std::uint8_t& b : out) {
    state = state * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(state >> 16);
  }
  return out;
}

}  // namespace

// Plain rows take a row at a time and run-length packets a pixel at a time; both must put every
// stored pixel where the descriptor's row and column order say.
TEST(ImageDecoding, TargaPixelsLandWhereTheDescriptorSaysPlainOrRunLength) {
  struct Case {
    const char* name;
    std::uint8_t type, bits, descriptor;
  };
  const Case cases[] = {
      {"32-bit bottom-up", 2, 32, 0x08},     {"32-bit top-down", 2, 32, 0x28},
      {"32-bit right-to-left", 2, 32, 0x18}, {"24-bit bottom-up", 2, 24, 0x00},
      {"24-bit top-down", 2, 24, 0x20},      {"24-bit both reversed", 2, 24, 0x30},
      {"grey bottom-up", 3, 8, 0x00},        {"grey top-down", 3, 8, 0x20},
  };
  // Width and height differ, so exchanging rows and columns can't go unnoticed. A row of 5 also
  // fits in one packet, which holds at most 128 pixels.
  constexpr std::uint16_t kWidth = 5, kHeight = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t pixelBytes = c.bits / 8;
    const Bytes data = Varied(kWidth * kHeight * pixelBytes);
    // The reference: stored pixel i is column i % width of stored row i / width.
    std::vector<std::uint32_t> expected(kWidth * kHeight);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const std::uint8_t* p = data.data() + i * pixelBytes;
      std::size_t row = i / kWidth, column = i % kWidth;
      // Without bit 0x20 the first stored row is the bottom one, so stored row 0 goes to row 2 of
      // the three.
      if (!(c.descriptor & 0x20)) row = kHeight - 1 - row;
      // Bit 0x10 reverses the columns: the first stored pixel of a row goes to column 4 of the
      // five.
      if (c.descriptor & 0x10) column = kWidth - 1 - column;
      std::uint32_t argb = 0;
      // A grey byte is copied into all three channels by the multiplication, so 0x80 becomes
      // 0x808080. Colour pixels are stored blue first, which is why the lines below take red from
      // p[2].
      if (c.bits == 8) argb = 0xFF000000u | p[0] * 0x010101u;
      if (c.bits == 24) argb = 0xFF000000u | p[2] << 16 | p[1] << 8 | p[0];
      if (c.bits == 32)
        argb = static_cast<std::uint32_t>(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0];
      expected[row * kWidth + column] = argb;
    }
    // The same pixels as one raw packet per stored row.
    Bytes packets;
    for (std::size_t row = 0; row < kHeight; ++row) {
      // A packet header with its top bit clear announces plain pixels, and the count is stored
      // less one: 4 stands for the five pixels of a row.
      packets.push_back(kWidth - 1);
      const auto at = data.begin() + static_cast<std::ptrdiff_t>(row * kWidth * pixelBytes);
      packets.insert(packets.end(), at, at + static_cast<std::ptrdiff_t>(kWidth * pixelBytes));
    }
    // Adding 8 turns an image type into its run-length form, 2 into 10 and 3 into 11. Both files
    // carry the same pixels and have to decode to the same picture.
    const Bytes files[] = {MakeTga({c.type, c.bits, c.descriptor, kWidth, kHeight, 0, 0, {}, data}),
                           MakeTga({static_cast<std::uint8_t>(c.type + 8),
                                    c.bits,
                                    c.descriptor,
                                    kWidth,
                                    kHeight,
                                    0,
                                    0,
                                    {},
                                    packets})};
    for (const Bytes& file : files) {
      DecodedImage image;
      // Calls the decoder directly, without a device or texture, so resizing and format conversion
      // can't hide a pixel in the wrong place.
      ASSERT_TRUE(DecodeImageFile(file.data(), file.size(), image));
      ASSERT_EQ(image.levels.size(), 1u);
      std::vector<std::uint32_t> decoded(expected.size());
      // The row length passed here presumes that the decoder stores these images with four bytes
      // per pixel and no padding between rows, for the grey and 24-bit files as well.
      DecodeToArgb(image.format, image.levels[0].data(), kWidth * 4, kWidth, kHeight,
                   decoded.data());
      EXPECT_EQ(decoded, expected) << "type " << int(file[2]);
    }
  }
}

// Each generated level of a 32-bit texture is the box average of the level above as decoded; the
// formats without alpha keep 255 there whatever the file's alpha was.
TEST(ImageDecoding, GeneratedMipLevelsOfThirtyTwoBitTexturesAverageTheLevelAbove) {
  HeadlessDevice gfx;
  // Odd sides test the halving: 7x5 goes to 3x2 and then to 1x1. The varied bytes include the
  // alpha, so a wrongly averaged channel is visible.
  const Bytes tga = MakeTga({2, 32, 0x28, 7, 5, 0, 0, {}, Varied(7 * 5 * 4)});
  struct Case {
    const char* name;
    // Requested for both sides: either the size of the file or rounding up to powers of two, which
    // turns 7x5 into 8x8.
    UINT size;
    D3DFORMAT format;
    D3DCOLOR colourKey;
  };
  const Case cases[] = {
      {"file size, alpha kept", D3DX_DEFAULT_NONPOW2, D3DFMT_A8R8G8B8, 0},
      {"file size, alpha dropped", D3DX_DEFAULT_NONPOW2, D3DFMT_X8R8G8B8, 0},
      {"file size, other channel order", D3DX_DEFAULT_NONPOW2, D3DFMT_A8B8G8R8, 0},
      {"rounded up to 8x8", D3DX_DEFAULT, D3DFMT_UNKNOWN, 0},
      {"colour key", D3DX_DEFAULT_NONPOW2, D3DFMT_X8B8G8R8, 0xFF000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(
                  gfx.device, tga.data(), static_cast<UINT>(tga.size()), c.size, c.size,
                  D3DX_DEFAULT, 0, c.format, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT,
                  c.colourKey, nullptr, nullptr, &texture),
              D3D_OK);
    // 7x5 gives three levels and 8x8 gives four. Requiring more than two makes sure that the loop
    // also compares a level generated from another generated level.
    ASSERT_GT(texture->GetLevelCount(), 2u);
    const bool opaque = c.format == D3DFMT_X8R8G8B8 || c.format == D3DFMT_X8B8G8R8;
    for (UINT level = 0; level + 1 < texture->GetLevelCount(); ++level) {
      D3DSURFACE_DESC desc;
      texture->GetLevelDesc(level, &desc);
      // The reference starts from what the texture really holds at this level, after conversion,
      // scaling or colour keying, so only the averaging step is under test.
      const std::vector<std::uint32_t> above = LevelPixels(texture, level);
      if (opaque) {
        EXPECT_TRUE(std::all_of(above.begin(), above.end(),
                                [](std::uint32_t p) { return p >> 24 == 0xFF; }));
      }
      // The smallest level is never the level above, so the opacity check skips it. This
      // comparison covers it, because an average of 255s is again 255.
      EXPECT_EQ(LevelPixels(texture, level + 1), BoxDownsample(above, desc.Width, desc.Height))
          << "level " << level + 1;
    }
    texture->Release();
  }
}
