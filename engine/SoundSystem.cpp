// Our small sound layer over SDL2_mixer: opening the output, decoding samples into memory,
// reading streams from disk while they play, playing them on mixer channels (taking a channel
// over when none is free), pausing a channel and making a play repeat endlessly.
#include "engine/SoundSystem.h"

#include "untrusted/SafeFile.h"
#include "untrusted/SoundDecoder.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace snd {

namespace {

// A channel handle's low bits name its mixer channel; the bits above hold the play's serial.
const int kChannelBits = 10;
const int kMaxMixChannels = 1 << kChannelBits;
// The silent chunk a stream play loops; the stream's effect writes the sound over it.
const Uint32 kSilenceBytes = 4096;

// One play of a stream. The main thread creates it and frees it only after halting its channel
// (which also removes the effect under the mixer's lock); in between only the audio thread
// reads from it.
struct StreamPlay {
  std::unique_ptr<SoundReader> reader;
  Sound* sound = nullptr;
  std::atomic<bool> loop{false};
  bool ended = false;    // audio thread only
  bool expired = false;  // audio thread only
};

// Bookkeeping of one mixer channel. The audio thread reads the atomics in OnChannelFinished.
struct MixSlot {
  std::atomic<bool> loopForever{false};      // restart the sample play when it reaches its end
  std::atomic<Mix_Chunk*> chunk{nullptr};    // the sample the channel plays
  unsigned long long play = 0;               // serial of the latest play here (0: none); main thread
  std::unique_ptr<StreamPlay> stream;        // the stream play on this channel, if any
};

// A sample decoded ahead of its CreateSound.
struct PreparedSample {
  std::string file;
  FileIdentity identity;
  Mix_Chunk* chunk = nullptr;
};

struct State {
  std::unique_ptr<MixSlot[]> slots;    // one per mixer channel; all a handle is checked against
  std::set<Sound*> sounds;             // every sound not yet released
  std::vector<PreparedSample> prepared;  // in the order prepared; counted in heldSampleBytes
  OutputFormat out;
  std::unique_ptr<Uint8[]> silence;
  Mix_Chunk* silentChunk = nullptr;
};

// SDL_mixer is one global mixer, so at most one system is open at a time.
std::atomic<State*> openState{nullptr};
std::atomic<int> openChannels{0};
unsigned int reportedVersion = 0;
// Serial of the latest play of any system in this process. Serials only grow, so they also
// order plays for taking a channel over; 2^54 of them would take centuries of plays.
unsigned long long lastPlay = 0;

// Runs on the audio thread when a play ends (or is halted). A sample play whose loop count was
// set to -1 after it started is started again on the same channel, so its handle stays valid.
// Re-entering the mixer here is safe: the audio device lock is recursive and the channel has
// already been marked idle.
void SDLCALL OnChannelFinished(int channel) {
  State* state = openState.load();
  if (!state || channel < 0 || channel >= openChannels.load()) return;
  MixSlot& slot = state->slots[channel];
  Mix_Chunk* chunk = slot.chunk.load();
  if (slot.loopForever.load() && chunk) Mix_PlayChannel(channel, chunk, -1);
}

// Runs on the audio thread for each piece of a stream play's channel: decodes the stream over
// the silent chunk. At the end of a play that does not loop it lets the channel expire, which
// frees it at the next mix.
void SDLCALL StreamEffect(int channel, void* buffer, int len, void* arg) {
  StreamPlay* play = static_cast<StreamPlay*>(arg);
  Uint8* out = static_cast<Uint8*>(buffer);
  int have = 0;
  int emptyPasses = 0;
  while (!play->ended && have < len) {
    int got = play->reader->Read(out + have, len - have);
    if (got < 0) {
      play->ended = true;
      break;
    }
    have += got;
    if (got > 0) emptyPasses = 0;
    if (have < len) {
      // The end of the file: start again when looping (a file with no sound ends anyway).
      if (play->loop.load() && ++emptyPasses < 2 && play->reader->Rewind()) continue;
      play->ended = true;
    }
  }
  if (have < len) std::memset(out + have, 0, len - have);
  if (play->ended && !play->expired) {
    play->expired = true;
    Mix_ExpireChannel(channel, 1);
  }
}

// Stops whatever mixer channel i plays and frees its stream play. The halt takes the mixer's
// lock, so the audio thread is not inside this channel's effect afterwards.
void ClearChannel(State* state, int i) {
  MixSlot& slot = state->slots[i];
  slot.loopForever = false;
  Mix_HaltChannel(i);
  if (slot.stream) Mix_UnregisterAllEffects(i);
  slot.stream.reset();
}

// A channel for a new play: a free one, else the oldest paused play's, else the oldest play's.
int PickChannel(State* state, int channels) {
  for (int i = 0; i < channels; ++i) {
    if (!Mix_Playing(i)) return i;
  }
  int oldestPaused = -1, oldest = 0;
  for (int i = 0; i < channels; ++i) {
    unsigned long long play = state->slots[i].play;
    if (Mix_Paused(i) && (oldestPaused < 0 || play < state->slots[oldestPaused].play)) oldestPaused = i;
    if (play < state->slots[oldest].play) oldest = i;
  }
  return oldestPaused >= 0 ? oldestPaused : oldest;
}

// A handle's number is live while a system is open, its play is the latest on its mixer
// channel, and the channel still sounds (or is paused). kErrUninitialized when no system is open,
// otherwise kErrInvalidHandle for a dead one; *index receives the mixer channel of a live one.
Result LiveIndex(unsigned long long id, int* index) {
  State* s = openState.load();
  if (!s) return kErrUninitialized;
  unsigned long long mixIndex = id & (kMaxMixChannels - 1);
  unsigned long long serial = id >> kChannelBits;
  if (serial == 0 || mixIndex >= static_cast<unsigned long long>(openChannels.load()) ||
      s->slots[mixIndex].play != serial) {
    return kErrInvalidHandle;
  }
  *index = static_cast<int>(mixIndex);
  return Mix_Playing(*index) ? kOk : kErrInvalidHandle;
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
      MixSlot& slot = state->slots[i];
      if (mixChunk && slot.chunk.load() == mixChunk) slot.loopForever = false;
      if (slot.stream && slot.stream->sound == this) ClearChannel(state, i);
    }
    state->sounds.erase(this);
  }
  if (mixChunk) Mix_FreeChunk(mixChunk);  // stops the channels that play it
  if (owner) owner->heldSampleBytes -= bytes;
  if (state) {
    for (int i = 0; i < owner->mixChannels; ++i) {
      Mix_Chunk* expected = mixChunk;
      state->slots[i].chunk.compare_exchange_strong(expected, nullptr);
    }
  }
  delete this;
  return kOk;
}

