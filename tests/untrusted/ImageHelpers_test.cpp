// The image helpers: the shipped pack decodes in them exactly as in the game's own process, a
// picture sent ahead serves only the same bytes, a helper that crashes or spins costs one file
// one line, a run-length BMP that skips pixels decodes to defined ones, and a helper gives a large
// picture's memory back once no file waits.
#include "untrusted/ImageHelpers.h"

#include <GL/glew.h>
#include <IL/il.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "untrusted/ImageDecode.h"
#include "untrusted/ImageHeader.h"
#include "untrusted/MipChain.h"
#include "untrusted/SafeFile.h"
#include "support/ByteWriter.h"
#include "support/GlContext.h"
#include "support/Processes.h"
#include "support/Scratch.h"
#include "support/Textures.h"

namespace {

typedef std::vector<unsigned char> Bytes;

Bytes ReadAll(const std::string& path) {
  Bytes bytes;
  std::string reason;
  EXPECT_TRUE(ReadRegularFile(path.c_str(), 64u << 20, &bytes, &reason)) << path << ": " << reason;
  return bytes;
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
  Le32(b, offset + static_cast<unsigned>(data.size()));
  Le32(b, 0);
  Le32(b, offset);
  Le32(b, 40);
  Le32(b, 8);
  Le32(b, 4);
  Le16(b, 1);
  Le16(b, static_cast<unsigned>(bits));
  Le32(b, rle8 ? 1 : 2);
  Le32(b, static_cast<unsigned>(data.size()));
  Le32(b, 2835);
  Le32(b, 2835);
  Le32(b, colours);
  Le32(b, 0);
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

// A width x height run-length BMP (8 bits a pixel) of one grey: a small file for a large picture.
Bytes SolidRleBmp(int width, int height) {
  Bytes data;
  for (int y = 0; y < height; ++y) {
    for (int left = width; left > 0; left -= 255) data.insert(data.end(), {static_cast<unsigned char>(std::min(left, 255)), 1});
    data.insert(data.end(), {0, 0});
  }
  data.insert(data.end(), {0, 1});
  const unsigned offset = 14 + 40 + 4 * 256;
  Bytes b = {'B', 'M'};
  for (unsigned v : {offset + static_cast<unsigned>(data.size()), 0u, offset, 40u, static_cast<unsigned>(width),
                     static_cast<unsigned>(height)}) {
    Le32(b, v);
  }
  Le16(b, 1);
  Le16(b, 8);
  for (unsigned v : {1u, static_cast<unsigned>(data.size()), 2835u, 2835u, 256u, 0u}) Le32(b, v);
  for (unsigned i = 0; i < 256; ++i) b.insert(b.end(), {90, 90, 90, 0});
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
    // Every shipped picture has sides that are powers of two, so its mipmaps come along.
    EXPECT_EQ(there.levels, MipLevelCount(here.width, here.height));
    const std::size_t picture = here.pixels.size();
    here.pixels.resize(MipChainBytes(here.width, here.height, here.bytesPerPixel, there.levels));
    BuildMipLevels(here.pixels.data(), here.width, here.height, here.bytesPerPixel, here.pixels.data() + picture);
    EXPECT_EQ(std::memcmp(there.pixels, here.pixels.data(), here.pixels.size()), 0);
  }
}

// The player changes one byte of a file (one pixel of an uncompressed BMP) after it was sent
// ahead: the picture decoded ahead is not served for the new bytes, which are of the same size.
TEST_F(ImageHelpers, APictureSentAheadServesOnlyTheBytesItWasDecodedFrom) {
  std::vector<std::vector<unsigned char>> rows(4, std::vector<unsigned char>(4 * 3, 40));
  const Bytes before = Bmp24(4, 4, rows);
  rows[2][5] = 200;
  const Bytes after = Bmp24(4, 4, rows);
  ASSERT_EQ(before.size(), after.size());
  const std::string path = dir.Write("changed.bmp", before);
  const char* names[] = {path.c_str()};
  StartImageDecoding(names, 1);
  ASSERT_TRUE(StartupImagesDecoded()) << "the first bytes were decoded ahead";
  dir.Write("changed.bmp", after);
  DecodedPicture expected;
  std::string reason;
  ASSERT_TRUE(DecodeImageForUpload(after, &expected, &reason));
  HelperPicture got;
  ASSERT_TRUE(DecodeImageInHelper(path.c_str(), after, &got, &reason)) << reason;
  ASSERT_EQ(static_cast<size_t>(got.width) * got.height * got.bytesPerPixel, expected.pixels.size());
  EXPECT_EQ(std::memcmp(got.pixels, expected.pixels.data(), expected.pixels.size()), 0);
}

// The address sanitizer reports a helper's crash itself and ends it with kChildLibraryFailedExit.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kAddressSanitizer = true;
constexpr const char* kCrashEnding = "it crashed";
#else
constexpr bool kAddressSanitizer = false;
constexpr const char* kCrashEnding = "it crashed (signal 11)";
#endif

TEST_F(ImageHelpers, AHelperThatCrashesOrSpinsCostsOneFileAndTheNextDecodeWorks) {
  const Bytes bytes = ReadAll("./textures/torp.jpg");
  const std::string crashed = std::string("the image decoder failed on it: ") + kCrashEnding;
  const struct {
    const char* fault;
    const char* reason;
  } cases[] = {{"crash", crashed.c_str()},
               {"spin", "the image decoder failed on it: it took too long"},
               {"short-chain", "the image decoder's answer is malformed"}};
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

// A memory file of `size` bytes (each byte its offset), sealed unless told otherwise.
int MemoryFile(std::size_t size, bool sealed = true) {
  const int fd = memfd_create("voidrun-test-answer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  std::vector<unsigned char> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i);
  EXPECT_EQ(write(fd, bytes.data(), size), static_cast<ssize_t>(size));
  if (sealed) {
    EXPECT_EQ(fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE), 0);
  }
  return fd;
}

TEST(HelperAnswer, APictureIsMappedOnlyWhenItsFileHoldsExactlyTheLevelsItClaims) {
  // A 64x16 RGB picture: 3072 bytes; its whole chain of 7 levels (64x16 down to 1x1), 4101.
  const std::size_t picture = 64 * 16 * 3, chain = MipChainBytes(64, 16, 3, 7);
  ASSERT_EQ(chain, 4101u);
  const struct {
    const char* name;
    int width, height, levels;
    std::size_t size;
    bool sealed, mapped;
  } cases[] = {
      {"the whole chain", 64, 16, 7, chain, true, true},
      {"the picture alone", 64, 16, 1, picture, true, true},
      {"no chain said as 0 levels", 64, 16, 0, picture, true, true},
      {"a 1x1 picture, its own chain", 1, 1, 1, 3, true, true},
      {"a picture whose sides are not powers of two, alone", 48, 16, 1, 48 * 16 * 3, true, true},
      {"the chain one byte short", 64, 16, 7, chain - 1, true, false},
      {"the chain one byte long", 64, 16, 7, chain + 1, true, false},
      {"one level claimed too few", 64, 16, 6, MipChainBytes(64, 16, 3, 6), true, false},
      {"one level claimed too many", 64, 16, 8, chain + 3, true, false},
      {"a chain claimed for the picture alone", 64, 16, 7, picture, true, false},
      {"the picture claimed for a chain", 64, 16, 1, chain, true, false},
      {"a negative count", 64, 16, -1, picture, true, false},
      {"a huge count", 64, 16, 1 << 30, chain, true, false},
      {"a chain for sides not powers of two", 48, 16, 6, 48 * 16 * 3 + 24 * 8 * 3 + 12 * 4 * 3, true, false},
      {"an unsealed file", 64, 16, 7, chain, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = MemoryFile(c.size, c.sealed);
    HelperPicture picture;
    EXPECT_EQ(picture.Map(fd, c.width, c.height, 3, GL_RGB, c.levels), c.mapped);
    close(fd);
    if (!c.mapped) {
      EXPECT_EQ(picture.pixels, nullptr);
      continue;
    }
    ASSERT_EQ(picture.levels, std::max(1, c.levels));
    // Each level starts where the levels before it end: the last ends with the file.
    const int last = picture.levels - 1;
    const std::size_t lastBytes = 3u * MipLevelSide(c.width, last) * MipLevelSide(c.height, last);
    EXPECT_EQ(picture.LevelPixels(last), picture.pixels + c.size - lastBytes);
    EXPECT_EQ(picture.LevelPixels(last)[0], static_cast<unsigned char>(c.size - lastBytes));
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

TEST(ImageShrink, TheUploadedSideIsTheOneGluScalesTo) {
  REQUIRE_GL();
  for (int side : {1, 2, 3, 5, 6, 7, 100, 1500, 1536, 2047, 2048, 3071, 3072, 4095}) {
    SCOPED_TRACE(side);
    const std::vector<unsigned char> row(static_cast<size_t>(side) * 3, 128);
    const GLuint texture = GluMipmappedTexture(row.data(), side, 1, 3, GL_RGB);
    GLint width = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(UploadedSide(side), width);
    glDeleteTextures(1, &texture);
  }
}

TEST(ImageShrink, PicturesAboveTheLargestTextureSideAreHalvedWithABoxFilter) {
  const struct {
    int width, height, channels;
    int wantWidth, wantHeight;
  } cases[] = {
      {4096, 4096, 1, 2048, 2048},   {4095, 4095, 1, 2047, 2047},  // its texture would be 4096
      {3072, 3, 3, 1536, 1},         {3071, 3071, 1, 3071, 3071},  // its texture is 2048 already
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

// A picture above the largest side is halved straight from the decoder's buffer: the same bytes as
// its whole decode, halved.
TEST_F(ImageHelpers, APictureAboveTheLargestSideIsItsWholeDecodeHalved) {
  const struct {
    int width, height;
  } sizes[] = {{3072, 3}, {4097, 5}, {2, 8192}};
  std::uint32_t seed = 7;
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    std::vector<Bytes> rows(size.height, Bytes(static_cast<size_t>(size.width) * 3));
    for (Bytes& row : rows) {
      for (unsigned char& value : row) value = static_cast<unsigned char>((seed = seed * 1664525u + 1013904223u) >> 24);
    }
    const Bytes bmp = Bmp24(size.width, size.height, rows);

    ImageHeader header;
    std::string reason;
    ASSERT_TRUE(ReadImageHeader(bmp.data(), bmp.size(), &header, &reason)) << reason;
    unsigned image = 0;
    ASSERT_TRUE(DecodeCheckedImage(bmp.data(), bmp.size(), header, &image, &reason)) << reason;
    DecodedPicture whole;
    whole.width = ilGetInteger(IL_IMAGE_WIDTH);
    whole.height = ilGetInteger(IL_IMAGE_HEIGHT);
    whole.bytesPerPixel = ilGetInteger(IL_IMAGE_BYTES_PER_PIXEL);
    whole.pixels.assign(ilGetData(), ilGetData() + static_cast<size_t>(whole.width) * whole.height * whole.bytesPerPixel);
    ilDeleteImages(1, &image);
    ShrinkToTextureSide(&whole);

    DecodedPicture picture;
    ASSERT_TRUE(DecodeImageForUpload(bmp, &picture, &reason)) << reason;
    EXPECT_EQ(picture.width, whole.width);
    EXPECT_EQ(picture.height, whole.height);
    EXPECT_TRUE(picture.pixels == whole.pixels);
  }
}

TEST_F(ImageHelpers, AHelperGivesALargePicturesMemoryBackOnceNoFileWaits) {
  // The sanitizer's allocator keeps freed memory in quarantine, whatever the helper asks.
  if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer keeps freed memory";
  // 16 Mpixel: DevIL's RGB picture alone takes 48 MB.
  const Bytes bmp = SolidRleBmp(4096, 4096);
  const std::string path = dir.Write("large.bmp", bmp);
  HelperPicture picture;
  std::string reason;
  ASSERT_TRUE(DecodeImageInHelper(path.c_str(), bmp, &picture, &reason)) << reason;
  EXPECT_EQ(picture.width, 2048);
  std::vector<ResidentMemory> children;
  // The helper that decoded it holds at least 48 MB less than at its peak.
  const bool givenBack = WaitFor([&] {
    children.clear();
    for (int pid : Children()) children.push_back(ResidentMemoryOf(pid));
    return std::any_of(children.begin(), children.end(),
                       [](const ResidentMemory& child) { return child.peak - child.now >= 48; });
  });
  std::string seen;
  for (const ResidentMemory& child : children) seen += " " + std::to_string(child.now) + "/" + std::to_string(child.peak) + " MB";
  EXPECT_TRUE(givenBack) << "helpers' memory now/peak:" << seen;
}

// The start-up's images are decoded when every file was sent ahead and each came back a picture.
TEST_F(ImageHelpers, StartupImagesAreDecodedOnlyWhenEveryFileWasSentAndCameBack) {
  struct Case {
    const char* what;
    std::vector<const char*> paths;
    const char* fault;  // VOIDRUN_TEST_IMAGE_HELPER_FAULT, or none
    bool decoded;
  };
  const Case cases[] = {
      {"shipped files", {"./textures/torp.jpg", "./textures/target.png", "./textures/Halo.bmp"}, nullptr, true},
      {"one file missing", {"./textures/torp.jpg", "./textures/no-such-file.png"}, nullptr, false},
      {"a helper that crashes", {"./textures/torp.jpg"}, "crash", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StopImageHelpers();
    std::unique_ptr<ScopedEnv> fault;
    if (c.fault != nullptr) fault.reset(new ScopedEnv("VOIDRUN_TEST_IMAGE_HELPER_FAULT", c.fault));
    StartImageDecoding(c.paths.data(), c.paths.size());
    EXPECT_EQ(c.decoded, StartupImagesDecoded());
    if (!c.decoded) continue;
    // The answers waited for still serve the loads.
    const Bytes bytes = ReadAll(c.paths[0]);
    HelperPicture picture;
    std::string reason;
    EXPECT_TRUE(DecodeImageInHelper(c.paths[0], bytes, &picture, &reason)) << reason;
  }
}

// The start-up's images share one CPU budget: helpers that spin on every file spend it (half a
// second here) long before any file reaches its own limit, every start-up file not decoded by
// then is refused for the folder's time, not waited for one by one, and a decode after the
// start-up works on a fresh helper.
TEST_F(ImageHelpers, StartupImagesShareOneCpuBudgetAndAreRefusedOnceItIsSpent) {
  const char* const paths[] = {"./textures/torp.jpg", "./textures/target.png", "./textures/Halo.bmp",
                               "./textures/cube.jpg", "./textures/buzz1.png", "./textures/shield.jpg"};
  SetStartupDecodeCpuForTesting(0.5);
  {
    ScopedEnv fault("VOIDRUN_TEST_IMAGE_HELPER_FAULT", "spin");
    StartImageDecoding(paths, sizeof paths / sizeof paths[0]);
    EXPECT_FALSE(StartupImagesDecoded());
  }
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    std::string reason;
    HelperPicture picture;
    const bool refusedUnread = StartupTimeRefuses(path, &reason);
    if (!refusedUnread) {
      EXPECT_FALSE(DecodeImageInHelper(path, ReadAll(path), &picture, &reason));
    }
    EXPECT_EQ(reason, "the folder's images took all 0.5 s of CPU time that the start-up gives to decoding");
  }
  SetStartupDecodeCpuForTesting(kStartupDecodeCpuSeconds);
  EndImageStartup();
  const Bytes bytes = ReadAll(paths[0]);
  HelperPicture picture;
  std::string reason;
  EXPECT_TRUE(DecodeImageInHelper(paths[0], bytes, &picture, &reason)) << reason;
}

}  // namespace
