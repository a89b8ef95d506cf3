// What an image file sent ahead of its load holds in memory, from its header: while a helper
// decodes it, and once its answer waits for the load. The pool keeps the sum of these within
// kMaxAheadImageBytes, so that the helpers decode in parallel without all of them holding a
// large picture at once.
#pragma once

#include <cstddef>

struct ImageHeader;

struct AheadCost {
  std::size_t decoding = 0;  // the file's copies, the decoder's picture and one conversion, the answer
  std::size_t answered = 0;  // the game's copy of the file and the answer's picture with its mipmaps
};

// The cost of a file of `fileBytes` whose header ReadImageHeader passed.
AheadCost AheadCostOf(const ImageHeader& header, std::size_t fileBytes);
