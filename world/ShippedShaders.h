// The bytes of the GLSL sources the game ships (generated at build time from the shader folder),
// by the path the game reads each from.
#pragma once

#include <cstddef>

#include "untrusted/ShaderVetting.h"

extern const ShippedSource kShippedShaderSources[];
extern const std::size_t kShippedShaderSourceCount;
