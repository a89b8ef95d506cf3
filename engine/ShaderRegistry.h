// Shader program registry: the game's GLSL programs by name, with their shader objects and
// uniform locations, the shader-source reader, and the recipes that make and use a program.
#pragma once

#include <GL/glew.h>

#include <cstddef>
#include <initializer_list>
#include <map>
#include <string>

#include "untrusted/ShaderVetting.h"

// One linked (or failed) GL program. Lives until the process ends.
struct ShaderProgram {
  GLuint program = 0;         // from glCreateProgram
  GLuint vertexShader = 0;    // set by the recipe
  GLuint fragmentShader = 0;  // set by the recipe
  // Uniform name to location, keyed by the ADDRESS of the name string: always pass the same
  // string constant that the program was made with.
  std::map<const char*, GLint> uniforms;
};

class ShaderRegistry {
 public:
  // Creates the registry behind `shaderRegistry` when it is null. Call before every use.
  static void Create();

  // Creates a GL program and enters it under name; returns the GL program. When name is
  // already entered the old entry stays, also a null one left by Get (the new GL program is
  // returned but not kept).
  GLuint CreateProgram(const char* name);

  // Find-or-insert by the ADDRESS of name: a name never entered gets (and returns) null.
  ShaderProgram*& Get(const char* name);

  std::map<const char*, ShaderProgram*> programs;  // owned; ordered by name address
  std::map<const char*, ShaderProgram*>::iterator cursor;
};

extern ShaderRegistry* shaderRegistry;

// The whole file as a NUL-terminated text in a malloc'ed block (caller frees with free);
// null when the file is missing, empty, not a regular file (a FIFO is never opened) or larger
// than kMaxShaderSourceBytes (untrusted/ShaderVetting.h), with the cause in `reason` when given.
char* ReadTextFile(const char* path, std::string* reason = nullptr);

// Makes program `name` from two GLSL files: create, compile both stages, attach, link, then
// record each uniform's location under its name constant. Never makes the program current.
// The sources reach the driver only after a child process compiled and linked them safely
// (untrusted/ShaderVetting.h); a refused pair is named in one line and its stages stay empty.
// The child's draw with them is awaited at the program's first use.
// A source that cannot be read, a failed compile (with its log) and a failed link (with its
// log) are reported on standard output, naming the file or program; the program then is not
// usable (UseShaderProgram skips it). Optionally hands back the two shader objects.
// Returns the GL program of the entry; 0 (nothing made) when Get left the name's entry null.
GLuint MakeShaderProgram(const char* name, const char* vertexFile, const char* fragmentFile,
                         std::initializer_list<const char*> uniformNames,
                         GLuint* vertexShaderOut = nullptr,
                         GLuint* fragmentShaderOut = nullptr);

// The same with the files and the game's way of drawing with the program (which the check
// before the compile draws as the game does).
GLuint MakeShaderProgram(const char* name, const ShaderFileNames& files,
                         std::initializer_list<const char*> uniformNames,
                         GLuint* vertexShaderOut = nullptr, GLuint* fragmentShaderOut = nullptr);

// The same for one of the game's own optional effects, which has a plain fallback: missing
// sources leave the program unusable without a word; sources that are refused, do not compile or
// do not link give one line.
GLuint MakeOptionalShaderProgram(const char* name, const char* vertexFile,
                                 const char* fragmentFile,
                                 std::initializer_list<const char*> uniformNames);
GLuint MakeOptionalShaderProgram(const char* name, const ShaderFileNames& files,
                                 std::initializer_list<const char*> uniformNames);

// Makes program `name` current for drawing. Returns its entry, or null when the program was
// never made, did not link, was dropped or sits this frame out for the frame watchdog (nothing
// is made current then; set no uniforms, draw plainly). The first use waits for the child's draw with the program, if still out: a program
// it refuses is dropped, named in one line. Finish the draw with EndShaderProgram.
ShaderProgram* UseShaderProgram(const char* name);

// Ends a draw begun with UseShaderProgram (also when it gave null): no program is current after
// it. Inside a watched frame that is measured, the draw's cost is charged to the program.
void EndShaderProgram();

// The frame watchdog (engine/FrameWatchdog.h). A frame of play begins with BeginWatchedFrame and
// ends with EndWatchedFrame, which times it as a whole (less any wait for a draw check). Only
// after a slow frame, or at a program's first draws, are the programs' draws finished and
// measured; when frames stay slow, the programs with the largest shares are dropped for the rest
// of the run, each named in one line.
void BeginWatchedFrame();
void EndWatchedFrame();

// True when program `name` was dropped by the frame watchdog or refused by its draw check.
bool ShaderProgramDropped(const char* name);

// Location of a uniform recorded under that name constant; -1 (ignored by glUniform*) when
// program is null or the name was never recorded.
GLint ShaderUniform(const ShaderProgram* program, const char* uniformName);
