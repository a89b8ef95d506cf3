// Vetting GLSL sources in a child process before the game's own driver compiles them: the child
// has its own GL context on the same display and compiles, links and draws with the very bytes
// the game will use, under limits. A source that crashes the compiler, or takes too long or too
// much memory, ends the child instead of the game.
#pragma once

#include <cstddef>
#include <string>

// A program's two source files.
struct ShaderFileNames {
  const char* vertex;
  const char* fragment;
};

// Starts the vetting child ahead of need and hands it the sources of `count` programs, so that
// its work overlaps the game's start-up; VetShaderSources later finds the verdicts for the same
// bytes. Optional: the first VetShaderSources starts the child otherwise.
void StartShaderVetting(const ShaderFileNames* pairs, std::size_t count);

// Ends the vetting child, if one runs, and forgets its verdicts (a later check starts afresh).
void StopShaderVetting();

// True when the child compiled, linked and drew with these two sources (either may be null: that
// stage then gets no source, as in the game) without crashing or running out of its time or
// memory; a source that merely fails to compile passes, since the game then reports its log. False
// with `reason` otherwise, and when no child could vet them.
bool VetShaderSources(const char* vertexSource, const char* fragmentSource, std::string* reason);

// The name of the vetting child's role (engine/ChildRoles.cpp).
constexpr const char* kShaderCompileRole = "shader-compile";

// The child's side: makes a GL context, then vets source pairs from standard input until it
// closes, one verdict byte each. Returns the process's exit code.
int RunShaderCompileChild();
