// Mipmap chains built as GLU builds them from unsigned bytes: the 2x2 box rounds, the two-pixel
// filter along a side of 1 truncates.
#include "untrusted/MipChain.h"

namespace {

bool IsPowerOfTwoSide(int side) { return side >= 1 && (side & (side - 1)) == 0; }

// Halves one level (width x height, not both 1) into `out`, the next level's bytes.
void HalveLevel(const unsigned char* in, int width, int height, int channels, unsigned char* out) {
  if (width == 1 || height == 1) {
    // One row or one column: neighbours along it, which lie next to each other in memory too.
    const int pairs = (width == 1 ? height : width) / 2;
    for (int i = 0; i < pairs; ++i, in += 2 * channels) {
      for (int c = 0; c < channels; ++c) {
        *out++ = static_cast<unsigned char>((in[c] + in[channels + c]) / 2);
      }
    }
    return;
  }
  const std::size_t row = static_cast<std::size_t>(width) * channels;
  for (int y = 0; y < height / 2; ++y) {
    const unsigned char* top = in + static_cast<std::size_t>(2 * y) * row;
    const unsigned char* bottom = top + row;
    for (int x = 0; x < width / 2; ++x, top += 2 * channels, bottom += 2 * channels) {
      for (int c = 0; c < channels; ++c) {
        *out++ = static_cast<unsigned char>(
            (top[c] + top[channels + c] + bottom[c] + bottom[channels + c] + 2) / 4);
      }
    }
  }
}

}  // namespace

int MipLevelCount(int width, int height) {
  if (!IsPowerOfTwoSide(width) || !IsPowerOfTwoSide(height)) return 0;
  int levels = 1;
  for (int side = width > height ? width : height; side > 1; side /= 2) ++levels;
  return levels;
}

int MipLevelSide(int side, int level) {
  for (int i = 0; i < level && side > 1; ++i) side /= 2;
  return side;
}

std::size_t MipChainBytes(int width, int height, int bytesPerPixel, int levels) {
  const bool picture = levels == 1 && width > 0 && height > 0;
  const bool chain = levels > 1 && levels <= MipLevelCount(width, height);
  if (!(picture || chain) || bytesPerPixel < 1 || bytesPerPixel > 4) return 0;
  std::size_t bytes = 0;
  for (int level = 0; level < levels; ++level) {
    bytes += static_cast<std::size_t>(MipLevelSide(width, level)) * MipLevelSide(height, level) * bytesPerPixel;
  }
  return bytes;
}

int BuildMipLevels(const unsigned char* picture, int width, int height, int bytesPerPixel, unsigned char* levels) {
  const int count = MipLevelCount(width, height);
  const unsigned char* from = picture;
  for (int level = 0; level + 1 < count; ++level) {
    const int w = MipLevelSide(width, level);
    const int h = MipLevelSide(height, level);
    HalveLevel(from, w, h, bytesPerPixel, levels);
    from = levels;
    levels += static_cast<std::size_t>(MipLevelSide(w, 1)) * MipLevelSide(h, 1) * bytesPerPixel;
  }
  return count;
}
