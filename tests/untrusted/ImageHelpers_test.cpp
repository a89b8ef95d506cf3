// The image helpers: the shipped pack decodes in them exactly as in the game's own process, a
// picture sent ahead serves only the same bytes, a helper that crashes or spins costs one file
// one line, and a run-length BMP that skips pixels decodes to defined ones.
#include "untrusted/ImageHelpers.h"

#include <IL/il.h>
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "untrusted/ImageDecode.h"
#include "untrusted/SafeFile.h"
#include "support/Scratch.h"

namespace {

typedef std::vector<unsigned char> Bytes;

Bytes ReadAll(const std::string& path) {
  Bytes bytes;
  std::string reason;
  EXPECT_TRUE(ReadRegularFile(path.c_str(), 64u << 20, &bytes, &reason)) << path << ": " << reason;
  return bytes;
}

std::vector<std::string> ShippedImages() {
  std::vector<std::string> paths = {"./models/enterprise/enterprise.jpg"};
  if (DIR* dir = opendir("./textures")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') paths.push_back(std::string("./textures/") + entry->d_name);
    }
    closedir(dir);
  }
  return paths;
}

void Put16(Bytes& b, unsigned v) {
  b.push_back(v & 0xff);
  b.push_back((v >> 8) & 0xff);
}
void Put32(Bytes& b, unsigned v) {
  Put16(b, v & 0xffff);
  Put16(b, v >> 16);
}

// An 8x4 run-length BMP (8 or 4 bits a pixel) that writes 2 pixels of colour 1, jumps with a
// delta escape 3 right and 1 down, writes 3 pixels of colour 2, ends the line and the picture:
// 27 of its 32 pixels are never written. The palette has every entry (colour 0 black, the rest
// bright), so whatever index a skipped pixel holds is drawn.
Bytes SkippingRleBmp(int bits) {
  const bool rle8 = bits == 8;
  Bytes data = rle8 ? Bytes{2, 1, 0, 2, 3, 1, 3, 2, 0, 0, 0, 1}
                    : Bytes{2, 0x11, 0, 2, 3, 1, 3, 0x22, 0, 0, 0, 1};
  const unsigned colours = 1u << bits;
  const unsigned offset = 14 + 40 + 4 * colours;
  Bytes b = {'B', 'M'};
  Put32(b, offset + static_cast<unsigned>(data.size()));
  Put32(b, 0);
  Put32(b, offset);
  Put32(b, 40);
  Put32(b, 8);
  Put32(b, 4);
  Put16(b, 1);
  Put16(b, static_cast<unsigned>(bits));
  Put32(b, rle8 ? 1 : 2);
  Put32(b, static_cast<unsigned>(data.size()));
  Put32(b, 2835);
  Put32(b, 2835);
  Put32(b, colours);
  Put32(b, 0);
  for (unsigned i = 0; i < colours; ++i) {
    const unsigned char grey = i == 0 ? 0 : static_cast<unsigned char>(128 + i % 100);
    const unsigned char red = i == 1 ? 255 : i == 2 ? 0 : grey;
    const unsigned char green = i == 2 ? 255 : i == 1 ? 0 : grey;
    const unsigned char blue = i == 1 || i == 2 ? 0 : grey;
    b.insert(b.end(), {blue, green, red, 0});
  }
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

class ImageHelpers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ilInit(); }
  void SetUp() override { StopImageHelpers(); }
  void TearDown() override { StopImageHelpers(); }
  TempDir dir{"voidrun-image-helpers"};
};

TEST_F(ImageHelpers, TheShippedPackDecodesByteForByteAsInTheGamesOwnProcess) {
  const std::vector<std::string> paths = ShippedImages();
  ASSERT_GT(paths.size(), 50u);
  std::vector<const char*> names;
  for (const std::string& path : paths) names.push_back(path.c_str());
  StartImageDecoding(names.data(), names.size());  // half of them ahead, in parallel
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const Bytes bytes = ReadAll(path);
    DecodedPicture here;
    std::string reason;
    ASSERT_TRUE(DecodeImageForUpload(bytes, &here, &reason)) << reason;
    HelperPicture there;
    ASSERT_TRUE(DecodeImageInHelper(path.c_str(), bytes, &there, &reason)) << reason;
    EXPECT_EQ(there.width, here.width);
    EXPECT_EQ(there.height, here.height);
    EXPECT_EQ(there.bytesPerPixel, here.bytesPerPixel);
    EXPECT_EQ(there.format, here.format);
    ASSERT_EQ(here.pixels.size(), static_cast<size_t>(there.width) * there.height * there.bytesPerPixel);
    EXPECT_EQ(std::memcmp(there.pixels, here.pixels.data(), here.pixels.size()), 0);
  }
}

