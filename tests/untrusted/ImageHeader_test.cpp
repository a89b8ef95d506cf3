// Rules of the image header check: the format comes from the bytes, and every JPEG, PNG and BMP
// header whose size, layout or extent the decoder cannot be trusted with is refused.
#include "untrusted/ImageHeader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "support/ByteWriter.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// A JPEG's marker segments: SOI, an optional Adobe mark, a frame header of the given kind, then
// `scans` scan headers, each followed by its coded data, and the end-of-image marker.
struct Jpeg {
  int frameMarker = 0xC0, precision = 8, width = 64, height = 32, components = 3;
  int adobeTransform = -1;
  int scans = 1;
  Bytes entropy = Bytes(2, 0x5A);  // each scan's coded data
  Bytes between;                 // segments between two scans
  bool end = true;               // with the end-of-image marker
  Bytes after;                   // bytes after the end of the image
  Bytes Build() const {
    Bytes out = {0xFF, 0xD8, 0xFF, 0xE0};
    Be16(out, 16);
    const char jfif[] = {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    out.insert(out.end(), jfif, jfif + sizeof jfif);
    if (adobeTransform >= 0) {
      out.insert(out.end(), {0xFF, 0xEE});
      Be16(out, 14);
      const char adobe[] = {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0};
      out.insert(out.end(), adobe, adobe + sizeof adobe);
      out.push_back(static_cast<unsigned char>(adobeTransform));
    }
    out.insert(out.end(), {0xFF, static_cast<unsigned char>(frameMarker)});
    Be16(out, 8 + 3 * components);
    out.push_back(static_cast<unsigned char>(precision));
    Be16(out, height);
    Be16(out, width);
    out.push_back(static_cast<unsigned char>(components));
    for (int c = 0; c < components; ++c) out.insert(out.end(), {static_cast<unsigned char>(c + 1), 0x11, 0});
    for (int s = 0; s < scans; ++s) {
      if (s > 0) out.insert(out.end(), between.begin(), between.end());
      out.insert(out.end(), {0xFF, 0xDA});
      Be16(out, 6 + 2 * components);
      out.push_back(static_cast<unsigned char>(components));
      for (int c = 0; c < components; ++c) out.insert(out.end(), {static_cast<unsigned char>(c + 1), 0});
      out.insert(out.end(), {0, 63, 0});
      out.insert(out.end(), entropy.begin(), entropy.end());
    }
    if (end) out.insert(out.end(), {0xFF, 0xD9});
    out.insert(out.end(), after.begin(), after.end());
    return out;
  }
};

// Signature, IHDR, an empty IDAT and IEND. CRCs are not the header check's business.
struct Png {
  unsigned width = 16, height = 8;
  int depth = 8, colorType = 6, interlace = 0;
  Bytes Build() const {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Be32(out, 13);
    out.insert(out.end(), {'I', 'H', 'D', 'R'});
    Be32(out, width);
    Be32(out, height);
    out.insert(out.end(), {static_cast<unsigned char>(depth), static_cast<unsigned char>(colorType), 0, 0,
                           static_cast<unsigned char>(interlace)});
    Be32(out, 0);
    Chunk(out, "IDAT");
    Chunk(out, "IEND");
    return out;
  }
  static void Chunk(Bytes& out, const char* type) {
    Be32(out, 0);
    out.insert(out.end(), type, type + 4);
    Be32(out, 0);
  }
};

// A Windows BMP with a 40-byte header, a full palette below 16 bits and the whole pixel array.
struct Bmp {
  int width = 4, height = 4, bpp = 24, compression = 0;
  unsigned infoSize = 40, colorsUsed = 0;
  long long pixelBytesCut = 0;  // bytes taken off the end of the pixel array
  Bytes Build() const {
    long long w = width < 0 ? -static_cast<long long>(width) : width;
    long long h = height < 0 ? -static_cast<long long>(height) : height;
    long long stride = ((w * bpp + 31) / 32) * 4;
    long long pixels = stride * h - pixelBytesCut;
    if (w > 64 || h > 64) pixels = 16;  // huge claims come with a small file
    unsigned palette = bpp <= 8 ? 4u * (colorsUsed ? colorsUsed : 1u << bpp) : 0;
    if (palette > 4096) palette = 16;
    unsigned offset = 14 + infoSize + palette;
    Bytes out = {'B', 'M'};
    Le32(out, offset + static_cast<unsigned>(pixels));
    Le32(out, 0);
    Le32(out, offset);
    Le32(out, infoSize);
    Le32(out, static_cast<unsigned>(width));
    Le32(out, static_cast<unsigned>(height));
    Le16(out, 1);
    Le16(out, bpp);
    Le32(out, compression);
    Le32(out, static_cast<unsigned>(pixels));
    Le32(out, 2835);
    Le32(out, 2835);
    Le32(out, colorsUsed);
    Le32(out, 0);
    out.resize(14 + infoSize + palette + pixels, 0x40);
    return out;
  }
};

struct Case {
  const char* what;
  Bytes bytes;
  bool ok;
  const char* reasonPart;  // a piece of the reason when refused
};

void CheckAll(const std::vector<Case>& cases, ImageKind kind) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageHeader header;
    std::string reason;
    bool ok = ReadImageHeader(c.bytes.data(), c.bytes.size(), &header, &reason);
    EXPECT_EQ(ok, c.ok) << reason;
    EXPECT_EQ(header.kind, kind);
    if (!c.ok) {
      EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
    }
  }
}

