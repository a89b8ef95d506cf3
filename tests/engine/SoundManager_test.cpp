// Rules of the sound manager: registration and its messages, lookups by name, play, pause and
// endless loops, and a game that goes on silently without an audio device.
#include "engine/SoundManager.h"
#include "support/PeakMemory.h"
#include "support/Scratch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

// A mono 16-bit PCM WAV of a 440 Hz tone.
Bytes Wav(double seconds, int rate = 22050) {
  int frames = static_cast<int>(seconds * rate);
  unsigned int dataSize = frames * 2;
  Bytes out;
  auto text = [&out](const char* s) { out.insert(out.end(), s, s + 4); };
  auto le32 = [&out](unsigned int v) {
    for (int i = 0; i < 4; ++i) out.push_back((v >> (8 * i)) & 0xff);
  };
  auto le16 = [&out](unsigned int v) {
    out.push_back(v & 0xff);
    out.push_back((v >> 8) & 0xff);
  };
  text("RIFF");
  le32(36 + dataSize);
  text("WAVE");
  text("fmt ");
  le32(16);
  le16(1);
  le16(1);
  le32(rate);
  le32(rate * 2);
  le16(2);
  le16(16);
  text("data");
  le32(dataSize);
  for (int i = 0; i < frames; ++i) {
    int v = static_cast<int>(12000 * std::sin(2 * M_PI * 440.0 * i / rate));
    le16(static_cast<unsigned int>(v) & 0xffff);
  }
  return out;
}

// A 16-bit stereo PCM WAV at 44.1 kHz (the mixer's format, so its data is its decoded size) of
// dataBytes of silence. The file is sparse: a large one costs neither disk nor time to write.
std::string SilentWav(const TempDir& dir, const std::string& name, long long dataBytes) {
  Bytes head = Wav(0, 44100);
  head[22] = 2;                                     // channels
  for (int i = 0; i < 4; ++i) head[28 + i] = ((44100u * 4) >> (8 * i)) & 0xff;  // bytes a second
  head[32] = 4;                                     // block align
  for (int i = 0; i < 4; ++i) head[40 + i] = (dataBytes >> (8 * i)) & 0xff;
  std::string path = dir.Write(name, head);
  EXPECT_EQ(truncate(path.c_str(), static_cast<off_t>(head.size() + dataBytes)), 0);
  return path;
}

bool Playing(snd::Channel channel) {
  bool playing = false;
  return channel && channel.IsPlaying(&playing) == snd::kOk && playing;
}

bool Paused(snd::Channel channel) {
  bool paused = false;
  return channel && channel.GetPaused(&paused) == snd::kOk && paused;
}

class SoundManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(scratch.Path(), "");
    SoundManager::Release();
    longWav = Write("long.wav", Wav(3.0));
    shortWav = Write("short.wav", Wav(0.05));
  }
  void TearDown() override {
    SoundManager::Release();
    snd::OverrideReportedVersion(0);
  }

  std::string Write(const std::string& name, const Bytes& bytes) { return scratch.Write(name, bytes); }

  // Makes the manager (under the test's audio driver) and returns what start-up printed.
  std::string Start() {
    testing::internal::CaptureStdout();
    SoundManager::Instance();
    return testing::internal::GetCapturedStdout();
  }

  template <typename F>
  static std::string Output(F action) {
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
  }

  TempDir scratch{"voidrun-sounds"};
  const std::string dir = scratch.Path();
  std::string longWav, shortWav;
  ScopedEnv mute{"SDL_AUDIODRIVER", "dummy"};  // a device that works everywhere, heard nowhere
};

TEST_F(SoundManagerTest, StartsQuietlyOnAWorkingDevice) {
  EXPECT_EQ(Start(), "");
  ASSERT_NE(soundManager, nullptr);
  EXPECT_EQ(SoundManager::Instance(), soundManager);
  EXPECT_EQ(soundManager->count, 0);
  EXPECT_GE(soundManager->version, SoundManager::kRequiredVersion);
  for (snd::Channel channel : soundManager->channels) EXPECT_FALSE(channel);
}

