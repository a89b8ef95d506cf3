// Rules of the texture manager: the slot table and its growth, requested texture names, blank
// render textures, the layouts that are uploaded, and bad image files that must not hurt.
#include "engine/TextureManager.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <IL/il.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "untrusted/ImageDecode.h"
#include "untrusted/ImageHeader.h"
#include "untrusted/ImageHelpers.h"
#include "untrusted/MipChain.h"
#include "untrusted/SafeFile.h"
#include "support/GlContext.h"
#include "support/Textures.h"
#include "support/Scratch.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// ---- Hand-written image files: exact control over bit depth and palette. ----

unsigned int Crc32(const unsigned char* data, size_t n, unsigned int crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void Put32(Bytes& out, unsigned int v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

void PngChunk(Bytes& out, const char* type, const Bytes& data) {
  Put32(out, static_cast<unsigned int>(data.size()));
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  out.insert(out.end(), typed.begin(), typed.end());
  Put32(out, Crc32(typed.data(), typed.size()));
}

typedef std::vector<std::pair<std::string, Bytes>> Chunks;

// A PNG of the given colour type (0 grey, 2 RGB, 3 palette, 6 RGBA) and bit depth; rows are the
// raw scanlines without filter bytes. Stored (uncompressed) deflate blocks keep the writer small.
// Side chunks (type, data) follow the header chunk.
Bytes Png(int width, int height, int colorType, int bitDepth, const std::vector<Bytes>& rows,
          const Bytes& palette = Bytes(), const Bytes& transparency = Bytes(), const Chunks& side = Chunks()) {
  Bytes raw;
  for (const Bytes& row : rows) {
    raw.push_back(0);  // filter: none
    raw.insert(raw.end(), row.begin(), row.end());
  }
  Bytes z = {0x78, 0x01};  // zlib header, then stored blocks of at most 65535 bytes
  for (size_t at = 0; at == 0 || at < raw.size();) {
    const size_t block = std::min<size_t>(raw.size() - at, 65535);
    z.push_back(at + block == raw.size() ? 1 : 0);  // the last block or not
    z.push_back(block & 0xff);
    z.push_back((block >> 8) & 0xff);
    z.push_back(~block & 0xff);
    z.push_back((~block >> 8) & 0xff);
    z.insert(z.end(), raw.begin() + at, raw.begin() + at + block);
    at += block;
    if (block == 0) break;
  }
  unsigned int a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  Put32(z, (b << 16) | a);

  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes header;
  Put32(header, width);
  Put32(header, height);
  header.push_back(static_cast<unsigned char>(bitDepth));
  header.push_back(static_cast<unsigned char>(colorType));
  header.push_back(0);
  header.push_back(0);
  header.push_back(0);
  PngChunk(png, "IHDR", header);
  for (const auto& chunk : side) PngChunk(png, chunk.first.c_str(), chunk.second);
  if (!palette.empty()) PngChunk(png, "PLTE", palette);
  if (!transparency.empty()) PngChunk(png, "tRNS", transparency);
  PngChunk(png, "IDAT", z);
  PngChunk(png, "IEND", Bytes());
  return png;
}

// A zlib stream that inflates to runs x 258 + 1 copies of byte c (c below 144): one literal,
// then matches of 258 bytes at distance 1, in one block of fixed Huffman codes (13 bits a match).
Bytes ZlibRun(unsigned char c, size_t runs) {
  Bytes out = {0x78, 0x01};
  unsigned long bits = 0;
  int count = 0;
  auto put = [&](unsigned value, int length) {  // fields go least significant bit first
    bits |= static_cast<unsigned long>(value) << count;
    for (count += length; count >= 8; count -= 8, bits >>= 8) out.push_back(bits & 0xff);
  };
  auto code = [&](unsigned value, int length) {  // Huffman codes go most significant bit first
    unsigned reversed = 0;
    for (int i = 0; i < length; ++i) reversed |= ((value >> i) & 1u) << (length - 1 - i);
    put(reversed, length);
  };
  put(1, 1);  // the last block,
  put(1, 2);  // of fixed codes
  code(0x30 + c, 8);
  for (size_t i = 0; i < runs; ++i) {
    code(0xC5, 8);  // length 258
    code(0, 5);     // distance 1
  }
  code(0, 7);  // end of block
  if (count > 0) put(0, 8 - count);
  unsigned int a = 1, b = 0;
  for (size_t i = 0; i < runs * 258 + 1; ++i) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  Put32(out, (b << 16) | a);
  return out;
}

// A compressed text chunk's data: keyword, method 0 and the stream.
Bytes CompressedText(const char* keyword, const Bytes& stream) {
  Bytes data(keyword, keyword + std::strlen(keyword) + 1);
  data.push_back(0);
  data.insert(data.end(), stream.begin(), stream.end());
  return data;
}

// What DevIL decodes from an image in memory: layout, pixel bytes and palette.
struct Decoded {
  ILint width = 0, height = 0, bytesPerPixel = 0, format = 0, type = 0, paletteType = 0;
  Bytes pixels, palette;
  bool operator==(const Decoded& o) const {
    return width == o.width && height == o.height && bytesPerPixel == o.bytesPerPixel && format == o.format &&
           type == o.type && paletteType == o.paletteType && pixels == o.pixels && palette == o.palette;
  }
};

Decoded DevilDecode(ILenum kind, const Bytes& file) {
  Decoded d;
  ILuint image = 0;
  ilGenImages(1, &image);
  ilBindImage(image);
  if (ilLoadL(kind, file.data(), static_cast<ILuint>(file.size()))) {
    d.width = ilGetInteger(IL_IMAGE_WIDTH);
    d.height = ilGetInteger(IL_IMAGE_HEIGHT);
    d.bytesPerPixel = ilGetInteger(IL_IMAGE_BYTES_PER_PIXEL);
    d.format = ilGetInteger(IL_IMAGE_FORMAT);
    d.type = ilGetInteger(IL_IMAGE_TYPE);
    d.paletteType = ilGetInteger(IL_PALETTE_TYPE);
    const ILubyte* data = ilGetData();
    d.pixels.assign(data, data + static_cast<size_t>(ilGetInteger(IL_IMAGE_SIZE_OF_DATA)));
    const ILubyte* palette = ilGetPalette();
    size_t paletteBytes = static_cast<size_t>(ilGetInteger(IL_PALETTE_NUM_COLS)) * ilGetInteger(IL_PALETTE_BPP);
    if (palette) d.palette.assign(palette, palette + paletteBytes);
  }
  ilDeleteImages(1, &image);
  while (ilGetError() != IL_NO_ERROR) {
  }
  return d;
}

// The bytes of a PNG that the texture manager hands its decoder.
Bytes PictureChunksOf(Bytes png) {
  png.resize(KeepPngPictureChunks(png.data(), png.size()));
  return png;
}

// The 2x2 picture every format test draws: red, green / blue, grey.
const std::vector<Bytes> kRgbRows = {{255, 0, 0, 0, 255, 0}, {0, 0, 255, 128, 128, 128}};

Bytes Rgb8Png() { return Png(2, 2, 2, 8, kRgbRows); }

Bytes Rgb16Png() {
  std::vector<Bytes> rows;
  for (const Bytes& row : kRgbRows) {
    Bytes wide;
    for (unsigned char c : row) {
      wide.push_back(c);
      wide.push_back(c);  // 0xRRRR: the 8-bit value scaled to 16 bits
    }
    rows.push_back(wide);
  }
  return Png(2, 2, 2, 16, rows);
}

Bytes Rgba8Png() {
  return Png(2, 2, 6, 8, {{255, 0, 0, 255, 0, 255, 0, 64}, {0, 0, 255, 128, 128, 128, 128, 0}});
}

Bytes Rgba16Png() {
  const Bytes rows8[2] = {{255, 0, 0, 255, 0, 255, 0, 64}, {0, 0, 255, 128, 128, 128, 128, 0}};
  std::vector<Bytes> rows;
  for (const Bytes& row : rows8) {
    Bytes wide;
    for (unsigned char c : row) {
      wide.push_back(c);
      wide.push_back(c);
    }
    rows.push_back(wide);
  }
  return Png(2, 2, 6, 16, rows);
}

// Palette entries 0..3 are the four colours; pixels index them in picture order.
const Bytes kPalette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 128, 128, 128};
Bytes PalettePng() { return Png(2, 2, 3, 8, {{0, 1}, {2, 3}}, kPalette); }
Bytes PaletteAlphaPng() { return Png(2, 2, 3, 8, {{0, 1}, {2, 3}}, kPalette, {255, 64, 128, 0}); }

// An 8x8 CMYK JPEG of the flat colour (40, 200, 90), as an image editor writes it: Adobe mark,
// YCCK transform, inverted inks.
const unsigned char kCmykJpeg[] = {
    0xff, 0xd8, 0xff, 0xee, 0x00, 0x0e, 0x41, 0x64, 0x6f, 0x62, 0x65, 0x00, 0x64, 0x00, 0x00,
    0x00, 0x00, 0x02, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02,
    0x01, 0x01, 0x01, 0x02, 0x02, 0x02, 0x02, 0x02, 0x04, 0x03, 0x02, 0x02, 0x02, 0x02, 0x05,
    0x04, 0x04, 0x03, 0x04, 0x06, 0x05, 0x06, 0x06, 0x06, 0x05, 0x06, 0x06, 0x06, 0x07, 0x09,
    0x08, 0x06, 0x07, 0x09, 0x07, 0x06, 0x06, 0x08, 0x0b, 0x08, 0x09, 0x0a, 0x0a, 0x0a, 0x0a,
    0x0a, 0x06, 0x08, 0x0b, 0x0c, 0x0b, 0x0a, 0x0c, 0x09, 0x0a, 0x0a, 0x0a, 0xff, 0xdb, 0x00,
    0x43, 0x01, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x05, 0x03, 0x03, 0x05, 0x0a, 0x07, 0x06,
    0x07, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a,
    0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a,
    0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a,
    0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0xff, 0xc0, 0x00, 0x14, 0x08, 0x00, 0x08, 0x00, 0x08,
    0x04, 0x01, 0x11, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0x04, 0x11, 0x00, 0xff, 0xc4,
    0x00, 0x15, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x08, 0x09, 0xff, 0xc4, 0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xc4,
    0x00, 0x15, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x08, 0x09, 0xff, 0xc4, 0x00, 0x14, 0x11, 0x01, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xda,
    0x00, 0x0e, 0x04, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x04, 0x00, 0x00, 0x3f, 0x00, 0x19,
    0x92, 0x0a, 0xd8, 0xa4, 0x0f, 0xff, 0xd9};

// Offset of the frame header marker (0xFF, SOFn) of a JPEG, or 0 when there is none.
size_t FrameHeaderAt(const Bytes& jpeg) {
  size_t pos = 2;
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
    unsigned char marker = jpeg[pos + 1];
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) return pos;
    if (marker == 0xDA) break;
    pos += 2 + ((jpeg[pos + 2] << 8) | jpeg[pos + 3]);
  }
  return 0;
}