// A default-built header description with one change made: each table row names only what it
// alters (J, P and B below take the change as a lambda).
template <typename Header>
Header Changed(void (*change)(Header&)) {
  Header header;
  change(header);
  return header;
}

const auto J = Changed<Jpeg>;

TEST(ImageHeaderTest, JpegFramesAreCheckedForKindSizeAndComponents) {
  std::vector<Case> cases = {
      {"baseline", Jpeg().Build(), true, ""},
      {"extended Huffman", J([](Jpeg& j) { j.frameMarker = 0xC1; }).Build(), true, ""},
      {"progressive", J([](Jpeg& j) { j.frameMarker = 0xC2; }).Build(), true, ""},
      {"grey", J([](Jpeg& j) { j.components = 1; }).Build(), true, ""},
      {"CMYK with Adobe mark", J([](Jpeg& j) { j.components = 4; j.adobeTransform = 2; }).Build(), true, ""},
      {"largest side", J([](Jpeg& j) { j.width = 8192; j.height = 2048; }).Build(), true, ""},
      {"lossless", J([](Jpeg& j) { j.frameMarker = 0xC3; }).Build(), false, "lossless"},
      {"differential sequential", J([](Jpeg& j) { j.frameMarker = 0xC5; }).Build(), false, "hierarchical"},
      {"differential progressive", J([](Jpeg& j) { j.frameMarker = 0xC6; }).Build(), false, "hierarchical"},
      {"differential lossless", J([](Jpeg& j) { j.frameMarker = 0xC7; }).Build(), false, "lossless"},
      {"arithmetic sequential", J([](Jpeg& j) { j.frameMarker = 0xC9; }).Build(), false, "arithmetic"},
      {"arithmetic progressive", J([](Jpeg& j) { j.frameMarker = 0xCA; }).Build(), false, "arithmetic"},
      {"arithmetic lossless", J([](Jpeg& j) { j.frameMarker = 0xCB; }).Build(), false, "lossless"},
      {"arithmetic differential", J([](Jpeg& j) { j.frameMarker = 0xCD; }).Build(), false, "arithmetic"},
      {"12-bit", J([](Jpeg& j) { j.precision = 12; }).Build(), false, "12-bit"},
      {"two components", J([](Jpeg& j) { j.components = 2; }).Build(), false, "2 colour components"},
      {"no components", J([](Jpeg& j) { j.components = 0; }).Build(), false, "0 colour components"},
      {"height given later", J([](Jpeg& j) { j.height = 0; }).Build(), false, "height"},
      {"no width", J([](Jpeg& j) { j.width = 0; }).Build(), false, "not a picture size"},
      {"huge claim", J([](Jpeg& j) { j.width = 65535; j.height = 65535; }).Build(), false,
       "65535x65535 pixels is over the 8192-a-side limit"},
      {"one side over", J([](Jpeg& j) { j.width = 8193; j.height = 1; }).Build(), false, "8192-a-side"},
      {"too many pixels", J([](Jpeg& j) { j.width = 8192; j.height = 4096; }).Build(), false,
       "8192x4096 pixels is over the 16-Mpixel limit"},
  };
  CheckAll(cases, ImageKind::Jpeg);

  ImageHeader header;
  Bytes cmyk = J([](Jpeg& j) { j.components = 4; j.adobeTransform = 2; j.width = 300; j.height = 200; }).Build();
  ASSERT_TRUE(ReadImageHeader(cmyk.data(), cmyk.size(), &header));
  EXPECT_EQ(header.width, 300);
  EXPECT_EQ(header.height, 200);
  EXPECT_EQ(header.components, 4);
  EXPECT_EQ(header.colorType, 2);
  Bytes plain = Jpeg().Build();
  ASSERT_TRUE(ReadImageHeader(plain.data(), plain.size(), &header));
  EXPECT_EQ(header.colorType, -1);
}

