// Rules of the sound layer under the manager: hostile and oversized sound files are refused before
// anything is decoded, streams are read from disk while they play and sound exactly like their
// file, a long stream costs little memory, and a dead channel handle never comes back to life.
#include "untrusted/SoundDecoder.h"
#include "engine/SoundSystem.h"
#include "support/Scratch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

void Le16(Bytes* out, unsigned v) {
  out->push_back(v & 0xff);
  out->push_back((v >> 8) & 0xff);
}
void Le32(Bytes* out, unsigned long v) {
  for (int i = 0; i < 4; ++i) out->push_back((v >> (8 * i)) & 0xff);
}
void Text(Bytes* out, const char* s) { out->insert(out->end(), s, s + 4); }

// A chunk of a RIFF file: id, size, body and the pad byte of an odd size.
Bytes Chunk(const char* id, const Bytes& body) {
  Bytes out;
  Text(&out, id);
  Le32(&out, body.size());
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() & 1) out.push_back(0);
  return out;
}

// The 16 bytes every fmt chunk starts with.
Bytes FmtBody(unsigned tag, unsigned channels, unsigned long rate, unsigned bits, unsigned align) {
  Bytes out;
  Le16(&out, tag);
  Le16(&out, channels);
  Le32(&out, rate);
  Le32(&out, rate * align);
  Le16(&out, align);
  Le16(&out, bits);
  return out;
}

// A WAV file with the header fields given (declared data size may differ from the data).
struct WavSpec {
  unsigned tag = 1;
  unsigned channels = 2;
  unsigned long rate = 44100;
  unsigned bits = 16;
  long blockAlign = -1;          // -1: channels * bits / 8
  long long declaredData = -1;   // -1: the real size
  std::vector<short> samples;    // 16-bit data (other layouts: raw below)
  Bytes raw;                     // used instead of samples when not empty
  Bytes fmtExtra;                // what follows the first 16 bytes of the fmt chunk
  Bytes beforeData, afterData;   // whole chunks around the data chunk
};

