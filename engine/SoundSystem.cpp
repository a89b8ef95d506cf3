// Our small sound layer over SDL2_mixer: opening the output, decoding WAV and MP3 files into
// memory, playing them on mixer channels, pausing a channel and making a play repeat endlessly.
#include "engine/SoundSystem.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <memory>
#include <set>

namespace snd {

namespace {

// Bookkeeping of one mixer channel. The audio thread reads it in OnChannelFinished.
struct MixSlot {
  std::atomic<unsigned int> serial{0};       // bumped by every new play on this channel
  std::atomic<bool> loopForever{false};      // restart the play when it reaches its end
  std::atomic<Mix_Chunk*> chunk{nullptr};    // what the channel plays
};

struct State {
  std::unique_ptr<MixSlot[]> slots;
  std::deque<Channel> handles;  // one per play; stable addresses for the manager to keep
  std::set<Sound*> sounds;      // every sound not yet released
};

// SDL_mixer is one global mixer, so at most one system is open at a time.
std::atomic<State*> openState{nullptr};
std::atomic<int> openChannels{0};
unsigned int reportedVersion = 0;

// Runs on the audio thread when a play ends (or is halted). A play whose loop count was set to
// -1 after it started is started again on the same channel, so its handle stays valid.
// Re-entering the mixer here is safe: the audio device lock is recursive and the channel has
// already been marked idle.
void SDLCALL OnChannelFinished(int channel) {
  State* state = openState.load();
  if (!state || channel < 0 || channel >= openChannels.load()) return;
  MixSlot& slot = state->slots[channel];
  Mix_Chunk* chunk = slot.chunk.load();
  if (slot.loopForever.load() && chunk) Mix_PlayChannel(channel, chunk, -1);
}

bool FileExists(const char* file, long* size) {
  FILE* f = std::fopen(file, "rb");
  if (!f) return false;
  std::fseek(f, 0, SEEK_END);
  *size = std::ftell(f);
  std::fclose(f);
  return true;
}

}  // namespace

const char* ResultText(Result result) {
  switch (result) {
    case kOk: return "No errors.";
    case kErrInvalidParam: return "An invalid parameter was passed to this function.";
    case kErrUninitialized: return "The sound system has not been initialized.";
    case kErrInitialized: return "The sound system is already initialized.";
    case kErrOutputInit: return "Error initializing the audio output device.";
    case kErrFileNotFound: return "File not found.";
    case kErrFileBad: return "Unsupported, empty or corrupt sound file.";
    case kErrChannelAlloc: return "Every channel is in use; cannot play another sound.";
    case kErrInvalidHandle: return "The channel has finished playing or was reused.";
    case kErrMemory: return "Not enough memory.";
  }
  return "Unknown error.";
}

void OverrideReportedVersion(unsigned int version) { reportedVersion = version; }

Result Sound::Release() {
  State* state = owner ? static_cast<State*>(owner->state) : nullptr;
  Mix_Chunk* mixChunk = static_cast<Mix_Chunk*>(chunk);
  if (state) {
    for (int i = 0; i < owner->mixChannels; ++i) {
      if (state->slots[i].chunk.load() == mixChunk) state->slots[i].loopForever = false;
    }
    state->sounds.erase(this);
  }
  if (mixChunk) Mix_FreeChunk(mixChunk);  // stops the channels that play it
  if (state) {
    for (int i = 0; i < owner->mixChannels; ++i) {
      Mix_Chunk* expected = mixChunk;
      state->slots[i].chunk.compare_exchange_strong(expected, nullptr);
    }
  }
  delete this;
  return kOk;
}

// A handle is live while its system is open, no later play took its mixer channel, and the
// channel still sounds (or is paused).
static bool HandleLive(const System* owner, int mixIndex, unsigned int serial, void* stateRaw) {
  if (!owner || !owner->initialised() || mixIndex < 0) return false;
  State* state = static_cast<State*>(stateRaw);
  if (state->slots[mixIndex].serial.load() != serial) return false;
  return Mix_Playing(mixIndex) != 0;
}

Result Channel::SetPaused(bool paused) {
  if (!owner || !owner->initialised()) return kErrUninitialized;
  if (!HandleLive(owner, mixIndex, serial, owner->state)) return kErrInvalidHandle;
  if (paused) Mix_Pause(mixIndex);
  else Mix_Resume(mixIndex);
  return kOk;
}

Result Channel::SetLoopCount(int count) {
  if (!owner || !owner->initialised()) return kErrUninitialized;
  if (count != -1) return kErrInvalidParam;
  if (!HandleLive(owner, mixIndex, serial, owner->state)) return kErrInvalidHandle;
  static_cast<State*>(owner->state)->slots[mixIndex].loopForever = true;
  return kOk;
}

Result Channel::IsPlaying(bool* playing) {
  if (!playing) return kErrInvalidParam;
  *playing = false;
  if (!owner || !owner->initialised()) return kErrUninitialized;
  if (!HandleLive(owner, mixIndex, serial, owner->state)) return kErrInvalidHandle;
  *playing = true;
  return kOk;
}

Result Channel::GetPaused(bool* paused) {
  if (!paused) return kErrInvalidParam;
  *paused = false;
  if (!owner || !owner->initialised()) return kErrUninitialized;
  if (!HandleLive(owner, mixIndex, serial, owner->state)) return kErrInvalidHandle;
  *paused = Mix_Paused(mixIndex) != 0;
  return kOk;
}

Result System::Create(System** system) {
  if (!system) return kErrInvalidParam;
  *system = new (std::nothrow) System();
  return *system ? kOk : kErrMemory;
}

System::~System() {}

Result System::GetVersion(unsigned int* version) {
  if (!version) return kErrInvalidParam;
  *version = reportedVersion ? reportedVersion : kVersion;
  return kOk;
}

Result System::Init(int maxChannels, unsigned int, void*) {
  if (maxChannels <= 0) return kErrInvalidParam;
  if (open || openState.load()) return kErrInitialized;
  // SDL would otherwise turn SIGINT and SIGTERM into quit events that nobody reads, and the
  // game could no longer be stopped from its terminal.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return kErrOutputInit;
  sdlAudioStarted = true;
  Mix_Init(MIX_INIT_MP3);  // MP3 may also be built in; a failure shows up when loading
  if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sdlAudioStarted = false;
    return kErrOutputInit;
  }
  mixChannels = Mix_AllocateChannels(maxChannels);
  State* s = new State();
  s->slots.reset(new MixSlot[mixChannels]);
  state = s;
  openChannels = mixChannels;
  openState = s;
  Mix_ChannelFinished(OnChannelFinished);
  open = true;
  return kOk;
}