TEST(ImageHeaderTest, DamagedJpegMarkersAreRefused) {
  Bytes good = Jpeg().Build();
  auto sofAt = [](const Bytes& b) {
    for (size_t i = 2; i + 1 < b.size(); ++i)
      if (b[i] == 0xFF && b[i + 1] == 0xC0) return i;
    return size_t(0);
  };
  size_t sof = sofAt(good);
  ASSERT_GT(sof, 0u);

  Bytes noFrame(good.begin(), good.begin() + sof);  // scan straight after the JFIF segment
  Bytes scan(good.begin() + sof + 2 + 17, good.end());
  noFrame.insert(noFrame.end(), scan.begin(), scan.end());
  Bytes longSegment = good;
  longSegment[sof + 2] = 0x7f;  // frame header runs past the end of the file
  Bytes shortSegment = good;
  shortSegment[sof + 3] = 1;  // length below the 2 bytes of the length itself
  shortSegment[sof + 2] = 0;
  Bytes fewComponents = good;
  fewComponents[sof + 3] = 8 + 3;  // length holds one component, the header claims three
  Bytes badMarker = good;
  badMarker[4 + 16] = 0x12;  // not 0xFF where the next marker starts
  Bytes twoFrames = good;
  twoFrames.insert(twoFrames.begin() + sof, good.begin() + sof, good.begin() + sof + 19);
  Bytes eoiFirst = {0xFF, 0xD8, 0xFF, 0xD9};

  std::vector<Case> cases = {
      {"only the start marker", {0xFF, 0xD8, 0xFF}, false, "cut off"},
      {"cut inside the frame header", Bytes(good.begin(), good.begin() + sof + 8), false, "cut off"},
      {"cut before the scan", Bytes(good.begin(), good.begin() + sof + 19), false, "cut off"},
      {"scan without a frame", noFrame, false, "no frame header"},
      {"segment past the end", longSegment, false, "cut off"},
      {"segment length below 2", shortSegment, false, "cut off"},
      {"frame shorter than its components", fewComponents, false, "damaged"},
      {"garbage between segments", badMarker, false, "damaged markers"},
      {"two frame headers", twoFrames, false, "two frame headers"},
      {"end of image first", eoiFirst, false, "ends before"},
  };
  CheckAll(cases, ImageKind::Jpeg);
}

