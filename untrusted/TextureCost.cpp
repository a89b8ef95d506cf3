// The one count of texture memory: uploads, render targets and header estimates.
#include "untrusted/TextureCost.h"

#include "untrusted/Budgets.h"
#include "untrusted/ImageDecode.h"
#include "untrusted/ImageHeader.h"

int UploadedBytesPerPixel(int bytesPerPixel) { return bytesPerPixel == 4 ? 4 : 3; }

std::size_t TextureBytes(int width, int height, int bytesPerPixel, bool mipmapped) {
  const std::size_t level0 = static_cast<std::size_t>(UploadedSide(width)) *
                             static_cast<std::size_t>(UploadedSide(height)) *
                             static_cast<std::size_t>(UploadedBytesPerPixel(bytesPerPixel));
  return mipmapped ? level0 / 3 * 4 : level0;
}

void SidesAfterHalving(int* width, int* height) {
  while (AboveTextureSide(*width, *height)) {
    if (*width > 1) *width /= 2;
    if (*height > 1) *height /= 2;
  }
}

bool DecodesWithAlpha(const ImageHeader& header) {
  switch (header.kind) {
    case ImageKind::Png:
      return header.colorType == 6 || ((header.colorType == 2 || header.colorType == 3) && header.transparency);
    // An uncompressed 32-bit BMP's fourth byte is padding and comes out as BGR; one with bit
    // fields may carry an alpha mask, and is counted as if it did.
    case ImageKind::Bmp: return header.bitDepth == 32 && header.compression == 3;
    default: return false;  // JPEG: grey or colour; four inks become RGB
  }
}

std::size_t HeaderTextureBytes(const ImageHeader& header) {
  int width = header.width;
  int height = header.height;
  SidesAfterHalving(&width, &height);
  return TextureBytes(width, height, DecodesWithAlpha(header) ? 4 : 3, true);
}
