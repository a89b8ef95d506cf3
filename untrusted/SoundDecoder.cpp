// Sound file decoding: WAV (PCM, float and, a few blocks at a time through SDL, ADPCM) and MP3
// (libmpg123). Each header and the decoded size it declares are checked before decoding; the
// sound is converted to the mixer's format with an SDL_AudioStream.
#include "untrusted/SoundDecoder.h"

#include "untrusted/LittleEndian.h"

#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <vector>

namespace snd {

// A decoder of one file: whole frames in `format` with `channels` at `rate`.
class Source {
 public:
  virtual ~Source() = default;
  // Writes whole frames, at most maxBytes; returns bytes written, 0 at the end, -1 on error.
  virtual long Read(Uint8* buf, long maxBytes) = 0;
  virtual bool Rewind() = 0;
  SDL_AudioFormat format = AUDIO_S16SYS;
  int channels = 0;
  long rate = 0;
  long long frames = 0;  // what the header declares
};

namespace {

// What a sound file may declare; anything outside is refused before decoding.
const int kMinSampleRate = 4000;     // Hz
const int kMaxSampleRate = 384000;   // Hz
const int kMaxSoundChannels = 8;

// Decoded bytes taken from a source at a time.
const long kPieceBytes = 16384;
// ADPCM data handed to SDL at a time: whole blocks, at least one (a block is at most 64 kB).
const long kAdpcmPieceBytes = 65536;
// Of a fmt chunk, the bytes read; ADPCM hands them to SDL (MS ADPCM: 256 coefficient pairs fit).
const long long kMaxFmtBytes = 2048;
// A sample's file may hold at most this many times its decoded bound of data to decode. Honest
// sounds need far less: 96 kHz 24-bit stereo reads 3.3 bytes per byte it decodes to at 44.1 kHz.
const long long kInputPerOutputBound = 4;
// Frame counts are held below this (days of sound) so that the size arithmetic cannot overflow.
const long long kMaxCountedFrames = 1LL << 36;

std::string Format(const char* fmt, ...) {
  char text[160];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  return text;
}

struct FileCloser {
  void operator()(FILE* f) const { if (f) std::fclose(f); }
};
typedef std::unique_ptr<FILE, FileCloser> FilePtr;

bool ReadAt(FILE* f, long long at, Uint8* buf, size_t n) {
  return fseeko(f, at, SEEK_SET) == 0 && std::fread(buf, 1, n, f) == n;
}

void PutLe32(std::vector<Uint8>* out, size_t at, Uint32 v) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<Uint8>(v >> (8 * i));
}

// The output format and the bound on a sound's decoded size in it (0: unbounded).
struct Limits {
  const OutputFormat& out;
  long long maxBytes;
};

// Bytes that `frames` at `rate` Hz become in the output format, rounded up.
long long OutputBytes(long long frames, long rate, const OutputFormat& out) {
  if (frames > kMaxCountedFrames) frames = kMaxCountedFrames;
  long long outFrame = SDL_AUDIO_BITSIZE(out.format) / 8 * out.channels;
  return (frames * out.rate + rate - 1) / rate * outFrame;
}

// Every decoder is made only after this passed: false, with a reason, when the declared frames
// decode to more than the bound, or when the file holds more than kInputPerOutputBound times
// the bound of data to read for them. The second keeps the decoding time bounded too: 4 GB of
// 384 kHz 8-channel doubles decode to only 31 MB but took 20 s to read and convert.
bool Admit(const Limits& limits, long long frames, long rate, long long inputBytes, std::string* reason) {
  if (limits.maxBytes <= 0) return true;
  long long bytes = OutputBytes(frames, rate, limits.out);
  if (bytes > limits.maxBytes) {
    *reason = Format("decodes to %.1f MB, more than %lld MB", bytes / 1048576.0, limits.maxBytes >> 20);
    return false;
  }
  if (inputBytes > kInputPerOutputBound * limits.maxBytes) {
    *reason = Format("holds %.1f MB of sound data to decode, more than %lld MB", inputBytes / 1048576.0,
                     kInputPerOutputBound * limits.maxBytes >> 20);
    return false;
  }
  return true;
}

// PCM or float samples read from the data chunk as the mixer plays them.
class WavSource : public Source {
 public:
  WavSource(FilePtr f, long long start, long long bytes, int bits, bool isFloat, int blockAlign)
      : file(std::move(f)), start(start), bytes(bytes), bits(bits), isFloat(isFloat),
        blockAlign(blockAlign) {}

