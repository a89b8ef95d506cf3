// The GLSL source files of the game's shader programs, and how the game draws with each (the
// uniform values its drawing code sets, the size and distance of what it draws), named once for
// the objects that make the programs and for the start-up, which has them checked ahead of need.
#pragma once

#include "untrusted/ShaderVetting.h"

// Uniform ranges the drawing code gives more than one value: the game's clock in ms (a day of
// play), and the camera's position anywhere in and around the play area.
constexpr float kDayMs = 86400000.0f;
constexpr VetUniform kClockUniform = {"TIME_FROM_INIT", true, 1, 1, {0.0f}, {kDayMs}};

// Hull (EnterpriseDraw.cpp, DrawWithEnvironmentMap): model unit 0, cube map unit 1, light 0's
// position, the base colour, the mix ratio and the camera's world position. The ship stands 200
// in front of the eye; its model (scale 0.5) is under 100 to each side.
inline constexpr VetUniform kHullUniforms[] = {
    {"tex", true, 1, 1, {0.0f}, {0.0f}},
    {"EnvMap", true, 1, 1, {1.0f}, {1.0f}},
    {"LightPos", false, 3, 1, {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}},
    {"BaseColor", false, 3, 1, {0.4f, 0.4f, 0.0f}, {0.4f, 0.4f, 0.0f}},
    {"mixRatio", false, 1, 1, {0.8f}, {0.8f}},
    {"CameraPos", false, 3, 1, {-40000.0f, -10000.0f, -80000.0f}, {40000.0f, 10000.0f, 10000.0f}},
};
// Shield (EnterpriseDraw.cpp, DrawShield): the fall-off runs from 4 after a hit down past 0.
inline constexpr VetUniform kShieldUniforms[] = {
    {"edgefalloff", false, 1, 1, {-0.02f}, {4.0f}},
};
// Portal (Target.cpp, DrawLevel): the portal view on unit 0, the light, the clock; a quad of 400
// to each side, between the start 64000 away and the arrival.
inline constexpr VetUniform kPortalUniforms[] = {
    {"tex", true, 1, 1, {0.0f}, {0.0f}},
    {"LightPos", false, 3, 1, {0.8f, 0.8f, 4.0f}, {0.8f, 0.8f, 4.0f}},
    kClockUniform,
};
// Planet (Earth.cpp, Draw): day, night and cloud textures on units 0 to 2, the light, the clock;
// a sphere of radius 4000 some 30000 away.
inline constexpr VetUniform kEarthUniforms[] = {
    {"EarthDay", true, 1, 1, {0.0f}, {0.0f}},
    {"EarthNight", true, 1, 1, {1.0f}, {1.0f}},
    {"EarthCloudGloss", true, 1, 1, {2.0f}, {2.0f}},
    {"LightPos", false, 3, 1, {0.8f, 0.8f, 4.0f}, {0.8f, 0.8f, 4.0f}},
    kClockUniform,
};
// Radial blur (WorldRender.cpp, DrawRadialBlur): the blur texture on unit 0, up to 21 chosen
// plus 10 speed passes, their insets (0.009 apart) and alphas; one quad over the window in
// pixels.
inline constexpr VetUniform kRadialBlurUniforms[] = {
    {"BlurSource", true, 1, 1, {0.0f}, {0.0f}},
    {"LAYERS", true, 1, 1, {1.0f}, {31.0f}},
    {"INSETS", false, 1, 32, {0.0f}, {0.279f}},
    {"ALPHAS", false, 1, 32, {0.0f}, {0.05f}},
};

template <std::size_t N>
constexpr ShaderDrawSpec Drawn(const VetUniform (&uniforms)[N], float extent, float distance) {
  return {uniforms, N, extent, distance};
}

inline constexpr ShaderDrawSpec kHullDrawn = Drawn(kHullUniforms, 100.0f, 200.0f);
inline constexpr ShaderDrawSpec kShieldDrawn = Drawn(kShieldUniforms, 100.0f, 200.0f);
inline constexpr ShaderDrawSpec kPortalDrawn = Drawn(kPortalUniforms, 400.0f, 32000.0f);
inline constexpr ShaderDrawSpec kEarthDrawn = Drawn(kEarthUniforms, 4000.0f, 30000.0f);
inline constexpr ShaderDrawSpec kRadialBlurDrawn = Drawn(kRadialBlurUniforms, 2048.0f, 0.0f);

inline constexpr ShaderFileNames kEarthShaderFiles = {
    "./shader/earthShader.vert", "./shader/earthShader.frag", &kEarthDrawn};
inline constexpr ShaderFileNames kHullShaderFiles = {
    "./shader/enterpriseShader.vert", "./shader/enterpriseShader.frag", &kHullDrawn};
inline constexpr ShaderFileNames kShieldShaderFiles = {
    "./shader/shieldShader.vert", "./shader/shieldShader.frag", &kShieldDrawn};
inline constexpr ShaderFileNames kPortalShaderFiles = {
    "./shader/portalShader.vert", "./shader/portalShader.frag", &kPortalDrawn};
inline constexpr ShaderFileNames kRadialBlurShaderFiles = {
    "./shader/radialBlurShader.vert", "./shader/radialBlurShader.frag", &kRadialBlurDrawn};

// Every pair, in the order the start-up makes them.
inline constexpr ShaderFileNames kGameShaderFiles[] = {kHullShaderFiles, kShieldShaderFiles,
                                                      kPortalShaderFiles, kEarthShaderFiles,
                                                      kRadialBlurShaderFiles};
