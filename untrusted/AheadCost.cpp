// Memory of an image file sent ahead, by its header.
#include "untrusted/AheadCost.h"

#include "untrusted/ImageHeader.h"
#include "untrusted/TextureCost.h"

namespace {

// Bytes a pixel takes in the decoder's own picture, before any conversion: 16-bit PNG samples
// take two bytes each, a palette or low-depth grey PNG is expanded, a JPEG comes out with one
// byte a component, a BMP with at most 4.
std::size_t DecoderBytesPerPixel(const ImageHeader& header) {
  if (header.kind == ImageKind::Jpeg) return static_cast<std::size_t>(header.components);
  if (header.kind != ImageKind::Png) return 4;
  const std::size_t sample = header.bitDepth == 16 ? 2 : 1;
  // Grey (maybe with a transparent value as alpha) and grey with alpha: two samples; RGB (maybe
  // with a transparent colour), RGBA and palettes (expanded): four.
  return sample * (header.colorType == 0 || header.colorType == 4 ? 2 : 4);
}

}  // namespace

AheadCost AheadCostOf(const ImageHeader& header, std::size_t fileBytes) {
  const std::size_t pixels = static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.height);
  int width = header.width;
  int height = header.height;
  SidesAfterHalving(&width, &height);
  // The answer at most 4 bytes a pixel, with its mipmaps.
  const std::size_t answer = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4 / 3 * 4;
  AheadCost cost;
  // The game's sealed copy and the helper's read of it; the picture and its conversion or copy.
  cost.decoding = 2 * fileBytes + 2 * pixels * DecoderBytesPerPixel(header) + answer;
  cost.answered = fileBytes + answer;
  return cost;
}