Bytes MakeWav(const WavSpec& w) {
  Bytes data = w.raw;
  if (data.empty()) {
    for (short s : w.samples) Le16(&data, static_cast<unsigned short>(s));
  }
  unsigned align = w.blockAlign >= 0 ? static_cast<unsigned>(w.blockAlign) : w.channels * w.bits / 8;
  Bytes fmt = FmtBody(w.tag, w.channels, w.rate, w.bits, align);
  fmt.insert(fmt.end(), w.fmtExtra.begin(), w.fmtExtra.end());
  Bytes body;
  Text(&body, "WAVE");
  for (const Bytes& part : {Chunk("fmt ", fmt), w.beforeData}) {
    body.insert(body.end(), part.begin(), part.end());
  }
  Text(&body, "data");
  Le32(&body, w.declaredData >= 0 ? static_cast<unsigned long>(w.declaredData) : data.size());
  body.insert(body.end(), data.begin(), data.end());
  body.insert(body.end(), w.afterData.begin(), w.afterData.end());
  Bytes out;
  Text(&out, "RIFF");
  Le32(&out, body.size());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// fmt chunk extension of MS ADPCM: samples per block and the seven standard coefficient pairs.
Bytes MsAdpcmExtra(unsigned blockAlign, unsigned channels) {
  static const int coefficients[7][2] = {{256, 0},  {512, -256}, {0, 0},     {192, 64},
                                         {240, 0}, {460, -208}, {392, -232}};
  Bytes out;
  Le16(&out, 32);
  Le16(&out, (blockAlign - 7 * channels) * 2 / channels + 2);
  Le16(&out, 7);
  for (const auto& c : coefficients) {
    Le16(&out, static_cast<unsigned>(c[0]) & 0xffff);
    Le16(&out, static_cast<unsigned>(c[1]) & 0xffff);
  }
  return out;
}

// Mono MS ADPCM with the standard coefficients: `blocks` blocks of blockAlign bytes, the first
// of which uses coefficient pair `firstPredictor` (0 to 6 exist).
WavSpec MsAdpcm(unsigned long rate, unsigned blockAlign, int blocks, unsigned char firstPredictor) {
  WavSpec w;
  w.tag = 2;
  w.channels = 1;
  w.rate = rate;
  w.bits = 4;
  w.blockAlign = blockAlign;
  w.fmtExtra = MsAdpcmExtra(blockAlign, 1);
  for (int b = 0; b < blocks; ++b) {
    w.raw.push_back(b == 0 ? firstPredictor : 0);
    Le16(&w.raw, 16);   // delta
    Le16(&w.raw, 100);  // second sample
    Le16(&w.raw, 200);  // first sample
    w.raw.insert(w.raw.end(), blockAlign - 7, 0x17);
  }
  return w;
}

// fmt chunk extension of IMA ADPCM that declares samplesPerBlock.
Bytes ImaExtra(unsigned samplesPerBlock) {
  Bytes out;
  Le16(&out, 2);
  Le16(&out, samplesPerBlock);
  return out;
}

// Interleaved stereo samples that are never zero and never repeat within a short stretch, so
// that a capture can be matched sample by sample.
std::vector<short> Pattern(int frames) {
  std::vector<short> s;
  for (int i = 0; i < frames; ++i) {
    s.push_back(static_cast<short>(1000 + (i * 7) % 9000));
    s.push_back(static_cast<short>(-1000 - (i * 13) % 9000));
  }
  return s;
}

// MPEG-1 Layer III frames of silence at 128 kbit/s and 44.1 kHz, 417 bytes each, after a Xing
// frame that declares `declaredFrames` frames of 1152 samples.
Bytes Mp3(int frames, unsigned long declaredFrames) {
  Bytes out;
  for (int i = 0; i <= frames; ++i) {
    Bytes frame(417, 0);
    frame[0] = 0xFF;
    frame[1] = 0xFB;
    frame[2] = 0x90;
    if (i == 0) {
      std::memcpy(&frame[36], "Xing", 4);  // after the header and 32 bytes of side information
      frame[43] = 1;                       // flags: the frame count is present
      for (int b = 0; b < 4; ++b) frame[44 + b] = (declaredFrames >> (24 - 8 * b)) & 0xff;
    }
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

bool Playing(snd::Channel c) {
  bool playing = false;
  return c && c.IsPlaying(&playing) == snd::kOk && playing;
}

long FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Resident memory of this process in kB (VmRSS).
long RssKb() {
  FILE* f = std::fopen("/proc/self/status", "r");
  char line[256];
  long kb = -1;
  while (f && std::fgets(line, sizeof line, f)) {
    if (std::sscanf(line, "VmRSS: %ld", &kb) == 1) break;
  }
  if (f) std::fclose(f);
  return kb;
}

std::vector<short> ReadShorts(const std::string& path) {
  std::vector<short> out;
  FILE* f = std::fopen(path.c_str(), "rb");
  short s;
  while (f && std::fread(&s, 2, 1, f) == 1) out.push_back(s);
  if (f) std::fclose(f);
  return out;
}

class SoundSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(scratch.Path(), "");
  }
  void TearDown() override {
    if (system) system->Release();
  }
  std::string Write(const std::string& name, const Bytes& bytes) { return scratch.Write(name, bytes); }
  // Writes w with a data chunk (the last chunk) as long as it declares: w.raw, then zeros. The
  // file is sparse, so a large one costs neither disk nor time.
  std::string WriteLong(const std::string& name, const WavSpec& w) {
    Bytes head = MakeWav(w);
    std::string path = Write(name, head);
    off_t length = static_cast<off_t>(head.size() - w.raw.size() + w.declaredData);
    EXPECT_EQ(truncate(path.c_str(), length), 0);
    return path;
  }
  // Opens a system on the given SDL audio driver ("disk" captures into capture).
  void Open(const char* driver, const std::string& capture = "") {
    ScopedEnv d("SDL_AUDIODRIVER", driver);
    ScopedEnv f("SDL_DISKAUDIOFILE", capture.empty() ? "/dev/null" : capture.c_str());
    ASSERT_EQ(snd::System::Create(&system), snd::kOk);
    ASSERT_EQ(system->Init(32), snd::kOk);
  }

  TempDir scratch{"voidrun-sndsys"};
  const std::string dir = scratch.Path();
  snd::System* system = nullptr;
};

TEST_F(SoundSystemTest, HostileFilesAreRefusedWithAReason) {
  Open("dummy");
  auto wav = [](unsigned long rate, unsigned channels) {
    WavSpec w;
    w.rate = rate;
    w.channels = channels;
    w.samples = Pattern(4410);
    return MakeWav(w);
  };
  WavSpec bigData;  // a data chunk that claims 4 GB in a file of 18 kB: what is there plays
  bigData.samples = Pattern(4410);
  bigData.declaredData = 0xFFFFFFF0LL;
  WavSpec oddAlign;
  oddAlign.samples = Pattern(100);
  oddAlign.blockAlign = 3;
  WavSpec adpcmAlign;  // MS ADPCM with a block smaller than its own header
  adpcmAlign.tag = 2;
  adpcmAlign.bits = 4;
  adpcmAlign.blockAlign = 5;
  adpcmAlign.raw = Bytes(1000, 0x11);
  WavSpec ima;  // IMA ADPCM, 36-byte mono blocks of 65 samples: a real format that loads
  ima.tag = 0x11;
  ima.channels = 1;
  ima.rate = 22050;
  ima.bits = 4;
  ima.blockAlign = 36;
  for (int block = 0; block < 40; ++block) {
    Bytes b = {0, 0, 0, 0};
    for (int i = 0; i < 32; ++i) b.push_back(0x77);
    ima.raw.insert(ima.raw.end(), b.begin(), b.end());
  }
  WavSpec imaLongBlocks = ima;  // more samples per block than its 36 bytes hold (65)
  imaLongBlocks.fmtExtra = ImaExtra(600);
  WavSpec ms = MsAdpcm(22050, 256, 10, 0);
  WavSpec msBadBlock = MsAdpcm(22050, 256, 10, 9);  // names a coefficient pair the file lacks
  // Two fmt chunks: one file could be checked by one and decoded by the other.
  WavSpec twoFmt;
  twoFmt.samples = Pattern(100);
  twoFmt.beforeData = Chunk("fmt ", FmtBody(1, 1, 8000, 8, 1));
  WavSpec twoData;
  twoData.samples = Pattern(100);
  twoData.afterData = Chunk("data", Bytes(400, 0));
  WavSpec alaw;
  alaw.tag = 6;
  alaw.bits = 8;
  alaw.raw = Bytes(1000, 0x55);
  WavSpec floats;  // 32-bit float PCM is a real format and loads
  floats.tag = 3;
  floats.bits = 32;
  floats.channels = 1;
  for (int i = 0; i < 4000; ++i) {
    float v = 0.25f;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&v);
    floats.raw.insert(floats.raw.end(), p, p + 4);
  }
  Bytes truncated = wav(44100, 2);
  truncated.resize(30);
  Bytes hugeId3 = {'I', 'D', '3', 3, 0, 0, 0x7f, 0x7f, 0x7f, 0x7f, 0xFF, 0xFB, 0x90, 0x00};
  Bytes id3ThenJunk = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 2, 0, 0, 'j', 'u', 'n', 'k', 'j', 'u', 'n', 'k'};
  std::string fifo = dir + "/fifo.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string directory = dir + "/folder.wav";
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);

  struct Case {
    const char* what;
    std::string file;
    snd::Result result;
    const char* reason;  // part of the reason given; "" for a sound that loads
  };
  const Case cases[] = {
      {"rate 0 Hz", Write("r0.wav", wav(0, 2)), snd::kErrFileBad, "sample rate 0 Hz"},
      {"rate 1 Hz", Write("r1.wav", wav(1, 2)), snd::kErrFileBad, "sample rate 1 Hz"},
      {"rate 7 Hz", Write("r7.wav", wav(7, 2)), snd::kErrFileBad, "sample rate 7 Hz"},
      {"rate 1e9 Hz", Write("r1e9.wav", wav(1000000000, 2)), snd::kErrFileBad, "sample rate 1000000000 Hz"},
      {"0 channels", Write("c0.wav", wav(44100, 0)), snd::kErrFileBad, "0 channels"},
      {"300 channels", Write("c300.wav", wav(44100, 300)), snd::kErrFileBad, "300 channels"},
      {"data beyond the file", Write("big.wav", MakeWav(bigData)), snd::kOk, ""},
      {"odd block align", Write("align.wav", MakeWav(oddAlign)), snd::kErrFileBad, "block align 3"},
      {"ADPCM block align", Write("adpcm.wav", MakeWav(adpcmAlign)), snd::kErrFileBad, "ADPCM block align 5"},
      {"IMA ADPCM", Write("ima.wav", MakeWav(ima)), snd::kOk, ""},
      {"IMA ADPCM, samples past the block", Write("imalong.wav", MakeWav(imaLongBlocks)), snd::kErrFileBad,
       "ADPCM: Invalid number of samples per IMA ADPCM block"},
      {"MS ADPCM", Write("ms.wav", MakeWav(ms)), snd::kOk, ""},
      {"MS ADPCM, broken block", Write("msbad.wav", MakeWav(msBadBlock)), snd::kErrFileBad,
       "ADPCM: Invalid MS ADPCM coefficient index"},
      {"two fmt chunks", Write("twofmt.wav", MakeWav(twoFmt)), snd::kErrFileBad, "two fmt chunks"},
      {"two data chunks", Write("twodata.wav", MakeWav(twoData)), snd::kErrFileBad, "two data chunks"},
      {"unknown encoding", Write("alaw.wav", MakeWav(alaw)), snd::kErrFileBad, "unsupported WAV encoding 0x6"},
      {"float PCM", Write("float.wav", MakeWav(floats)), snd::kOk, ""},
      {"truncated", Write("cut.wav", truncated), snd::kErrFileBad, "fmt chunk runs past the end"},
      {"junk", Write("junk.wav", Bytes(5000, 'j')), snd::kErrFileBad, "not a WAV or MP3 file"},
      {"ID3 tag bigger than the file", Write("id3.mp3", hugeId3), snd::kErrFileBad, "ID3 tag of"},
      {"ID3 tag then junk", Write("id3junk.mp3", id3ThenJunk), snd::kErrFileBad, "not a WAV or MP3 file"},
      {"WAV named .mp3", Write("lies.mp3", wav(22050, 1)), snd::kOk, ""},
      {"FIFO", fifo, snd::kErrFileNotFound, "not a regular file"},
      {"directory", directory, snd::kErrFileNotFound, "directory"},
      {"missing", dir + "/none.wav", snd::kErrFileNotFound, "No such file"},
  };
  for (const Case& c : cases) {
    for (bool stream : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (stream ? " (stream)" : " (sample)"));
      snd::Sound* sound = nullptr;
      snd::Result r = stream ? system->CreateStream(c.file.c_str(), 0x21, &sound)
                             : system->CreateSound(c.file.c_str(), 0x21, &sound);
      EXPECT_EQ(r, c.result);
      EXPECT_NE(system->lastFailure().find(c.reason), std::string::npos) << system->lastFailure();
      if (c.result == snd::kOk) {
        ASSERT_NE(sound, nullptr);
        snd::Channel channel;
        EXPECT_EQ(system->PlaySound(-1, sound, false, &channel), snd::kOk);
        EXPECT_EQ(sound->Release(), snd::kOk);
      } else {
        EXPECT_EQ(sound, nullptr);
      }
    }
  }
}

