// Reading an image file's header before any decoder sees it: the real format from the bytes,
// the picture's size and layout, and the limits an image must keep to be decoded at all.
#pragma once

#include <cstddef>
#include <string>

// The image formats the game reads. Anything else is Unknown and refused.
enum class ImageKind { Unknown, Jpeg, Png, Bmp };

// Why the limits are what they are: the decoder allocates width x height x up to 4 bytes
// before it reads a single pixel, the mipmap builder copies that again, and the texture with
// its mip levels takes a third more than that (4 bytes a texel on Mesa, RGB or not). 16 Mpixel
// (64 MB decoded) keeps one image well under half a gigabyte all told; 8192 a side is eight
// times the largest of the game's own images (1024) and a texture side GL drivers take.
constexpr int kMaxImageSide = 8192;                          // pixels, either side
constexpr long long kMaxImagePixels = 16LL * 1024 * 1024;    // width x height
// The largest file read: an uncompressed 32-bit BMP at the pixel limit, plus headers.
constexpr std::size_t kMaxImageFileBytes = 68u * 1024 * 1024;

struct ImageHeader {
  ImageKind kind = ImageKind::Unknown;
  int width = 0;       // pixels
  int height = 0;      // pixels; always positive (a top-down BMP's sign is dropped)
  int components = 0;  // JPEG: colour components in the frame (1 grey, 3 colour, 4 CMYK/YCCK)
  int bitDepth = 0;    // PNG: bits per sample; BMP: bits per pixel; JPEG: sample precision
  int colorType = -1;  // PNG: IHDR colour type; JPEG: Adobe transform (-1 without an Adobe mark,
                       // 0 RGB or CMYK, 1 YCbCr, 2 YCCK)
  int compression = 0; // BMP: the header's compression code
  bool topDown = false; // BMP: rows stored from the top (a negative height in the header)
};

// Short name of a format for messages ("JPEG", "PNG", "BMP", "unknown").
const char* ImageKindName(ImageKind kind);

// Parses and checks the header of the image held in data[0..size). Returns true when the image is
// one the game decodes safely: a known format (by content, never by file name), a whole header,
// a layout the decoder supports, and a size within kMaxImageSide and kMaxImagePixels. On false,
// `reason` (if given) holds a short text for the player, e.g. "16385x16385 pixels is over the
// 8192-a-side limit". `header` is filled as far as it was read either way.
bool ReadImageHeader(const unsigned char* data, std::size_t size, ImageHeader* header,
                     std::string* reason = nullptr);
