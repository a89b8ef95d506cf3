// Vetting GLSL sources in child processes before the game's own driver compiles them: each pair
// gets a child with its own GL context on the same display, which compiles, links and draws with
// the very bytes the game will use, over the whole screen with the game's uniform values, under
// limits. A source that crashes the compiler, or costs too much time or memory, ends the child.
// The game compiles a pair once its child has linked it, and first draws with it once the
// child's draw has passed.
#pragma once

#include <cstddef>
#include <string>

#include "untrusted/Budgets.h"
#include "untrusted/HelperProcess.h"

// One uniform as the game's drawing code sets it: the lowest and highest value it ever takes
// (equal for a constant). Arrays give every element the same value.
struct VetUniform {
  const char* name;    // as the shader spells it
  bool integer;        // glUniform*i (ints and samplers) rather than glUniform*f
  int components;      // 1 or 3
  int elements;        // 1, or the array length the game sets
  float low[3];
  float high[3];
};

// How the game draws with a program, as far as its cost goes: the uniform values it sets and the
// object-space box its vertices span (centred on the origin, `extent` to each side), at
// `distance` in front of the eye. The check fills the whole screen with a dense grid over that
// box, with a texture on each of units 0 to 3 (2D and cube map), with the uniforms at the ends of
// their ranges; at points inside them (a twelfth apart, the first 1/288 of each range in tenths,
// each value of a varying vec3 swept alone) it times cheaper probes scaled to that draw.
struct ShaderDrawSpec {
  const VetUniform* uniforms;
  std::size_t uniformCount;
  float extent;
  float distance;
};

// A program's two source files, and how the game draws with it (null: every uniform left 0,
// vertices within one unit of the origin).
struct ShaderFileNames {
  const char* vertex;
  const char* fragment;
  const ShaderDrawSpec* drawn = nullptr;
};

// One source file as the game ships it: the path the game reads it from, and its bytes.
struct ShippedSource {
  const char* path;
  const unsigned char* bytes;
  std::size_t size;
};

// The game's own programs need no check: for each of `pairs` whose two files are among `shipped`,
// a pair of exactly those bytes, drawn as that entry says, passes VetShaderSources at once, with
// no child and no draw check to wait for (and StartShaderVetting starts no child for it). One
// changed byte, a file moved to another program, or another way of drawing it is checked as
// before. Replaces what was trusted before (a count of 0 trusts nothing).
void TrustShippedShaders(const ShaderFileNames* pairs, std::size_t count,
                         const ShippedSource* shipped, std::size_t shippedCount);

// Starts one vetting child per pair ahead of need and hands each its sources, so that the checks
// run side by side and overlap the game's start-up; VetShaderSources later finds the verdicts
// for the same bytes. Optional: VetShaderSources starts a child for a pair otherwise.
void StartShaderVetting(const ShaderFileNames* pairs, std::size_t count);

// True when StartShaderVetting found every pair it was given trusted (the game's own sources):
// no shader file of the start-up needs a check, and none will be refused.
bool AllShadersTrusted();

// Ends every vetting child still running and forgets its verdicts (a later check starts afresh),
// except the checks whose draw verdict a program still awaits (see VetShaderSources): their
// children, which wait after linking, start their draws now. Call it when the start-up is over.
void StopShaderVetting();

// Never waits: reads the draw verdicts that have come in and reaps the children that have ended.
// Call it often (each frame), so that no finished child lingers.
void CollectShaderVetting();

// Vets two sources in a child that compiles, links and then draws with them as `drawn` describes
// (either source may be null: that stage then gets no source, as in the game). Each phase passes
// unless the child crashes or runs out of its time or memory; a source that merely fails to
// compile passes, since the game then reports its log. Refused with `reason` on the sources' own
// verdict (a crash of two fresh children, their CPU or memory limit); left out, reported in the
// machine's one line, when the machine failed the check (no child could start, it was stopped,
// killed from outside, or lost between its verdicts) even on a fresh child.
// Without `drawCheck` it waits for both verdicts. With it, it waits only for the compiler's: true
// then means the sources compiled and linked safely, and `drawCheck` names the pending draw check
// (0 when false), whose verdict AwaitShaderDrawCheck gives before the program's first draw; its
// child draws once StopShaderVetting or AwaitShaderDrawCheck is called.
HelperResult VetShaderSources(const char* vertexSource, const char* fragmentSource,
                              const ShaderDrawSpec* drawn, std::string* reason,
                              int* drawCheck = nullptr);

// The draw verdict of a check handed out by VetShaderSources, waited for while its child makes
// progress (normally it is in long before); as VetShaderSources otherwise.
HelperResult AwaitShaderDrawCheck(int drawCheck, std::string* reason);

// Largest shader source file read, in bytes: far above any real shader.
constexpr std::size_t kMaxShaderSourceBytes = 16u << 20;

// The name of the vetting child's role (untrusted/HelperRoles.cpp).
constexpr const char* kShaderCompileRole = "shader-compile";

// The child's side: makes a GL context the size of the screen, then vets one source pair read
// from standard input and answers with two verdict bytes: once linked, and once drawn. Returns the process's exit code.
int RunShaderCompileChild();