// A sample may decode to at most 48 MB at the mixer's format (44.1 kHz 16-bit stereo here):
// the size a header declares, rate conversion included, is checked against that before anything
// is decoded, whatever the encoding. Files that SDL would refuse at their first block show it:
// had anything been decoded first, SDL's complaint would be the reason. Streams are read while
// they play and have no such bound.
TEST_F(SoundSystemTest, DecodedSizeOfASampleIsCheckedBeforeDecoding) {
  const long long bound = 48LL << 20;
  Open("dummy");
  WavSpec pcm;  // 16-bit stereo at the mixer's rate: one output byte per data byte
  WavSpec ima;  // stereo IMA ADPCM, blocks of 2048 bytes and 2041 frames
  ima.tag = 0x11;
  ima.bits = 4;
  ima.blockAlign = 2048;
  const long long imaBlocksAtBound = bound / (2041 * 4);
  WavSpec imaLongBlocks = ima;  // a samples-per-block count that SDL refuses
  imaLongBlocks.fmtExtra = ImaExtra(5000);
  WavSpec msBadBlock = MsAdpcm(44100, 1024, 1, 9);  // SDL refuses its first block
  WavSpec lowRate;  // 8-bit mono at 8 kHz: 22 output bytes per data byte
  lowRate.channels = 1;
  lowRate.rate = 8000;
  lowRate.bits = 8;
  WavSpec floats;  // 32-bit float mono at 4 kHz: 11 output bytes per data byte
  floats.tag = 3;
  floats.channels = 1;
  floats.rate = 4000;
  floats.bits = 32;
  WavSpec doubles;  // 64-bit float, 8 channels at 384 kHz: 139 data bytes per output byte
  doubles.tag = 3;
  doubles.channels = 8;
  doubles.rate = 384000;
  doubles.bits = 64;
  WavSpec imaShort = ima;  // declares 4 GB of data in a file of a few blocks
  imaShort.raw = Bytes(2048 * 3, 0);
  imaShort.declaredData = 0xFFFFF000LL;
  auto sized = [](WavSpec w, long long dataBytes) {
    w.declaredData = dataBytes;
    return w;
  };

  struct Case {
    const char* what;
    std::string file;
    const char* sampleReason;  // "" for a sample that loads
    const char* streamReason;  // "" for a stream that loads
  };
  const char* over = "more than 48 MB";
  const Case cases[] = {
      {"PCM at the bound", WriteLong("pcm.wav", sized(pcm, bound)), "", ""},
      {"PCM one frame over", WriteLong("pcmover.wav", sized(pcm, bound + 4)), over, ""},
      {"IMA ADPCM at the bound", WriteLong("ima.wav", sized(ima, imaBlocksAtBound * 2048)), "", ""},
      {"IMA ADPCM one block over", WriteLong("imaover.wav", sized(ima, (imaBlocksAtBound + 1) * 2048)), over,
       ""},
      {"IMA ADPCM over, refused by SDL", WriteLong("imalong.wav", sized(imaLongBlocks, 16 << 20)), over,
       "ADPCM: Invalid number of samples per IMA ADPCM block"},
      {"MS ADPCM over, refused by SDL", WriteLong("msbad.wav", sized(msBadBlock, 8 << 20)), over,
       "ADPCM: Invalid MS ADPCM coefficient index"},
      {"8 kHz PCM over", WriteLong("lowrate.wav", sized(lowRate, 2300000)), over, ""},
      {"4 kHz float over", WriteLong("floats.wav", sized(floats, 4600000)), over, ""},
      // The data to read is bounded too (four times the decoded bound), or decoding takes long.
      {"384 kHz 8-channel doubles, 4 GB", WriteLong("doubles.wav", sized(doubles, 0xFFFFFF00LL)),
       "holds 4096.0 MB of sound data to decode, more than 192 MB", ""},
      {"384 kHz 8-channel doubles at the data bound", WriteLong("doubles192.wav", sized(doubles, 4 * bound)), "",
       ""},
      {"IMA ADPCM claiming 4 GB", Write("imashort.wav", MakeWav(imaShort)), "", ""},
      {"MP3 claiming 100000 frames", Write("xing.mp3", Mp3(40, 100000)), over, ""},
      {"MP3 claiming 40 frames", Write("short.mp3", Mp3(40, 40)), "", ""},
  };
  for (const Case& c : cases) {
    for (bool stream : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (stream ? " (stream)" : " (sample)"));
      const char* reason = stream ? c.streamReason : c.sampleReason;
      snd::Sound* sound = nullptr;
      snd::Result r = stream ? system->CreateStream(c.file.c_str(), 0x21, &sound)
                             : system->CreateSound(c.file.c_str(), 0x21, &sound);
      EXPECT_EQ(r, *reason ? snd::kErrFileBad : snd::kOk);
      EXPECT_NE(system->lastFailure().find(reason), std::string::npos) << system->lastFailure();
      if (sound) {
        snd::Channel channel;
        EXPECT_EQ(system->PlaySound(-1, sound, false, &channel), snd::kOk);
        EXPECT_EQ(sound->Release(), snd::kOk);
      }
    }
  }
}

