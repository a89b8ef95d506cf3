// The GLSL source files of the game's shader programs, named once for the objects that make
// the programs and for the start-up, which has them checked ahead of need.
#pragma once

#include "engine/ShaderVetting.h"

constexpr ShaderFileNames kEarthShaderFiles = {"./shader/earthShader.vert",
                                              "./shader/earthShader.frag"};
constexpr ShaderFileNames kHullShaderFiles = {"./shader/enterpriseShader.vert",
                                             "./shader/enterpriseShader.frag"};
constexpr ShaderFileNames kShieldShaderFiles = {"./shader/shieldShader.vert",
                                               "./shader/shieldShader.frag"};
constexpr ShaderFileNames kPortalShaderFiles = {"./shader/portalShader.vert",
                                               "./shader/portalShader.frag"};
constexpr ShaderFileNames kRadialBlurShaderFiles = {"./shader/radialBlurShader.vert",
                                                   "./shader/radialBlurShader.frag"};

// Every pair, in the order the start-up makes them.
constexpr ShaderFileNames kGameShaderFiles[] = {kHullShaderFiles, kShieldShaderFiles,
                                               kPortalShaderFiles, kEarthShaderFiles,
                                               kRadialBlurShaderFiles};
