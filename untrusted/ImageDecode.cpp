// Decoding image files with DevIL for upload: the checked decode and its layout fixes, zeroed
// decoder memory, and halving pictures down to the largest texture side.
#include "untrusted/ImageDecode.h"

#include <IL/il.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "untrusted/ImageHeader.h"

namespace {

ILenum DevilType(ImageKind kind) {
  switch (kind) {
    case ImageKind::Jpeg: return IL_JPG;
    case ImageKind::Png: return IL_PNG;
    case ImageKind::Bmp: return IL_BMP;
    default: return IL_TYPE_UNKNOWN;
  }
}

// Empties DevIL's error stack so that an old failure cannot fail the next load.
void ClearImageErrors() {
  for (int i = 0; i < 64 && ilGetError() != IL_NO_ERROR; ++i) {
  }
}

// 16-bit-per-channel and palette images come out of DevIL in layouts that an upload with
// unsigned bytes turns into a wrong picture; those two kinds become 8-bit RGB or RGBA here.
// Every other image keeps the file's own layout.
// Returns false when a palette image cannot be converted safely: DevIL's conversion looks every
// index up in the palette without checking it, so a damaged file whose pixels name colours beyond
// its palette would be read out of bounds.
bool ConvertUnuploadableLayouts() {
  ILint format = ilGetInteger(IL_IMAGE_FORMAT);
  ILint type = ilGetInteger(IL_IMAGE_TYPE);
  if (format == IL_COLOUR_INDEX) {
    ILint colours = ilGetInteger(IL_PALETTE_NUM_COLS);
    const ILubyte* index = ilGetData();
    if (ilGetInteger(IL_IMAGE_BYTES_PER_PIXEL) != 1 || colours <= 0 || !index || !ilGetPalette()) {
      return false;
    }
    size_t pixels = static_cast<size_t>(ilGetInteger(IL_IMAGE_WIDTH)) *
                    static_cast<size_t>(ilGetInteger(IL_IMAGE_HEIGHT)) *
                    static_cast<size_t>(ilGetInteger(IL_IMAGE_DEPTH));
    for (size_t i = 0; i < pixels; ++i) {
      if (index[i] >= colours) return false;
    }
    ILint palette = ilGetInteger(IL_PALETTE_TYPE);
    bool alpha = palette == IL_PAL_RGBA32 || palette == IL_PAL_BGRA32;
    ilConvertImage(alpha ? IL_RGBA : IL_RGB, IL_UNSIGNED_BYTE);
  } else if (type != IL_UNSIGNED_BYTE && type != IL_BYTE) {
    ilConvertImage(format, IL_UNSIGNED_BYTE);
  }
  return true;
}

// The decoder hands a four-component (CMYK or YCCK) JPEG over as its raw ink values, C, M, Y, K
// in the four bytes of an RGBA pixel, which would be drawn in false colours. They become RGB
// here. Files with an Adobe mark (what image editors write) store the inks inverted, 255 meaning
// no ink; files without one store them as they are.
void ConvertCmykToRgb(bool invertedInks) {
  ILint width = ilGetInteger(IL_IMAGE_WIDTH);
  ILint height = ilGetInteger(IL_IMAGE_HEIGHT);
  const ILubyte* cmyk = ilGetData();
  if (ilGetInteger(IL_IMAGE_BYTES_PER_PIXEL) != 4 || !cmyk || width <= 0 || height <= 0) return;
  size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<ILubyte> rgb(pixels * 3);
  for (size_t i = 0; i < pixels; ++i) {
    unsigned ink[4];
    for (int k = 0; k < 4; ++k) ink[k] = invertedInks ? cmyk[4 * i + k] : 255u - cmyk[4 * i + k];
    // Now 255 is no ink: each colour is its channel's share of the black channel's light.
    for (int k = 0; k < 3; ++k) rgb[3 * i + k] = static_cast<ILubyte>((ink[k] * ink[3] + 127) / 255);
  }
  ilTexImage(width, height, 1, 3, IL_RGB, IL_UNSIGNED_BYTE, rgb.data());
}

// The decoder keeps a BMP's rows in the order the file stores them. Most BMPs are stored from
// the bottom row up; a top-down one is turned over here so that every BMP reaches GL in the same
// row order and draws the same way up.
void FlipRows() {
  ILubyte* data = ilGetData();
  size_t row = static_cast<size_t>(ilGetInteger(IL_IMAGE_WIDTH)) *
               static_cast<size_t>(ilGetInteger(IL_IMAGE_BYTES_PER_PIXEL));
  ILint height = ilGetInteger(IL_IMAGE_HEIGHT);
  if (!data || row == 0 || height < 2) return;
  std::vector<ILubyte> swap(row);
  for (ILint top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    ILubyte* a = data + static_cast<size_t>(top) * row;
    ILubyte* b = data + static_cast<size_t>(bottom) * row;
    std::memcpy(swap.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, swap.data(), row);
  }
}

void* ILAPIENTRY ZeroedAlloc(const ILsizei size) { return std::calloc(1, size == 0 ? 1 : size); }
void ILAPIENTRY FreeAlloc(const void* CONST_RESTRICT pointer) { std::free(const_cast<void*>(pointer)); }

// The *width x *height picture at `pixels` halved with a 2x2 box filter (an odd last row or
// column dropped, a side of 1 kept: its one row or column is taken twice) into `out`; the sides
// become the halved picture's.
void Halve(const unsigned char* pixels, int* width, int* height, int channels, std::vector<unsigned char>* out) {
  const int halfWidth = *width > 1 ? *width / 2 : 1;
  const int halfHeight = *height > 1 ? *height / 2 : 1;
  const int stepX = *width > 1 ? 1 : 0;
  const int stepY = *height > 1 ? 1 : 0;
  const std::size_t row = static_cast<std::size_t>(*width) * channels;
  out->resize(static_cast<std::size_t>(halfWidth) * halfHeight * channels);
  unsigned char* to = out->data();
  for (int y = 0; y < halfHeight; ++y) {
    const unsigned char* top = pixels + static_cast<std::size_t>(2 * y) * row;
    const unsigned char* bottom = top + stepY * row;
    for (int x = 0; x < halfWidth; ++x) {
      const std::size_t left = static_cast<std::size_t>(2 * x) * channels;
      const std::size_t right = left + stepX * channels;
      for (int c = 0; c < channels; ++c) {
        *to++ = static_cast<unsigned char>(
            (top[left + c] + top[right + c] + bottom[left + c] + bottom[right + c] + 2) / 4);
      }
    }
  }
  *width = halfWidth;
  *height = halfHeight;
}

}  // namespace

