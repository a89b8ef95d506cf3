// What a texture counts for in the game's total of texture memory (kTextureMemoryBudget): one
// count for a decoded picture's upload, a blank render target and the estimate made from an image
// file's header before any decoder sees it, so that the three can never disagree.
#pragma once

#include <cstddef>

struct ImageHeader;

// Bytes per texel of the internal format the upload asks for, for a picture of `bytesPerPixel`
// (1 to 4): 4 (RGBA) for a picture with alpha, else 3 (RGB), whatever the picture's own layout.
int UploadedBytesPerPixel(int bytesPerPixel);

// Bytes a texture of a width x height picture of `bytesPerPixel` counts for: level 0 at the side
// the upload gives it (UploadedSide, the nearest power of two) in UploadedBytesPerPixel bytes a
// texel, plus a third for the mipmaps when `mipmapped`. Sides of at least 1.
std::size_t TextureBytes(int width, int height, int bytesPerPixel, bool mipmapped);

// The sides of a width x height picture once it is halved to kMaxTextureSide, as the decode
// halves it (an odd last row or column dropped, a side of 1 kept).
void SidesAfterHalving(int* width, int* height);

// True when the picture of an image whose header ReadImageHeader passed comes out of the decoder
// with 4 bytes a pixel: a PNG with alpha (RGBA, or RGB or palette with a transparency chunk) or
// a 32-bit BMP with bit fields. Grey with alpha comes out with 2 and is uploaded as RGB.
bool DecodesWithAlpha(const ImageHeader& header);

// What the texture of that image will count for (TextureBytes of the picture the decode hands
// over, mipmapped), known before it is decoded.
std::size_t HeaderTextureBytes(const ImageHeader& header);