  long Read(Uint8* buf, long maxBytes) override {
    int outSample = bits == 8 ? 1 : bits == 16 ? 2 : 4;  // 24-bit goes out as 32, 64-bit float as 32
    long long left = (bytes - pos) / blockAlign;
    long long n = maxBytes / (outSample * channels);
    if (n > left) n = left;
    if (n <= 0) return 0;
    raw.resize(static_cast<size_t>(n * blockAlign));
    if (fseeko(file.get(), start + pos, SEEK_SET) != 0) return -1;
    size_t got = std::fread(raw.data(), 1, raw.size(), file.get()) / blockAlign;
    if (got == 0) return 0;  // the file is shorter than its header said: that is its end
    pos += static_cast<long long>(got) * blockAlign;
    size_t samples = got * channels;
    if (bits == 24) {
      for (size_t i = 0; i < samples; ++i) {
        const Uint8* p = &raw[i * 3];
        Sint32 v = static_cast<Sint32>((p[0] << 8) | (p[1] << 16) | (static_cast<Uint32>(p[2]) << 24));
        std::memcpy(buf + i * 4, &v, 4);
      }
    } else if (isFloat && bits == 64) {
      for (size_t i = 0; i < samples; ++i) {
        double d;
        std::memcpy(&d, &raw[i * 8], 8);
        float v = static_cast<float>(d);
        std::memcpy(buf + i * 4, &v, 4);
      }
    } else {
      std::memcpy(buf, raw.data(), samples * outSample);
    }
    return static_cast<long>(samples * outSample);
  }

  bool Rewind() override {
    pos = 0;
    return true;
  }

 private:
  FilePtr file;
  long long start, bytes, pos = 0;
  int bits;
  bool isFloat;
  int blockAlign;
  std::vector<Uint8> raw;
};

// ADPCM decoded by SDL a few blocks at a time. The blocks of an ADPCM file do not depend on each
// other, so each piece is handed to SDL as a small WAV of its own: the file's fmt chunk and
// whole blocks of its data. SDL never sees the rest of the file, and memory stays at one piece
// whatever the file declares.
class AdpcmSource : public Source {
 public:
  AdpcmSource(FilePtr f, const std::vector<Uint8>& fmt, long long start, long long blocks, int blockAlign)
      : file(std::move(f)), start(start), blocks(blocks), blockAlign(blockAlign) {
    perPiece = kAdpcmPieceBytes / blockAlign > 0 ? kAdpcmPieceBytes / blockAlign : 1;
    size_t fmtBytes = fmt.size() + (fmt.size() & 1);
    wav.assign(12 + 8 + fmtBytes + 8, 0);
    std::memcpy(&wav[0], "RIFF", 4);
    std::memcpy(&wav[8], "WAVEfmt ", 8);
    PutLe32(&wav, 16, static_cast<Uint32>(fmt.size()));
    std::memcpy(&wav[20], fmt.data(), fmt.size());
    std::memcpy(&wav[20 + fmtBytes], "data", 4);
    headerBytes = wav.size();
  }
  ~AdpcmSource() override { SDL_FreeWAV(decoded); }

  // Decodes the first piece and takes the sound's format from it; false with SDL's reason.
  bool Start(std::string* reason) {
    SDL_AudioSpec spec;
    if (!DecodeNext(&spec)) {
      *reason = Format("ADPCM: %s", SDL_GetError());
      return false;
    }
    format = spec.format;
    channels = spec.channels;
    rate = spec.freq;
    return true;
  }

  long Read(Uint8* buf, long maxBytes) override {
    long frame = SDL_AUDIO_BITSIZE(format) / 8 * channels;
    SDL_AudioSpec pieceSpec;
    while (pos == length) {
      if (next >= blocks) return 0;
      if (!DecodeNext(&pieceSpec) || pieceSpec.format != format || pieceSpec.channels != channels) {
        return -1;
      }
    }
    long n = static_cast<long>(length - pos);
    if (n > maxBytes) n = maxBytes;
    n -= n % frame;
    std::memcpy(buf, decoded + pos, n);
    pos += n;
    return n;
  }

  bool Rewind() override {
    next = 0;
    pos = length = 0;
    return true;
  }