int UploadedSide(int side) {
  int power = 1;
  while (power <= side / 2) power *= 2;
  // GLU takes the nearest power of two: up when the side is at least one and a half of the one
  // below it (3 becomes 4, 3072 becomes 4096).
  return power >= 2 && side >= power + power / 2 ? 2 * power : power;
}

bool AboveTextureSide(int width, int height) {
  return UploadedSide(width) > kMaxTextureSide || UploadedSide(height) > kMaxTextureSide;
}

void UseZeroedDecoderMemory() { ilSetMemory(ZeroedAlloc, FreeAlloc); }

bool DecodeCheckedImage(const unsigned char* bytes, std::size_t size, const ImageHeader& header,
                        unsigned* image, std::string* reason) {
  ClearImageErrors();
  ILuint name = 0;
  ilGenImages(1, &name);
  ilBindImage(name);
  ilLoadL(DevilType(header.kind), bytes, static_cast<ILuint>(size));
  std::string why;
  ILenum error = ilGetError();
  if (error == IL_NO_ERROR) {
    if (header.kind == ImageKind::Jpeg && header.components == 4) ConvertCmykToRgb(header.colorType >= 0);
    if (ilGetInteger(IL_IMAGE_WIDTH) != header.width || ilGetInteger(IL_IMAGE_HEIGHT) != header.height) {
      why = "the decoded picture's size differs from its header";
    } else if (!ConvertUnuploadableLayouts()) {
      why = "its pixels name colours beyond its palette";
    } else if (header.kind == ImageKind::Bmp && header.topDown) {
      FlipRows();
    }
    error = ilGetError();
  }
  if (error != IL_NO_ERROR || ilGetInteger(IL_IMAGE_WIDTH) <= 0 ||
      ilGetInteger(IL_IMAGE_HEIGHT) <= 0 || !ilGetData() || !why.empty()) {
    ClearImageErrors();
    ilDeleteImages(1, &name);
    if (why.empty()) {
      char text[80];
      std::snprintf(text, sizeof text, "the %s decoder failed (IL error 0x%X)",
                    ImageKindName(header.kind), static_cast<unsigned>(error));
      why = text;
    }
    if (reason) *reason = why;
    return false;
  }
  *image = name;
  return true;
}


void ShrinkToTextureSide(DecodedPicture* picture) {
  std::vector<unsigned char> halved;
  while (AboveTextureSide(picture->width, picture->height)) {
    Halve(picture->pixels.data(), &picture->width, &picture->height, picture->bytesPerPixel, &halved);
    picture->pixels.swap(halved);
  }
}

bool DecodeImageForUpload(std::vector<unsigned char> bytes, DecodedPicture* out, std::string* reason) {
  ImageHeader header;
  if (!ReadImageHeader(bytes.data(), bytes.size(), &header, reason)) return false;
  // The PNG decoder keeps every side chunk it meets (text, profiles), inflated: it sees only the
  // chunks that make the picture.
  if (header.kind == ImageKind::Png) bytes.resize(KeepPngPictureChunks(bytes.data(), bytes.size()));
  ILuint image = 0;
  if (!DecodeCheckedImage(bytes.data(), bytes.size(), header, &image, reason)) return false;
  bytes = std::vector<unsigned char>();
  out->width = ilGetInteger(IL_IMAGE_WIDTH);
  out->height = ilGetInteger(IL_IMAGE_HEIGHT);
  out->bytesPerPixel = ilGetInteger(IL_IMAGE_BYTES_PER_PIXEL);
  out->format = static_cast<unsigned>(ilGetInteger(IL_IMAGE_FORMAT));
  const ILubyte* data = ilGetData();
  // A picture above the largest side is halved straight from the decoder's buffer: a copy of a
  // 16-Mpixel picture is 48 to 64 MB of fresh pages, which cost more than the halving.
  if (AboveTextureSide(out->width, out->height)) {
    Halve(data, &out->width, &out->height, out->bytesPerPixel, &out->pixels);
  } else {
    out->pixels.assign(data, data + static_cast<std::size_t>(out->width) * out->height * out->bytesPerPixel);
  }
  ilDeleteImages(1, &image);
  ShrinkToTextureSide(out);
  return true;
}
