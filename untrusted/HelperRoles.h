// The roles the game's helper processes play, handed to RunChildRoleIfAsked (untrusted/HelperProcess.h)
// by every executable that starts helpers: the game, the tests, the benchmarks, the fuzzers.
#pragma once

#include <cstddef>

#include "untrusted/HelperProcess.h"

extern const ChildRoleEntry kGameChildRoles[];
extern const std::size_t kGameChildRoleCount;
