// The budgets for a player's folder as a whole (the largest texture side, the total of texture
// memory and of decoded sound) and for each helper process (its CPU seconds, its memory, how long
// the game waits on it). Each number is chosen from the shipped pack and an honest
// high-resolution pack, so that any folder stays near a normal run's memory.
#pragma once

#include <cstddef>

// The largest side of a texture the game uploads. Level 0 of a 2048x2048 RGBA texture with its
// mipmaps is 21 MB; at 4096 it is 85 MB, and the game's own images are at most 1024 a side. An
// image whose texture would be wider or taller (3072 pixels a side or more, since the upload
// scales a side to the nearest power of two) is halved first, as a texture-quality setting drops
// mip levels: a 4096x4096 image costs what a 2048x2048 one does, and every image up to 2048 a
// side keeps its exact picture.
constexpr int kMaxTextureSide = 2048;

// The total of texture memory the game's textures may take, counted as level 0 (the picture at
// the power-of-two size the mipmap builder gives it, in the bytes per pixel it is uploaded with)
// plus a third for the mipmaps, render targets included. The shipped pack takes about 40 MB; a
// pack with the menu screens, the six sky faces and the planet's maps at 4096x4096 (each taken
// at 2048, kMaxTextureSide) about 350 MB. 512 MB holds both with room to spare and keeps any
// folder within about 0.7 GB of driver memory (which stores RGB as 4 bytes a texel).
constexpr std::size_t kTextureMemoryBudget = std::size_t{512} << 20;

// CPU time the image helpers may spend together on the start-up's images, counted on their own
// clocks (so load on the machine or their low priority never spends it). Per-file limits add up:
// 54 start-up images that each take 1.5 s of CPU, under the 3 s a file may take, cost 81 s of CPU,
// over a minute to the menu. The shipped pack takes about 0.3 s of CPU in all and the 4096 pack
// (its menu screens, sky faces and planet maps at 4096x4096) about 2 s; 10 s leaves five times
// that for a slower or busier machine, and any folder then reaches the menu after at most about
// 5 s of decoding on 8 cores (two helpers at a time on the largest pictures) and 10 s on 2 cores
// (two helpers sharing one core), plus the game's own loading. Once it is spent every start-up
// image not decoded yet is refused at once, naming the folder's time as the reason.
constexpr int kStartupDecodeCpuSeconds = 10;

// Memory of the start-up's image files sent ahead of their load, counted by their headers
// (untrusted/AheadCost.h). Until its load takes it, a file holds the game's copy of it and then
// its decoded answer: all of them together stay within kMaxAheadImageBytes (the 4096 pack's
// whole start-up fits, so its early menu stays), and the rest are sent as loads make room. While
// a helper decodes a file it also holds its own copy, the decoder's picture with one conversion
// and the answer: a file that needs more than a share of
// kDecodeMemoryAtOnce goes only to as many helpers as such shares fit, so that the helpers keep
// decoding side by side and never all hold a large picture at once. The 4096 pack takes about
// 360 MB until its loads and each of its JPEGs 130 MB while decoding (four side by side); a 16-bit
// grey-and-alpha 4096x4096 PNG of noise takes 90 MB until its load and 290 MB while decoding (two
// side by side).
constexpr std::size_t kMaxAheadImageBytes = std::size_t{512} << 20;
constexpr std::size_t kDecodeMemoryAtOnce = std::size_t{640} << 20;

// Decoded sound that samples may hold, at the output format (44.1 kHz 16-bit stereo: 176,400
// bytes a second). One sample: 48 MB, four minutes and 45 seconds. All samples of a system
// together: 128 MB, twelve and a half minutes. The shipped pack's 15 effects take 5.9 MB; a pack
// of 16 effects of ten seconds each at CD quality takes 27 MB, and even 45 s each fits. Streams
// are read while they play and count against neither bound.
constexpr long long kMaxSampleBytes = 48LL << 20;
constexpr long long kMaxTotalSampleBytes = 128LL << 20;

// --- Helper processes ---

// Most bytes the whole process sends to helpers ahead of need (SendAhead), far within a
// socket's buffer, so that work sent before the window opens never waits on a child.
constexpr std::size_t kAheadSendBudget = 96u << 10;
// The one wall-clock bound on a helper: its CPU time has not advanced for this long while the
// game waited on it (or since it was last given work), so it is stopped or starved, a fault of
// the machine. A helper that works, however slowly on a loaded machine (one at nice 10 gets a
// tenth of a busy core), is never cut short by the wall clock: its CPU limit below is what
// refuses a file for its cost. Every wait on several helpers runs side by side, so helpers
// stopped together cost this bound once.
constexpr int kNoProgressMs = 6000;

// Limits of one image decode in a helper, set again before each file: CPU seconds (a 16-Mpixel
// picture decodes, converts and halves in well under one) and memory beyond the helper's size
// (the decoder's picture, one conversion and the answer, at the pixel limit about 300 MB).
constexpr int kDecodeCpuSeconds = 3;
constexpr std::size_t kDecodeExtraBytes = std::size_t{1} << 30;
// Descriptors of the open-file limit that work sent ahead leaves to everything else: the
// display, the driver, the sound output, the helpers' sockets and the files being loaded (about
// 30 in all). At a limit of 64 the start-up then keeps 8 images ahead at a time and sends the
// next as loads take them, instead of running out of descriptors.
constexpr std::size_t kDescriptorsKeptFree = 48;

// Limits of a model import: CPU seconds, memory beyond its start, and the import's stack.
constexpr int kImportCpuSeconds = 5;
constexpr std::size_t kImportExtraBytes = std::size_t{1} << 30;
constexpr std::size_t kImportStackBytes = 64u << 20;

// Limits of a shader check: CPU seconds for compiling, linking and drawing (its drawing runs on
// one thread, so this is the true cost of the draws), and memory beyond what it holds already.
constexpr int kVetCpuSeconds = 3;
// The most the game's draw at one place in the uniforms' ranges may cost, in CPU seconds on one
// core: a frame of play's bound (measured: the shipped pairs' whole draws take 0.2-1.2 s, the
// radial blur's 31 layers the most).
constexpr double kPointCpuSeconds = 2.0;
constexpr std::size_t kVetExtraBytes = std::size_t{1} << 30;
// A pair whose peak came this close to the memory limit is refused even if the compiler coped:
// the game's own compile has no such limit.
constexpr std::size_t kVetMemoryMargin = 64u << 20;
