// Fuzz target: a sound file through the sound layer's decoder as the game loads it, once as a
// sample (decoded whole within the sample bound) and once as a stream (read piece by piece,
// rewound and read again as a looping stream is).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "untrusted/SafeFile.h"
#include "untrusted/SoundDecoder.h"

namespace {

// The sound system's bound on a decoded sample (engine/SoundSystem.cpp).
const long long kSampleBound = 48LL << 20;
// A stream has no bound of its own; the fuzzer stops reading one here.
const long long kStreamReadCap = 64LL << 20;

// Opens the file as the sound system does: a regular file, handed to the decoder to check.
std::unique_ptr<snd::SoundReader> Open(const std::string& path, long long bound) {
  std::string reason;
  FILE* file = OpenRegularFile(path.c_str(), &reason);
  if (file == nullptr) __builtin_trap();  // the input file is always there
  return snd::SoundReader::Open(file, snd::OutputFormat(), bound, &reason);
}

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
  // Read at the mixer's format the game opens (snd::OutputFormat's defaults).
  if (auto sample = Open(path, kSampleBound)) {
    ReadAll(sample.get(), 1 << 20, kSampleBound + (1 << 20));
  }
  if (auto stream = Open(path, 0)) {
    // The audio thread asks for a mixer buffer's worth of whole frames at a time.
    if (ReadAll(stream.get(), 4096, kStreamReadCap) && stream->Rewind()) {
      ReadAll(stream.get(), 16384, kStreamReadCap);
    }
  }
  return 0;
}
