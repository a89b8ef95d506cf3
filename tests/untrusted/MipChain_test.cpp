// Mipmap chains built in the image helpers: every level byte for byte what gluBuild2DMipmaps
// makes, for sides down to 1 and every layout the game uploads; sides that are not powers of
// two get no chain.
#include "untrusted/MipChain.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/GlContext.h"
#include "support/Textures.h"

namespace {

// Halving stops when both sides are 1, so the longer side sets the count: 64x16 goes 32x8, 16x4,
// 8x2, 4x1, 2x1, 1x1, which is 7 levels and 1367 pixels, or 4101 bytes at 3 a pixel.
TEST(MipChain, OnlySidesThatArePowersOfTwoGetAChain) {
  const struct {
    int width, height, levels;
    std::size_t chainBytes;  // at 3 bytes a pixel
  } cases[] = {{1, 1, 1, 3},       {2, 1, 2, 9},        {1, 8, 4, 45},          {64, 16, 7, 4101},
               {2048, 2048, 12, 16777215}, {3, 4, 0, 0}, {4, 6, 0, 0}, {4095, 4096, 0, 0},
               {0, 4, 0, 0},       {-4, 4, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(MipLevelCount(c.width, c.height), c.levels);
    // Sides of zero or less stop here: cast to std::size_t, -4 would wrap to a huge number in the
    // sizes worked out below.
    if (c.width <= 0 || c.height <= 0) {
      EXPECT_EQ(MipChainBytes(c.width, c.height, 3, 1), 0u);
      continue;
    }
    // One level is the picture alone, whatever its sides; a chain is never longer than whole.
    EXPECT_EQ(MipChainBytes(c.width, c.height, 3, 1), static_cast<std::size_t>(c.width) * c.height * 3);
    // Sides without a chain have 0 levels but still allow the picture alone, so max() makes the
    // first refused count 2 for them, not 1.
    EXPECT_EQ(MipChainBytes(c.width, c.height, 3, std::max(c.levels, 1) + 1), 0u);
    if (c.levels > 0) {
      EXPECT_EQ(MipChainBytes(c.width, c.height, 3, c.levels), c.chainBytes);
    } else {
      const std::vector<unsigned char> picture(static_cast<std::size_t>(c.width) * c.height * 3, 7);
      // The fill of 9 differs from the picture's 7, so a refused build that wrote pixels anyway
      // would show.
      std::vector<unsigned char> levels(picture.size(), 9);
      EXPECT_EQ(BuildMipLevels(picture.data(), c.width, c.height, 3, levels.data()), 0);
      EXPECT_EQ(levels, std::vector<unsigned char>(picture.size(), 9));
    }
  }
}

TEST(MipChain, EveryLevelIsWhatGluBuildsForEverySizeAndLayout) {
  REQUIRE_GL();
  const struct {
    int width, height;
  } sizes[] = {{1, 1}, {2, 1}, {1, 8}, {4, 4}, {8, 2}, {64, 16}, {2, 512}, {256, 256}};
  const struct {
    GLenum format;
    int bytes;
    const char* name;
  } layouts[] = {{GL_RGB, 3, "RGB"},       {GL_RGBA, 4, "RGBA"}, {GL_LUMINANCE, 1, "luminance"},
                 {GL_LUMINANCE_ALPHA, 2, "luminance-alpha"}, {GL_BGR, 3, "BGR"}, {GL_BGRA, 4, "BGRA"}};
  // The fixed seed repeats the same pixels on each run, while carrying it through the loops gives
  // each case different ones.
  std::uint32_t seed = 12345;
  for (const auto& size : sizes) {
    for (const auto& layout : layouts) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " " + layout.name);
      std::vector<unsigned char> pixels(static_cast<std::size_t>(size.width) * size.height * layout.bytes);
      for (unsigned char& p : pixels) {
        seed = seed * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after very few
        // steps.
        p = static_cast<unsigned char>(seed >> 24);
      }
      const GLuint glu = GluMipmappedTexture(pixels.data(), size.width, size.height, layout.bytes, layout.format);

      const int levels = MipLevelCount(size.width, size.height);
      // Taken before the resize, this is where level 1 starts. A 4x4 RGB chain holds 48 + 12 + 3 =
      // 63 bytes, with the smaller levels written from byte 48.
      const std::size_t picture = pixels.size();
      pixels.resize(MipChainBytes(size.width, size.height, layout.bytes, levels));
      ASSERT_EQ(BuildMipLevels(pixels.data(), size.width, size.height, layout.bytes, pixels.data() + picture), levels);
      GLuint ours = 0;
      glGenTextures(1, &ours);
      glBindTexture(GL_TEXTURE_2D, ours);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
      // Rows lie end to end: with the default alignment of 4, a 6-byte row of two RGB pixels would
      // be read as 8.
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      for (int level = 0; level < levels; ++level) {
        // The size of a chain of `level` levels is also the offset of that level: 0, 48 and 60 for
        // 4x4 RGB.
        glTexImage2D(GL_TEXTURE_2D, level, layout.bytes == 4 ? GL_RGBA : GL_RGB, MipLevelSide(size.width, level),
                     MipLevelSide(size.height, level), 0, layout.format, GL_UNSIGNED_BYTE,
                     pixels.data() + MipChainBytes(size.width, size.height, layout.bytes, level));
      }

      const auto want = ReadTextureLevels(glu);
      const auto got = ReadTextureLevels(ours);
      EXPECT_EQ(want.size(), static_cast<std::size_t>(levels));
      // This must stop the test on a mismatch, since the loop indexes both lists by the same
      // level.
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t level = 0; level < want.size(); ++level) {
        EXPECT_TRUE(got[level] == want[level]) << "level " << level;
      }
      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
      glDeleteTextures(1, &glu);
      glDeleteTextures(1, &ours);
    }
  }
}

}  // namespace