// Every JPEG's scans are counted as the decoder meets them: through coded data with stuffed
// zeros, restart markers and fill bytes, past segments between scans, up to the end of the image.
// Each odd byte pattern below would make a walker that misread it skip the scans after it.
TEST(ImageHeaderTest, JpegScansAreCountedToTheEndOfTheImageAndBounded) {
  auto scansOf = [](int frameMarker, int scans, const Bytes& entropy, const Bytes& between) {
    Jpeg j;
    j.frameMarker = frameMarker;
    j.scans = scans;
    j.entropy = entropy;
    j.between = between;
    return j.Build();
  };
  const Bytes data = {0x12, 0x34};
  const Bytes restarts = {0x12, 0xFF, 0xD0, 0x00, 0x40, 0xFF, 0xD7, 0x34};
  const Bytes stuffed = {0xFF, 0x00, 0x00, 0x40, 0x56};
  const Bytes fill = {0x12, 0xFF, 0xFF, 0xFF};  // runs into the next scan's marker
  const Bytes tables = {0xFF, 0xC4, 0x00, 0x05, 0x10, 0x00, 0x01};
  // A comment whose text looks like a scan header: skipped by its length, never counted.
  const Bytes comment = {0xFF, 0xFE, 0x00, 0x0A, 0xFF, 0xDA, 0x00, 0x06, 0x01, 0x01, 0x00, 0x3F};
  const int limit = kMaxJpegScans;

  Jpeg trailing;  // 300 more scans after the end-of-image marker, which the decoder never reads
  Bytes oneScan = Jpeg().Build();
  for (int i = 0; i < 300; ++i) trailing.after.insert(trailing.after.end(), oneScan.end() - 18, oneScan.end() - 2);
  Jpeg noEnd;
  noEnd.scans = 5;
  noEnd.end = false;
  Bytes two = scansOf(0xC2, 2, data, {});
  Bytes cutSecond(two.begin(), two.end() - 11);  // inside the second scan's header

  struct ScanCase {
    const char* what;
    Bytes bytes;
    bool ok;
    int scans;
    const char* reasonPart;
  };
  Bytes overrun = Jpeg().Build();  // the end-of-image marker turned into an APP9 header
  overrun.resize(overrun.size() - 2);
  overrun.insert(overrun.end(), {0xFF, 0xE9, 0x72, 0x5B});
  Bytes shortSegment = Jpeg().Build();  // an APP9 of length 1 before the end-of-image marker
  shortSegment.insert(shortSegment.end() - 2, {0xFF, 0xE9, 0x00, 0x01});
  std::vector<ScanCase> cases = {
      {"baseline, one scan", Jpeg().Build(), true, 1, ""},
      {"progressive, ten scans with tables between", scansOf(0xC2, 10, data, tables), true, 10, ""},
      {"progressive at the limit", scansOf(0xC2, limit, data, tables), true, limit, ""},
      {"progressive one over", scansOf(0xC2, limit + 1, data, tables), false, limit + 1, "more than 256 scans"},
      {"baseline one over", scansOf(0xC0, limit + 1, data, {}), false, limit + 1, "more than 256 scans"},
      {"20000 empty scans", scansOf(0xC2, 20000, {}, {}), false, limit + 1, "more than 256 scans"},
      {"restart markers in the data", scansOf(0xC2, 3, restarts, {}), true, 3, ""},
      {"stuffed zeros in the data", scansOf(0xC2, 3, stuffed, {}), true, 3, ""},
      {"fill bytes before markers", scansOf(0xC2, 3, fill, {}), true, 3, ""},
      {"over the limit with restarts, tables between", scansOf(0xC2, limit + 1, restarts, tables), false, limit + 1, "256"},
      {"scan header inside a comment", scansOf(0xC2, 2, data, comment), true, 2, ""},
      {"scans after the end of the image", trailing.Build(), true, 1, ""},
      {"no end-of-image marker", noEnd.Build(), true, 5, ""},
      // Skipping a segment that runs past the end, the decoder never comes back.
      {"cut inside the second scan header", cutSecond, false, -1, "runs past its end"},
      {"a segment after the scan claims more than the file holds", overrun, false, -1,
       "runs past its end"},
      {"a segment after the scan with a length under 2", shortSegment, false, -1, "has no length"},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.what);
    ImageHeader header;
    std::string reason;
    EXPECT_EQ(ReadImageHeader(c.bytes.data(), c.bytes.size(), &header, &reason), c.ok) << reason;
    EXPECT_EQ(header.scans, c.scans);
    EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
  }
}

// Each scan is a pass over the whole picture: large pictures keep the usual progressive orders,
// small ones may have many scans, and the product is what is bounded.
TEST(ImageHeaderTest, JpegDecodeWorkIsBoundedByPixelsTimesScans) {
  struct WorkCase {
    int width, height, scans;
    bool ok;
  };
  const int perLimit = static_cast<int>(kMaxJpegPixelScans / kMaxImagePixels);
  const WorkCase cases[] = {
      {4096, 4096, perLimit, true},       {4096, 4096, perLimit + 1, false},
      {8192, 2048, 10, true},             {1024, 1024, kMaxJpegScans, true},
      {2048, 2048, 4 * perLimit, true},   {2048, 2048, 4 * perLimit + 1, false},
  };
  for (const WorkCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + ", " + std::to_string(c.scans) + " scans");
    Jpeg j;
    j.frameMarker = 0xC2;
    j.width = c.width;
    j.height = c.height;
    j.scans = c.scans;
    const Bytes bytes = j.Build();
    ImageHeader header;
    std::string reason;
    EXPECT_EQ(ReadImageHeader(bytes.data(), bytes.size(), &header, &reason), c.ok) << reason;
    if (!c.ok) {
      EXPECT_NE(reason.find("over the decoding limit"), std::string::npos) << reason;
    }
  }
}

const auto P = Changed<Png>;

