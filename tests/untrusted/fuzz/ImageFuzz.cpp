// Fuzz target: an image file's bytes through the texture loader's checks and decode, as
// TextureManager::LoadTexture runs them short of the GL upload: the header check, a PNG cut down
// to its picture's chunks, then DevIL's decode from memory and the layout conversions.
#include <IL/il.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "untrusted/ImageHeader.h"
#include "untrusted/ImageDecode.h"

namespace {

// Bytes a pixel of `format` takes in an upload of unsigned bytes; 0 for a layout the upload
// cannot take as it is.
int UploadBytesPerPixel(ILint format) {
  switch (format) {
    case IL_LUMINANCE: return 1;
    case IL_LUMINANCE_ALPHA: return 2;
    case IL_RGB: case IL_BGR: return 3;
    case IL_RGBA: case IL_BGRA: return 4;
    default: return 0;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ilInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // LoadTexture reads no more than this from a file.
  if (size > kMaxImageFileBytes) return 0;
  ImageHeader header;
  std::string reason;
  if (!ReadImageHeader(data, size, &header, &reason)) return 0;
  std::vector<unsigned char> bytes(data, data + size);
  if (header.kind == ImageKind::Png) bytes.resize(KeepPngPictureChunks(bytes.data(), bytes.size()));
  unsigned image = 0;
  if (!DecodeCheckedImage(bytes.data(), bytes.size(), header, &image, &reason)) return 0;
  // What the upload would be handed: the picture at the size the header promised, in unsigned
  // bytes and a layout whose pixel size GL reads is the one DevIL holds.
  const ILint width = ilGetInteger(IL_IMAGE_WIDTH);
  const ILint height = ilGetInteger(IL_IMAGE_HEIGHT);
  const ILint bytesPerPixel = ilGetInteger(IL_IMAGE_BYTES_PER_PIXEL);
  const ILint type = ilGetInteger(IL_IMAGE_TYPE);
  if (width != header.width || height != header.height ||
      (type != IL_UNSIGNED_BYTE && type != IL_BYTE) ||
      UploadBytesPerPixel(ilGetInteger(IL_IMAGE_FORMAT)) != bytesPerPixel) {
    __builtin_trap();
  }
  const ILubyte* pixels = ilGetData();
  const std::size_t total = static_cast<std::size_t>(width) * height * bytesPerPixel;
  volatile unsigned sum = pixels[0] + pixels[total - 1];  // both ends are readable
  (void)sum;
  ilDeleteImages(1, &image);
  return 0;
}