Result Channel::SetPaused(bool paused) const {
  int i;
  Result r = LiveIndex(id, &i);
  if (r != kOk) return r;
  if (paused) Mix_Pause(i);
  else Mix_Resume(i);
  return kOk;
}

Result Channel::SetLoopCount(int count) const {
  State* state = openState.load();
  if (!state) return kErrUninitialized;
  if (count != -1) return kErrInvalidParam;
  int i;
  Result r = LiveIndex(id, &i);
  if (r != kOk) return r;
  MixSlot& slot = state->slots[i];
  if (slot.stream) slot.stream->loop = true;
  else slot.loopForever = true;
  return kOk;
}

Result Channel::IsPlaying(bool* playing) const {
  if (!playing) return kErrInvalidParam;
  *playing = false;
  int i;
  Result r = LiveIndex(id, &i);
  if (r != kOk) return r;
  *playing = true;
  return kOk;
}

Result Channel::GetPaused(bool* paused) const {
  if (!paused) return kErrInvalidParam;
  *paused = false;
  int i;
  Result r = LiveIndex(id, &i);
  if (r != kOk) return r;
  *paused = Mix_Paused(i) != 0;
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

size_t System::ChannelSlotBytes(const System* system) {
  if (!system || !system->state) return 0;
  return static_cast<size_t>(system->mixChannels) * sizeof(MixSlot);
}

void DisableSessionBusLaunch() { setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0); }