TEST_F(SoundManagerTest, LeavesInterruptAndTerminateSignalsAlone) {
  Start();
  ASSERT_NE(soundManager->system, nullptr);
  ASSERT_EQ(soundManager->lastResult, snd::kOk);  // the system opened the audio output
  for (int signal : {SIGINT, SIGTERM}) {
    struct sigaction action;
    ASSERT_EQ(sigaction(signal, nullptr, &action), 0);
    EXPECT_EQ(action.sa_handler, SIG_DFL) << "signal " << signal;
  }
}

// Preparing the files of later loads prints nothing and tells whether every one will load; the
// loads then print their usual lines, a refused file's included, once.
TEST_F(SoundManagerTest, PreparedSoundsTellWhetherTheirLoadsWillSucceed) {
  std::string junk = Write("junk.wav", Bytes(100, 'j'));
  std::string missing = dir + "/missing.wav";
  Start();
  SoundManager* m = soundManager;
  struct Case {
    const char* what;
    std::vector<SoundFile> files;
    bool loads;
  };
  const Case cases[] = {
      {"a sample and a stream", {{shortWav.c_str(), false}, {longWav.c_str(), true}}, true},
      {"a missing sample after a good one", {{shortWav.c_str(), false}, {missing.c_str(), false}}, false},
      {"a stream that is no sound", {{junk.c_str(), true}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Output([&] { EXPECT_EQ(m->PrepareSounds(c.files.data(), static_cast<int>(c.files.size())), c.loads); }),
              "");
  }
  EXPECT_EQ(Output([&] { m->LoadStream("JUNK", junk.c_str(), false); }),
            "[FMOD] Error! (6) " + std::string(snd::ResultText(snd::kErrFileBad)) + "\nSound " + junk +
                " refused: not a WAV or MP3 file\n");
  EXPECT_EQ(Output([&] { m->LoadSample("BEEP1", shortWav.c_str()); }), "[FMOD] Loaded soundfile: " + shortWav + "\n");
}

TEST_F(SoundManagerTest, RegistrationPrintsItsLineAndBadFilesAreLeftOut) {
  std::string empty = Write("empty.wav", {});
  std::string junk = Write("junk.wav", Bytes(100, 'j'));
  Bytes cut = Wav(0.2);
  cut.resize(30);
  std::string truncated = Write("cut.wav", cut);
  std::string missing = dir + "/missing.wav";
  Start();
  SoundManager* m = soundManager;

  struct Case {
    const char* name;
    std::string file;
    bool stream;
    std::string printed;
  };
  const std::string notFound = "[FMOD] Error! (5) " + std::string(snd::ResultText(snd::kErrFileNotFound)) + "\n";
  const std::string bad = "[FMOD] Error! (6) " + std::string(snd::ResultText(snd::kErrFileBad)) + "\n";
  // After the error line, one line names the file and why it was refused.
  auto refused = [](const std::string& file, const char* why) {
    return "Sound " + file + " refused: " + why + "\n";
  };
  const Case cases[] = {
      {"BEEP1", shortWav, false, "[FMOD] Loaded soundfile: " + shortWav + "\n"},
      {"MISSING", missing, false, notFound + refused(missing, "No such file or directory")},
      {"EMPTY", empty, false, bad + refused(empty, "empty file")},
      {"JUNK", junk, true, bad + refused(junk, "not a WAV or MP3 file")},
      {"CUT", truncated, false, bad + refused(truncated, "fmt chunk runs past the end of the file")},
      {"MUSIC", longWav, true, "[FMOD] Loaded soundfile: " + longWav + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string printed = Output([&] {
      if (c.stream) m->LoadStream(c.name, c.file.c_str(), false);
      else m->LoadSample(c.name, c.file.c_str());
    });
    EXPECT_EQ(printed, c.printed);
  }
  EXPECT_EQ(m->count, 2);
  EXPECT_EQ(m->IndexOf("BEEP1"), 0);
  EXPECT_EQ(m->IndexOf("MUSIC"), 1);
  for (const char* absent : {"MISSING", "EMPTY", "JUNK", "CUT"}) EXPECT_EQ(m->IndexOf(absent), -1) << absent;
  EXPECT_EQ(Output([&] { m->PlayByName("MISSING"); }), "");
  // The same failure again is reported again, both lines.
  EXPECT_EQ(Output([&] { m->LoadSample("MISSING", missing.c_str()); }),
            notFound + refused(missing, "No such file or directory"));
}

TEST_F(SoundManagerTest, NamesAreComparedByTextAndTheFirstOfTwoWins) {
  Start();
  SoundManager* m = soundManager;
  char first[] = "TORPEDO";
  char second[] = "TORPEDO";
  m->LoadSample(first, shortWav.c_str());
  m->LoadSample("BEEP2", shortWav.c_str());
  m->LoadSample(second, longWav.c_str());
  ASSERT_EQ(m->count, 3);
  char asked[] = "TORPEDO";
  EXPECT_EQ(m->IndexOf(asked), 0);
  EXPECT_EQ(m->IndexOf("torpedo"), -1);
  EXPECT_EQ(m->IndexOf("TORPEDO2"), -1);

  m->PlayByName(asked);
  EXPECT_TRUE(m->channels[0]);
  EXPECT_FALSE(m->channels[2]);  // the second entry is never reached
}

TEST_F(SoundManagerTest, ThirtyFirstRegistrationEmptiesTheTable) {
  Start();
  SoundManager* m = soundManager;
  static char names[31][8];
  for (int i = 0; i < 30; ++i) {
    std::snprintf(names[i], sizeof names[i], "S%d", i);
    m->LoadSample(names[i], shortWav.c_str());
  }
  ASSERT_EQ(m->count, 30);
  m->PlayByName("S3");
  std::snprintf(names[30], sizeof names[30], "S30");
  EXPECT_EQ(Output([&] { m->LoadSample(names[30], shortWav.c_str()); }), "");
  EXPECT_EQ(m->count, 0);
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(m->names[i], nullptr);
    EXPECT_EQ(m->sounds[i], nullptr);
  }
  EXPECT_EQ(m->IndexOf("S30"), -1);
  EXPECT_EQ(m->IndexOf("S0"), -1);
  // The table fills again from the start.
  m->LoadSample("AGAIN", shortWav.c_str());
  EXPECT_EQ(m->IndexOf("AGAIN"), 0);
}

TEST_F(SoundManagerTest, PauseActsOnTheMostRecentPlayOnly) {
  Start();
  SoundManager* m = soundManager;
  m->LoadSample("EXPLOSION", longWav.c_str());
  m->LoadSample("BEEP1", longWav.c_str());

  // Never played, never registered: nothing happens and nothing is printed.
  EXPECT_EQ(Output([&] {
              m->Pause("EXPLOSION");
              m->Pause("ENGINE_SOUND");
              m->SetLoopForever("EXPLOSION");
              m->SetLoopForever("ENGINE_SOUND");
              m->PlayByName("ENGINE_SOUND");
            }),
            "");
  EXPECT_FALSE(m->channels[0]);

  m->PlayByName("EXPLOSION");
  snd::Channel firstPlay = m->channels[0];
  m->PlayByName("EXPLOSION");
  snd::Channel secondPlay = m->channels[0];
  ASSERT_TRUE(firstPlay);
  ASSERT_TRUE(secondPlay);
  EXPECT_NE(firstPlay, secondPlay);
  EXPECT_TRUE(Playing(firstPlay));
  EXPECT_TRUE(Playing(secondPlay));

  m->Pause("EXPLOSION");
  EXPECT_TRUE(Paused(secondPlay));
  EXPECT_FALSE(Paused(firstPlay));
  EXPECT_TRUE(Playing(firstPlay));
  EXPECT_FALSE(m->channels[1]);

  // A new play opens a new channel that sounds.
  m->PlayByName("EXPLOSION");
  EXPECT_FALSE(Paused(m->channels[0]));
  EXPECT_TRUE(Playing(m->channels[0]));
}

TEST_F(SoundManagerTest, LoopingStreamsAndLoopForeverKeepSounding) {
  Start();
  SoundManager* m = soundManager;
  m->LoadSample("ONCE", shortWav.c_str());
  m->LoadSample("FOREVER", shortWav.c_str());
  m->LoadStream("MUSIC", shortWav.c_str(), true);
  m->PlayByName("FOREVER");
  m->SetLoopForever("FOREVER");
  m->PlayByName("MUSIC");
  m->PlayByName("ONCE");
  snd::Channel once = m->channels[0];

  // The 50 ms sample ends; the two loops sound on past it.
  ASSERT_TRUE(WaitFor([&] { return !Playing(once); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_TRUE(Playing(m->channels[1]));
  EXPECT_TRUE(Playing(m->channels[2]));

  // Pausing a looped play holds it.
  m->Pause("FOREVER");
  EXPECT_TRUE(Paused(m->channels[1]));
}

TEST_F(SoundManagerTest, MusicFilesLoadAsStreams) {
  // The default asset pack's MP3 music, when the run directory holds it.
  const char* music = "./sounds/backgroundmusic.mp3";
  FILE* f = std::fopen(music, "rb");
  if (!f) GTEST_SKIP() << "no asset pack in the working directory";
  std::fclose(f);
  Start();
  EXPECT_EQ(Output([&] { soundManager->LoadStream("BACKGROUND_MUSIC", music, true); }),
            std::string("[FMOD] Loaded soundfile: ") + music + "\n");
  soundManager->SetLoopForever("BACKGROUND_MUSIC");
  soundManager->PlayByName("BACKGROUND_MUSIC");
  EXPECT_TRUE(Playing(soundManager->channels[0]));
}

TEST_F(SoundManagerTest, OldLibraryVersionIsReportedAndLoadingGoesOn) {
  snd::OverrideReportedVersion(0x00040500);
  EXPECT_EQ(Start(),
            "[FMOD] Error!  You are using an old version of FMOD 00040500.  This program requires 00040612\n");
  soundManager->LoadSample("BEEP1", shortWav.c_str());
  EXPECT_EQ(soundManager->count, 1);
}

TEST_F(SoundManagerTest, WithoutAnAudioDeviceEveryFailureIsReportedAndPlayIsSilent) {
  std::string started;
  {
    ScopedEnv driver("SDL_AUDIODRIVER", "no-such-audio-driver");
    started = Start();
  }
  EXPECT_EQ(started, "[FMOD] Error! (4) " + std::string(snd::ResultText(snd::kErrOutputInit)) + "\n");
  SoundManager* m = soundManager;
  const std::string uninitialised =
      "[FMOD] Error! (2) " + std::string(snd::ResultText(snd::kErrUninitialized)) + "\n";
  const SoundFile files[] = {{shortWav.c_str(), false}, {longWav.c_str(), true}};
  EXPECT_EQ(Output([&] { EXPECT_TRUE(m->PrepareSounds(files, 2)); }), "") << "no file is read, none is blamed";
  EXPECT_EQ(Output([&] { m->LoadSample("EXPLOSION", shortWav.c_str()); }), uninitialised);
  EXPECT_EQ(Output([&] { m->LoadStream("BACKGROUND_MUSIC", longWav.c_str(), true); }), uninitialised);
  EXPECT_EQ(m->count, 0);
  EXPECT_EQ(Output([&] {
              m->SetLoopForever("BACKGROUND_MUSIC");
              m->PlayByName("EXPLOSION");
              m->Pause("EXPLOSION");
            }),
            "");
  EXPECT_EQ(Output([] { SoundManager::Release(); }), "");
  EXPECT_EQ(soundManager, nullptr);
}

// Reads the 16-bit samples of a raw capture and tells whether any is loud.
bool CaptureHasSound(const std::string& file) {
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return false;
  short sample;
  bool loud = false;
  while (std::fread(&sample, sizeof sample, 1, f) == 1) {
    if (sample > 1000 || sample < -1000) loud = true;
  }
  std::fclose(f);
  return loud;
}

TEST_F(SoundManagerTest, PlayedSoundReachesTheOutputDevice) {
  std::string idle = dir + "/idle.raw";
  std::string played = dir + "/played.raw";
  std::string tone = Write("tone.wav", Wav(0.3));
  ScopedEnv driver("SDL_AUDIODRIVER", "disk");
  for (const std::string& capture : {idle, played}) {
    ScopedEnv file("SDL_DISKAUDIOFILE", capture.c_str());
    Start();
    soundManager->LoadSample("BEEP1", tone.c_str());
    ASSERT_EQ(soundManager->count, 1);
    if (capture == played) {
      soundManager->PlayByName("BEEP1");
      snd::Channel channel = soundManager->channels[0];
      EXPECT_TRUE(WaitFor([&] { return !Playing(channel); }));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    SoundManager::Release();
  }
  EXPECT_FALSE(CaptureHasSound(idle));
  EXPECT_TRUE(CaptureHasSound(played));
}

// Bytes of a raw 16-bit capture from offset `from` on that are loud.
long LoudSamplesFrom(const std::string& file, long from) {
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return 0;
  std::fseek(f, from, SEEK_SET);
  short sample;
  long loud = 0;
  while (std::fread(&sample, sizeof sample, 1, f) == 1) {
    if (sample > 1000 || sample < -1000) ++loud;
  }
  std::fclose(f);
  return loud;
}

long FileSize(const std::string& file) {
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return -1;
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fclose(f);
  return size;
}

// The game pauses a channel at every new game, arrival and win, and never resumes one. A
// hundred games in one run must leave the music of the next game audible, with no error and
// with the per-channel bookkeeping the size it was.
TEST_F(SoundManagerTest, AHundredGamesOfPausedMusicLeaveTheNextGameAudible) {
  std::string capture = dir + "/games.raw";
  std::string music = Write("music.wav", Wav(2.0));
  ScopedEnv driver("SDL_AUDIODRIVER", "disk");
  ScopedEnv file("SDL_DISKAUDIOFILE", capture.c_str());
  Start();
  SoundManager* m = soundManager;
  size_t slotBytes = snd::System::ChannelSlotBytes(m->system);
  ASSERT_GT(slotBytes, 0u);
  // The sounds of start-up (InitGame) and of the portal (Target::Init) that these events use.
  m->LoadStream("BRIDGE", music.c_str(), false);
  m->LoadSample("SHIELD_UP", shortWav.c_str());
  m->LoadStream("BACKGROUND_MUSIC", music.c_str(), true);
  m->SetLoopForever("BACKGROUND_MUSIC");
  m->LoadSample("ZUSCH", shortWav.c_str());
  m->LoadStream("BACKGROUND_MUSIC2", music.c_str(), true);
  m->SetLoopForever("BACKGROUND_MUSIC2");
  ASSERT_EQ(m->count, 5);

  auto newGame = [m] {  // "new game" in the main menu
    m->PlayByName("SHIELD_UP");
    m->Pause("BRIDGE");
    m->PlayByName("BACKGROUND_MUSIC");
  };
  std::string printed = Output([&] {
    m->PlayByName("BRIDGE");  // start-up
    for (int game = 0; game < 100; ++game) {
      newGame();
      m->PlayByName("ZUSCH");  // arrival at the portal
      m->Pause("BACKGROUND_MUSIC");
      m->PlayByName("BACKGROUND_MUSIC2");
      m->Pause("BACKGROUND_MUSIC2");  // the enemy destroyed: won
      m->PlayByName("BRIDGE");        // Space on the finished screen: back to the menu
    }
    newGame();
  });
  EXPECT_TRUE(printed.empty()) << printed.substr(0, 300);
  snd::Channel playing = m->channels[m->IndexOf("BACKGROUND_MUSIC")];
  EXPECT_TRUE(Playing(playing));
  EXPECT_FALSE(Paused(playing));
  EXPECT_EQ(snd::System::ChannelSlotBytes(m->system), slotBytes);

  // Half a second of output after the last new game holds the music.
  long from = FileSize(capture);
  ASSERT_TRUE(WaitFor([&] { return FileSize(capture) > from + 44100 * 4 / 2; }));
  SoundManager::Release();
  EXPECT_GT(LoudSamplesFrom(capture, from), 44100 / 2);
}

// All samples together hold at most kMaxTotalSampleBytes once decoded; streams do not count. A
// sample that would pass the total is refused before it is decoded, with the error line and one
// line naming it, and is silent; sounds that still fit load after it, and Reset gives the room
// back. The process's peak memory stays near the total, where loading every file would take
// 177 MB.
TEST_F(SoundManagerTest, SamplesTogetherStayWithinTheirTotal) {
  const long long mb = 1 << 20, most = kMaxSampleBytes, total = kMaxTotalSampleBytes;
  ASSERT_EQ(total, 128 * mb);  // the lines below give the sizes left
  struct Case {
    const char* name;
    long long bytes;
    bool stream;
    const char* refused;  // the reason given; null for a sound that loads
  };
  const Case cases[] = {
      {"EFFECT1", most, false, nullptr},
      {"EFFECT2", most, false, nullptr},
      {"JUST_UNDER", total - 2 * most - mb, false, nullptr},
      {"JUST_OVER", mb + mb / 2, false, "decodes to 1.5 MB, more than the 1.0 MB left of the 128 MB for all sounds"},
      {"LARGEST", most, false, "decodes to 48.0 MB, more than the 1.0 MB left of the 128 MB for all sounds"},
      {"MUSIC", most, true, nullptr},
      {"FILLS_IT", mb, false, nullptr},
      {"ONE_FRAME", 4, false, "decodes to 0.0 MB, more than the 0.0 MB left of the 128 MB for all sounds"},
  };
  std::vector<std::string> files;
  for (const Case& c : cases) files.push_back(SilentWav(scratch, std::string(c.name) + ".wav", c.bytes));
  const bool peakReset = ResetPeakResident();
  const long peakBefore = PeakResidentMegabytes();
  Start();
  SoundManager* m = soundManager;
  const std::string memory = "[FMOD] Error! (9) " + std::string(snd::ResultText(snd::kErrMemory)) + "\n";
  for (size_t i = 0; i < files.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    std::string printed = Output([&] {
      if (c.stream) m->LoadStream(c.name, files[i].c_str(), false);
      else m->LoadSample(c.name, files[i].c_str());
    });
    if (c.refused) {
      EXPECT_EQ(printed, memory + "Sound " + files[i] + " refused: " + c.refused + "\n");
      EXPECT_EQ(m->IndexOf(c.name), -1);
      EXPECT_EQ(Output([&] { m->PlayByName(c.name); }), "");  // silent
    } else {
      EXPECT_EQ(printed, "[FMOD] Loaded soundfile: " + files[i] + "\n");
      m->PlayByName(c.name);
      EXPECT_TRUE(Playing(m->channels[m->IndexOf(c.name)]));
    }
  }
  EXPECT_EQ(m->count, 5);
  EXPECT_EQ(m->system->sampleBytes(), total);
  if (peakReset) {
    EXPECT_LT(PeakResidentMegabytes() - peakBefore, total / mb + 24) << "MB above the peak before";
  }
  m->Reset();
  EXPECT_EQ(m->system->sampleBytes(), 0);
  EXPECT_EQ(Output([&] { m->LoadSample("LARGEST", files[4].c_str()); }),
            "[FMOD] Loaded soundfile: " + files[4] + "\n");
}

// Releasing the manager while samples loop and streams play stops every callback first: the
// release completes and nothing plays on into freed sounds (checked under the sanitizers).
TEST_F(SoundManagerTest, ReleaseWhilePlayingIsSafe) {
  for (int round = 0; round < 3; ++round) {
    Start();
    SoundManager* m = soundManager;
    m->LoadSample("LOOP", shortWav.c_str());
    m->LoadStream("MUSIC", longWav.c_str(), true);
    m->LoadStream("ONCE", shortWav.c_str(), false);
    for (int i = 0; i < 40; ++i) {
      m->PlayByName("LOOP");
      m->SetLoopForever("LOOP");
      m->PlayByName(i % 2 ? "MUSIC" : "ONCE");
    }
    EXPECT_EQ(Output([] { SoundManager::Release(); }), "");
    EXPECT_EQ(soundManager, nullptr);
  }
}

}  // namespace
