// The image helpers' messages (untrusted/ImagePool.cpp, the game's side, and
// untrusted/ImageDecodeChild.cpp, the helper's): fixed-size records on the helper's channel, each
// carrying at most one sealed memory file.
#pragma once

#include <cstdint>

namespace imageprotocol {

constexpr char kRequestMagic[4] = {'V', 'R', 'I', 'R'};
constexpr char kAnswerMagic[4] = {'V', 'R', 'I', 'A'};

// The game asks: decode the file in the memory file sent along.
struct Request {
  char magic[4];
  std::uint32_t job;
};

// The helper answers, in the order it was asked: the picture's layout and the memory file of
// its pixels (with its mipmap levels after it when `levels` is above 1), or why the decoder
// refused the file.
struct Answer {
  char magic[4];
  std::uint32_t job;
  std::int32_t ok;
  std::int32_t width;
  std::int32_t height;
  std::int32_t bytesPerPixel;
  std::uint32_t format;
  std::int32_t levels;
  char reason[148];
};

}  // namespace imageprotocol