TEST(ImageHeaderTest, PngHeadersAreCheckedForSizeDepthAndWholeChunks) {
  Bytes good = Png().Build();
  Bytes notFirst = good;
  notFirst[12] = 'X';  // first chunk is not IHDR
  Bytes longIhdr = good;
  longIhdr[11] = 14;
  Bytes cutChunk(good.begin(), good.end() - 6);
  Bytes hugeChunk = good;
  hugeChunk[33] = 0x7f;  // IDAT claims 2 GB
  hugeChunk[34] = hugeChunk[35] = hugeChunk[36] = 0xff;
  Bytes noEnd(good.begin(), good.end() - 12);
  std::vector<Case> cases = {
      {"RGBA 8-bit", good, true, ""},
      {"RGB 16-bit", P([](Png& p) { p.colorType = 2; p.depth = 16; }).Build(), true, ""},
      {"palette 4-bit", P([](Png& p) { p.colorType = 3; p.depth = 4; }).Build(), true, ""},
      {"grey 1-bit", P([](Png& p) { p.colorType = 0; p.depth = 1; }).Build(), true, ""},
      {"interlaced", P([](Png& p) { p.interlace = 1; }).Build(), true, ""},

      {"no width", P([](Png& p) { p.width = 0; }).Build(), false, "not a picture size"},
      {"width over 2^31", P([](Png& p) { p.width = 0x80000000u; }).Build(), false, "damaged"},
      {"huge claim", P([](Png& p) { p.width = 100000; p.height = 100000; }).Build(), false,
       "100000x100000 pixels is over the 8192-a-side limit"},
      {"too many pixels", P([](Png& p) { p.width = 5000; p.height = 5000; }).Build(), false, "16-Mpixel"},
      {"RGB 4-bit", P([](Png& p) { p.colorType = 2; p.depth = 4; }).Build(), false, "bit depth 4"},
      {"palette 16-bit", P([](Png& p) { p.colorType = 3; p.depth = 16; }).Build(), false, "bit depth 16"},
      {"depth 0", P([](Png& p) { p.depth = 0; }).Build(), false, "bit depth 0"},
      {"colour type 5", P([](Png& p) { p.colorType = 5; }).Build(), false, "colour type 5"},
      {"interlace 2", P([](Png& p) { p.interlace = 2; }).Build(), false, "interlace"},
      {"IHDR not first", notFirst, false, "header chunk"},
      {"IHDR of 14 bytes", longIhdr, false, "header chunk"},
      {"signature only", Bytes(good.begin(), good.begin() + 8), false, "header chunk"},
      {"cut inside a chunk", cutChunk, false, "cut off inside a chunk"},
      {"chunk claiming 2 GB", hugeChunk, false, "cut off inside a chunk"},
      {"ends after a whole IDAT", noEnd, false, "without its end chunk"},
      {"ends after the header chunk", Bytes(good.begin(), good.begin() + 33), false, "without its end chunk"},
  };
  CheckAll(cases, ImageKind::Png);
}

// A PNG made of the signature and the given chunks (count copies of each), each chunk's bytes
// and CRC field distinct so that a chunk moved whole can be told from one rebuilt.
struct ChunkRun {
  const char* type;
  unsigned length;
  int count;
};
Bytes ChunkPng(const std::vector<ChunkRun>& runs, std::vector<Bytes>* chunks = nullptr) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  unsigned serial = 0;
  for (const ChunkRun& run : runs) {
    for (int i = 0; i < run.count; ++i, ++serial) {
      Bytes chunk;
      Be32(chunk, run.length);
      chunk.insert(chunk.end(), run.type, run.type + 4);
      if (std::string(run.type) == "IHDR") {
        Be32(chunk, 16);
        Be32(chunk, 8);
        chunk.insert(chunk.end(), {8, 6, 0, 0, 0});
      } else {
        chunk.resize(chunk.size() + run.length, static_cast<unsigned char>(serial));
      }
      Be32(chunk, 0xC0C00000u + serial);
      out.insert(out.end(), chunk.begin(), chunk.end());
      if (chunks) chunks->push_back(chunk);
    }
  }
  return out;
}

// The chunk types of a PNG in file order.
std::vector<std::string> ChunkTypes(const Bytes& png) {
  std::vector<std::string> types;
  size_t pos = 8;
  while (pos + 12 <= png.size()) {
    size_t length = (size_t(png[pos]) << 24) | (png[pos + 1] << 16) | (png[pos + 2] << 8) | png[pos + 3];
    types.emplace_back(png.begin() + pos + 4, png.begin() + pos + 8);
    pos += 12 + length;
  }
  return types;
}