// The samples of a system together hold at most kMaxTotalSampleBytes. An MP3 that decodes to
// more than its header says is stopped while decoding where the total ends; releasing a sample
// gives its room back.
TEST_F(SoundSystemTest, AnMp3LongerThanItsHeaderIsStoppedAtTheTotal) {
  const long long mb = 1 << 20;
  Open("dummy");
  WavSpec pcm;
  auto sized = [&pcm](long long dataBytes) {
    WavSpec w = pcm;
    w.declaredData = dataBytes;
    return w;
  };
  std::vector<snd::Sound*> held;
  for (long long bytes : {kMaxSampleBytes, kMaxSampleBytes,
                          kMaxTotalSampleBytes - 2 * kMaxSampleBytes - mb}) {
    snd::Sound* sound = nullptr;
    ASSERT_EQ(system->CreateSound(WriteLong("fill.wav", sized(bytes)).c_str(), 0x21, &sound), snd::kOk);
    held.push_back(sound);
  }
  ASSERT_EQ(system->sampleBytes(), kMaxTotalSampleBytes - mb);
  // 400 frames of 1152 stereo samples (1.8 MB) behind a header that declares 40.
  const std::string mp3 = Write("long.mp3", Mp3(400, 40));
  snd::Sound* sound = nullptr;
  EXPECT_EQ(system->CreateSound(mp3.c_str(), 0x21, &sound), snd::kErrMemory);
  EXPECT_EQ(system->lastFailure(), "decodes to more than the 1.0 MB left of the 128 MB for all sounds");
  EXPECT_EQ(sound, nullptr);
  EXPECT_EQ(system->sampleBytes(), kMaxTotalSampleBytes - mb);
  EXPECT_EQ(system->CreateStream(mp3.c_str(), 0x21, &sound), snd::kOk);  // streams do not count
  sound->Release();

  held[0]->Release();
  ASSERT_EQ(system->CreateSound(mp3.c_str(), 0x21, &sound), snd::kOk) << system->lastFailure();
  EXPECT_GT(system->sampleBytes(), kMaxTotalSampleBytes - mb - kMaxSampleBytes + 300 * 1152 * 4)
      << "the whole MP3, far more than the 40 frames its header declares";
}