 private:
  // Reads and decodes the blocks from `next` on, replacing the piece decoded before.
  bool DecodeNext(SDL_AudioSpec* pieceSpec) {
    SDL_FreeWAV(decoded);
    decoded = nullptr;
    pos = length = 0;
    long long n = blocks - next < perPiece ? blocks - next : perPiece;
    size_t dataBytes = static_cast<size_t>(n * blockAlign);
    wav.resize(headerBytes + dataBytes);
    PutLe32(&wav, 4, static_cast<Uint32>(wav.size() - 8));
    PutLe32(&wav, headerBytes - 4, static_cast<Uint32>(dataBytes));
    if (!ReadAt(file.get(), start + next * blockAlign, &wav[headerBytes], dataBytes)) {
      SDL_SetError("read error");
      return false;
    }
    next += n;
    SDL_RWops* rw = SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size()));
    return rw && SDL_LoadWAV_RW(rw, 1, pieceSpec, &decoded, &length);
  }

  FilePtr file;
  long long start, blocks, next = 0;
  int blockAlign;
  long long perPiece = 1;
  std::vector<Uint8> wav;  // the piece handed to SDL: header, then whole blocks
  size_t headerBytes = 0;
  Uint8* decoded = nullptr;  // SDL's output for the current piece
  Uint32 length = 0, pos = 0;
};

class Mp3Source : public Source {
 public:
  Mp3Source(FilePtr f, mpg123_handle* mh) : file(std::move(f)), mh(mh) {}
  ~Mp3Source() override {
    mpg123_close(mh);
    mpg123_delete(mh);
  }
  long Read(Uint8* buf, long maxBytes) override {
    long frame = 2L * channels;
    maxBytes -= maxBytes % frame;
    for (int tries = 0; tries < 64; ++tries) {
      size_t done = 0;
      int r = mpg123_read(mh, buf, static_cast<size_t>(maxBytes), &done);
      if (r == MPG123_NEW_FORMAT) {
        long newRate;
        int newChannels, encoding;
        if (mpg123_getformat(mh, &newRate, &newChannels, &encoding) != MPG123_OK ||
            newRate != rate || newChannels != channels) {
          return 0;  // a file that changes its format midway ends there
        }
      }
      if (done > 0) return static_cast<long>(done - done % frame);
      // A damaged or cut file ends where decoding fails; what came before it plays.
      if (r != MPG123_OK && r != MPG123_NEW_FORMAT) return 0;
    }
    return 0;
  }
  bool Rewind() override { return mpg123_seek(mh, 0, SEEK_SET) >= 0; }

 private:
  FilePtr file;  // mpg123 reads its descriptor
  mpg123_handle* mh;
};

// What a WAV file's chunks declare.
struct WavHeader {
  int tag = -1, channels = 0, bits = 0, blockAlign = 0, samplesPerBlock = 0;
  unsigned long rate = 0;
  long long dataStart = -1, dataBytes = 0;  // the data chunk, cut to the file
  std::vector<Uint8> fmt;                   // the fmt chunk's first bytes (ADPCM hands them to SDL)
};

// Reads every chunk header of a WAV file. A file with two fmt or two data chunks is refused, so
// the chunks checked here are the ones that are decoded.
bool ReadWavHeader(FILE* f, long long size, WavHeader* h, std::string* reason) {
  long long pos = 12;
  for (int chunks = 0; pos + 8 <= size; ++chunks) {
    Uint8 head[8];
    if (chunks > 10000) { *reason = "too many chunks"; return false; }
    if (!ReadAt(f, pos, head, 8)) { *reason = "truncated chunk header"; return false; }
    long long chunkSize = ReadLe32(head + 4);
    pos += 8;
    if (std::memcmp(head, "fmt ", 4) == 0) {
      if (!h->fmt.empty()) { *reason = "two fmt chunks"; return false; }
      if (chunkSize < 16) { *reason = "fmt chunk too short"; return false; }
      if (pos + chunkSize > size) { *reason = "fmt chunk runs past the end of the file"; return false; }
      h->fmt.resize(static_cast<size_t>(chunkSize < kMaxFmtBytes ? chunkSize : kMaxFmtBytes));
      if (!ReadAt(f, pos, h->fmt.data(), h->fmt.size())) { *reason = "truncated fmt chunk"; return false; }
      const Uint8* fmt = h->fmt.data();
      size_t n = h->fmt.size();
      h->tag = ReadLe16(fmt);
      h->channels = ReadLe16(fmt + 2);
      h->rate = ReadLe32(fmt + 4);
      h->blockAlign = ReadLe16(fmt + 12);
      h->bits = ReadLe16(fmt + 14);
      if (h->tag == 0xFFFE && n >= 40) h->tag = ReadLe16(fmt + 24);  // extensible: the sub-format's tag
      if (n >= 20 && ReadLe16(fmt + 16) >= 2) h->samplesPerBlock = ReadLe16(fmt + 18);
    } else if (std::memcmp(head, "data", 4) == 0) {
      if (h->dataStart >= 0) { *reason = "two data chunks"; return false; }
      h->dataStart = pos;
      h->dataBytes = chunkSize < size - pos ? chunkSize : size - pos;  // a size beyond the file
    }
    pos += chunkSize + (chunkSize & 1);
  }
  if (h->fmt.empty()) { *reason = "no fmt chunk"; return false; }
  if (h->dataStart < 0) { *reason = "no data chunk"; return false; }
  return true;
}