Result System::Load(const char* file, unsigned int mode, void* exinfo, Sound** sound) {
  if (!sound) return kErrInvalidParam;
  *sound = nullptr;
  if (!file || exinfo) return kErrInvalidParam;
  if (!open) return kErrUninitialized;
  long size = 0;
  if (!FileExists(file, &size)) return kErrFileNotFound;
  if (size <= 0) return kErrFileBad;
  Mix_Chunk* chunk = Mix_LoadWAV(file);
  if (!chunk) return kErrFileBad;
  if (chunk->alen == 0) {
    Mix_FreeChunk(chunk);
    return kErrFileBad;
  }
  Sound* s = new Sound();
  s->owner = this;
  s->chunk = chunk;
  s->loop = (mode & kLoopNormal) != 0;
  static_cast<State*>(state)->sounds.insert(s);
  *sound = s;
  return kOk;
}

Result System::CreateSound(const char* file, unsigned int mode, void* exinfo, Sound** sound) {
  return Load(file, mode, exinfo, sound);
}

// Streams are decoded whole as well: SDL_mixer has a single music channel, and the game plays
// several streams at once (music and effects).
Result System::CreateStream(const char* file, unsigned int mode, void* exinfo, Sound** sound) {
  return Load(file, mode, exinfo, sound);
}

Result System::PlaySound(int channelIndex, Sound* sound, bool paused, Channel** channel) {
  if (channel) *channel = nullptr;
  if (!open) return kErrUninitialized;
  if (!sound || !sound->chunk || sound->owner != this) return kErrInvalidParam;
  if (channelIndex < -1 || channelIndex >= mixChannels) return kErrInvalidParam;
  State* s = static_cast<State*>(state);
  Mix_Chunk* chunk = static_cast<Mix_Chunk*>(sound->chunk);

  // Book the channel before it starts so that a halt of its previous play does not restart.
  if (channelIndex >= 0) s->slots[channelIndex].loopForever = false;
  int mixIndex = Mix_PlayChannel(channelIndex, chunk, sound->loop ? -1 : 0);
  if (mixIndex < 0) return kErrChannelAlloc;
  if (paused) Mix_Pause(mixIndex);
  MixSlot& slot = s->slots[mixIndex];
  slot.loopForever = false;
  slot.chunk = chunk;
  unsigned int serial = ++slot.serial;

  s->handles.emplace_back();
  Channel& handle = s->handles.back();
  handle.owner = this;
  handle.mixIndex = mixIndex;
  handle.serial = serial;
  if (channel) *channel = &handle;
  return kOk;
}

Result System::Close() {
  if (!open) return kOk;
  State* s = static_cast<State*>(state);
  for (int i = 0; i < mixChannels; ++i) s->slots[i].loopForever = false;
  Mix_HaltChannel(-1);
  Mix_ChannelFinished(nullptr);
  // Sounds the user did not release go with the system.
  for (Sound* sound : s->sounds) {
    Mix_FreeChunk(static_cast<Mix_Chunk*>(sound->chunk));
    sound->chunk = nullptr;
    sound->owner = nullptr;
    delete sound;
  }
  s->sounds.clear();
  Mix_CloseAudio();
  Mix_Quit();
  if (sdlAudioStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  sdlAudioStarted = false;
  openState = nullptr;
  openChannels = 0;
  // Channel handles the user still holds point into s->handles; they are dead now, so keep
  // the state until Release and only mark the system closed.
  open = false;
  return kOk;
}

Result System::Release() {
  Close();
  delete static_cast<State*>(state);
  state = nullptr;
  delete this;
  return kOk;
}

}  // namespace snd