// Preparing a file does what its load will do: the same result and reason, a sample decoded and
// counted once, and taken by its load only while the file is still the one decoded.
TEST_F(SoundSystemTest, APreparedFileLoadsAsItsLoadWouldHave) {
  const long long mb = 1 << 20;
  Open("dummy");
  WavSpec pcm;
  pcm.samples.assign(4000, 1000);  // 8000 bytes at the mixer's format
  auto sized = [&pcm](long long dataBytes) {
    WavSpec w = pcm;
    w.raw.clear();
    w.declaredData = dataBytes;
    return w;
  };
  struct Case {
    const char* what;
    std::string file;
    bool stream;
    long long counted;  // bytes the sample adds to the total; -1 when refused
  };
  const Case cases[] = {
      {"a sample", Write("a.wav", MakeWav(pcm)), false, 8000},
      {"a stream", Write("b.wav", MakeWav(pcm)), true, 0},
      {"a missing file", dir + "/none.wav", false, -1},
      {"a file that is no sound", Write("c.wav", Bytes(64, 'x')), false, -1},
      {"a sample over its bound", WriteLong("d.wav", sized(kMaxSampleBytes + 4)), false, -1},
      {"a stream over a sample's bound", WriteLong("e.wav", sized(kMaxSampleBytes + 4)), true, 0},
      {"a sample over the total", WriteLong("f.wav", sized(kMaxTotalSampleBytes - mb)), false, -1},
  };
  snd::Sound* filler = nullptr;  // 2 MB of the total already held
  ASSERT_EQ(system->CreateSound(WriteLong("fill.wav", sized(2 * mb)).c_str(), 0x21, &filler), snd::kOk);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const long long before = system->sampleBytes();
    const snd::Result prepared = system->Prepare(c.file.c_str(), c.stream);
    const std::string reason = system->lastFailure();
    EXPECT_EQ(prepared == snd::kOk, c.counted >= 0) << reason;
    EXPECT_EQ(system->sampleBytes(), before + std::max(c.counted, 0LL));
    snd::Sound* sound = nullptr;
    const snd::Result loaded = c.stream ? system->CreateStream(c.file.c_str(), 0x21, &sound)
                                        : system->CreateSound(c.file.c_str(), 0x21, &sound);
    EXPECT_EQ(loaded, prepared);
    EXPECT_EQ(system->lastFailure(), reason);
    EXPECT_EQ(system->sampleBytes(), before + std::max(c.counted, 0LL)) << "counted once";
    if (sound) sound->Release();
  }

  // A file changed after it was prepared is decoded again, and only the new one counts.
  const std::string changed = Write("g.wav", MakeWav(pcm));
  const long long before = system->sampleBytes();
  ASSERT_EQ(system->Prepare(changed.c_str(), false), snd::kOk);
  WavSpec longer = pcm;
  longer.samples.assign(6000, -1000);
  Write("g.wav", MakeWav(longer));
  snd::Sound* sound = nullptr;
  ASSERT_EQ(system->CreateSound(changed.c_str(), 0x21, &sound), snd::kOk);
  EXPECT_EQ(system->sampleBytes(), before + 12000);
  sound->Release();
  EXPECT_EQ(system->sampleBytes(), before);
  filler->Release();
}