void PutLe32(Bytes& b, size_t at, unsigned v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xff;
}

// ---- Test fixture: a temporary folder and a fresh manager. ----

class TextureManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_GL();
    ASSERT_NE(scratch.Path(), "");
    TextureManager::Destroy();
    manager = TextureManager::Instance();
  }
  void TearDown() override {
    if (manager) {
      for (int i = 0; i < manager->capacity; ++i) {
        if (manager->ids[i] != static_cast<GLuint>(-1)) glDeleteTextures(1, &manager->ids[i]);
      }
      TextureManager::Destroy();
    }
  }

  std::string Write(const std::string& name, const Bytes& bytes) { return scratch.Write(name, bytes); }

  // Level-0 texels of texture id as RGBA bytes, rows in upload order.
  static Bytes Texels(int id, int* internalAlphaBits = nullptr) {
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(id));
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    if (internalAlphaBits) glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_ALPHA_SIZE, internalAlphaBits);
    Bytes texels(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (!texels.empty()) glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    return texels;
  }

  // A flat-coloured JPEG written by DevIL, baseline or progressive; empty when DevIL cannot
  // write JPEG here.
  Bytes DevilJpeg(int width, int height, unsigned char r, unsigned char g, unsigned char b,
                  bool progressive = false) {
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < pixels.size(); i += 3) {
      pixels[i] = r;
      pixels[i + 1] = g;
      pixels[i + 2] = b;
    }
    ILuint image = 0;
    ilGenImages(1, &image);
    ilBindImage(image);
    ilTexImage(width, height, 1, 3, IL_RGB, IL_UNSIGNED_BYTE, pixels.data());
    std::string path = dir + "/devil-written.jpg";
    ilEnable(IL_FILE_OVERWRITE);
    if (progressive) ilEnable(IL_JPG_PROGRESSIVE);
    bool saved = ilSave(IL_JPG, path.c_str());
    ilDisable(IL_JPG_PROGRESSIVE);
    ilDeleteImages(1, &image);
    while (ilGetError() != IL_NO_ERROR) {
    }
    Bytes bytes;
    FILE* f = saved ? std::fopen(path.c_str(), "rb") : nullptr;
    if (f) {
      int c;
      while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<unsigned char>(c));
      std::fclose(f);
    }
    std::remove(path.c_str());
    return bytes;
  }

  // Loads path and returns what the load printed on standard output.
  std::string LoadPrinting(const std::string& path, int* id) {
    testing::internal::CaptureStdout();
    *id = manager->LoadTexture(path.c_str(), -1);
    return testing::internal::GetCapturedStdout();
  }

  // Mean colour of a texture's level 0, as R, G, B.
  static std::vector<int> MeanColour(int id) {
    Bytes texels = Texels(id);
    std::vector<int> mean(3, 0);
    size_t n = texels.size() / 4;
    for (size_t i = 0; i < n; ++i)
      for (int k = 0; k < 3; ++k) mean[k] += texels[4 * i + k];
    for (int k = 0; k < 3; ++k) mean[k] = n ? static_cast<int>(mean[k] / n) : -1;
    return mean;
  }

  std::vector<GLuint> Ids() const { return std::vector<GLuint>(manager->ids, manager->ids + manager->capacity); }

  TempDir scratch{"voidrun-textures"};
  const std::string dir = scratch.Path();
  TextureManager* manager = nullptr;
};

const GLuint kFree = static_cast<GLuint>(-1);

TEST_F(TextureManagerTest, StartsWith64FreeSlotsAndTheInitialisedStatus) {
  EXPECT_STREQ(manager->statusText, "Texture Manager Initialized!");
  ASSERT_EQ(manager->capacity, 64);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(manager->ids[i], kFree);
    EXPECT_STREQ(manager->names[i], "");
  }
}

TEST_F(TextureManagerTest, SamePathReturnsTheCachedTextureWithoutReadingTheFile) {
  std::string path = Write("a.bmp", Bmp24(2, 2, kRgbRows));
  int first = manager->LoadTexture(path.c_str(), -1);
  ASSERT_NE(first, -1);
  EXPECT_EQ(manager->statusText, "Loaded [" + path + "] W/O a hitch!");
  std::remove(path.c_str());  // a second read would now fail

  std::string samePath = path;  // another string with the same text
  EXPECT_EQ(manager->LoadTexture(samePath.c_str(), -1), first);
  EXPECT_EQ(manager->statusText, "Beginning to Loading [" + path + "]");
  EXPECT_EQ(manager->ids[1], kFree);
}

