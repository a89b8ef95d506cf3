// Test helper for the shell's tests: registers short silent WAV samples under given sound names
// and tells which of them have been played since the last Clear. A probe whose samples cannot
// be registered (no audio output) fails the test: the sound checks never pass by being left out.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/SoundManager.h"
#include "support/Scratch.h"

class SoundProbe {
 public:
  // names must be string constants: the sound manager keeps the pointers. Without a chosen
  // SDL audio driver (ctest chooses "disk") the probe picks "dummy", which works everywhere.
  explicit SoundProbe(std::vector<const char*> names) : names_(names) {
    wav_ = dir_.File("quiet.wav");
    WriteQuietWav(wav_.c_str());
    if (std::getenv("SDL_AUDIODRIVER") == nullptr) setenv("SDL_AUDIODRIVER", "dummy", 1);
    SoundManager* sounds = SoundManager::Instance();
    sounds->Reset();
    for (const char* name : names_) sounds->LoadSample(name, wav_.c_str());
    if (!Ready()) {
      const char* driver = std::getenv("SDL_AUDIODRIVER");
      ADD_FAILURE() << "no audio output (SDL_AUDIODRIVER=" << (driver ? driver : "") << ")";
    }
  }
  ~SoundProbe() {
    if (soundManager != nullptr) soundManager->Reset();
  }
  // True when every name could be registered (an audio output exists).
  bool Ready() const {
    for (const char* name : names_) {
      if (SoundManager::Instance()->IndexOf(name) < 0) return false;
    }
    return true;
  }
  bool Played(const char* name) const {
    SoundManager* sounds = SoundManager::Instance();
    int i = sounds->IndexOf(name);
    return i >= 0 && static_cast<bool>(sounds->channels[i]);
  }
  // The names played since the last Clear, in registration order, joined by spaces.
  std::string PlayedNames() const {
    std::string out;
    for (const char* name : names_) {
      if (Played(name)) out += (out.empty() ? "" : " ") + std::string(name);
    }
    return out;
  }
  void Clear() {
    SoundManager* sounds = SoundManager::Instance();
    for (int i = 0; i < sounds->count; ++i) sounds->channels[i] = snd::Channel();
  }

 private:
  static void WriteQuietWav(const char* path) {
    const unsigned samples = 800;  // 0.1 s of 8-bit mono silence at 8000 Hz
    unsigned char header[44] = {'R', 'I', 'F',  'F',  0,   0,   0,    0,    'W', 'A', 'V',
                                'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,   1,   0,
                                1,   0,   0x40, 0x1f, 0,   0,   0x40, 0x1f, 0,   0,   1,
                                0,   8,   0,    'd',  'a', 't', 'a',  0,    0,   0,   0};
    unsigned riff = 36 + samples;
    for (int b = 0; b < 4; ++b) {
      header[4 + b] = static_cast<unsigned char>(riff >> (8 * b));
      header[40 + b] = static_cast<unsigned char>(samples >> (8 * b));
    }
    FILE* f = std::fopen(path, "wb");
    std::fwrite(header, 1, sizeof header, f);
    for (unsigned i = 0; i < samples; ++i) std::fputc(0x80, f);
    std::fclose(f);
  }

  std::vector<const char*> names_;
  TempDir dir_{"voidrun-shell-sound"};
  std::string wav_;
};