// ADPCM is handed to SDL a few blocks at a time; what comes out must be what SDL makes of the
// whole file: no block lost or repeated where the pieces meet, and a cut last block dropped.
TEST_F(SoundSystemTest, AdpcmDecodedPieceByPieceEqualsTheWholeFileDecoded) {
  unsigned seed = 12345;
  auto noise = [&seed](Bytes* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      out->push_back(static_cast<unsigned char>(seed >> 16));
    }
  };
  WavSpec ima;  // stereo, 100 blocks of 2048 bytes: about three pieces
  ima.tag = 0x11;
  ima.bits = 4;
  ima.blockAlign = 2048;
  for (int block = 0; block < 100; ++block) {
    for (int c = 0; c < 2; ++c) {
      noise(&ima.raw, 2);                                        // first sample
      ima.raw.push_back(static_cast<unsigned char>(block % 89));  // step index
      ima.raw.push_back(0);
    }
    noise(&ima.raw, 2048 - 8);
  }
  ima.raw.resize(ima.raw.size() - 700);  // the last block cut short
  WavSpec ms = MsAdpcm(22050, 1024, 150, 3);  // mono, 150 blocks of 1024 bytes: three pieces
  for (int block = 0; block < 150; ++block) {
    Bytes nibbles;
    noise(&nibbles, 1024 - 7);
    std::copy(nibbles.begin(), nibbles.end(), ms.raw.begin() + block * 1024 + 7);
  }

  for (const WavSpec& w : {ima, ms}) {
    SCOPED_TRACE(w.tag == 2 ? "MS ADPCM" : "IMA ADPCM");
    Bytes file = MakeWav(w);
    SDL_AudioSpec spec;
    Uint8* whole = nullptr;
    Uint32 wholeBytes = 0;
    ASSERT_NE(SDL_LoadWAV_RW(SDL_RWFromConstMem(file.data(), static_cast<int>(file.size())), 1, &spec,
                             &whole, &wholeBytes),
              nullptr);
    Bytes expected(whole, whole + wholeBytes);
    SDL_FreeWAV(whole);

    snd::OutputFormat same;  // the file's own format: the conversion passes samples through
    same.rate = spec.freq;
    same.format = spec.format;
    same.channels = spec.channels;
    std::string reason;
    std::unique_ptr<snd::SoundReader> reader =
        snd::SoundReader::Open(std::fopen(Write("adpcm.wav", file).c_str(), "rb"), same, 0, &reason);
    ASSERT_NE(reader, nullptr) << reason;
    for (int pass = 0; pass < 2; ++pass) {  // and again after a rewind
      Bytes heard(expected.size() + 4096);
      size_t got = 0;
      while (got < heard.size()) {
        int n = reader->Read(heard.data() + got, static_cast<int>(std::min<size_t>(3000, heard.size() - got)));
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      heard.resize(got);
      EXPECT_TRUE(heard == expected) << "pass " << pass << ": " << got << " bytes, SDL made " << expected.size();
      ASSERT_TRUE(reader->Rewind());
    }
  }
}