TEST_F(ImageHelpers, APictureSentAheadServesOnlyTheBytesItWasDecodedFrom) {
  const Bytes red = ReadAll("./textures/shield_full.jpg");
  const Bytes other = ReadAll("./textures/borgLogo.jpg");
  const std::string path = dir.Write("swapped.jpg", red);
  const char* names[] = {path.c_str()};
  StartImageDecoding(names, 1);
  dir.Write("swapped.jpg", other);  // the player changes the file before it is loaded
  DecodedPicture expected;
  std::string reason;
  ASSERT_TRUE(DecodeImageForUpload(other, &expected, &reason));
  HelperPicture got;
  ASSERT_TRUE(DecodeImageInHelper(path.c_str(), other, &got, &reason)) << reason;
  ASSERT_EQ(static_cast<size_t>(got.width) * got.height * got.bytesPerPixel, expected.pixels.size());
  EXPECT_EQ(std::memcmp(got.pixels, expected.pixels.data(), expected.pixels.size()), 0);
}

TEST_F(ImageHelpers, AHelperThatCrashesOrSpinsCostsOneFileAndTheNextDecodeWorks) {
  const Bytes bytes = ReadAll("./textures/torp.jpg");
  const struct {
    const char* fault;
    const char* reason;
  } cases[] = {{"crash", "the image decoder failed on it: it crashed (signal 11)"},
               {"spin", "the image decoder failed on it: it took too long"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    {
      ScopedEnv fault("VOIDRUN_TEST_IMAGE_HELPER_FAULT", c.fault);
      StopImageHelpers();
      HelperPicture picture;
      std::string reason;
      EXPECT_FALSE(DecodeImageInHelper("./textures/torp.jpg", bytes, &picture, &reason));
      EXPECT_EQ(reason, c.reason);
      EXPECT_EQ(picture.pixels, nullptr);
    }
    StopImageHelpers();
    HelperPicture picture;
    std::string reason;
    EXPECT_TRUE(DecodeImageInHelper("./textures/torp.jpg", bytes, &picture, &reason)) << reason;
  }
}

TEST_F(ImageHelpers, RunLengthBmpThatSkipsPixelsDecodesToDefinedPixels) {
  // glibc fills every fresh allocation with this byte's complement: memory that no one clears
  // shows as a bright palette colour instead of happening to be zero.
  ScopedEnv perturb("MALLOC_PERTURB_", "165");
  for (int bits : {8, 4}) {
    SCOPED_TRACE(bits);
    const Bytes bmp = SkippingRleBmp(bits);
    const std::string path = dir.Write("skips.bmp", bmp);
    HelperPicture picture;
    std::string reason;
    ASSERT_TRUE(DecodeImageInHelper(path.c_str(), bmp, &picture, &reason)) << reason;
    ASSERT_EQ(picture.width, 8);
    ASSERT_EQ(picture.height, 4);
    ASSERT_EQ(picture.bytesPerPixel, 3);
    std::map<std::vector<int>, int> counts;
    for (int i = 0; i < 32; ++i) {
      const unsigned char* p = picture.pixels + 3 * i;
      ++counts[{p[0], p[1], p[2]}];
    }
    const std::map<std::vector<int>, int> expected = {
        {{0, 0, 0}, 27}, {{255, 0, 0}, 2}, {{0, 255, 0}, 3}};
    EXPECT_EQ(counts, expected);
  }
}

TEST(ImageShrink, PicturesAboveTheLargestTextureSideAreHalvedWithABoxFilter) {
  const struct {
    int width, height, channels;
    int wantWidth, wantHeight;
  } cases[] = {
      {4096, 4096, 1, 2048, 2048},  {4095, 4095, 1, 4095, 4095},  // its texture is 2048 already
      {8192, 2, 3, 2048, 1},         {2, 16384, 4, 1, 2048},
      {2048, 2048, 2, 2048, 2048},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    DecodedPicture picture;
    picture.width = c.width;
    picture.height = c.height;
    picture.bytesPerPixel = c.channels;
    picture.pixels.resize(static_cast<size_t>(c.width) * c.height * c.channels);
    // Columns alternate 0 and 200, rows add 0 or 40: every 2x2 box averages to 120, and so does
    // a box over a side of 1, which takes its one row or column twice.
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        for (int k = 0; k < c.channels; ++k) {
          picture.pixels[(static_cast<size_t>(y) * c.width + x) * c.channels + k] =
              static_cast<unsigned char>((x % 2) * 200 + (y % 2) * 40);
        }
      }
    }
    const bool shrinks = c.wantWidth != c.width;
    ShrinkToTextureSide(&picture);
    EXPECT_EQ(picture.width, c.wantWidth);
    EXPECT_EQ(picture.height, c.wantHeight);
    ASSERT_EQ(picture.pixels.size(), static_cast<size_t>(c.wantWidth) * c.wantHeight * c.channels);
    if (shrinks) {
      for (unsigned char value : picture.pixels) ASSERT_EQ(value, 120);
    }
  }
}

}  // namespace