// Checks a WAV file's header and the size it decodes to, then opens its data for decoding.
std::unique_ptr<Source> OpenWav(FilePtr f, long long size, const Limits& limits, std::string* reason) {
  WavHeader h;
  if (!ReadWavHeader(f.get(), size, &h, reason)) return nullptr;
  int channels = h.channels, bits = h.bits, blockAlign = h.blockAlign, tag = h.tag;
  if (channels < 1 || channels > kMaxSoundChannels) { *reason = Format("%d channels", channels); return nullptr; }
  if (h.rate < static_cast<unsigned long>(kMinSampleRate) || h.rate > static_cast<unsigned long>(kMaxSampleRate)) {
    *reason = Format("sample rate %lu Hz", h.rate);
    return nullptr;
  }
  long rate = static_cast<long>(h.rate);
  bool pcm = tag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
  bool flt = tag == 3 && (bits == 32 || bits == 64);
  bool adpcm = (tag == 2 || tag == 0x11) && bits == 4;
  if (!pcm && !flt && !adpcm) {
    *reason = Format("unsupported WAV encoding 0x%x with %d bits", tag, bits);
    return nullptr;
  }
  long long frames;
  if (adpcm) {
    int header = (tag == 2 ? 7 : 4) * channels;
    if (blockAlign <= header) { *reason = Format("ADPCM block align %d", blockAlign); return nullptr; }
    // Every nibble after the block's header is one sample; a block never holds more.
    int perBlock = (tag == 2 ? 2 : 1) + (blockAlign - header) * 2 / channels;
    int declared = h.samplesPerBlock;
    frames = h.dataBytes / blockAlign * (declared > 0 && declared <= perBlock ? declared : perBlock);
  } else {
    if (blockAlign != channels * bits / 8) {
      *reason = Format("block align %d does not fit %d channels of %d bits", blockAlign, channels, bits);
      return nullptr;
    }
    frames = h.dataBytes / blockAlign;
  }
  if (frames <= 0) { *reason = "no sound data"; return nullptr; }
  if (!Admit(limits, frames, rate, h.dataBytes, reason)) return nullptr;

  std::unique_ptr<Source> source;
  if (adpcm) {
    // Only whole blocks are decoded, as SDL drops a cut last block.
    auto decoder = new AdpcmSource(std::move(f), h.fmt, h.dataStart, h.dataBytes / blockAlign, blockAlign);
    source.reset(decoder);
    if (!decoder->Start(reason)) return nullptr;
  } else {
    source.reset(new WavSource(std::move(f), h.dataStart, h.dataBytes, bits, flt, blockAlign));
    source->format = flt ? AUDIO_F32LSB : bits == 8 ? AUDIO_U8 : bits == 16 ? AUDIO_S16LSB : AUDIO_S32LSB;
    source->channels = channels;
    source->rate = rate;
  }
  source->frames = frames;
  return source;
}

// True when the bytes at `at` start an MPEG audio frame header.
bool FrameHeaderAt(FILE* f, long long at) {
  Uint8 h[4];
  if (!ReadAt(f, at, h, 4)) return false;
  return h[0] == 0xFF && (h[1] & 0xE0) == 0xE0 && ((h[1] >> 3) & 3) != 1 && ((h[1] >> 1) & 3) != 0 &&
         (h[2] >> 4) != 0 && (h[2] >> 4) != 15 && ((h[2] >> 2) & 3) != 3;
}

