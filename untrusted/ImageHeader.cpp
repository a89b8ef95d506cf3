// Header checks of JPEG, PNG and BMP files: format sniffing, size, layout and the decode limits;
// and the PNG chunk filter. Every read is bounded by the buffer; nothing here allocates by a size
// the file claims.
#include "untrusted/ImageHeader.h"

#include "untrusted/LittleEndian.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The longest transparency chunk the decoder takes (one alpha byte for each of 256 palette colours).
constexpr std::size_t kTransparencyChunkBytes = 256;

unsigned Be16(const unsigned char* p) { return (static_cast<unsigned>(p[0]) << 8) | p[1]; }
uint32_t Be32(const unsigned char* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

bool Fail(std::string* reason, const std::string& text) {
  if (reason) *reason = text;
  return false;
}

// The picture size against the limits; sides are checked as 64-bit values so that no claim
// can wrap around.
bool CheckSize(long long width, long long height, std::string* reason) {
  char text[120];
  if (width <= 0 || height <= 0) {
    std::snprintf(text, sizeof text, "%lldx%lld pixels is not a picture size", width, height);
    return Fail(reason, text);
  }
  if (width > kMaxImageSide || height > kMaxImageSide) {
    std::snprintf(text, sizeof text, "%lldx%lld pixels is over the %d-a-side limit", width, height,
                  kMaxImageSide);
    return Fail(reason, text);
  }
  if (width * height > kMaxImagePixels) {
    std::snprintf(text, sizeof text, "%lldx%lld pixels is over the %lld-Mpixel limit", width,
                  height, kMaxImagePixels / (1024 * 1024));
    return Fail(reason, text);
  }
  return true;
}

// Counts the scans of a JPEG from the end of its first scan header (pos) on, as the decoder meets
// them, stopping at the end-of-image marker or at kMaxJpegScans + 1. Entropy-coded data and any
// bytes between segments are passed over up to the next marker: 0xFF 0x00 is a stuffed data
// byte, 0xFF 0xFF a fill byte before a marker, RSTn markers sit inside the data. Segments are
// skipped by their length. Markers that carry no length (RSTn, SOI, TEM and the reserved ones
// below 0xC0, which the decoder may pass over as such) are stepped over alone, so their bytes are
// searched too: a scan may be counted that the decoder would refuse, never one it would miss.
// A segment that runs past the end of the file, or whose length is under 2, gives -1: skipping
// it, the decoder (DevIL's source manager) may never come back.
int CountJpegScans(const unsigned char* data, std::size_t size, std::size_t pos) {
  int scans = 1;
  while (scans <= kMaxJpegScans && pos < size) {
    const void* next = std::memchr(data + pos, 0xFF, size - pos);
    if (!next) break;
    pos = static_cast<std::size_t>(static_cast<const unsigned char*>(next) - data);
    if (size - pos < 2) break;
    unsigned marker = data[pos + 1];
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    pos += 2;
    if (marker == 0xD9) break;  // end of image: the decoder reads no further
    if (marker < 0xC0 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // stuffed zero, no length
    if (size - pos < 2) return -1;
    std::size_t length = Be16(data + pos);
    // A length that runs past the end, or one too short to cover itself: the decoder steps
    // into bytes that are no segment and may never come back.
    if (length > size - pos || length < 2) return -1;
    if (marker == 0xDA) ++scans;
    pos += length;
  }
  return scans;
}

// JPEG: walks the marker segments from the start of the file to the first scan. The frame
// header (SOFn) gives the coding kind, precision, size and component count; an Adobe APP14
// segment gives the colour transform. Only Huffman-coded 8-bit frames (baseline, extended,
// progressive) of grey, colour or CMYK pictures are decoded: the other kinds are rare and take
// decoder paths the game never needs. The rest of the file is then walked to count its scans.
// Side segments (APPn, COM) need no bound of their own: the decoder skips them without keeping
// them (DevIL saves no markers), so they cost no more than their bytes.
bool ReadJpeg(const unsigned char* data, std::size_t size, ImageHeader* h, std::string* reason) {
  std::size_t pos = 2;
  std::size_t firstScanData = 0;
  int frameMarker = -1;
  while (true) {
    if (pos >= size) return Fail(reason, "JPEG file is cut off before its picture data");
    if (data[pos] != 0xFF) return Fail(reason, "JPEG file has damaged markers");
    while (pos < size && data[pos] == 0xFF) ++pos;  // fill bytes
    if (pos >= size) return Fail(reason, "JPEG file is cut off before its picture data");
    int marker = data[pos++];
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0x00 || marker == 0xD8) return Fail(reason, "JPEG file has damaged markers");
    if (marker == 0xD9) return Fail(reason, "JPEG file ends before its picture data");
    if (marker == 0xDA && frameMarker < 0) return Fail(reason, "JPEG file has no frame header");
    if (pos + 2 > size) return Fail(reason, "JPEG file is cut off before its picture data");
    std::size_t length = Be16(data + pos);
    if (length < 2 || length > size - pos) {
      return Fail(reason, "JPEG file is cut off before its picture data");
    }
    if (marker == 0xDA) {  // first scan: the header is complete
      firstScanData = pos + length;
      break;
    }
    const unsigned char* seg = data + pos + 2;
    std::size_t segLength = length - 2;
    if (marker == 0xEE && segLength >= 12 && std::memcmp(seg, "Adobe", 5) == 0) {
      h->colorType = seg[11];
    }
    bool isFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                   marker != 0xCC;
    if (isFrame) {
      if (frameMarker >= 0) return Fail(reason, "JPEG file has two frame headers");
      if (segLength < 6) return Fail(reason, "JPEG frame header is damaged");
      h->bitDepth = seg[0];
      h->height = static_cast<int>(Be16(seg + 1));
      h->width = static_cast<int>(Be16(seg + 3));
      h->components = seg[5];
      if (segLength < 6 + 3u * h->components) return Fail(reason, "JPEG frame header is damaged");
      frameMarker = marker;
    }
    pos += length;
  }

  if (frameMarker == 0xC3 || frameMarker == 0xC7 || frameMarker == 0xCB || frameMarker == 0xCF) {
    return Fail(reason, "lossless JPEG is not supported");
  }
  if (frameMarker >= 0xC9) return Fail(reason, "arithmetic-coded JPEG is not supported");
  if (frameMarker >= 0xC5) return Fail(reason, "hierarchical JPEG is not supported");
  if (h->height == 0) return Fail(reason, "JPEG without its height in the frame header is not supported");
  if (!CheckSize(h->width, h->height, reason)) return false;
  if (h->bitDepth != 8) {
    return Fail(reason, std::to_string(h->bitDepth) + "-bit JPEG is not supported");
  }
  if (h->components != 1 && h->components != 3 && h->components != 4) {
    return Fail(reason, "JPEG with " + std::to_string(h->components) + " colour components is not supported");
  }
  h->scans = CountJpegScans(data, size, firstScanData);
  if (h->scans < 0) return Fail(reason, "JPEG file has a segment that runs past its end or has no length");
  if (h->scans > kMaxJpegScans) {
    return Fail(reason, "JPEG file has more than " + std::to_string(kMaxJpegScans) + " scans");
  }
  const long long passes = static_cast<long long>(h->width) * h->height * h->scans;
  if (passes > kMaxJpegPixelScans) {
    return Fail(reason, "JPEG of " + std::to_string(h->scans) + " scans over " +
                            std::to_string(h->width) + "x" + std::to_string(h->height) +
                            " pixels is over the decoding limit of " +
                            std::to_string(kMaxJpegPixelScans / kMaxImagePixels) +
                            " scans at the pixel limit");
  }
  return true;
}

// PNG: the IHDR chunk first, with a size and a bit-depth / colour-type pair that the format
// allows; then the whole file must be a chain of complete chunks up to the end chunk, because
// the decoder spins forever on a file that ends before it.
bool ReadPng(const unsigned char* data, std::size_t size, ImageHeader* h, std::string* reason) {
  if (size < 8 + 8 + 13 + 4 || Be32(data + 8) != 13 || std::memcmp(data + 12, "IHDR", 4) != 0) {
    return Fail(reason, "PNG header chunk is missing or damaged");
  }
  const unsigned char* ihdr = data + 16;
  uint32_t width = Be32(ihdr), height = Be32(ihdr + 4);
  if (width > 0x7fffffffu || height > 0x7fffffffu) return Fail(reason, "PNG header chunk is damaged");
  h->bitDepth = ihdr[8];
  h->colorType = ihdr[9];
  if (!CheckSize(width, height, reason)) return false;
  h->width = static_cast<int>(width);
  h->height = static_cast<int>(height);

  int depth = h->bitDepth;
  bool depthOk = false;
  switch (h->colorType) {
    case 0: depthOk = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16; break;
    case 3: depthOk = depth == 1 || depth == 2 || depth == 4 || depth == 8; break;
    case 2: case 4: case 6: depthOk = depth == 8 || depth == 16; break;
    default: return Fail(reason, "PNG colour type " + std::to_string(h->colorType) + " does not exist");
  }
  if (!depthOk) {
    return Fail(reason, "PNG bit depth " + std::to_string(depth) + " does not exist for colour type " +
                            std::to_string(h->colorType));
  }
  if (ihdr[10] != 0 || ihdr[11] != 0 || ihdr[12] > 1) {
    return Fail(reason, "PNG compression, filter or interlace method is unknown");
  }

  // The decoder never reads past the end chunk; without one it reads on past the end of the
  // file, and that is where it spins.
  std::size_t pos = 8;
  while (pos < size) {
    if (size - pos < 12) return Fail(reason, "PNG file is cut off inside a chunk");
    uint32_t length = Be32(data + pos);
    if (length > 0x7fffffffu || size - pos - 12 < length) {
      return Fail(reason, "PNG file is cut off inside a chunk");
    }
    bool end = std::memcmp(data + pos + 4, "IEND", 4) == 0;
    // The decoder turns transparency into alpha: the texture is then RGBA (untrusted/TextureCost.h).
    if (std::memcmp(data + pos + 4, "tRNS", 4) == 0 && length <= kTransparencyChunkBytes) h->transparency = true;
    pos += 12 + static_cast<std::size_t>(length);
    if (end) return true;
  }
  return Fail(reason, "PNG file ends without its end chunk");
}

// BMP: the Windows (40 bytes) and OS/2 (12 bytes) headers, the two the decoder reads. Uncompressed pictures of
// 1, 4, 8, 16, 24 or 32 bits, bit-field ones of 16 or 32 and run-length-coded ones of 4 or 8 are
// decoded. The palette and the pixel array the header describes must lie inside the file: the
// decoder seeks to the offset the header gives and reads whatever it finds there.
bool ReadBmp(const unsigned char* data, std::size_t size, ImageHeader* h, std::string* reason) {
  if (size < 14 + 12) return Fail(reason, "BMP header is cut off");
  uint32_t offset = ReadLe32(data + 10);
  uint32_t infoSize = ReadLe32(data + 14);
  long long width = 0, height = 0;
  unsigned planes = 0;
  uint32_t colorsUsed = 0;
  if (infoSize == 12) {
    width = ReadLe16(data + 18);
    height = ReadLe16(data + 20);
    planes = ReadLe16(data + 22);
    h->bitDepth = static_cast<int>(ReadLe16(data + 24));
    h->compression = 0;
  } else if (infoSize == 40) {
    if (size < 14 + infoSize) return Fail(reason, "BMP header is cut off");
    width = static_cast<int32_t>(ReadLe32(data + 18));
    height = static_cast<int32_t>(ReadLe32(data + 22));
    planes = ReadLe16(data + 26);
    h->bitDepth = static_cast<int>(ReadLe16(data + 28));
    h->compression = static_cast<int>(ReadLe32(data + 30));
    colorsUsed = ReadLe32(data + 46);
  } else {
    return Fail(reason, "BMP header of " + std::to_string(infoSize) + " bytes is not supported");
  }
  bool topDown = height < 0;
  if (topDown) height = -height;
  h->topDown = topDown;
  if (!CheckSize(width, height, reason)) return false;
  h->width = static_cast<int>(width);
  h->height = static_cast<int>(height);
  if (planes != 1) return Fail(reason, "BMP header is damaged");

  int bpp = h->bitDepth;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
    return Fail(reason, "BMP of " + std::to_string(bpp) + " bits per pixel does not exist");
  }
  if (offset < 14 + infoSize || offset > size) {
    return Fail(reason, "BMP pixel array lies outside the file");
  }
  bool runLength = (h->compression == 1 && bpp == 8) || (h->compression == 2 && bpp == 4);
  if (runLength && topDown) return Fail(reason, "top-down run-length-coded BMP does not exist");
  bool bitFields = h->compression == 3 && (bpp == 16 || bpp == 32);
  if (h->compression != 0 && !bitFields && !runLength) {
    return Fail(reason, "BMP compression " + std::to_string(h->compression) + " is not supported");
  }

  // Palette (4 bytes an entry, 3 in OS/2 files) after the header, pixel array at the offset.
  std::size_t headerEnd = 14 + infoSize;
  if (bitFields && infoSize == 40) headerEnd += 12;  // the three masks follow the header
  if (bpp <= 8) {
    uint32_t entries = colorsUsed != 0 ? colorsUsed : (1u << bpp);
    if (entries > 256) return Fail(reason, "BMP palette is damaged");
    headerEnd += static_cast<std::size_t>(entries) * (infoSize == 12 ? 3 : 4);
  }
  if (headerEnd > size) return Fail(reason, "BMP file is cut off before its pixels");
  if (runLength) return true;  // the runs say how long the pixel data is; the decoder checks them
  unsigned long long stride = ((static_cast<unsigned long long>(width) * bpp + 31) / 32) * 4;
  unsigned long long pixelBytes = stride * static_cast<unsigned long long>(height);
  if (size - offset < pixelBytes) {
    return Fail(reason, "BMP pixel array is shorter than its header says");
  }
  return true;
}