Result System::Init(int maxChannels) {
  if (maxChannels <= 0 || maxChannels > kMaxMixChannels) return kErrInvalidParam;
  if (open || openState.load()) return kErrInitialized;
  // SDL would otherwise turn SIGINT and SIGTERM into quit events that nobody reads, and the
  // game could no longer be stopped from its terminal.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return kErrOutputInit;
  sdlAudioStarted = true;
  if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sdlAudioStarted = false;
    return kErrOutputInit;
  }
  mixChannels = Mix_AllocateChannels(maxChannels);
  State* s = new State();
  s->slots.reset(new MixSlot[mixChannels]);
  int rate = 44100, channels = 2;
  Uint16 format = AUDIO_S16SYS;
  Mix_QuerySpec(&rate, &format, &channels);
  s->out.rate = rate;
  s->out.format = format;
  s->out.channels = channels;
  s->silence.reset(new Uint8[kSilenceBytes]());
  s->silentChunk = Mix_QuickLoad_RAW(s->silence.get(), kSilenceBytes);
  state = s;
  openChannels = mixChannels;
  openState = s;
  Mix_ChannelFinished(OnChannelFinished);
  open = true;
  return kOk;
}

// Opens and checks file; on failure keeps the reason and returns the result code. *opened, when
// asked for, is what fstat tells of the file opened.
static Result OpenReader(const char* file, const OutputFormat& out, long long maxBytes,
                         std::unique_ptr<SoundReader>* reader, std::string* failure,
                         struct stat* opened = nullptr) {
  FILE* f = OpenRegularFile(file, failure);
  if (!f) return kErrFileNotFound;
  if (opened && fstat(fileno(f), opened) != 0) *opened = {};
  *reader = SoundReader::Open(f, out, maxBytes, failure);
  return *reader ? kOk : kErrFileBad;
}

// Why a sample that decodes to `bytes` (-1: to more than room, found while decoding) is refused
// when the samples loaded before left only room bytes of the total.
static std::string OverTotal(long long bytes, long long room) {
  char size[48] = "";
  if (bytes >= 0) std::snprintf(size, sizeof size, "%.1f MB, ", bytes / 1048576.0);
  char text[160];
  std::snprintf(text, sizeof text, "decodes to %smore than the %.1f MB left of the %lld MB for all sounds", size,
                room / 1048576.0, kMaxTotalSampleBytes >> 20);
  return text;
}

// Decodes a whole sample, at most room bytes (the reader itself stops at the sample's own
// bound), into a chunk the mixer frees (Mix_FreeChunk frees abuf when allocated). The buffer
// starts at the size the header declares and grows, when an MP3 runs longer than its estimate,
// no further than room. Past room it fails with kErrMemory: room was what the total left.
static Result DecodeSample(SoundReader* reader, long long room, Mix_Chunk** chunk, std::string* failure) {
  const size_t most = static_cast<size_t>(room) + 4096;
  size_t capacity = static_cast<size_t>(reader->expectedBytes()) + 4096;
  size_t used = 0;
  Uint8* data = static_cast<Uint8*>(SDL_malloc(capacity));
  if (!data) return kErrMemory;
  for (;;) {
    if (capacity - used < 4096) {
      size_t bigger = capacity * 2 < most ? capacity * 2 : most;
      Uint8* grown = static_cast<Uint8*>(SDL_realloc(data, bigger));
      if (!grown) {
        SDL_free(data);
        return kErrMemory;
      }
      data = grown;
      capacity = bigger;
    }
    int want = static_cast<int>((capacity - used) & ~static_cast<size_t>(63));
    if (want > (1 << 20)) want = 1 << 20;
    int got = reader->Read(data + used, want);
    if (got < 0) {
      SDL_free(data);
      *failure = "cannot be decoded, or decodes to more than its header says";
      return kErrFileBad;
    }
    used += static_cast<size_t>(got);
    if (used > static_cast<size_t>(room)) {
      SDL_free(data);
      *failure = OverTotal(-1, room);
      return kErrMemory;
    }
    if (got < want) break;
  }
  if (used == 0) {
    SDL_free(data);
    *failure = "no sound data";
    return kErrFileBad;
  }
  *chunk = Mix_QuickLoad_RAW(data, static_cast<Uint32>(used));
  if (!*chunk) {
    SDL_free(data);
    return kErrMemory;
  }
  (*chunk)->allocated = 1;
  return kOk;
}

