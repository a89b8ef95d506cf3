// Sound manager: up to 30 named sounds (samples and streams) played, paused and looped by name
// through our small sound layer. Its messages go to standard output: the "[FMOD] ..." lines,
// and after a refused file one "Sound <file> refused: <reason>" line without that prefix.
#pragma once

#include "engine/SoundSystem.h"

#include <string>

class SoundManager;

// A sound file that a later load names: loaded whole (a sample) or streamed while it plays.
struct SoundFile {
  const char* path;
  bool stream;
};

// The one sound manager; null until the first SoundManager::Instance and after Release.
extern SoundManager* soundManager;

class SoundManager {
 public:
  static constexpr int kMaxSounds = 30;
  static constexpr unsigned int kRequiredVersion = 0x00040612;

  const char* names[kMaxSounds];         // caller's name strings, not copied
  int count;                             // registered sounds, 0 to 30
  snd::System* system;                   // the sound system
  snd::Sound* sounds[kMaxSounds];        // loaded sample or stream of each entry
  snd::Channel channels[kMaxSounds];     // handle of each entry's most recent play; null until played
  snd::Result lastResult;                // result of the last inspected sound-layer call
  unsigned int version;                  // sound layer's version number

  // Returns the manager, creating and initialising it on first use.
  static SoundManager* Instance();

  // Creates and initialises the sound system (32 channels); failures are printed, never fatal.
  void Init();
  // Registers name (kept, not copied) with file loaded whole. A failed load prints the error
  // line and keeps nothing; with 30 sounds registered the table is emptied instead.
  void LoadSample(const char* name, const char* file);
  // As LoadSample, but the file is streamed while it plays, repeating endlessly when loop is set.
  void LoadStream(const char* name, const char* file, bool loop);
  // Does now, printing nothing, what the loads of `files` will do when they come in this order:
  // the samples are decoded ahead, for those loads to take. True when every one will load, or
  // when there is no audio output (every load then fails alike, naming no file).
  bool PrepareSounds(const SoundFile* files, int fileCount);
  // Index of the first entry whose name has the same text, or -1.
  int IndexOf(const char* name) const;
  // Plays entry index (0 to count - 1) on a new channel.
  void Play(int index);
  // Plays the named sound; an unknown name does nothing.
  void PlayByName(const char* name);
  // Pauses the channel of the named sound's most recent play; nothing when unknown or unplayed.
  void Pause(const char* name);
  // Makes the channel of the named sound's most recent play repeat endlessly; as Pause otherwise.
  void SetLoopForever(const char* name);
  // Releases every registered sound and empties the table.
  void Reset();
  // Releases every sound and the system and destroys the manager; soundManager becomes null.
  static void Release();

 private:
  SoundManager();
  void Register(const char* name, const char* file, bool stream, bool loop);
  bool Check(snd::Result result);  // keeps result in lastResult; prints the error line on failure
  void Explain(const char* file);  // after a failed load or play: "Sound <file> refused: <reason>"

  std::string files[kMaxSounds];   // file of each entry (copied), for the line that explains a failure
};