// The ancillary PNG chunks that can change the decoded picture, each with its longest valid
// length (the decoder ignores longer ones). Measured with Debian's DevIL 1.7.8 over libpng 1.6,
// only tRNS changes what the decoder hands over (transparency as alpha, or the palette's alpha);
// gAMA, cHRM, sRGB and sBIT are libpng's other colour inputs, which this decoder does not apply.
// They are a few bytes each and kept so that a decoder that corrects colour draws the same picture.
struct PictureChunk {
  char type[5];
  std::size_t maxLength;
};
const PictureChunk kPictureChunks[] = {
    {"tRNS", kTransparencyChunkBytes}, {"gAMA", 4}, {"cHRM", 32}, {"sRGB", 1}, {"sBIT", 4}};

}  // namespace

std::size_t KeepPngPictureChunks(unsigned char* data, std::size_t size) {
  if (data == nullptr || size < 8) return size;
  std::size_t in = 8, out = 8, ancillary = 0;
  while (in < size) {
    std::size_t left = size - in;
    uint32_t length = left >= 12 ? Be32(data + in) : 0;
    if (left < 12 || length > left - 12) {  // damaged: the rest goes over as it is
      std::memmove(data + out, data + in, left);
      return out + left;
    }
    std::size_t whole = 12 + static_cast<std::size_t>(length);
    const unsigned char* type = data + in + 4;
    bool end = std::memcmp(type, "IEND", 4) == 0;
    bool keep = type[0] >= 'A' && type[0] <= 'Z';  // critical: the decoder needs it or refuses it
    if (!keep && ancillary + whole <= kMaxPngAncillaryBytes) {
      for (const PictureChunk& chunk : kPictureChunks) {
        if (std::memcmp(type, chunk.type, 4) == 0 && length <= chunk.maxLength) keep = true;
      }
      if (keep) ancillary += whole;
    }
    if (keep) {
      std::memmove(data + out, data + in, whole);
      out += whole;
    }
    in += whole;
    if (end) break;
  }
  return out;
}

const char* ImageKindName(ImageKind kind) {
  switch (kind) {
    case ImageKind::Jpeg: return "JPEG";
    case ImageKind::Png: return "PNG";
    case ImageKind::Bmp: return "BMP";
    default: return "unknown";
  }
}

bool ReadImageHeader(const unsigned char* data, std::size_t size, ImageHeader* header,
                     std::string* reason) {
  static const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  ImageHeader local;
  ImageHeader* h = header ? header : &local;
  *h = ImageHeader();
  if (data == nullptr || size == 0) return Fail(reason, "empty file");
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
    h->kind = ImageKind::Jpeg;
    return ReadJpeg(data, size, h, reason);
  }
  if (size >= 8 && std::memcmp(data, kPngSignature, 8) == 0) {
    h->kind = ImageKind::Png;
    return ReadPng(data, size, h, reason);
  }
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
    h->kind = ImageKind::Bmp;
    return ReadBmp(data, size, h, reason);
  }
  return Fail(reason, "not a JPEG, PNG or BMP image");
}