// The PNG decoder is handed the critical chunks and the small colour chunks, moved whole and in
// their order; text, profiles and every other side chunk stay behind, however many there are.
TEST(ImageHeaderTest, PngDecoderGetsOnlyThePictureChunks) {
  typedef std::vector<std::string> Types;
  const int manyTrns = static_cast<int>(kMaxPngAncillaryBytes / (12 + 4));  // fill the limit exactly
  struct FilterCase {
    const char* what;
    std::vector<ChunkRun> runs;
    Types kept;
  };
  std::vector<FilterCase> cases = {
      {"text, profile and other side chunks go",
       {{"IHDR", 13, 1}, {"tEXt", 40, 1}, {"zTXt", 9000, 1}, {"iTXt", 100, 1}, {"iCCP", 3000, 1},
        {"eXIf", 50, 1}, {"tIME", 7, 1}, {"pHYs", 9, 1}, {"bKGD", 6, 1}, {"sPLT", 20, 1}, {"prVt", 10, 1},
        {"IDAT", 100, 1}, {"tEXt", 40, 1}, {"IEND", 0, 1}},
       {"IHDR", "IDAT", "IEND"}},
      {"a thousand compressed text chunks go",
       {{"IHDR", 13, 1}, {"zTXt", 8000, 500}, {"iTXt", 8000, 500}, {"IDAT", 100, 1}, {"IEND", 0, 1}},
       {"IHDR", "IDAT", "IEND"}},
      {"colour chunks, palette and every data chunk stay in order",
       {{"IHDR", 13, 1}, {"gAMA", 4, 1}, {"cHRM", 32, 1}, {"sRGB", 1, 1}, {"sBIT", 3, 1}, {"PLTE", 12, 1},
        {"tRNS", 4, 1}, {"IDAT", 50, 3}, {"IEND", 0, 1}},
       {"IHDR", "gAMA", "cHRM", "sRGB", "sBIT", "PLTE", "tRNS", "IDAT", "IDAT", "IDAT", "IEND"}},
      {"colour chunks longer than valid go",
       {{"IHDR", 13, 1}, {"gAMA", 5, 1}, {"cHRM", 33, 1}, {"sRGB", 2, 1}, {"sBIT", 5, 1}, {"tRNS", 257, 1},
        {"tRNS", 256, 1}, {"IDAT", 50, 1}, {"IEND", 0, 1}},
       {"IHDR", "tRNS", "IDAT", "IEND"}},
      {"colour chunks past the byte limit go",
       {{"IHDR", 13, 1}, {"tRNS", 4, manyTrns + 5}, {"gAMA", 4, 1}, {"IDAT", 50, 1}, {"IEND", 0, 1}},
       [&] {
         Types t = {"IHDR"};
         t.insert(t.end(), manyTrns, "tRNS");
         t.insert(t.end(), {"IDAT", "IEND"});
         return t;
       }()},
      {"unknown critical chunk stays for the decoder to refuse",
       {{"IHDR", 13, 1}, {"XYZW", 20, 1}, {"IDAT", 50, 1}, {"IEND", 0, 1}},
       {"IHDR", "XYZW", "IDAT", "IEND"}},
      {"types that are not letters go",
       {{"IHDR", 13, 1}, {"a1b2", 20, 1}, {"1abc", 20, 1}, {"IDAT", 50, 1}, {"IEND", 0, 1}},
       {"IHDR", "IDAT", "IEND"}},
      {"chunks after the end go",
       {{"IHDR", 13, 1}, {"IDAT", 50, 1}, {"IEND", 0, 1}, {"IDAT", 50, 1}, {"tRNS", 4, 1}},
       {"IHDR", "IDAT", "IEND"}},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Bytes> chunks;
    Bytes png = ChunkPng(c.runs, &chunks);
    ASSERT_TRUE(ReadImageHeader(png.data(), png.size(), nullptr));
    Bytes filtered = png;
    filtered.resize(KeepPngPictureChunks(filtered.data(), filtered.size()));
    EXPECT_EQ(ChunkTypes(filtered), c.kept);
    EXPECT_TRUE(ReadImageHeader(filtered.data(), filtered.size(), nullptr));

    // What is left is the signature and chunks of the file exactly as they were (each one's
    // bytes are distinct), in their order, with at most the limit of ancillary bytes among them.
    ASSERT_TRUE(std::equal(png.begin(), png.begin() + 8, filtered.begin()));
    size_t pos = 8, from = 0, ancillary = 0;
    while (pos < filtered.size()) {
      size_t j = from;
      while (j < chunks.size() && !(chunks[j].size() <= filtered.size() - pos &&
                                    std::equal(chunks[j].begin(), chunks[j].end(), filtered.begin() + pos))) {
        ++j;
      }
      ASSERT_LT(j, chunks.size()) << "bytes at " << pos << " are no chunk of the file";
      if (chunks[j][4] & 0x20) ancillary += chunks[j].size();
      pos += chunks[j].size();
      from = j + 1;
    }
    EXPECT_LE(ancillary, kMaxPngAncillaryBytes);
  }

  // A damaged file (the header check refuses it) goes over as it is from the damage on.
  Bytes cut = ChunkPng({{"IHDR", 13, 1}, {"tEXt", 40, 1}, {"IDAT", 50, 1}});
  cut.resize(cut.size() - 10);
  Bytes cutFiltered = cut;
  cutFiltered.resize(KeepPngPictureChunks(cutFiltered.data(), cutFiltered.size()));
  Bytes cutExpected(cut.begin(), cut.begin() + 8 + 25);
  cutExpected.insert(cutExpected.end(), cut.begin() + 8 + 25 + 52, cut.end());
  EXPECT_EQ(cutFiltered, cutExpected);
  EXPECT_EQ(KeepPngPictureChunks(cut.data(), 5), 5u);
}

