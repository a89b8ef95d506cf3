// The roles the game's helper processes play, handed to RunChildRoleIfAsked (engine/Sandbox.h)
// by every executable that starts helpers: the game, the tests, the benchmarks, the fuzzers.
#pragma once

#include <cstddef>

#include "engine/Sandbox.h"

extern const ChildRoleEntry kGameChildRoles[];
extern const std::size_t kGameChildRoleCount;
