// Our small sound layer over SDL2_mixer: a system, sounds (samples and streams) and channels,
// with integer result codes and a text for each. Only the sound manager calls it.
#pragma once

#include <cstddef>
#include <string>

#include "untrusted/Budgets.h"

struct Mix_Chunk;
struct stat;

namespace snd {

// Result of every call: kOk (0) on success, otherwise one of the error codes below.
typedef int Result;
enum : Result {
  kOk = 0,
  kErrInvalidParam = 1,     // a null or out-of-range argument
  kErrUninitialized = 2,    // the system was not initialised (or its initialisation failed)
  kErrInitialized = 3,      // the system is already initialised
  kErrOutputInit = 4,       // no audio output device could be opened
  kErrFileNotFound = 5,     // the sound file does not exist or cannot be opened
  kErrFileBad = 6,          // the file is empty, truncated or not a WAV or MP3 we can decode
  kErrChannelAlloc = 7,     // every channel is busy
  kErrInvalidHandle = 8,    // the play has finished or its channel went to another play
  kErrMemory = 9,           // out of memory, or the samples together would pass their total
};

// The text for a result code; never null (unknown codes get a generic text).
const char* ResultText(Result result);

// Mode bits of CreateSound and CreateStream.
enum : unsigned int {
  kLoopOff = 0x01,     // play once
  kLoopNormal = 0x02,  // repeat endlessly
  kHardware = 0x20,    // no effect: every sound is mixed the same way (the game passes it anyway)
};

// Version number of this layer, as 0xAAAABBCC (major, minor, patch).
const unsigned int kVersion = 0x00040700;

class System;

// A loaded sound: a sample is decoded into memory when it is created; a stream keeps only its
// file name and is read from disk, by a decoder of its own, while each play sounds.
class Sound {
 public:
  // Frees the sound; channels still playing it stop. The object is deleted.
  Result Release();

 private:
  friend class System;
  Sound() = default;
  ~Sound() = default;
  System* owner = nullptr;
  void* chunk = nullptr;  // the decoded audio of a sample; null for a stream
  long long bytes = 0;    // decoded bytes of a sample, counted in its system's total
  bool loop = false;      // created with kLoopNormal
  std::string file;       // a stream's file, opened again by every play
};

// One play of a sound, held by value: a number that names the play, never an address. It holds
// the play's serial number (counted over the whole process, 64 bits wide, never reused) above the
// index of its mixer channel. The system keeps one record per mixer channel and nothing per
// handle, so nothing grows however many plays there are, and a handle never names a later play.
// Once the play has ended or its mixer channel went to another play, the calls return
// kErrInvalidHandle; while no system is open, kErrUninitialized. A default handle names no play.
class Channel {
 public:
  Channel() = default;
  Result SetPaused(bool paused) const;
  // -1 repeats this play endlessly; other counts are not supported (kErrInvalidParam).
  Result SetLoopCount(int count) const;
  // True while this play is sounding or paused; false after it ended.
  Result IsPlaying(bool* playing) const;
  Result GetPaused(bool* paused) const;

  // False for the default handle, which no play ever gets.
  explicit operator bool() const { return id != 0; }
  bool operator==(const Channel& other) const { return id == other.id; }
  bool operator!=(const Channel& other) const { return id != other.id; }
  bool operator<(const Channel& other) const { return id < other.id; }

 private:
  friend class System;
  explicit Channel(unsigned long long id) : id(id) {}
  unsigned long long id = 0;
};


class System {
 public:
  // Creates a system object that is not yet initialised.
  static Result Create(System** system);

  Result GetVersion(unsigned int* version);
  // Opens the audio output with maxChannels mixing channels (1 to 1024).
  Result Init(int maxChannels);
  // Loads file (WAV or MP3) whole; refused (kErrFileBad) when it decodes to more than
  // kMaxSampleBytes, and (kErrMemory) when the samples held would pass kMaxTotalSampleBytes.
  Result CreateSound(const char* file, unsigned int mode, Sound** sound);
  // Opens file as a stream; with kLoopNormal it repeats endlessly when played.
  Result CreateStream(const char* file, unsigned int mode, Sound** sound);
  // Does now what CreateSound (stream false) or CreateStream (stream true) of file will do, and
  // returns what that will return, with lastFailure(). A sample is decoded within the same bounds
  // and kept (counted in sampleBytes() from now on); the next CreateSound of that path takes it
  // while the file is still the one decoded. A stream is only checked.
  Result Prepare(const char* file, bool stream);
  // Starts sound on a free channel (channelIndex -1; any other value names a channel). When no
  // channel is free, the oldest paused play is stopped for it, else the oldest playing one.
  // *channel (when not null) receives the handle of this play, or the default handle on failure.
  Result PlaySound(int channelIndex, Sound* sound, bool paused, Channel* channel);
  // Stops all sounds, closes the audio output, then frees what the sounds hold.
  Result Close();
  // Closes when needed and deletes the system.
  Result Release();

  // Why the last failed CreateSound/CreateStream/PlaySound failed, e.g. "sample rate 1 Hz";
  // empty after a success.
  const std::string& lastFailure() const { return failure; }
  // Decoded bytes the samples of this system hold now, 0 to kMaxTotalSampleBytes.
  long long sampleBytes() const { return heldSampleBytes; }
  // Bytes of the per-channel bookkeeping (one slot per mixer channel) that every channel handle
  // is checked against; 0 while closed, and fixed while open however many plays there are.
  static size_t ChannelSlotBytes(const System* system);

 private:
  friend class Sound;
  System() = default;
  ~System();
  Result Load(const char* file, unsigned int mode, Sound** sound, bool stream);
  // Opens file; a sample is decoded into *chunk and counted in heldSampleBytes.
  Result Decode(const char* file, bool stream, Mix_Chunk** chunk, struct ::stat* opened = nullptr);

  bool open = false;
  bool sdlAudioStarted = false;
  int mixChannels = 0;
  long long heldSampleBytes = 0;  // of the samples not yet released
  void* state = nullptr;  // per-channel bookkeeping (SoundSystem.cpp)
  std::string failure;
};

// Called once at the start of the process, before any thread runs: with no session bus named in
// the environment, the sound system's start would have the bus library look for one by forking
// the game to run "dbus-launch" (13 ms of start-up here; on a machine that has it, a bus daemon
// that outlives the game). The game's sound needs no bus, so an unnamed one is marked disabled;
// a session bus the environment names is left as it is.
void DisableSessionBusLaunch();

// Tests only: makes System::GetVersion report version instead of kVersion (0 restores it).
void OverrideReportedVersion(unsigned int version);

}  // namespace snd