Result System::Decode(const char* file, bool stream, Mix_Chunk** chunk, struct stat* opened) {
  State* st = static_cast<State*>(state);
  std::unique_ptr<SoundReader> reader;
  // A stream is checked here and read while it plays; a sample is decoded now, within a bound.
  Result r = OpenReader(file, st->out, stream ? 0 : kMaxSampleBytes, &reader, &failure, opened);
  if (r != kOk || stream) return r;
  // Before decoding, what the header declares must fit in what the samples loaded before left
  // of the total; an MP3 that runs past its estimate is stopped there while decoding.
  const long long room = kMaxTotalSampleBytes - heldSampleBytes;
  if (reader->expectedBytes() > room) {
    failure = OverTotal(reader->expectedBytes(), room);
    return kErrMemory;
  }
  r = DecodeSample(reader.get(), room < kMaxSampleBytes ? room : kMaxSampleBytes, chunk, &failure);
  if (r == kOk) heldSampleBytes += (*chunk)->alen;
  return r;
}

// The sample prepared for file, taken out of the prepared ones, when the file at that path is
// still the one decoded; null otherwise. A prepared sample whose file changed is dropped.
static Mix_Chunk* TakePrepared(State* st, const char* file, long long* heldSampleBytes) {
  for (auto it = st->prepared.begin(); it != st->prepared.end(); ++it) {
    if (it->file != file) continue;
    struct stat info;
    const bool same = stat(file, &info) == 0 && IdentityOf(info) == it->identity;
    Mix_Chunk* chunk = it->chunk;
    st->prepared.erase(it);
    if (same) return chunk;
    *heldSampleBytes -= chunk->alen;
    Mix_FreeChunk(chunk);
    return nullptr;
  }
  return nullptr;
}

Result System::Prepare(const char* file, bool stream) {
  failure.clear();
  if (!file) return kErrInvalidParam;
  if (!open) return kErrUninitialized;
  PreparedSample sample;
  struct stat opened = {};
  Result r = Decode(file, stream, &sample.chunk, &opened);
  if (r == kOk && !stream) {
    sample.file = file;
    sample.identity = IdentityOf(opened);
    static_cast<State*>(state)->prepared.push_back(sample);
  }
  return r;
}

Result System::Load(const char* file, unsigned int mode, Sound** sound, bool stream) {
  failure.clear();
  if (!sound) return kErrInvalidParam;
  *sound = nullptr;
  if (!file) return kErrInvalidParam;
  if (!open) return kErrUninitialized;
  State* st = static_cast<State*>(state);
  Mix_Chunk* chunk = stream ? nullptr : TakePrepared(st, file, &heldSampleBytes);
  if (chunk == nullptr) {
    Result r = Decode(file, stream, &chunk);
    if (r != kOk) return r;
  }
  Sound* s = new Sound();
  s->owner = this;
  s->chunk = chunk;
  s->bytes = chunk ? chunk->alen : 0;
  s->loop = (mode & kLoopNormal) != 0;
  if (stream) s->file = file;
  st->sounds.insert(s);
  *sound = s;
  return kOk;
}

Result System::CreateSound(const char* file, unsigned int mode, Sound** sound) {
  return Load(file, mode, sound, false);
}