TEST_F(TextureManagerTest, TwoSpellingsOfOnePathAreTwoSlots) {
  std::string path = Write("a.bmp", Bmp24(2, 2, kRgbRows));
  std::string other = dir + "/./a.bmp";
  int a = manager->LoadTexture(path.c_str(), -1);
  int b = manager->LoadTexture(other.c_str(), -1);
  ASSERT_NE(a, -1);
  ASSERT_NE(b, -1);
  EXPECT_NE(a, b);
  EXPECT_EQ(manager->names[0], path);
  EXPECT_EQ(manager->names[1], other);
}

TEST_F(TextureManagerTest, BadImagesGiveMinusOneLeaveTheSlotsAndTheGameGoesOn) {
  Bytes png = Rgb8Png();
  Bytes bmp = Bmp24(2, 2, kRgbRows);
  struct Case {
    const char* what;
    std::string file;
    Bytes bytes;
    bool create;
  };
  std::vector<Case> cases = {
      {"missing", "missing.png", {}, false},
      {"empty", "empty.png", {}, true},
      {"junk", "junk.png", Bytes(40, 'x'), true},
      {"junk named jpg", "junk.jpg", Bytes(40, 'x'), true},
      {"cut inside the header chunk", "cut1.png", Bytes(png.begin(), png.begin() + 20), true},
      {"cut inside the data chunk", "cut2.png", Bytes(png.begin(), png.begin() + 50), true},
      {"cut jpeg", "cut.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0}, true},
      {"bmp header only", "cut.bmp", Bytes(bmp.begin(), bmp.begin() + 30), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = c.create ? Write(c.file, c.bytes) : dir + "/" + c.file;
    std::vector<GLuint> before = Ids();
    EXPECT_EQ(manager->LoadTexture(path.c_str(), -1), -1);
    EXPECT_EQ(manager->statusText, "ERROR : Unable to load file [" + path + "]");
    EXPECT_EQ(Ids(), before);
  }
  // A good image after all those still loads into the first slot.
  std::string good = Write("good.png", png);
  int id = manager->LoadTexture(good.c_str(), -1);
  EXPECT_NE(id, -1);
  EXPECT_EQ(manager->ids[0], static_cast<GLuint>(id));
}

TEST_F(TextureManagerTest, MissingFileIsTriedAgainOnTheNextLoad) {
  std::string path = dir + "/late.bmp";
  EXPECT_EQ(manager->LoadTexture(path.c_str(), -1), -1);
  Write("late.bmp", Bmp24(2, 2, kRgbRows));
  EXPECT_NE(manager->LoadTexture(path.c_str(), -1), -1);
}

TEST_F(TextureManagerTest, PathTooLongForTheSlotBufferIsRefusedWithoutOverrun) {
  // A real file whose path has 200 characters or more.
  std::string path = dir;
  while (path.size() < 230) {
    path += "/" + std::string(60, 'd');
    std::system(("mkdir -p '" + path + "'").c_str());
  }
  std::string file = path.substr(dir.size() + 1) + "/long.bmp";
  std::string full = Write(file, Bmp24(2, 2, kRgbRows));
  ASSERT_GE(full.size(), 200u);
  FILE* check = std::fopen(full.c_str(), "rb");
  ASSERT_NE(check, nullptr);
  std::fclose(check);

  EXPECT_EQ(manager->LoadTexture(full.c_str(), -1), -1);
  EXPECT_EQ(std::string(manager->statusText).rfind("ERROR : Unable to load file [", 0), 0u);
  EXPECT_LT(std::strlen(manager->statusText), sizeof manager->statusText);
  EXPECT_EQ(manager->ids[0], kFree);

  // 199 characters still fit.
  std::string fits = dir + "/" + std::string(199 - dir.size() - 1 - 4, 'f') + ".bmp";
  ASSERT_EQ(fits.size(), 199u);
  Write(fits.substr(dir.size() + 1), Bmp24(2, 2, kRgbRows));
  int id = manager->LoadTexture(fits.c_str(), -1);
  EXPECT_NE(id, -1);
  EXPECT_EQ(manager->names[0], fits);
}

TEST_F(TextureManagerTest, TableGrowsByEightWhenFull) {
  std::vector<int> made;
  for (int i = 0; i < 64; ++i) made.push_back(manager->CreateEmptyTexture(2, 2));
  EXPECT_EQ(manager->capacity, 64);

  int sixtyFifth = manager->CreateEmptyTexture(2, 2);
  ASSERT_EQ(manager->capacity, 72);
  EXPECT_EQ(manager->ids[64], static_cast<GLuint>(sixtyFifth));
  for (int i = 65; i < 72; ++i) {
    EXPECT_EQ(manager->ids[i], kFree);
    EXPECT_STREQ(manager->names[i], "");
  }
  for (int i = 0; i < 64; ++i) EXPECT_EQ(manager->ids[i], static_cast<GLuint>(made[i]));  // kept in order

  for (int i = 0; i < 7; ++i) manager->CreateEmptyTexture(2, 2);
  EXPECT_EQ(manager->capacity, 72);
  int seventyThird = manager->CreateEmptyTexture(2, 2);
  EXPECT_EQ(manager->capacity, 80);
  EXPECT_EQ(manager->ids[72], static_cast<GLuint>(seventyThird));
}

TEST_F(TextureManagerTest, FreedSlotIsReusedAndUnknownNamesAreLeftAlone) {
  int a = manager->CreateEmptyTexture(2, 2);
  int b = manager->CreateEmptyTexture(2, 2);
  ASSERT_NE(a, -1);
  ASSERT_NE(b, -1);

  GLuint unknown = static_cast<GLuint>(a + b + 1000);
  manager->FreeTexture(unknown);
  EXPECT_EQ(manager->ids[0], static_cast<GLuint>(a));
  EXPECT_EQ(manager->ids[1], static_cast<GLuint>(b));
  EXPECT_TRUE(glIsTexture(a));

  manager->FreeTexture(a);
  EXPECT_EQ(manager->ids[0], kFree);
  EXPECT_FALSE(glIsTexture(a));
  int c = manager->CreateEmptyTexture(2, 2);
  EXPECT_EQ(manager->ids[0], static_cast<GLuint>(c));
}

TEST_F(TextureManagerTest, FreedTextureIsLoadedAnewFromItsPath) {
  std::string path = Write("a.bmp", Bmp24(2, 2, kRgbRows));
  int first = manager->LoadTexture(path.c_str(), -1);
  ASSERT_NE(first, -1);
  manager->FreeTexture(first);
  EXPECT_EQ(manager->names[0], path);  // the freed slot keeps its path
  int again = manager->LoadTexture(path.c_str(), -1);
  EXPECT_NE(again, -1);
  EXPECT_EQ(manager->statusText, "Loaded [" + path + "] W/O a hitch!");
}

TEST_F(TextureManagerTest, RequestedNameReplacesTheOldTextureOfThatName) {
  const std::vector<Bytes> redRows = {{255, 0, 0, 255, 0, 0}, {255, 0, 0, 255, 0, 0}};
  const std::vector<Bytes> greenRows = {{0, 255, 0, 0, 255, 0}, {0, 255, 0, 0, 255, 0}};
  std::string red = Write("red.bmp", Bmp24(2, 2, redRows));
  std::string green = Write("green.bmp", Bmp24(2, 2, greenRows));

  EXPECT_EQ(manager->LoadTexture(red.c_str(), 100), 100);
  EXPECT_EQ(manager->ids[0], 100u);
  Bytes texels = Texels(100);
  EXPECT_EQ(texels[0], 255);  // the first image is red...

  EXPECT_EQ(manager->LoadTexture(green.c_str(), 100), 100);
  EXPECT_EQ(manager->ids[0], 100u);  // ...the slot was freed and taken again
  EXPECT_EQ(manager->names[0], green);
  EXPECT_EQ(manager->ids[1], kFree);
  texels = Texels(100);
  EXPECT_EQ(texels[0], 0);
  EXPECT_EQ(texels[1], 255);

  // The name moves to the first free slot, which may lie before its old one.
  const std::vector<Bytes> blueRows = {{0, 0, 255, 0, 0, 255}, {0, 0, 255, 0, 0, 255}};
  std::string blue = Write("blue.bmp", Bmp24(2, 2, blueRows));
  manager->FreeTexture(100);
  int a = manager->CreateEmptyTexture(2, 2);
  ASSERT_EQ(manager->ids[0], static_cast<GLuint>(a));
  EXPECT_EQ(manager->LoadTexture(red.c_str(), 100), 100);
  ASSERT_EQ(manager->ids[1], 100u);
  manager->FreeTexture(a);
  EXPECT_EQ(manager->LoadTexture(blue.c_str(), 100), 100);
  EXPECT_EQ(manager->ids[0], 100u);
  EXPECT_EQ(manager->names[0], blue);
  EXPECT_EQ(manager->ids[1], kFree);
  texels = Texels(100);
  EXPECT_EQ(texels[2], 255);
}

// Held pictures: each load settles its name, slot and count at once; the pixels go up later, by
// name or all together in load order, and a texture freed meanwhile never comes back.
TEST_F(TextureManagerTest, HeldPicturesGoUpLaterAsTheirOwnTextures) {
  const std::vector<Bytes> redRows = {{255, 0, 0, 255, 0, 0}, {255, 0, 0, 255, 0, 0}};
  const std::vector<Bytes> greenRows = {{0, 255, 0, 0, 255, 0}, {0, 255, 0, 0, 255, 0}};
  const std::vector<Bytes> blueRows = {{0, 0, 255, 0, 0, 255}, {0, 0, 255, 0, 0, 255}};
  std::string red = Write("red.bmp", Bmp24(2, 2, redRows));
  std::string green = Write("green.bmp", Bmp24(2, 2, greenRows));
  std::string blue = Write("blue.bmp", Bmp24(2, 2, blueRows));
  auto levelZeroWidth = [](int id) {
    GLint width = 0;
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(id));
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    return width;
  };

  manager->HoldUploads();
  const int r = manager->LoadTexture(red.c_str(), -1);
  const int g = manager->LoadTexture(green.c_str(), -1);
  const int b = manager->LoadTexture(blue.c_str(), -1);
  ASSERT_TRUE(r != -1 && g != -1 && b != -1);
  EXPECT_EQ(manager->statusText, "Loaded [" + blue + "] W/O a hitch!");
  EXPECT_EQ(manager->LoadTexture(green.c_str(), -1), g);  // found by its path while held
  EXPECT_EQ(manager->names[1], green);
  EXPECT_EQ(manager->TextureMemoryBytes(), 3 * TextureBytes(2, 2, 3, true));
  EXPECT_EQ(levelZeroWidth(r), 0);

  manager->UploadHeld(g);
  EXPECT_EQ(MeanColour(g), (std::vector<int>{0, 255, 0}));
  EXPECT_EQ(levelZeroWidth(r), 0);
  manager->UploadHeld(g);  // once up, nothing more
  manager->UploadHeld(-1);

  manager->FreeTexture(static_cast<GLuint>(b));
  manager->UploadAllHeld();
  EXPECT_EQ(MeanColour(r), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(glIsTexture(static_cast<GLuint>(b)), GL_FALSE);

  // Holding has ended: the next load goes up at once.
  const int again = manager->LoadTexture(blue.c_str(), -1);
  ASSERT_NE(again, -1);
  EXPECT_EQ(MeanColour(again), (std::vector<int>{0, 0, 255}));
}

TEST_F(TextureManagerTest, BlankRenderTexturesNeedPowerOfTwoSides) {
  struct Case {
    int width, height;
    bool ok;
  };
  const Case cases[] = {{512, 512, true}, {1024, 1024, true}, {2, 2, true},   {256, 64, true},
                        {1, 512, false},  {0, 0, false},      {600, 512, false}, {512, 600, false},
                        {-2, 2, false},   {512, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " by " << c.height);
    int id = manager->CreateEmptyTexture(c.width, c.height);
    if (!c.ok) {
      EXPECT_EQ(id, -1);
      EXPECT_STREQ(manager->statusText, "ERROR : Improper Dimension");
      continue;
    }
    ASSERT_NE(id, -1);
    EXPECT_STREQ(manager->statusText, "Loaded Some Memory Perfectly!");
    int slot = manager->SlotOf(static_cast<GLuint>(id));
    ASSERT_GE(slot, 0);
    EXPECT_STREQ(manager->names[slot], "");
    int alphaBits = -1;
    Bytes texels = Texels(id, &alphaBits);
    ASSERT_EQ(texels.size(), static_cast<size_t>(c.width) * c.height * 4);
    EXPECT_EQ(texels[0], 0);
    EXPECT_EQ(texels[texels.size() - 2], 0);
    EXPECT_EQ(alphaBits, 0);  // RGB
  }
  // Loading the empty path never finds a blank texture.
  EXPECT_EQ(manager->LoadTexture("", -1), -1);
}

// Every level of every shipped texture, whose mipmaps come from the image helpers, and of
// pictures whose sides are not powers of two, which GLU scales, is what gluBuild2DMipmaps makes
// of the picture decoded here.
TEST_F(TextureManagerTest, TexturesHoldEveryMipmapLevelAsGluBuildsIt) {
  std::vector<std::string> paths = ShippedImages();
  ASSERT_GT(paths.size(), 50u);
  const struct {
    int width, height;
  } unevenSides[] = {{3, 5}, {100, 1}, {5, 64}, {3072, 2}};
  std::uint32_t seed = 99;
  for (const auto& size : unevenSides) {
    std::vector<Bytes> rows(size.height, Bytes(static_cast<size_t>(size.width) * 3));
    for (Bytes& row : rows) {
      for (unsigned char& value : row) value = static_cast<unsigned char>((seed = seed * 1664525u + 1013904223u) >> 24);
    }
    paths.push_back(Write("uneven" + std::to_string(size.width) + "x" + std::to_string(size.height) + ".bmp",
                          Bmp24(size.width, size.height, rows)));
  }
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const int id = manager->LoadTexture(path.c_str(), -1);
    ASSERT_NE(id, -1);
    Bytes bytes;
    DecodedPicture picture;
    std::string reason;
    ASSERT_TRUE(ReadRegularFile(path.c_str(), kMaxImageFileBytes, &bytes, &reason)) << reason;
    ASSERT_TRUE(DecodeImageForUpload(bytes, &picture, &reason)) << reason;
    const GLuint glu = GluMipmappedTexture(picture.pixels.data(), picture.width, picture.height,
                                           picture.bytesPerPixel, picture.format);
    const std::vector<Bytes> want = ReadTextureLevels(glu);
    const int sideLevels = MipLevelCount(UploadedSide(picture.width), UploadedSide(picture.height));
    EXPECT_EQ(want.size(), static_cast<size_t>(sideLevels));
    EXPECT_TRUE(ReadTextureLevels(static_cast<GLuint>(id)) == want);
    glDeleteTextures(1, &glu);
  }
}

// Each file must upload as the same picture as the plain 8-bit file of its kind.
TEST_F(TextureManagerTest, ImageLayoutsUploadAsTheirPicture) {
  struct Case {
    const char* what;
    const char* file;
    Bytes bytes;
    bool alpha;
  };
  const Bytes rgbExpected = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 128, 128, 128, 255};
  const Bytes rgbaExpected = {255, 0, 0, 255, 0, 255, 0, 64, 0, 0, 255, 128, 128, 128, 128, 0};
  std::vector<Case> cases = {
      {"8-bit RGB PNG", "rgb8.png", Rgb8Png(), false},
      {"16-bit RGB PNG", "rgb16.png", Rgb16Png(), false},
      {"8-bit RGBA PNG", "rgba8.png", Rgba8Png(), true},
      {"16-bit RGBA PNG", "rgba16.png", Rgba16Png(), true},
      {"palette PNG", "pal.png", PalettePng(), false},
      {"palette PNG with transparency", "pala.png", PaletteAlphaPng(), true},
  };
  std::vector<Bytes> uploads;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = Write(c.file, c.bytes);
    int id = manager->LoadTexture(path.c_str(), -1);
    ASSERT_NE(id, -1);
    int alphaBits = -1;
    Bytes texels = Texels(id, &alphaBits);
    ASSERT_EQ(texels.size(), 16u);
    EXPECT_EQ(alphaBits > 0, c.alpha);
    uploads.push_back(texels);
    // Every PNG here keeps the row order of the 8-bit file of its kind.
    EXPECT_EQ(texels, uploads[c.alpha ? 2 : 0]);
  }
  // And the 8-bit files hold the picture itself, in one row order or the other.
  Bytes flippedRgb(rgbExpected.begin() + 8, rgbExpected.end());
  flippedRgb.insert(flippedRgb.end(), rgbExpected.begin(), rgbExpected.begin() + 8);
  EXPECT_TRUE(uploads[0] == rgbExpected || uploads[0] == flippedRgb);
  Bytes flippedRgba(rgbaExpected.begin() + 8, rgbaExpected.end());
  flippedRgba.insert(flippedRgba.end(), rgbaExpected.begin(), rgbaExpected.begin() + 8);
  EXPECT_TRUE(uploads[2] == rgbaExpected || uploads[2] == flippedRgba);
}

