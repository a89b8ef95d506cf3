// Decoding an image file's bytes with DevIL into the pixels a texture upload takes: the layout
// conversions, a cleared pixel buffer, and the largest texture side. Runs in the image helper
// processes (and in tests and the fuzz target), never in the game's own process.
#pragma once

#include <cstddef>
#include <string>

#include "untrusted/Budgets.h"
#include <vector>

struct ImageHeader;

// A picture ready for upload, rows in the order the file gave them.
struct DecodedPicture {
  int width = 0;
  int height = 0;
  int bytesPerPixel = 0;                // 1 to 4
  unsigned format = 0;                  // GL pixel format (DevIL's format codes are GL's)
  std::vector<unsigned char> pixels;    // width x height x bytesPerPixel bytes
};

// Side of the texture that the mipmap builder makes from an image side (at least 1): the nearest
// power of two, the larger one from one and a half times the smaller on (3 gives 4, 5 gives 4).
int UploadedSide(int side);

// True while the texture made from a width x height picture would be above kMaxTextureSide, so
// that ShrinkToTextureSide halves it once more.
bool AboveTextureSide(int width, int height);

// From now on every buffer DevIL allocates in this process starts zeroed. A run-length BMP whose
// escapes skip pixels leaves them unwritten, and so does any decoder that stops short; cleared
// buffers make those pixels defined (black, or the palette's first colour).
void UseZeroedDecoderMemory();

// Decodes from memory the bytes of an image file whose header ReadImageHeader passed
// (untrusted/ImageHeader.h) into a new DevIL image, left bound, in the layout the upload takes;
// needs no GL context. True with *image set (the caller deletes it with ilDeleteImages); false
// with *reason (when given), the image deleted.
bool DecodeCheckedImage(const unsigned char* bytes, std::size_t size, const ImageHeader& header,
                        unsigned* image, std::string* reason);

// The whole decode of one image file: header check, a PNG cut to its picture's chunks, DevIL's
// decode and conversions, then halving while the texture would be above kMaxTextureSide. Takes
// the bytes (they are cut in place). False with `reason` when the file is refused.
bool DecodeImageForUpload(std::vector<unsigned char> bytes, DecodedPicture* out, std::string* reason);

// Halves the picture with a 2x2 box filter (an odd last row or column is dropped) until the
// texture made from it is at most kMaxTextureSide a side.
void ShrinkToTextureSide(DecodedPicture* picture);