// Streams cannot use SDL_mixer's music (one at a time; the game plays music and effects as
// streams at once): each play is a channel looping silence with an effect that decodes the file.
Result System::CreateStream(const char* file, unsigned int mode, Sound** sound) {
  return Load(file, mode, sound, true);
}

Result System::PlaySound(int channelIndex, Sound* sound, bool paused, Channel* channel) {
  if (channel) *channel = Channel();
  failure.clear();
  if (!open) return kErrUninitialized;
  if (!sound || sound->owner != this || (!sound->chunk && sound->file.empty())) return kErrInvalidParam;
  if (channelIndex < -1 || channelIndex >= mixChannels) return kErrInvalidParam;
  State* s = static_cast<State*>(state);

  std::unique_ptr<StreamPlay> play;
  if (!sound->chunk) {
    play.reset(new StreamPlay());
    Result r = OpenReader(sound->file.c_str(), s->out, 0, &play->reader, &failure);
    if (r != kOk) return r;
    play->sound = sound;
    play->loop = sound->loop;
  }

  int mixIndex = channelIndex >= 0 ? channelIndex : PickChannel(s, mixChannels);
  ClearChannel(s, mixIndex);
  MixSlot& slot = s->slots[mixIndex];
  slot.play = ++lastPlay;  // from here on, handles of the previous play are dead
  int started;
  if (play) {
    slot.chunk = nullptr;
    if (Mix_RegisterEffect(mixIndex, StreamEffect, nullptr, play.get()) == 0) return kErrChannelAlloc;
    slot.stream = std::move(play);
    started = Mix_PlayChannel(mixIndex, s->silentChunk, -1);
  } else {
    Mix_Chunk* chunk = static_cast<Mix_Chunk*>(sound->chunk);
    slot.chunk = chunk;
    started = Mix_PlayChannel(mixIndex, chunk, sound->loop ? -1 : 0);
  }
  if (started < 0) {
    ClearChannel(s, mixIndex);
    return kErrChannelAlloc;
  }
  if (paused) Mix_Pause(mixIndex);
  if (channel) *channel = Channel((slot.play << kChannelBits) | static_cast<unsigned>(mixIndex));
  return kOk;
}

// Order matters: no callback of the mixer may run into freed memory. Plays are halted (with
// the loop restarts switched off) and the callbacks unregistered, the output is closed so the
// audio thread has stopped, and only then are chunks and stream decoders freed.
Result System::Close() {
  if (!open) return kOk;
  State* s = static_cast<State*>(state);
  for (int i = 0; i < mixChannels; ++i) s->slots[i].loopForever = false;
  Mix_HaltChannel(-1);
  Mix_ChannelFinished(nullptr);
  for (int i = 0; i < mixChannels; ++i) Mix_UnregisterAllEffects(i);
  Mix_CloseAudio();
  for (int i = 0; i < mixChannels; ++i) {
    s->slots[i].stream.reset();
    s->slots[i].chunk = nullptr;
  }
  // Sounds the user did not release go with the system.
  for (Sound* sound : s->sounds) {
    if (sound->chunk) Mix_FreeChunk(static_cast<Mix_Chunk*>(sound->chunk));
    sound->chunk = nullptr;
    sound->owner = nullptr;
    delete sound;
  }
  s->sounds.clear();
  for (PreparedSample& sample : s->prepared) Mix_FreeChunk(sample.chunk);
  s->prepared.clear();
  heldSampleBytes = 0;
  if (s->silentChunk) Mix_FreeChunk(s->silentChunk);  // not allocated: frees the chunk only
  s->silentChunk = nullptr;
  if (sdlAudioStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  sdlAudioStarted = false;
  openState = nullptr;
  openChannels = 0;
  delete s;
  state = nullptr;
  open = false;
  return kOk;
}

Result System::Release() {
  Close();
  delete this;
  return kOk;
}

}  // namespace snd
