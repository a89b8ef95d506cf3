// Reading an image file before any decoder sees it: the real format from the bytes, the
// picture's size and layout, the limits an image must keep to be decoded at all, and the PNG
// chunks a decoder is handed.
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
// The JPEG decoder runs every scan over the whole picture, however little the scan holds: a
// file of a few hundred kilobytes can carry tens of thousands of near-empty scans and cost as
// many full passes (about 2 ms each at the pixel limit). Encoders write one scan per component
// or a few dozen at most (10 in the usual progressive order); a file with more is refused.
constexpr int kMaxJpegScans = 256;
// The decode time of a JPEG is its pixels times its scans. A 16-Mpixel picture of 256 scans took
// 2.9 s; the usual progressive order (10 scans, 6 for grey) at the pixel limit is 168 million.
// Pictures are held to 16 passes over the pixel limit, about 0.2 s of decoding: large pictures
// keep the usual orders, small ones may have up to kMaxJpegScans scans.
constexpr long long kMaxJpegPixelScans = 16 * kMaxImagePixels;
// The PNG decoder keeps every text, profile or other side chunk it meets, inflated (up to about
// 8 MB each, a thousand of them). It is handed only the chunks that make the picture, and at
// most this many bytes of the small ancillary ones among them (chunk headers and CRCs counted).
constexpr std::size_t kMaxPngAncillaryBytes = 4096;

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
  int scans = 0;        // JPEG: scans before the end of the image, counted up to kMaxJpegScans + 1
  bool transparency = false;  // PNG: a transparency chunk (tRNS) of a length the decoder takes
};

// Short name of a format for messages ("JPEG", "PNG", "BMP", "unknown").
const char* ImageKindName(ImageKind kind);

// Parses and checks the header of the image held in data[0..size). Returns true when the image is
// one the game decodes safely: a known format (by content, never by file name), a whole header,
// a layout the decoder supports, a size within kMaxImageSide and kMaxImagePixels, and for a JPEG
// at most kMaxJpegScans scans and kMaxJpegPixelScans pixels times scans. On false, `reason` (if
// given) holds a short text for the player,
// e.g. "16385x16385 pixels is over the 8192-a-side limit". `header` is filled as far as it was
// read either way.
bool ReadImageHeader(const unsigned char* data, std::size_t size, ImageHeader* header,
                     std::string* reason = nullptr);

// Rewrites the PNG held in data[0..size) in place so that it keeps only what shapes the decoded
// picture, and returns its new size: the signature, every critical chunk (IHDR, PLTE, IDAT, IEND,
// and unknown ones, which the decoder refuses) and the colour chunks tRNS, gAMA, cHRM, sRGB and
// sBIT of a valid length, up to kMaxPngAncillaryBytes of them, all in their order; every other
// chunk and anything after IEND is left out. Chunks move whole, so their CRCs stay valid. Meant
// for data that ReadImageHeader accepted as a PNG; from a damaged chunk on, the rest is kept.
std::size_t KeepPngPictureChunks(unsigned char* data, std::size_t size);
