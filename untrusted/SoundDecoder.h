// Sound file decoding for the sound layer: recognises WAV and MP3 by their content, checks what a
// file declares (rate, channels, chunks, decoded size) before anything is decoded, and decodes it
// piece by piece into the mixer's output format.
#pragma once

#include <SDL2/SDL.h>

#include <cstdio>
#include <memory>
#include <string>

namespace snd {

// The mixer's output format that decoded sound is converted to.
struct OutputFormat {
  int rate = 44100;
  SDL_AudioFormat format = AUDIO_S16SYS;
  int channels = 2;
};

class Source;

// One open sound file converted to the output format. Not thread-safe: one user at a time.
class SoundReader {
 public:
  // Takes file (a regular file opened for reading; closed on every path) and checks it.
  // maxOutputBytes bounds the decoded size at the output format: the size the header declares
  // is checked before any decoding, and what is decoded is checked again as it comes; 0 leaves
  // it unbounded (a stream read while it plays). Returns null with a short *reason on refusal.
  static std::unique_ptr<SoundReader> Open(FILE* file, const OutputFormat& out,
                                           long long maxOutputBytes, std::string* reason);
  ~SoundReader();

  // Writes up to len bytes of output; fewer only at the end of the file. -1 on a decoding
  // error or when the bound given to Open is passed.
  int Read(Uint8* out, int len);
  // Back to the start of the sound. False when the file cannot be read again.
  bool Rewind();
  // Output bytes the header declares (an estimate for MP3); within the bound given to Open.
  long long expectedBytes() const { return expected; }

 private:
  SoundReader() = default;
  std::unique_ptr<Source> source;
  SDL_AudioStream* stream = nullptr;
  long long expected = 0;
  long long limit = 0;
  long long produced = 0;
  bool sourceEnded = false;
};

}  // namespace snd
