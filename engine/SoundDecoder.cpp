// Sound file decoding: WAV (PCM, float and, through SDL, ADPCM) and MP3 (libmpg123), each header
// checked before decoding, converted to the mixer's format with an SDL_AudioStream.
#include "engine/SoundDecoder.h"

#include "engine/SafeFile.h"
#include "engine/LittleEndian.h"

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
  // Takes the source back to its first frame so that Read starts over; false when that fails,
  // which SoundReader::Rewind passes on.
  virtual bool Rewind() = 0;
  // The opener fills in format, channels and rate before the first Read: the sources divide by a
  // frame size computed from channels, which starts at 0, and Open builds the converter from all
  // three.
  SDL_AudioFormat format = AUDIO_S16SYS;
  int channels = 0;
  long rate = 0;
  // Serves only the size estimate in SoundReader::Open. Playback ends where Read returns 0, which
  // can come earlier or later than this count.
  long long frames = 0;  // what the header declares
};

namespace {

const long long kMaxWholeFileBytes = 64LL << 20;  // ADPCM files are read into memory whole
// Size of the buffer SoundReader::Read hands to a source. It must hold at least one whole frame,
// or a source would round the request down to 0 bytes and seem to have ended.
const long kPieceBytes = 16384;

// Builds the one-line reasons. Text beyond 159 characters is cut off, which matters for messages
// that include SDL's own error text.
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

// Reads exactly n bytes at an absolute offset; a short read counts as failure. It moves the file
// position, so later readers seek for themselves.
bool ReadAt(FILE* f, long long at, Uint8* buf, size_t n) {
  return fseeko(f, at, SEEK_SET) == 0 && std::fread(buf, 1, n, f) == n;
}

// PCM or float samples read from the data chunk as the mixer plays them.
class WavSource : public Source {
 public:
  WavSource(FilePtr f, long long start, long long bytes, int bits, bool isFloat, int blockAlign)
      : file(std::move(f)), start(start), bytes(bytes), bits(bits), isFloat(isFloat),
        blockAlign(blockAlign) {}