TEST_F(SoundSystemTest, MusicFromTheAssetPackAndItsDamagedCopies) {
  FILE* f = std::fopen("./sounds/bridge.mp3", "rb");
  if (!f) GTEST_SKIP() << "no asset pack in the working directory";
  Bytes mp3(1 << 20);
  mp3.resize(std::fread(mp3.data(), 1, mp3.size(), f));
  std::fclose(f);
  Open("dummy");
  Bytes half(mp3.begin(), mp3.begin() + mp3.size() / 2);
  Bytes junkTail = half;
  junkTail.insert(junkTail.end(), 20000, 0xFF);
  for (const std::string& file :
       {Write("music.wav", mp3), Write("half.mp3", half), Write("junktail.mp3", junkTail)}) {
    SCOPED_TRACE(file);
    for (bool stream : {false, true}) {
      snd::Sound* sound = nullptr;
      snd::Result r = stream ? system->CreateStream(file.c_str(), 0x21, &sound)
                             : system->CreateSound(file.c_str(), 0x21, &sound);
      ASSERT_EQ(r, snd::kOk) << system->lastFailure();
      snd::Channel channel;
      EXPECT_EQ(system->PlaySound(-1, sound, false, &channel), snd::kOk);
      EXPECT_TRUE(Playing(channel));
      sound->Release();
    }
  }
}

// With every channel busy, a new play takes the oldest paused play's channel, else the oldest
// play's; the handle of the play that lost its channel goes stale, the others stay live.
TEST_F(SoundSystemTest, BusyChannelsAreTakenOverOldestPausedFirst) {
  WavSpec w;
  w.samples = Pattern(44100 * 5);
  std::string file = Write("long.wav", MakeWav(w));
  Open("dummy");
  snd::Sound* sample = nullptr;
  snd::Sound* stream = nullptr;
  ASSERT_EQ(system->CreateSound(file.c_str(), 0x21, &sample), snd::kOk);
  ASSERT_EQ(system->CreateStream(file.c_str(), 0x21, &stream), snd::kOk);
  std::vector<snd::Channel> plays;
  for (int i = 0; i < 32; ++i) {
    snd::Channel c;
    ASSERT_EQ(system->PlaySound(-1, i % 2 ? stream : sample, false, &c), snd::kOk);
    plays.push_back(c);
  }
  plays[20].SetPaused(true);  // paused first, but started after plays[7]:
  plays[7].SetPaused(true);   // the oldest paused play is the one that started first

  struct Step {
    const char* what;
    size_t loser;  // index into plays of the play that loses its channel
  };
  const Step steps[] = {{"oldest paused", 7}, {"next paused", 20}, {"oldest playing", 0}, {"next oldest", 1}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    snd::Channel c;
    ASSERT_EQ(system->PlaySound(-1, sample, false, &c), snd::kOk);
    EXPECT_FALSE(Playing(plays[step.loser]));
    EXPECT_EQ(plays[step.loser].SetPaused(false), snd::kErrInvalidHandle);
    EXPECT_TRUE(Playing(c));
    plays[step.loser] = snd::Channel();
    plays.push_back(c);
  }
  for (snd::Channel c : plays) {
    if (c) {
      EXPECT_TRUE(Playing(c));
    }
  }
}

// A handle names one play for good: thousands of later plays on its mixer channel (far past
// where a 12-bit play counter wraps) and a new system never bring it back, and a call on it
// never reaches the play that sounds there now.
TEST_F(SoundSystemTest, DeadHandlesStayDeadHoweverManyPlaysFollow) {
  WavSpec w;
  w.samples = Pattern(44100);
  std::string file = Write("second.wav", MakeWav(w));
  Open("dummy");
  snd::Sound* sample = nullptr;
  ASSERT_EQ(system->CreateSound(file.c_str(), 0x21, &sample), snd::kOk);
  snd::Channel first;
  ASSERT_EQ(system->PlaySound(0, sample, false, &first), snd::kOk);
  ASSERT_TRUE(Playing(first));
  size_t slotBytes = snd::System::ChannelSlotBytes(system);
  std::set<snd::Channel> handles = {first};
  snd::Channel latest;
  for (int play = 1; play <= 3 * 4096 + 1; ++play) {
    ASSERT_EQ(system->PlaySound(0, sample, false, &latest), snd::kOk);
    ASSERT_TRUE(handles.insert(latest).second) << "play " << play << " got an earlier play's handle";
    ASSERT_EQ(first.SetPaused(true), snd::kErrInvalidHandle) << "after " << play << " more plays";
  }
  EXPECT_TRUE(Playing(latest));
  bool paused = true;
  EXPECT_EQ(latest.GetPaused(&paused), snd::kOk);
  EXPECT_FALSE(paused);
  EXPECT_EQ(snd::System::ChannelSlotBytes(system), slotBytes);

  system->Release();
  system = nullptr;
  Open("dummy");
  ASSERT_EQ(system->CreateSound(file.c_str(), 0x21, &sample), snd::kOk);
  snd::Channel fresh;
  ASSERT_EQ(system->PlaySound(0, sample, false, &fresh), snd::kOk);
  for (snd::Channel old : {first, latest}) EXPECT_EQ(old.SetPaused(true), snd::kErrInvalidHandle);
  EXPECT_TRUE(Playing(fresh));
  EXPECT_EQ(fresh.GetPaused(&paused), snd::kOk);
  EXPECT_FALSE(paused);
}