const auto B = Changed<Bmp>;

TEST(ImageHeaderTest, BmpHeadersAreCheckedForSizeDepthCompressionAndPixelArray) {
  Bytes offsetOut = Bmp().Build();
  offsetOut[10] = offsetOut[11] = offsetOut[12] = 0xdd;  // pixel array far beyond the file
  Bytes offsetInHeader = Bmp().Build();
  offsetInHeader[10] = 20;
  Bytes os2 = {'B', 'M'};
  Le32(os2, 26 + 4 * 3 * 2);
  Le32(os2, 0);
  Le32(os2, 26);
  Le32(os2, 12);
  Le16(os2, 2);
  Le16(os2, 2);
  Le16(os2, 1);
  Le16(os2, 24);
  os2.resize(26 + 8 * 2, 0x40);
  Bytes os2Short(os2.begin(), os2.end() - 1);
  Bytes planes0 = Bmp().Build();
  planes0[26] = 0;

  std::vector<Case> cases = {
      {"24-bit", Bmp().Build(), true, ""},
      {"top-down", B([](Bmp& b) { b.height = -4; }).Build(), true, ""},
      {"8-bit palette", B([](Bmp& b) { b.bpp = 8; }).Build(), true, ""},
      {"1-bit palette", B([](Bmp& b) { b.bpp = 1; b.width = 13; }).Build(), true, ""},
      {"16-colour palette used", B([](Bmp& b) { b.bpp = 8; b.colorsUsed = 16; }).Build(), true, ""},
      {"32-bit", B([](Bmp& b) { b.bpp = 32; }).Build(), true, ""},
      {"OS/2 header", os2, true, ""},
      {"OS/2 pixel array short", os2Short, false, "shorter than its header says"},
      {"pixel array one byte short", B([](Bmp& b) { b.pixelBytesCut = 1; }).Build(), false,
       "shorter than its header says"},
      {"odd width, padding missing", B([](Bmp& b) { b.width = 3; b.pixelBytesCut = 3; }).Build(), false,
       "shorter"},
      {"pixel array beyond the file", offsetOut, false, "outside the file"},
      {"pixel array inside the header", offsetInHeader, false, "outside the file"},
      {"huge claim", B([](Bmp& b) { b.width = 30000; b.height = 30000; }).Build(), false,
       "30000x30000 pixels is over the 8192-a-side limit"},
      {"huge top-down", B([](Bmp& b) { b.height = -30000; }).Build(), false, "8192-a-side"},
      {"most negative height", B([](Bmp& b) { b.height = INT_MIN; }).Build(), false, "8192-a-side"},
      {"negative width", B([](Bmp& b) { b.width = -4; }).Build(), false, "not a picture size"},
      {"zero height", B([](Bmp& b) { b.height = 0; }).Build(), false, "not a picture size"},
      {"too many pixels", B([](Bmp& b) { b.width = 8192; b.height = 8192; }).Build(), false, "16-Mpixel"},
      {"7 bits", B([](Bmp& b) { b.bpp = 7; }).Build(), false, "7 bits"},
      {"64 bits", B([](Bmp& b) { b.bpp = 64; }).Build(), false, "64 bits"},
      {"RLE8", B([](Bmp& b) { b.bpp = 8; b.compression = 1; b.pixelBytesCut = 10; }).Build(), true, ""},
      {"RLE4", B([](Bmp& b) { b.bpp = 4; b.compression = 2; b.pixelBytesCut = 6; }).Build(), true, ""},
      {"RLE8 on 24 bits", B([](Bmp& b) { b.compression = 1; }).Build(), false, "compression 1"},
      {"RLE4 on 8 bits", B([](Bmp& b) { b.bpp = 8; b.compression = 2; }).Build(), false, "compression 2"},
      {"top-down RLE8", B([](Bmp& b) { b.bpp = 8; b.compression = 1; b.height = -4; }).Build(), false,
       "top-down run-length"},
      {"huge RLE8", B([](Bmp& b) { b.bpp = 8; b.compression = 1; b.width = 9000; }).Build(), false,
       "8192-a-side"},
      {"bit fields on 24 bits", B([](Bmp& b) { b.compression = 3; }).Build(), false, "compression 3"},
      {"embedded JPEG", B([](Bmp& b) { b.compression = 4; }).Build(), false, "compression 4"},
      {"palette of 1000 colours", B([](Bmp& b) { b.bpp = 8; b.colorsUsed = 1000; }).Build(), false,
       "palette"},
      {"version 5 header", B([](Bmp& b) { b.infoSize = 124; }).Build(), false, "124 bytes"},
      {"header size 0", B([](Bmp& b) { b.infoSize = 0; }).Build(), false, "0 bytes"},
      {"no planes", planes0, false, "damaged"},
      {"cut inside the header", Bytes(offsetOut.begin(), offsetOut.begin() + 30), false, "cut off"},
  };
  CheckAll(cases, ImageKind::Bmp);

  ImageHeader header;
  Bytes topDown = B([](Bmp& b) { b.height = -4; b.width = 5; }).Build();
  ASSERT_TRUE(ReadImageHeader(topDown.data(), topDown.size(), &header));
  EXPECT_EQ(header.width, 5);
  EXPECT_EQ(header.height, 4);
}

