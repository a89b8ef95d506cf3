// The sound files that the head-up display and the world load during start-up, in the order they
// load them, for a clean start-up to have them checked and the samples decoded before the main
// menu shows. The loaders name their own files; a name missing here is only read when it is
// loaded.
#pragma once

#include "engine/SoundManager.h"

inline constexpr SoundFile kWorldSoundFiles[] = {
    {"./sounds/shield_low.wav", false}, {"./sounds/collapse.wav", false},
    {"./sounds/borgvoice.wav", false},  {"./sounds/borgvoice2.wav", false},
    {"./sounds/shieldhit2.wav", true},  {"./sounds/torpedo_borg.wav", false},
    {"./sounds/zusch.wav", false},      {"./sounds/showdown.mp3", true},
    {"./sounds/alert.wav", false},      {"./sounds/rhumble.wav", false},
    {"./sounds/buzz.wav", false},       {"./sounds/torpedo.wav", false}};
