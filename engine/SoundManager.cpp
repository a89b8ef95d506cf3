// Sound manager: the table of named sounds and the calls into our sound layer, with the
// "[FMOD] ..." console messages for every load and every failure, and the line that names a
// refused file and its reason.
#include "engine/SoundManager.h"

#include "untrusted/ConsoleText.h"

#include <cstdio>
#include <cstring>

SoundManager* soundManager = nullptr;

namespace {
const unsigned int kModeLoopOff = snd::kHardware | snd::kLoopOff;      // 0x21
const unsigned int kModeLoopNormal = snd::kHardware | snd::kLoopNormal;  // 0x22
}  // namespace

SoundManager::SoundManager()
    : count(0), system(nullptr), lastResult(snd::kOk), version(0) {
  for (int i = 0; i < kMaxSounds; ++i) {
    names[i] = nullptr;
    sounds[i] = nullptr;
    channels[i] = snd::Channel();
  }
}

SoundManager* SoundManager::Instance() {
  if (!soundManager) {
    soundManager = new SoundManager();
    soundManager->Init();
  }
  return soundManager;
}

bool SoundManager::Check(snd::Result result) {
  lastResult = result;
  if (result == snd::kOk) return true;
  std::printf("[FMOD] Error! (%d) %s\n", result, snd::ResultText(result));
  std::fflush(stdout);
  return false;
}

void SoundManager::Init() {
  // No step is skipped after an earlier failure: each reports and the next one tries.
  Check(snd::System::Create(&system));
  if (system) {
    Check(system->GetVersion(&version));
  } else {
    Check(snd::kErrUninitialized);
  }
  if (version < kRequiredVersion) {
    std::printf("[FMOD] Error!  You are using an old version of FMOD %08x.  This program requires %08x\n",
                version, kRequiredVersion);
    std::fflush(stdout);
  }
  Check(system ? system->Init(32) : snd::kErrUninitialized);
}

void SoundManager::Register(const char* name, const char* file, bool stream, bool loop) {
  if (count >= kMaxSounds) {
    Reset();
    return;
  }
  names[count] = name;
  sounds[count] = nullptr;
  snd::Result result;
  if (!system) {
    result = snd::kErrUninitialized;
  } else if (stream) {
    result = system->CreateStream(file, loop ? kModeLoopNormal : kModeLoopOff, &sounds[count]);
  } else {
    result = system->CreateSound(file, kModeLoopOff, &sounds[count]);
  }
  if (!Check(result)) {  // the name written above is overwritten by the next registration
    Explain(file);
    return;
  }
  channels[count] = snd::Channel();
  files[count] = file;
  ++count;
  std::printf("[FMOD] Loaded soundfile: %s\n", file);
  std::fflush(stdout);
}

void SoundManager::LoadSample(const char* name, const char* file) { Register(name, file, false, false); }

void SoundManager::LoadStream(const char* name, const char* file, bool loop) {
  Register(name, file, true, loop);
}

bool SoundManager::PrepareSounds(const SoundFile* files, int fileCount) {
  for (int i = 0; i < fileCount; ++i) {
    const snd::Result result = system ? system->Prepare(files[i].path, files[i].stream) : snd::kErrUninitialized;
    // Without an audio output no file is read: every load fails alike, naming no file.
    if (result == snd::kErrUninitialized) return true;
    if (result != snd::kOk) return false;
  }
  return true;
}

int SoundManager::IndexOf(const char* name) const {
  if (!name) return -1;
  for (int i = 0; i < count; ++i) {
    if (names[i] && std::strcmp(names[i], name) == 0) return i;
  }
  return -1;
}

void SoundManager::Play(int index) {
  if (index < 0 || index >= count) return;
  if (!Check(system ? system->PlaySound(-1, sounds[index], false, &channels[index]) : snd::kErrUninitialized)) {
    Explain(files[index].c_str());
  }
}

void SoundManager::Explain(const char* file) {
  if (!system || system->lastFailure().empty()) return;
  ReportRefused("Sound", file, system->lastFailure());
}

void SoundManager::PlayByName(const char* name) {
  int i = IndexOf(name);
  if (i != -1) Play(i);
}

void SoundManager::Pause(const char* name) {
  int i = IndexOf(name);
  if (i == -1 || !channels[i]) return;
  channels[i].SetPaused(true);  // a finished play just reports a dead handle; nothing to say
}

void SoundManager::SetLoopForever(const char* name) {
  int i = IndexOf(name);
  if (i == -1 || !channels[i]) return;
  channels[i].SetLoopCount(-1);
}

void SoundManager::Reset() {
  for (int i = 0; i < count; ++i) {
    if (sounds[i]) Check(sounds[i]->Release());
    sounds[i] = nullptr;
    channels[i] = snd::Channel();
    names[i] = nullptr;
  }
  count = 0;
}

void SoundManager::Release() {
  SoundManager* m = soundManager;
  if (!m) return;
  for (int i = 0; i < m->count; ++i) {
    if (m->sounds[i]) m->Check(m->sounds[i]->Release());
    m->sounds[i] = nullptr;
    m->channels[i] = snd::Channel();
  }
  m->count = 0;
  if (m->system) {
    m->Check(m->system->Close());
    m->Check(m->system->Release());
    m->system = nullptr;
  }
  delete m;
  soundManager = nullptr;
}