TEST(ImageHeaderTest, FormatComesFromTheBytesAndOthersAreRefused) {
  struct Sniff {
    const char* what;
    Bytes bytes;
  };
  std::vector<Sniff> others = {
      {"empty", {}},
      {"GIF", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}},
      {"TIFF", {'I', 'I', 42, 0, 8, 0, 0, 0}},
      {"text", {'h', 'e', 'l', 'l', 'o'}},
      {"half a JPEG start", {0xFF, 0xD8}},
      {"half a PNG signature", {0x89, 'P', 'N', 'G'}},
      {"one B", {'B'}},
  };
  for (const Sniff& s : others) {
    SCOPED_TRACE(s.what);
    ImageHeader header;
    std::string reason;
    EXPECT_FALSE(ReadImageHeader(s.bytes.data(), s.bytes.size(), &header, &reason));
    EXPECT_EQ(header.kind, ImageKind::Unknown);
    EXPECT_FALSE(reason.empty());
  }
  EXPECT_FALSE(ReadImageHeader(nullptr, 0, nullptr, nullptr));  // no output wanted: no crash
  Bytes png = Png().Build();
  ImageHeader header;
  ASSERT_TRUE(ReadImageHeader(png.data(), png.size(), &header));
  EXPECT_EQ(header.kind, ImageKind::Png);
  EXPECT_EQ(header.width, 16);
  EXPECT_EQ(header.height, 8);
  EXPECT_EQ(header.bitDepth, 8);
  EXPECT_EQ(header.colorType, 6);
}

// A 264-byte progressive JPEG the image fuzz target found: in its scan data a segment of length 1,
// then one longer than the file. DevIL never returns from it, so the check must refuse it.
TEST(ImageHeaderTest, AJpegThatSendsTheDecoderRoundForeverIsRefused) {
  const char hex[] =
    "ffd8ffe000104a46494600010100000100010000ffdb00430004030303030204030303040404050605080c060a05"
    "060609070a0e0c0f0e0e0c0d0d0f1116130f1015110d0d131a131500000000190f121b1d1b181d16181918ffdb00"
    "430104040406053d0b06060b18100d10181818181818181818181818181818181818181818181818181818181818"
    "1818181818181818181818181818181818181818ffc20011080020002003012200021101031101ffc40019000002"
    "0301000000000000000000000000030604050800ffc400160101010100000000000000000000000000030004ffda"
    "000c03010002100310000001ffee0001ffee00280ac800ffffffffffffffffffff78";
  Bytes bytes;
  for (const char* h = hex; h[0] != '\0' && h[1] != '\0'; h += 2) {
    bytes.push_back(static_cast<unsigned char>(std::stoi(std::string(h, 2), nullptr, 16)));
  }
  ImageHeader header;
  std::string reason;
  EXPECT_FALSE(ReadImageHeader(bytes.data(), bytes.size(), &header, &reason));
  EXPECT_NE(reason.find("runs past its end or has no length"), std::string::npos) << reason;
}

}  // namespace