TEST_F(TextureManagerTest, BmpAndJpegUploadAsRgbInTheirOwnColours) {
  std::string bmp = Write("pic.bmp", Bmp24(2, 2, kRgbRows));
  int id = manager->LoadTexture(bmp.c_str(), -1);
  ASSERT_NE(id, -1);
  int alphaBits = -1;
  Bytes texels = Texels(id, &alphaBits);
  EXPECT_EQ(alphaBits, 0);
  // Red stays red (BGR is uploaded as BGR), whichever row comes first.
  bool redFound = false;
  for (size_t i = 0; i + 3 < texels.size(); i += 4) {
    if (texels[i] == 255 && texels[i + 1] == 0 && texels[i + 2] == 0) redFound = true;
  }
  EXPECT_TRUE(redFound);

  // A JPEG written with DevIL: a flat orange picture.
  ILuint image = 0;
  ilGenImages(1, &image);
  ilBindImage(image);
  std::vector<unsigned char> orange(8 * 8 * 3);
  for (size_t i = 0; i < orange.size(); i += 3) {
    orange[i] = 240;
    orange[i + 1] = 120;
    orange[i + 2] = 0;
  }
  ilTexImage(8, 8, 1, 3, IL_RGB, IL_UNSIGNED_BYTE, orange.data());
  std::string jpg = dir + "/pic.jpg";
  ilEnable(IL_FILE_OVERWRITE);
  bool saved = ilSave(IL_JPG, jpg.c_str());
  ilDeleteImages(1, &image);
  while (ilGetError() != IL_NO_ERROR) {
  }
  if (!saved) GTEST_SKIP() << "DevIL cannot write JPEG here";
  id = manager->LoadTexture(jpg.c_str(), -1);
  ASSERT_NE(id, -1);
  texels = Texels(id, &alphaBits);
  EXPECT_EQ(alphaBits, 0);
  EXPECT_NEAR(texels[0], 240, 8);
  EXPECT_NEAR(texels[1], 120, 8);
  EXPECT_NEAR(texels[2], 0, 8);
}

