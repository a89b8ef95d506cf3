// Fuzz target: a sound file through the sound layer's decoder as the game loads it, once as a
// sample (decoded whole within the sample bound) and once as a stream (read piece by piece,
// rewound and read again as a looping stream is).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "engine/SoundDecoder.h"

namespace {

// The sound system's bound on a decoded sample (engine/SoundSystem.cpp).
const long long kSampleBound = 48LL << 20;
// A stream has no bound of its own; the fuzzer stops reading one here.
const long long kStreamReadCap = 64LL << 20;

// Reads the whole sound in pieces of `piece` bytes; false on a decoding error.
bool ReadAll(snd::SoundReader* reader, int piece, long long cap) {
  std::vector<Uint8> buffer(static_cast<std::size_t>(piece));
  long long total = 0;
  while (total < cap) {
    int got = reader->Read(buffer.data(), piece);
    if (got < 0) return false;
    if (got > piece) __builtin_trap();
    total += got;
    if (got < piece) break;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = WriteInputFile(data, size, "sound");
  const snd::OutputFormat out;  // the mixer's format the game opens
  std::string reason;
  if (auto sample = snd::SoundReader::Open(path.c_str(), out, kSampleBound, &reason)) {
    ReadAll(sample.get(), 1 << 20, kSampleBound + (1 << 20));
  }
  if (auto stream = snd::SoundReader::Open(path.c_str(), out, 0, &reason)) {
    // The audio thread asks for a mixer buffer's worth of whole frames at a time.
    if (ReadAll(stream.get(), 4096, kStreamReadCap) && stream->Rewind()) {
      ReadAll(stream.get(), 16384, kStreamReadCap);
    }
  }
  return 0;
}
