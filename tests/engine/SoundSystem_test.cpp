// Rules of the sound layer under the manager: hostile sound files are refused before anything is
// decoded, streams are read from disk while they play and sound exactly like their file, and a
// long stream costs little memory.
#include "engine/SoundSystem.h"
#include "support/Scratch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
};

Bytes MakeWav(const WavSpec& w) {
  Bytes data = w.raw;
  if (data.empty()) {
    for (short s : w.samples) Le16(&data, static_cast<unsigned short>(s));
  }
  unsigned align = w.blockAlign >= 0 ? static_cast<unsigned>(w.blockAlign) : w.channels * w.bits / 8;
  Bytes out;
  Text(&out, "RIFF");
  Le32(&out, 36 + data.size());
  Text(&out, "WAVE");
  Text(&out, "fmt ");
  Le32(&out, 16);
  Le16(&out, w.tag);
  Le16(&out, w.channels);
  Le32(&out, w.rate);
  Le32(&out, w.rate * align);
  Le16(&out, align);
  Le16(&out, w.bits);
  Text(&out, "data");
  Le32(&out, w.declaredData >= 0 ? static_cast<unsigned long>(w.declaredData) : data.size());
  out.insert(out.end(), data.begin(), data.end());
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

bool Playing(snd::Channel* c) {
  bool playing = false;
  return c && c->IsPlaying(&playing) == snd::kOk && playing;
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
  // Opens a system on the given SDL audio driver ("disk" captures into capture).
  void Open(const char* driver, const std::string& capture = "") {
    ScopedEnv d("SDL_AUDIODRIVER", driver);
    ScopedEnv f("SDL_DISKAUDIOFILE", capture.empty() ? "/dev/null" : capture.c_str());
    ASSERT_EQ(snd::System::Create(&system), snd::kOk);
    ASSERT_EQ(system->Init(32, 0, nullptr), snd::kOk);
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
      snd::Result r = stream ? system->CreateStream(c.file.c_str(), 0x21, nullptr, &sound)
                             : system->CreateSound(c.file.c_str(), 0x21, nullptr, &sound);
      EXPECT_EQ(r, c.result);
      EXPECT_NE(system->lastFailure().find(c.reason), std::string::npos) << system->lastFailure();
      if (c.result == snd::kOk) {
        ASSERT_NE(sound, nullptr);
        snd::Channel* channel = nullptr;
        EXPECT_EQ(system->PlaySound(-1, sound, false, &channel), snd::kOk);
        EXPECT_EQ(sound->Release(), snd::kOk);
      } else {
        EXPECT_EQ(sound, nullptr);
      }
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
      snd::Result r = stream ? system->CreateStream(file.c_str(), 0x21, nullptr, &sound)
                             : system->CreateSound(file.c_str(), 0x21, nullptr, &sound);
      ASSERT_EQ(r, snd::kOk) << system->lastFailure();
      snd::Channel* channel = nullptr;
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
  ASSERT_EQ(system->CreateSound(file.c_str(), 0x21, nullptr, &sample), snd::kOk);
  ASSERT_EQ(system->CreateStream(file.c_str(), 0x21, nullptr, &stream), snd::kOk);
  std::vector<snd::Channel*> plays;
  for (int i = 0; i < 32; ++i) {
    snd::Channel* c = nullptr;
    ASSERT_EQ(system->PlaySound(-1, i % 2 ? stream : sample, false, &c), snd::kOk);
    plays.push_back(c);
  }
  plays[20]->SetPaused(true);  // paused first, but started after plays[7]:
  plays[7]->SetPaused(true);   // the oldest paused play is the one that started first

  struct Step {
    const char* what;
    size_t loser;  // index into plays of the play that loses its channel
  };
  const Step steps[] = {{"oldest paused", 7}, {"next paused", 20}, {"oldest playing", 0}, {"next oldest", 1}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    snd::Channel* c = nullptr;
    ASSERT_EQ(system->PlaySound(-1, sample, false, &c), snd::kOk);
    EXPECT_FALSE(Playing(plays[step.loser]));
    EXPECT_EQ(plays[step.loser]->SetPaused(false), snd::kErrInvalidHandle);
    EXPECT_TRUE(Playing(c));
    plays[step.loser] = nullptr;
    plays.push_back(c);
  }
  for (snd::Channel* c : plays) {
    if (c) {
      EXPECT_TRUE(Playing(c));
    }
  }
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
  ASSERT_EQ(system->CreateStream(file.c_str(), 0x21, nullptr, &once), snd::kOk);
  ASSERT_EQ(system->CreateStream(file.c_str(), 0x22, nullptr, &looped), snd::kOk);

  // A one-shot stream, paused midway and resumed: heard whole and in order, then its channel
  // is free again.
  snd::Channel* channel = nullptr;
  ASSERT_EQ(system->PlaySound(-1, once, false, &channel), snd::kOk);
  ASSERT_TRUE(WaitFor([&] { return FileSize(capture) > 4 * 4000; }));
  ASSERT_EQ(channel->SetPaused(true), snd::kOk);
  long pausedAt = FileSize(capture);
  ASSERT_TRUE(WaitFor([&] { return FileSize(capture) > pausedAt + 4 * 8000; }));  // silence
  bool paused = false;
  EXPECT_EQ(channel->GetPaused(&paused), snd::kOk);
  EXPECT_TRUE(paused);
  ASSERT_EQ(channel->SetPaused(false), snd::kOk);
  ASSERT_TRUE(WaitFor([&] { return !Playing(channel); }));
  EXPECT_EQ(channel->SetPaused(true), snd::kErrInvalidHandle);

  // A looping stream plays the file again and again; a loop count of -1 on a one-shot stream
  // does the same.
  snd::Channel* loop = nullptr;
  ASSERT_EQ(system->PlaySound(-1, looped, false, &loop), snd::kOk);
  long loopStart = FileSize(capture);
  ASSERT_TRUE(WaitFor([&] { return FileSize(capture) > loopStart + 4 * frames * 3; }));
  EXPECT_TRUE(Playing(loop));
  ASSERT_EQ(loop->SetPaused(true), snd::kOk);
  snd::Channel* endless = nullptr;
  ASSERT_EQ(system->PlaySound(-1, once, false, &endless), snd::kOk);
  EXPECT_EQ(endless->SetLoopCount(-1), snd::kOk);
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
  ASSERT_EQ(system->CreateStream(file.c_str(), 0x22, nullptr, &music), snd::kOk);
  snd::Channel* channel = nullptr;
  ASSERT_EQ(system->PlaySound(-1, music, false, &channel), snd::kOk);
  EXPECT_TRUE(Playing(channel));
  EXPECT_LT(RssKb() - before, 8 * 1024) << "kB after loading and playing the stream";
}

}  // namespace