TEST_F(TextureManagerTest, ManagerMadeAfterDestroyHoldsOnlyFreeSlots) {
  int id = manager->CreateEmptyTexture(2, 2);
  ASSERT_NE(id, -1);
  TextureManager::Destroy();
  EXPECT_EQ(textureManager, nullptr);
  EXPECT_TRUE(glIsTexture(id));  // GL textures outlive the manager

  manager = TextureManager::Instance();
  EXPECT_EQ(manager->capacity, 64);
  manager->FreeTexture(static_cast<GLuint>(id));  // a late destructor freeing its texture
  manager->FreeTexture(static_cast<GLuint>(-1));  // or one whose load had failed
  EXPECT_TRUE(glIsTexture(id));
  for (int i = 0; i < 64; ++i) EXPECT_EQ(manager->ids[i], kFree);
  glDeleteTextures(1, reinterpret_cast<GLuint*>(&id));
}

// Each hostile file: refused before any decoder allocates for it, -1 and the error status like a
// missing file, the slots untouched, and exactly one line naming the file and the reason.
TEST_F(TextureManagerTest, HostileImagesAreRefusedWithOneLineNamingThem) {
  Bytes jpeg = DevilJpeg(8, 8, 240, 120, 0);
  if (jpeg.empty()) GTEST_SKIP() << "DevIL cannot write JPEG here";
  size_t sof = FrameHeaderAt(jpeg);
  ASSERT_GT(sof, 0u);
  Bytes hugeJpeg = jpeg;  // 30000 x 30000 in a file of a few hundred bytes
  hugeJpeg[sof + 5] = hugeJpeg[sof + 7] = 30000 >> 8;
  hugeJpeg[sof + 6] = hugeJpeg[sof + 8] = 30000 & 0xff;
  Bytes lossless = jpeg;
  lossless[sof + 1] = 0xC3;
  Bytes hugePng = Rgb8Png();  // IHDR width and height at bytes 16 and 20
  hugePng[16] = hugePng[20] = 0;
  hugePng[17] = hugePng[21] = 0x01;
  hugePng[18] = hugePng[22] = 0x86;
  hugePng[19] = hugePng[23] = 0xA0;  // 100000
  Bytes png = Rgb8Png();
  Bytes headerOnlyPng(png.begin(), png.begin() + 33);  // signature and IHDR, then nothing
  Bytes bmp = Bmp24(2, 2, kRgbRows);
  Bytes hugeBmp = bmp;
  PutLe32(hugeBmp, 18, 30000);
  PutLe32(hugeBmp, 22, 30000);
  Bytes mostNegativeBmp = bmp;
  PutLe32(mostNegativeBmp, 22, 0x80000000u);
  Bytes shortBmp(bmp.begin(), bmp.end() - 1);
  Bytes farPixelsBmp = bmp;
  PutLe32(farPixelsBmp, 10, 0xdd000000u);
  // An 8-bit BMP with two palette colours whose pixels name colour 200.
  Bytes paletteBmp = bmp;
  PutLe32(paletteBmp, 10, 54 + 8);
  paletteBmp[28] = 8;
  PutLe32(paletteBmp, 46, 2);
  paletteBmp.resize(54);
  paletteBmp.insert(paletteBmp.end(), {0, 0, 255, 0, 0, 255, 0, 0});
  paletteBmp.insert(paletteBmp.end(), {0, 200, 0, 0, 1, 0, 0, 0});
  Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0, 0, 0, ';'};

  struct Case {
    const char* what;
    std::string file;
    Bytes bytes;
    const char* reason;  // part of the named reason
  };
  std::vector<Case> cases = {
      {"huge JPEG", "huge.jpg", hugeJpeg, "30000x30000 pixels is over the 8192-a-side limit"},
      {"huge PNG", "huge.png", hugePng, "100000x100000 pixels is over the 8192-a-side limit"},
      {"huge BMP", "huge.bmp", hugeBmp, "30000x30000 pixels is over the 8192-a-side limit"},
      {"top-down BMP of -2^31 rows", "tall.bmp", mostNegativeBmp, "over the 8192-a-side limit"},
      {"BMP pixel array one byte short", "short.bmp", shortBmp, "shorter than its header says"},
      {"BMP pixels far beyond the file", "far.bmp", farPixelsBmp, "outside the file"},
      {"BMP pixels beyond the palette", "palette.bmp", paletteBmp, "beyond its palette"},
      {"lossless JPEG", "lossless.jpg", lossless, "lossless JPEG is not supported"},
      {"PNG ending between chunks before its pixels", "nodata.png", headerOnlyPng, "without its end chunk"},
      {"GIF", "anim.gif", gif, "not a JPEG, PNG or BMP image"},
      {"GIF named jpg", "anim.jpg", gif, "not a JPEG, PNG or BMP image"},
      {"junk", "junk.png", Bytes(300, 'x'), "not a JPEG, PNG or BMP image"},
      {"empty", "empty.jpg", Bytes(), "empty file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = Write(c.file, c.bytes);
    std::vector<GLuint> before = Ids();
    int id = 0;
    std::string printed = LoadPrinting(path, &id);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(manager->statusText, "ERROR : Unable to load file [" + path + "]");
    EXPECT_EQ(Ids(), before);
    std::string start = "Image " + path + " refused: ";
    EXPECT_EQ(printed.rfind(start, 0), 0u) << printed;
    EXPECT_NE(printed.find(c.reason), std::string::npos) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_EQ(printed.back(), '\n');
    // Asked again (an object per asteroid does that), it fails again without a second line.
    EXPECT_EQ(LoadPrinting(path, &id), "");
    EXPECT_EQ(id, -1);
  }
}