  // Reads raw frames from the file into `raw`, then copies or converts them into buf. The two
  // frame sizes differ when the sample width changes: for 24-bit stereo and 16384 bytes of room,
  // 16384 / (4 * 2) gives 2048 frames, read as 2048 * 6 = 12288 file bytes.
  long Read(Uint8* buf, long maxBytes) override {
    int outSample = bits == 8 ? 1 : bits == 16 ? 2 : 4;  // 24-bit goes out as 32, 64-bit float as 32
    long long left = (bytes - pos) / blockAlign;
    long long n = maxBytes / (outSample * channels);
    if (n > left) n = left;
    if (n <= 0) return 0;
    raw.resize(static_cast<size_t>(n * blockAlign));
    if (fseeko(file.get(), start + pos, SEEK_SET) != 0) return -1;
    // Dividing by blockAlign drops a frame cut off by the end of the file, so pos stays on a frame
    // boundary and the next read begins with the left channel again.
    size_t got = std::fread(raw.data(), 1, raw.size(), file.get()) / blockAlign;
    if (got == 0) return 0;  // the file is shorter than its header said: that is its end
    pos += static_cast<long long>(got) * blockAlign;
    size_t samples = got * channels;
    if (bits == 24) {
      for (size_t i = 0; i < samples; ++i) {
        const Uint8* p = &raw[i * 3];
        // The three little-endian bytes go into the top of the 32-bit sample, which keeps sign and
        // loudness without a separate sign extension: FF FF 7F becomes 0x7FFFFF00 and 00 00 80
        // becomes 0x80000000, the lowest value.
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

  // Resetting pos is enough, because Read seeks to start + pos each time.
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

// Sound decoded whole by SDL (ADPCM WAV); bounded by the checks made before.
class MemorySource : public Source {
 public:
  // Takes ownership of a buffer allocated by SDL_LoadWAV_RW, which is why the destructor releases
  // it with SDL_FreeWAV.
  MemorySource(Uint8* data, Uint32 length) : data(data), length(length) {}
  ~MemorySource() override { SDL_FreeWAV(data); }
  long Read(Uint8* buf, long maxBytes) override {
    long frame = SDL_AUDIO_BITSIZE(format) / 8 * channels;
    long n = static_cast<long>(length - pos);
    if (n > maxBytes) n = maxBytes;
    // Cuts the copy to whole frames. An incomplete frame at the end of the buffer gives n = 0,
    // which the caller takes as the end.
    n -= n % frame;
    std::memcpy(buf, data + pos, n);
    pos += n;
    return n;
  }
  bool Rewind() override {
    pos = 0;
    return true;
  }

 private:
  Uint8* data;
  Uint32 length;
  Uint32 pos = 0;
};

class Mp3Source : public Source {
 public:
  Mp3Source(FilePtr f, mpg123_handle* mh) : file(std::move(f)), mh(mh) {}
  // The handle goes first, in the destructor body; the file member is closed after it, so the
  // descriptor stays open for as long as mpg123 may use it.
  ~Mp3Source() override {
    mpg123_close(mh);
    mpg123_delete(mh);
  }
  long Read(Uint8* buf, long maxBytes) override {
    long frame = 2L * channels;
    maxBytes -= maxBytes % frame;
    // mpg123 can return without any bytes, for instance when it only announces the format, so the
    // call is repeated. The bound keeps a stream that never yields sound from holding the caller;
    // after 64 empty results it counts as ended.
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
      // Bytes are handed out before the result code is judged: the last call can deliver sound
      // together with an end or error code, and that sound would otherwise be lost. The next call
      // then returns 0.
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

// Reads a WAV file's header and opens its data for decoding.
std::unique_ptr<Source> OpenWav(FilePtr f, long long size, std::string* reason) {
  int tag = -1, channels = 0, bits = 0, blockAlign = 0, samplesPerBlock = 0;
  unsigned long rate = 0;
  long long dataStart = -1, dataBytes = 0, pos = 12;
  bool haveFmt = false;
  // Walks the chunks from just behind the 12-byte RIFF header until both fmt and data are found,
  // in either order. Each round moves pos at least 8 bytes on, so even zero-sized chunks cannot
  // stall it.
  for (int chunks = 0; pos + 8 <= size && !(haveFmt && dataStart >= 0); ++chunks) {
    Uint8 head[8];
    if (chunks > 10000) { *reason = "too many chunks"; return nullptr; }
    if (!ReadAt(f.get(), pos, head, 8)) { *reason = "truncated chunk header"; return nullptr; }
    long long chunkSize = ReadLe32(head + 4);
    pos += 8;
    if (std::memcmp(head, "fmt ", 4) == 0) {
      Uint8 fmt[40] = {0};
      if (chunkSize < 16) { *reason = "fmt chunk too short"; return nullptr; }
      if (pos + chunkSize > size) { *reason = "fmt chunk runs past the end of the file"; return nullptr; }
      // Only the first 40 bytes are of use; a longer fmt chunk is still skipped in full by its
      // declared size. Fields beyond a shorter chunk stay zero.
      size_t n = chunkSize < 40 ? static_cast<size_t>(chunkSize) : 40;
      if (!ReadAt(f.get(), pos, fmt, n)) { *reason = "truncated fmt chunk"; return nullptr; }
      tag = ReadLe16(fmt);
      channels = ReadLe16(fmt + 2);
      rate = ReadLe32(fmt + 4);
      blockAlign = ReadLe16(fmt + 12);
      bits = ReadLe16(fmt + 14);
      if (tag == 0xFFFE && n >= 40) tag = ReadLe16(fmt + 24);  // extensible: the sub-format's tag
      // Offset 16 holds the size of the extra fields; the samples per block exist only when that
      // is at least 2. The value matters for ADPCM alone.
      if (n >= 20 && ReadLe16(fmt + 16) >= 2) samplesPerBlock = ReadLe16(fmt + 18);
      haveFmt = true;
    } else if (std::memcmp(head, "data", 4) == 0) {
      dataStart = pos;
      dataBytes = chunkSize < size - pos ? chunkSize : size - pos;  // a size beyond the file
    }
    // Chunks are padded to an even length that the size field leaves out: a chunk of 5 bytes moves
    // pos by 6.
    pos += chunkSize + (chunkSize & 1);
  }
  if (!haveFmt) { *reason = "no fmt chunk"; return nullptr; }
  if (dataStart < 0) { *reason = "no data chunk"; return nullptr; }
  if (channels < 1 || channels > kMaxSoundChannels) { *reason = Format("%d channels", channels); return nullptr; }
  if (rate < static_cast<unsigned long>(kMinSampleRate) || rate > static_cast<unsigned long>(kMaxSampleRate)) {
    *reason = Format("sample rate %lu Hz", rate);
    return nullptr;
  }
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
    // Each block starts with a header per channel that itself holds 2 samples (tag 2) or 1 (tag
    // 0x11); every further byte holds two 4-bit samples. Tag 2 in stereo with 1024-byte blocks
    // gives 2 + (1024 - 14) * 2 / 2 = 1012 frames. A declared count is used only when it is
    // positive and no larger than this.
    int perBlock = (tag == 2 ? 2 : 1) + (blockAlign - header) * 2 / channels;
    if (samplesPerBlock <= 0 || samplesPerBlock > perBlock) samplesPerBlock = perBlock;
    frames = dataBytes / blockAlign * samplesPerBlock;
  } else {
    // WavSource::Read depends on this equality: it sizes `raw` by blockAlign but steps through it
    // by sample width. For 24-bit stereo both must come to 6 bytes. It also rules out a zero
    // divisor below.
    if (blockAlign != channels * bits / 8) {
      *reason = Format("block align %d does not fit %d channels of %d bits", blockAlign, channels, bits);
      return nullptr;
    }
    frames = dataBytes / blockAlign;
  }
  if (frames <= 0) { *reason = "no sound data"; return nullptr; }

  std::unique_ptr<Source> source;
  if (adpcm) {
    // SDL decodes ADPCM whole; the header and size were checked above.
    if (size > kMaxWholeFileBytes) { *reason = "ADPCM file larger than 64 MB"; return nullptr; }
    std::vector<Uint8> bytes(static_cast<size_t>(size));
    if (!ReadAt(f.get(), 0, bytes.data(), bytes.size())) { *reason = "read error"; return nullptr; }
    SDL_AudioSpec spec;
    Uint8* data = nullptr;
    Uint32 length = 0;
    // The 1 makes SDL close its memory reader even on failure. `bytes` remains owned here and can
    // go afterwards, since the decoded sound is in a separate buffer.
    if (!SDL_LoadWAV_RW(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), 1, &spec,
                        &data, &length)) {
      *reason = Format("ADPCM: %s", SDL_GetError());
      return nullptr;
    }
    auto mem = new MemorySource(data, length);
    mem->format = spec.format;
    mem->channels = spec.channels;
    mem->rate = spec.freq;
    source.reset(mem);
  } else {
    source.reset(new WavSource(std::move(f), dataStart, dataBytes, bits, flt, blockAlign));
    // Names what WavSource::Read delivers, not what the file stores: 24-bit samples are widened to
    // 32 bits and 64-bit floats narrowed to 32.
    source->format = flt ? AUDIO_F32LSB : bits == 8 ? AUDIO_U8 : bits == 16 ? AUDIO_S16LSB : AUDIO_S32LSB;
    source->channels = channels;
    source->rate = static_cast<long>(rate);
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

std::unique_ptr<Source> OpenMp3(FilePtr f, long long size, std::string* reason) {
  // Leading ID3v2 tags, each of which must end inside the file, then the first frame.
  long long pos = 0;
  Uint8 tag[10];
  for (int tags = 0; tags < 16 && pos + 10 <= size && ReadAt(f.get(), pos, tag, 10) &&
                     std::memcmp(tag, "ID3", 3) == 0;
       ++tags) {
    if ((tag[6] | tag[7] | tag[8] | tag[9]) & 0x80) { *reason = "bad ID3 tag size"; return nullptr; }
    // The size has 7 bits in each byte, hence the check that the top bits are clear. Bytes 0, 0,
    // 2, 1 mean 2 * 128 + 1 = 257, plus 10 for the tag header, plus 10 more when the flag
    // announces a footer.
    long long tagSize = 10 + ((tag[6] << 21) | (tag[7] << 14) | (tag[8] << 7) | tag[9]) + ((tag[5] & 0x10) ? 10 : 0);
    if (pos + tagSize > size) {
      *reason = Format("ID3 tag of %lld bytes runs past the end of the file", tagSize);
      return nullptr;
    }
    pos += tagSize;
  }
  if (!FrameHeaderAt(f.get(), pos)) { *reason = "not a WAV or MP3 file"; return nullptr; }

  // A function-local static runs its initialiser once, so the library is set up at the first MP3
  // and not again.
  static bool initialised = (mpg123_init(), true);
  (void)initialised;
  int err = 0;
  mpg123_handle* mh = mpg123_new(nullptr, &err);
  if (!mh) { *reason = "MP3 decoder unavailable"; return nullptr; }
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
  // Clears the accepted output formats so that the next call leaves 16-bit samples as the only
  // encoding; Mp3Source::Read counts on 2 bytes per sample.
  mpg123_format_none(mh);
  mpg123_format2(mh, 0, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  long rate = 0;
  int channels = 0, encoding = 0;
  int fd = fileno(f.get());
  // The header checks went through the buffered FILE and moved the descriptor, which mpg123 reads
  // directly, so it has to be put back to the start first.
  if (lseek(fd, 0, SEEK_SET) != 0 || mpg123_open_fd(mh, fd) != MPG123_OK ||
      mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK) {
    mpg123_delete(mh);
    *reason = "not a decodable MP3 file";
    return nullptr;
  }
  off_t length = mpg123_length(mh);
  // From here the source owns both file and handle, so the rate check below can simply return.
  auto source = std::unique_ptr<Mp3Source>(new Mp3Source(std::move(f), mh));
  source->format = AUDIO_S16SYS;
  source->channels = channels;
  source->rate = rate;
  // Without a length the file size at the lowest bit rate (8 kbit/s) bounds it.
  source->frames = length > 0 ? static_cast<long long>(length) : size / 1000 * rate + rate;
  if (rate < kMinSampleRate || rate > kMaxSampleRate) {
    *reason = Format("sample rate %ld Hz", rate);
    return nullptr;
  }
  return source;
}

}  // namespace

std::unique_ptr<SoundReader> SoundReader::Open(const char* path, const OutputFormat& out,
                                               long long maxOutputBytes, std::string* reason) {
  std::string why;
  FilePtr f(OpenRegularFile(path, &why));
  if (!f) {
    *reason = why;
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
  std::unique_ptr<Source> source;
  // A file shorter than 12 bytes or without both marks is tried as MP3, whose opener reports
  // anything it does not recognise.
  if (size >= 12 && ReadAt(f.get(), 0, magic, 12) && std::memcmp(magic, "RIFF", 4) == 0 &&
      std::memcmp(magic + 8, "WAVE", 4) == 0) {
    source = OpenWav(std::move(f), size, reason);
  } else {
    source = OpenMp3(std::move(f), size, reason);
  }
  if (!source) return nullptr;

  long long outFrame = SDL_AUDIO_BITSIZE(out.format) / 8 * out.channels;
  // Converts the frame count to the output rate, rounded up, then to bytes. For 100 frames from
  // 44100 to 48000 Hz in 16-bit stereo: (4800000 + 44099) / 44100 = 109 frames, times 4 = 436
  // bytes.
  long long expected = (source->frames * out.rate + source->rate - 1) / source->rate * outFrame;
  if (maxOutputBytes > 0 && expected > maxOutputBytes) {
    *reason = Format("decodes to %lld MB, more than %lld MB", expected >> 20, maxOutputBytes >> 20);
    return nullptr;
  }
  SDL_AudioStream* stream = SDL_NewAudioStream(source->format, static_cast<Uint8>(source->channels),
                                               static_cast<int>(source->rate), out.format,
                                               static_cast<Uint8>(out.channels), out.rate);
  if (!stream) {
    *reason = Format("cannot convert %d channels at %ld Hz: %s", source->channels, source->rate,
                     SDL_GetError());
    return nullptr;
  }
  std::unique_ptr<SoundReader> reader(new SoundReader());
  reader->source = std::move(source);
  reader->stream = stream;
  reader->expected = expected;
  reader->limit = maxOutputBytes;
  return reader;
}

SoundReader::~SoundReader() {
  if (stream) SDL_FreeAudioStream(stream);
}

// Alternates between draining the converter and feeding it one piece from the source until len
// bytes are there. A result below len means the sound has ended; -1 means an error or the limit
// was passed.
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
      // The converter holds back some samples while it waits for more input; flushing releases
      // them. The loop then goes round once more to collect them before sourceEnded stops it.
      SDL_AudioStreamFlush(stream);
      sourceEnded = true;
    } else if (SDL_AudioStreamPut(stream, piece, static_cast<int>(n)) != 0) {
      return -1;
    }
  }
  produced += have;
  // Open judged only the declared length; this counts what really comes out, so a file that
  // decodes to more than it declared is stopped too. A limit of 0 or less means none.
  if (limit > 0 && produced > limit) return -1;
  return have;
}

bool SoundReader::Rewind() {
  if (!source->Rewind()) return false;
  // Drops converted sound left from the previous pass, which would otherwise play before the
  // beginning. Resetting produced makes the limit apply to each pass separately.
  SDL_AudioStreamClear(stream);
  sourceEnded = false;
  produced = 0;
  return true;
}

}  // namespace snd
