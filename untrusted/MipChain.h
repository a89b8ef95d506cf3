// The mipmap chain of a picture whose sides are powers of two, built byte for byte as GLU's
// mipmap builder builds it from unsigned bytes, so that the image helpers can hand the game every
// level ready for upload. No GL and no decoder here.
#pragma once

#include <cstddef>

// Levels of the chain of a width x height picture, level 0 included: each level halves every side
// above 1, down to 1x1. 0 when a side is not a power of two (1 counts as one) or not positive.
int MipLevelCount(int width, int height);

// Side `side` takes at `level` of the chain: halved `level` times, never below 1.
int MipLevelSide(int side, int level);

// Bytes of levels 0 to levels-1 of the chain, back to back, at bytesPerPixel (1 to 4) and rows
// without padding; 1 level is the picture alone, whatever its sides. 0 when `levels` is neither 1
// nor up to MipLevelCount(width, height), or a side is not positive.
std::size_t MipChainBytes(int width, int height, int bytesPerPixel, int levels);

// Builds levels 1 and on of the chain of `picture` (width x height x bytesPerPixel bytes, rows
// without padding) into `levels`, back to back: room for MipChainBytes(width, height,
// bytesPerPixel, MipLevelCount(width, height)) bytes less the picture's own. Returns the chain's
// level count, or 0 (nothing written) when a side is not a power of two. A 2x2 box takes
// (a + b + c + d + 2) / 4 of each component; where one side is already 1, the two pixels along
// the other take (a + b) / 2.
int BuildMipLevels(const unsigned char* picture, int width, int height, int bytesPerPixel, unsigned char* levels);