// Names that are not regular files never block and never reach a decoder.
TEST_F(TextureManagerTest, FifoDirectoryAndMissingFileAreRefusedWithoutBlocking) {
  std::string fifo = dir + "/pipe.jpg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string folder = dir + "/folder.png";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {{fifo, "not a regular file"},
                        {folder, "is a directory"},
                        {dir + "/none.bmp", "No such file"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    int id = 0;
    std::string printed = LoadPrinting(c.path, &id);  // a blocking open would hang here
    EXPECT_EQ(id, -1);
    EXPECT_EQ(manager->statusText, "ERROR : Unable to load file [" + c.path + "]");
    EXPECT_EQ(printed.rfind("Image " + c.path + " refused: ", 0), 0u) << printed;
    EXPECT_NE(printed.find(c.reason), std::string::npos) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
  }
}

// The bytes decide the format: a JPEG named .png, a PNG named .bmp and a BMP named .jpg load as
// what they are, in their own colours.
TEST_F(TextureManagerTest, FormatComesFromTheBytesNotTheName) {
  Bytes jpeg = DevilJpeg(8, 8, 240, 120, 0);
  if (jpeg.empty()) GTEST_SKIP() << "DevIL cannot write JPEG here";
  const std::vector<Bytes> redRows = {{255, 0, 0, 255, 0, 0}, {255, 0, 0, 255, 0, 0}};
  struct Case {
    const char* file;
    Bytes bytes;
    std::vector<int> colour;
  };
  std::vector<Case> cases = {
      {"jpeg.png", jpeg, {240, 120, 0}},
      {"png.bmp", Png(2, 2, 2, 8, redRows), {255, 0, 0}},
      {"bmp.jpg", Bmp24(2, 2, redRows), {255, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    int id = 0;
    EXPECT_EQ(LoadPrinting(Write(c.file, c.bytes), &id), "");
    ASSERT_NE(id, -1);
    std::vector<int> mean = MeanColour(id);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(mean[k], c.colour[k], 8) << "channel " << k;
  }
}

TEST_F(TextureManagerTest, CmykJpegIsDrawnInItsOwnColours) {
  std::string path = Write("cmyk.jpg", Bytes(kCmykJpeg, kCmykJpeg + sizeof kCmykJpeg));
  int id = manager->LoadTexture(path.c_str(), -1);
  ASSERT_NE(id, -1);
  int alphaBits = -1;
  Texels(id, &alphaBits);
  EXPECT_EQ(alphaBits, 0);  // opaque: an RGB texture
  std::vector<int> mean = MeanColour(id);
  EXPECT_NEAR(mean[0], 40, 6);
  EXPECT_NEAR(mean[1], 200, 6);
  EXPECT_NEAR(mean[2], 90, 6);
}

// Every frame kind a JPEG can declare is either decoded or refused; none crashes or hangs. The
// Huffman kinds the decoder handles load (a progressive frame over baseline data may fail).
TEST_F(TextureManagerTest, EveryJpegFrameKindIsDecodedOrRefused) {
  Bytes jpeg = DevilJpeg(8, 8, 240, 120, 0);
  if (jpeg.empty()) GTEST_SKIP() << "DevIL cannot write JPEG here";
  size_t sof = FrameHeaderAt(jpeg);
  ASSERT_GT(sof, 0u);
  for (int marker = 0xC0; marker <= 0xCF; ++marker) {
    if (marker == 0xC4 || marker == 0xC8 || marker == 0xCC) continue;  // tables, not frames
    SCOPED_TRACE(testing::Message() << "SOF marker 0x" << std::hex << marker);
    Bytes patched = jpeg;
    patched[sof + 1] = static_cast<unsigned char>(marker);
    char name[32];
    std::snprintf(name, sizeof name, "sof%02x.jpg", marker);
    int id = 0;
    std::string printed = LoadPrinting(Write(name, patched), &id);
    if (marker == 0xC0 || marker == 0xC1) {
      EXPECT_NE(id, -1);
      EXPECT_EQ(printed, "");
    } else if (marker != 0xC2) {
      EXPECT_EQ(id, -1);
      EXPECT_NE(printed.find("is not supported"), std::string::npos) << printed;
    }
  }
}

// A BMP stored top-down (negative height) is the same picture as the usual bottom-up one.
TEST_F(TextureManagerTest, TopDownBmpIsTheSamePictureAsBottomUp) {
  Bytes bottomUp = Bmp24(2, 2, kRgbRows);
  Bytes topDown = bottomUp;
  PutLe32(topDown, 22, static_cast<unsigned>(-2));
  std::copy(bottomUp.begin() + 54 + 8, bottomUp.begin() + 54 + 16, topDown.begin() + 54);
  std::copy(bottomUp.begin() + 54, bottomUp.begin() + 54 + 8, topDown.begin() + 54 + 8);
  int a = manager->LoadTexture(Write("up.bmp", bottomUp).c_str(), -1);
  int b = manager->LoadTexture(Write("down.bmp", topDown).c_str(), -1);
  ASSERT_NE(a, -1);
  ASSERT_NE(b, -1);
  EXPECT_EQ(Texels(a), Texels(b));
}

// The PNG decoder is handed only the chunks that make the picture, and every picture stays the
// same: DevIL decodes each file below (transparency, colour and text chunks of every colour
// type) into the same layout, pixels and palette with and without the side chunks.
TEST_F(TextureManagerTest, PngPicturesStayTheSameWithoutTheirSideChunks) {
  const Chunks side = {{"gAMA", {0, 0, 0xB1, 0x8F}},
                       {"cHRM", Bytes(32, 1)},
                       {"sRGB", {0}},
                       {"tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'}},
                       {"zTXt", CompressedText("Comment", ZlibRun('z', 40))},
                       {"iCCP", CompressedText("icc", ZlibRun(7, 2))},
                       {"bKGD", {0, 0}},
                       {"pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1}}};
  const std::vector<Bytes> greyRows = {{0, 255}, {128, 64}};
  std::vector<Bytes> rgb16Rows;
  for (const Bytes& row : kRgbRows) {
    Bytes wide;
    for (unsigned char c : row) wide.insert(wide.end(), {c, c});
    rgb16Rows.push_back(wide);
  }
  struct Case {
    const char* what;
    Bytes withSide;  // the file as written, with side chunks
    Bytes bare;      // the same without transparency: must decode differently
  };
  const Bytes greyKey = {0, 128}, rgbKey = {0, 128, 0, 128, 0, 128}, rgb16Key = {128, 128, 128, 128, 128, 128};
  const Bytes paletteAlpha = {255, 64, 128, 0};
  std::vector<Case> cases = {
      {"grey with a transparent grey", Png(2, 2, 0, 8, greyRows, {}, greyKey, side), Png(2, 2, 0, 8, greyRows)},
      {"RGB with a transparent colour", Png(2, 2, 2, 8, kRgbRows, {}, rgbKey, side), Png(2, 2, 2, 8, kRgbRows)},
      {"16-bit RGB with a transparent colour", Png(2, 2, 2, 16, rgb16Rows, {}, rgb16Key, side),
       Png(2, 2, 2, 16, rgb16Rows)},
      {"palette with alpha", Png(2, 2, 3, 8, {{0, 1}, {2, 3}}, kPalette, paletteAlpha, side),
       Png(2, 2, 3, 8, {{0, 1}, {2, 3}}, kPalette)},
      {"RGBA", Png(2, 2, 6, 8, {{255, 0, 0, 255, 0, 255, 0, 64}, {0, 0, 255, 128, 128, 128, 128, 0}}, {}, {}, side),
       Bytes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes handed = PictureChunksOf(c.withSide);
    EXPECT_LT(handed.size(), c.withSide.size());
    Decoded whole = DevilDecode(IL_PNG, c.withSide);
    ASSERT_GT(whole.width, 0);
    EXPECT_TRUE(DevilDecode(IL_PNG, handed) == whole);
    if (!c.bare.empty()) {
      EXPECT_FALSE(DevilDecode(IL_PNG, c.bare) == whole);  // the transparency chunk counts
    }
  }
}

// A PNG bomb: compressed text chunks that inflate to about 8 MB each (a thousand of them cost
// gigabytes). Among them sits a chunk whose type is not four letters, on which the decoder stops:
// the file loads, as its plain picture, only because none of those chunks reaches the decoder.
TEST_F(TextureManagerTest, PngTextBombLoadsAsItsPlainPicture) {
  const Bytes transparentGrey = {0, 128, 0, 128, 0, 128};
  Chunks bomb;
  const Bytes eightMegabytes = CompressedText("Comment", ZlibRun('a', 30000));  // 7,740,001 bytes
  for (int i = 0; i < 3; ++i) bomb.push_back({i == 1 ? "iTXt" : "zTXt", eightMegabytes});
  bomb[1].second.insert(bomb[1].second.begin() + 8, 0);  // iTXt: compression flag, then method
  bomb[1].second.insert(bomb[1].second.begin() + 10, {0, 0});  // empty language and translation
  bomb.push_back({"z0Tx", {1, 2, 3}});
  bomb.push_back({"iCCP", CompressedText("icc", ZlibRun(0, 30000))});
  Bytes plain = Png(2, 2, 2, 8, kRgbRows, {}, transparentGrey);
  Bytes file = Png(2, 2, 2, 8, kRgbRows, {}, transparentGrey, bomb);
  EXPECT_EQ(DevilDecode(IL_PNG, file).width, 0);  // as written, the decoder refuses it

  int plainId = manager->LoadTexture(Write("plain.png", plain).c_str(), -1);
  ASSERT_NE(plainId, -1);
  int id = 0;
  EXPECT_EQ(LoadPrinting(Write("bomb.png", file), &id), "");
  ASSERT_NE(id, -1);
  int alphaBits = 0;
  EXPECT_EQ(Texels(id, &alphaBits), Texels(plainId));
  EXPECT_GT(alphaBits, 0);  // the transparency chunk went to the decoder
}

// A JPEG's scans are counted through the whole file: a many-scan file is refused like a missing
// one, one at the limit still loads, and so does the largest picture in the usual progressive order.
TEST_F(TextureManagerTest, JpegScansAreBoundedAndLargeProgressiveFilesLoad) {
  Bytes progressive = DevilJpeg(16, 16, 40, 160, 220, true);
  if (progressive.empty()) GTEST_SKIP() << "DevIL cannot write JPEG here";
  ImageHeader header;
  ASSERT_TRUE(ReadImageHeader(progressive.data(), progressive.size(), &header));
  ASSERT_GT(header.scans, 1);
  // More scans: copies of the last one (a refinement of what is there) before the end marker.
  auto withScans = [&](int scans) {
    Bytes out = progressive;
    const unsigned char sos[] = {0xFF, 0xDA};
    auto last = std::find_end(out.begin(), out.end(), sos, sos + 2);
    Bytes scan(last, out.end() - 2);
    for (int i = header.scans; i < scans; ++i) out.insert(out.end() - 2, scan.begin(), scan.end());
    return out;
  };

  std::string atLimit = Write("limit.jpg", withScans(kMaxJpegScans));
  int id = 0;
  EXPECT_EQ(LoadPrinting(atLimit, &id), "");
  EXPECT_NE(id, -1);

  std::string over = Write("scans.jpg", withScans(kMaxJpegScans + 1));
  std::vector<GLuint> before = Ids();
  std::string printed = LoadPrinting(over, &id);
  EXPECT_EQ(id, -1);
  EXPECT_EQ(manager->statusText, "ERROR : Unable to load file [" + over + "]");
  EXPECT_EQ(Ids(), before);
  EXPECT_EQ(printed, "Image " + over + " refused: JPEG file has more than 256 scans\n");

  // 8192 x 2048, the pixel limit, progressive as encoders write it: its texture is halved twice
  // to the largest texture side.
  Bytes largest = DevilJpeg(kMaxImageSide, static_cast<int>(kMaxImagePixels / kMaxImageSide), 40, 160, 220, true);
  ASSERT_TRUE(ReadImageHeader(largest.data(), largest.size(), &header));
  EXPECT_EQ(largest[FrameHeaderAt(largest) + 1], 0xC2);
  EXPECT_GT(header.scans, 1);
  EXPECT_EQ(LoadPrinting(Write("largest.jpg", largest), &id), "");
  ASSERT_NE(id, -1);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(id));
  GLint width = 0;
  GLint height = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
  EXPECT_EQ(width, kMaxTextureSide);
  EXPECT_EQ(height, kMaxTextureSide / 4);
}

}  // namespace

namespace {

long PeakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// A flat-coloured 24-bit BMP of any size.
Bytes FlatBmp(int width, int height) {
  return Bmp24(width, height, std::vector<Bytes>(static_cast<size_t>(height), Bytes(static_cast<size_t>(width) * 3, 90)));
}

// A flat RGBA PNG of width x height pixels, half-transparent grey.
Bytes FlatRgbaPng(int width, int height) {
  return Png(width, height, 6, 8,
             std::vector<Bytes>(static_cast<size_t>(height), Bytes(static_cast<size_t>(width) * 4, 128)));
}

// An uncompressed 32-bit BMP of width x height pixels of one grey (the decoder drops the fourth byte).
Bytes FlatBmp32(int width, int height) {
  const unsigned dataSize = static_cast<unsigned>(width) * static_cast<unsigned>(height) * 4;
  Bytes out = {'B', 'M'};
  auto le = [&out](unsigned v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  for (unsigned v : {54 + dataSize, 0u, 54u, 40u, static_cast<unsigned>(width), static_cast<unsigned>(height)}) le(v, 4);
  le(1, 2);
  le(32, 2);
  for (unsigned v : {0u, dataSize, 2835u, 2835u, 0u, 0u}) le(v, 4);
  for (unsigned i = 0; i < dataSize / 4; ++i) out.insert(out.end(), {90, 90, 90, 128});
  return out;
}

// Folders around the texture total and the largest side: render targets (counted, never refused)
// fill the total to 8 MB short of it, then the images load in order; one past the total is
// named in one line and leaves its surface untextured. A picture above the largest side is taken
// at it. Every case keeps the game's peak within its bound.
TEST_F(TextureManagerTest, FoldersAroundTheTextureTotalAndTheLargestSide) {
  struct Side {
    int width, height;
    bool alpha;  // an RGBA PNG: uploaded as RGBA, 4 bytes a texel
  };
  const std::vector<Side> fill = {{8192, 8192, false}, {8192, 8192, false}, {4096, 8192, false}, {4096, 2048, false}};
  struct FolderCase {
    const char* what;
    std::vector<Side> targets;
    std::vector<Side> images;
    int refused;     // index of the image past the total, -1 for none
    long peakBound;  // MB the peak may rise by
  };
  const FolderCase cases[] = {
      {"a 4096x4096 image is taken at 2048", {}, {{4096, 4096, false}}, -1, 250},
      {"images that reach the total exactly, then one just past it", fill,
       {{1024, 1024, false}, {1024, 1024, false}, {2, 2, false}}, 2, 1000},
      {"an RGBA image past the total, then an RGB one of its size that reaches it", fill,
       {{2048, 1024, true}, {2048, 1024, false}}, 0, 1000},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.what);
    const long peakBefore = PeakResidentMegabytes();
    std::size_t expected = 0;
    for (const Side& target : c.targets) {
      ASSERT_NE(manager->CreateEmptyTexture(target.width, target.height), -1);
      expected += static_cast<std::size_t>(target.width) * target.height * 3;
    }
    ASSERT_EQ(kTextureMemoryBudget - expected, c.targets.empty() ? kTextureMemoryBudget : 8u << 20);
    for (size_t i = 0; i < c.images.size(); ++i) {
      const Side& image = c.images[i];
      const std::string path = image.alpha ? Write("folder" + std::to_string(i) + ".png", FlatRgbaPng(image.width, image.height))
                                             : Write("folder" + std::to_string(i) + ".bmp", FlatBmp(image.width, image.height));
      int id = 0;
      const unsigned decodes = ImageDecodesSent();
      const std::string printed = LoadPrinting(path, &id);
      if (static_cast<int>(i) == c.refused) {
        EXPECT_EQ(id, -1);
        EXPECT_EQ(printed, "Image " + path + " refused: it would take texture memory past the game's total of 512 MB\n");
        EXPECT_EQ(ImageDecodesSent(), decodes) << "refused by its header, before any decode";
        continue;
      }
      ASSERT_NE(id, -1) << printed;
      ASSERT_LE(manager->TextureMemoryBytes(), kTextureMemoryBudget);
      EXPECT_EQ(printed, "");
      const int side = std::min(image.width, kMaxTextureSide);
      expected += TextureBytes(side, std::min(image.height, kMaxTextureSide), image.alpha ? 4 : 3, true);
      GLint width = 0;
      glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(id));
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
      EXPECT_EQ(width, side);
    }
    EXPECT_EQ(manager->TextureMemoryBytes(), expected);
    EXPECT_LE(manager->TextureMemoryBytes(), kTextureMemoryBudget);
    EXPECT_LT(PeakResidentMegabytes() - peakBefore, c.peakBound) << "peak " << PeakResidentMegabytes() << " MB";
    std::printf("[ folder   ] %s: peak +%ld MB\n", c.what, PeakResidentMegabytes() - peakBefore);
    // Freed textures give their bytes back.
    for (int i = 0; i < manager->capacity; ++i) {
      if (manager->ids[i] != static_cast<GLuint>(-1)) manager->FreeTexture(manager->ids[i]);
    }
    EXPECT_EQ(manager->TextureMemoryBytes(), 0u);
  }
}

// What a texture counts for in the total is known from the file's header before it is decoded,
// and it is what the upload then counts: the power-of-two side after halving, 4 bytes a texel for
// a picture with alpha and 3 for any other (grey and grey with alpha go up as RGB), a third more
// for the mipmaps.
TEST_F(TextureManagerTest, TheHeaderCountsATextureAsItsUploadDoes) {
  const Bytes cmyk(kCmykJpeg, kCmykJpeg + sizeof kCmykJpeg);
  const std::vector<Bytes> greyRows = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {1, 2, 3}, {4, 5, 6}};
  const std::vector<Bytes> greyAlpha16 = {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13, 14, 15, 16}};
  struct Case {
    const char* what;
    const char* file;
    Bytes bytes;
    std::size_t counted;  // bytes in the total
  };
  const std::vector<Case> cases = {
      {"RGB PNG", "rgb.png", Rgb8Png(), 16},
      {"16-bit RGBA PNG", "rgba16.png", Rgba16Png(), 20},
      {"palette PNG", "pal.png", PalettePng(), 16},
      {"palette PNG with transparency", "pala.png", PaletteAlphaPng(), 20},
      {"RGB PNG with a transparent colour", "rgbt.png", Png(2, 2, 2, 8, kRgbRows, Bytes(), {0, 0, 0, 255, 0, 0}), 20},
      {"3x5 grey PNG (a 4x4 texture)", "grey.png", Png(3, 5, 0, 8, greyRows), 64},
      {"16-bit grey and alpha PNG", "ga16.png", Png(2, 2, 4, 16, greyAlpha16), 16},
      {"3x3 BMP", "three.bmp", FlatBmp(3, 3), 64},
      {"32-bit BMP (its fourth byte is no alpha)", "bgrx.bmp", FlatBmp32(3, 2), 4 * 2 * 3 / 3 * 4},
      {"2048x1024 RGBA PNG", "rgba-large.png", FlatRgbaPng(2048, 1024), std::size_t{2048} * 1024 * 4 / 3 * 4},
      {"CMYK JPEG", "cmyk.jpg", cmyk, 8 * 8 * 3 / 3 * 4},
      {"4096x2048 BMP, halved", "big.bmp", FlatBmp(4096, 2048), std::size_t{2048} * 1024 * 3 / 3 * 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageHeader header;
    std::string reason;
    ASSERT_TRUE(ReadImageHeader(c.bytes.data(), c.bytes.size(), &header, &reason)) << reason;
    EXPECT_EQ(HeaderTextureBytes(header), c.counted);
    const std::size_t before = manager->TextureMemoryBytes();
    int id = 0;
    EXPECT_EQ(LoadPrinting(Write(c.file, c.bytes), &id), "");
    ASSERT_NE(id, -1);
    EXPECT_EQ(manager->TextureMemoryBytes() - before, c.counted);
  }
}

// A file refused for what it holds is decoded once: loaded again unchanged (an image loaded for
// every asteroid), it is refused at once with no second line; changed, it is looked at anew.
TEST_F(TextureManagerTest, ARefusedImageIsDecodedOnceUntilItChanges) {
  Bytes badCrc = Rgb8Png();
  badCrc[badCrc.size() - 13] ^= 0xff;  // the last byte of the pixel chunk's CRC
  const std::string path = Write("refused.png", badCrc);
  int id = 0;
  const unsigned decodes = ImageDecodesSent();
  const std::string line = LoadPrinting(path, &id);
  ASSERT_EQ(id, -1);
  EXPECT_EQ(line.rfind("Image " + path + " refused: ", 0), 0u) << line;
  EXPECT_EQ(ImageDecodesSent(), decodes + 1);
  for (int again = 0; again < 3; ++again) {
    EXPECT_EQ(LoadPrinting(path, &id), "");
    EXPECT_EQ(id, -1);
  }
  EXPECT_EQ(ImageDecodesSent(), decodes + 1) << "the same bytes were decoded again";
  // Mended in place (with a text chunk, so that even a clock too coarse to move shows it), it is
  // another file and loads.
  Write("refused.png", Png(2, 2, 2, 8, kRgbRows, Bytes(), Bytes(), {{"tEXt", {'a', 0, 'b'}}}));
  EXPECT_EQ(LoadPrinting(path, &id), "");
  EXPECT_NE(id, -1);
  EXPECT_EQ(ImageDecodesSent(), decodes + 2);
}

}  // namespace