// Plays file as a stream into a capture; `steps` runs while it plays. Returns the capture.
class StreamCapture : public SoundSystemTest {
 protected:
  std::vector<short> Heard(const std::string& capture) {
    std::vector<short> all = ReadShorts(capture), heard;
    for (short s : all) {
      if (s != 0) heard.push_back(s);  // the pattern is never 0: silence is the gaps
    }
    return heard;
  }
};

TEST_F(StreamCapture, StreamSoundsLikeItsFileThroughPauseResumeAndLoops) {
  const int frames = 11025;  // a quarter second
  WavSpec w;
  w.samples = Pattern(frames);
  std::string file = Write("pattern.wav", MakeWav(w));
  std::string capture = dir + "/out.raw";
  Open("disk", capture);

  snd::Sound* once = nullptr;
  snd::Sound* looped = nullptr;
  ASSERT_EQ(system->CreateStream(file.c_str(), 0x21, &once), snd::kOk);
  ASSERT_EQ(system->CreateStream(file.c_str(), 0x22, &looped), snd::kOk);

  // A one-shot stream, paused midway and resumed: heard whole and in order, then its channel
  // is free again.
  snd::Channel channel;
  ASSERT_EQ(system->PlaySound(-1, once, false, &channel), snd::kOk);
  ASSERT_TRUE(WaitFor([&] { return FileSize(capture) > 4 * 4000; }));
  ASSERT_EQ(channel.SetPaused(true), snd::kOk);
  long pausedAt = FileSize(capture);
  ASSERT_TRUE(WaitFor([&] { return FileSize(capture) > pausedAt + 4 * 8000; }));  // silence
  bool paused = false;
  EXPECT_EQ(channel.GetPaused(&paused), snd::kOk);
  EXPECT_TRUE(paused);
  ASSERT_EQ(channel.SetPaused(false), snd::kOk);
  ASSERT_TRUE(WaitFor([&] { return !Playing(channel); }));
  EXPECT_EQ(channel.SetPaused(true), snd::kErrInvalidHandle);

  // A looping stream plays the file again and again; a loop count of -1 on a one-shot stream
  // does the same.
  snd::Channel loop;
  ASSERT_EQ(system->PlaySound(-1, looped, false, &loop), snd::kOk);
  long loopStart = FileSize(capture);
  ASSERT_TRUE(WaitFor([&] { return FileSize(capture) > loopStart + 4 * frames * 3; }));
  EXPECT_TRUE(Playing(loop));
  ASSERT_EQ(loop.SetPaused(true), snd::kOk);
  snd::Channel endless;
  ASSERT_EQ(system->PlaySound(-1, once, false, &endless), snd::kOk);
  EXPECT_EQ(endless.SetLoopCount(-1), snd::kOk);
  long endlessStart = FileSize(capture);
  ASSERT_TRUE(WaitFor([&] { return FileSize(capture) > endlessStart + 4 * frames * 3; }));
  EXPECT_TRUE(Playing(endless));
  system->Close();

  std::vector<short> heard = Heard(capture);
  // One whole pass of the one-shot stream, then at least two of the looping one.
  ASSERT_GE(heard.size(), w.samples.size() * 3);
  for (size_t i = 0; i < w.samples.size() * 3; ++i) {
    ASSERT_EQ(heard[i], w.samples[i % w.samples.size()]) << "sample " << i;
  }
}

TEST_F(SoundSystemTest, LongStreamIsNotHeldInMemory) {
  // Ten minutes of CD-quality sound: 106 MB of samples, decoded whole before.
  const long frames = 44100L * 600;
  std::string file = dir + "/long.wav";
  {
    WavSpec w;
    w.samples = Pattern(1);
    Bytes head = MakeWav(w);
    head.resize(44);
    head[40] = (frames * 4) & 0xff;
    head[41] = ((frames * 4) >> 8) & 0xff;
    head[42] = ((frames * 4) >> 16) & 0xff;
    head[43] = ((frames * 4) >> 24) & 0xff;
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(head.data(), 1, head.size(), f);
    std::vector<short> block = Pattern(44100);
    for (int s = 0; s < 600; ++s) std::fwrite(block.data(), 2, block.size(), f);
    std::fclose(f);
  }
  Open("dummy");
  long before = RssKb();
  snd::Sound* music = nullptr;
  ASSERT_EQ(system->CreateStream(file.c_str(), 0x22, &music), snd::kOk);
  snd::Channel channel;
  ASSERT_EQ(system->PlaySound(-1, music, false, &channel), snd::kOk);
  EXPECT_TRUE(Playing(channel));
  EXPECT_LT(RssKb() - before, 8 * 1024) << "kB after loading and playing the stream";
}

}  // namespace