// Checks an MP3 file's tags, first frame and declared length, then opens it for decoding. The
// bound is checked again while decoding, as the length is often only an estimate.
std::unique_ptr<Source> OpenMp3(FilePtr f, long long size, const Limits& limits, std::string* reason) {
  // Leading ID3v2 tags, each of which must end inside the file, then the first frame.
  long long pos = 0;
  Uint8 tag[10];
  for (int tags = 0; tags < 16 && pos + 10 <= size && ReadAt(f.get(), pos, tag, 10) &&
                     std::memcmp(tag, "ID3", 3) == 0;
       ++tags) {
    if ((tag[6] | tag[7] | tag[8] | tag[9]) & 0x80) { *reason = "bad ID3 tag size"; return nullptr; }
    long long tagSize = 10 + ((tag[6] << 21) | (tag[7] << 14) | (tag[8] << 7) | tag[9]) + ((tag[5] & 0x10) ? 10 : 0);
    if (pos + tagSize > size) {
      *reason = Format("ID3 tag of %lld bytes runs past the end of the file", tagSize);
      return nullptr;
    }
    pos += tagSize;
  }
  if (!FrameHeaderAt(f.get(), pos)) { *reason = "not a WAV or MP3 file"; return nullptr; }

  static bool initialised = (mpg123_init(), true);
  (void)initialised;
  int err = 0;
  mpg123_handle* mh = mpg123_new(nullptr, &err);
  if (!mh) { *reason = "MP3 decoder unavailable"; return nullptr; }
  // Tags are skipped, not read into memory: their size is whatever the file claims.
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_SKIP_ID3V2, 0.0);
  mpg123_format_none(mh);
  mpg123_format2(mh, 0, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  long rate = 0;
  int channels = 0, encoding = 0;
  int fd = fileno(f.get());
  if (lseek(fd, 0, SEEK_SET) != 0 || mpg123_open_fd(mh, fd) != MPG123_OK ||
      mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK) {
    mpg123_delete(mh);
    *reason = "not a decodable MP3 file";
    return nullptr;
  }
  auto source = std::unique_ptr<Mp3Source>(new Mp3Source(std::move(f), mh));
  if (rate < kMinSampleRate || rate > kMaxSampleRate) {
    *reason = Format("sample rate %ld Hz", rate);
    return nullptr;
  }
  off_t length = mpg123_length(mh);
  // Without a length the file size at the lowest bit rate (8 kbit/s) bounds it.
  long long frames = length > 0 ? static_cast<long long>(length) : size / 1000 * rate + rate;
  if (!Admit(limits, frames, rate, size, reason)) return nullptr;
  source->format = AUDIO_S16SYS;
  source->channels = channels;
  source->rate = rate;
  source->frames = frames;
  return source;
}

}  // namespace

std::unique_ptr<SoundReader> SoundReader::Open(FILE* file, const OutputFormat& out,
                                               long long maxOutputBytes, std::string* reason) {
  FilePtr f(file);
  if (!f) {
    *reason = "no file";
    return nullptr;
  }
  struct stat st;
  if (fstat(fileno(f.get()), &st) != 0) {
    *reason = "cannot read file size";
    return nullptr;
  }
  long long size = st.st_size;
  Uint8 magic[12];
  if (size == 0) {
    *reason = "empty file";
    return nullptr;
  }
  const Limits limits{out, maxOutputBytes};
  std::unique_ptr<Source> source;
  if (size >= 12 && ReadAt(f.get(), 0, magic, 12) && std::memcmp(magic, "RIFF", 4) == 0 &&
      std::memcmp(magic + 8, "WAVE", 4) == 0) {
    source = OpenWav(std::move(f), size, limits, reason);
  } else {
    source = OpenMp3(std::move(f), size, limits, reason);
  }
  if (!source) return nullptr;

  SDL_AudioStream* stream = SDL_NewAudioStream(source->format, static_cast<Uint8>(source->channels),
                                               static_cast<int>(source->rate), out.format,
                                               static_cast<Uint8>(out.channels), out.rate);
  if (!stream) {
    *reason = Format("cannot convert %d channels at %ld Hz: %s", source->channels, source->rate,
                     SDL_GetError());
    return nullptr;
  }
  std::unique_ptr<SoundReader> reader(new SoundReader());
  reader->expected = OutputBytes(source->frames, source->rate, out);
  reader->source = std::move(source);
  reader->stream = stream;
  reader->limit = maxOutputBytes;
  return reader;
}

SoundReader::~SoundReader() {
  if (stream) SDL_FreeAudioStream(stream);
}

int SoundReader::Read(Uint8* out, int len) {
  Uint8 piece[kPieceBytes];
  int have = 0;
  while (have < len) {
    int got = SDL_AudioStreamGet(stream, out + have, len - have);
    if (got < 0) return -1;
    have += got;
    if (have == len || sourceEnded) break;
    long n = source->Read(piece, kPieceBytes);
    if (n < 0) return -1;
    if (n == 0) {
      SDL_AudioStreamFlush(stream);
      sourceEnded = true;
    } else if (SDL_AudioStreamPut(stream, piece, static_cast<int>(n)) != 0) {
      return -1;
    }
  }
  produced += have;
  if (limit > 0 && produced > limit) return -1;
  return have;
}

bool SoundReader::Rewind() {
  if (!source->Rewind()) return false;
  SDL_AudioStreamClear(stream);
  sourceEnded = false;
  produced = 0;
  return true;
}

}  // namespace snd
