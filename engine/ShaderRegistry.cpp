// Shader program registry, shader-source reader and the make/use recipes of the game's
// GLSL programs.
#include "engine/ShaderRegistry.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "engine/FrameWatchdog.h"
#include "untrusted/ConsoleText.h"
#include "untrusted/SafeFile.h"
#include "untrusted/HelperProcess.h"
#include "untrusted/ShaderVetting.h"

ShaderRegistry* shaderRegistry = nullptr;

void ShaderRegistry::Create() {
  if (shaderRegistry == nullptr) {
    shaderRegistry = new ShaderRegistry();
    shaderRegistry->cursor = shaderRegistry->programs.end();
  }
}

GLuint ShaderRegistry::CreateProgram(const char* name) {
  GLuint program = glCreateProgram();
  ShaderProgram* entry = new ShaderProgram();
  entry->program = program;
  // An existing entry is kept, even the null one that a lookup of the name left behind (its
  // holder may still write through the reference Get gave out); the fresh one is dropped and
  // its GL program stays made.
  if (!programs.insert(std::make_pair(name, entry)).second) delete entry;
  return program;
}

ShaderProgram*& ShaderRegistry::Get(const char* name) { return programs[name]; }

char* ReadTextFile(const char* path, std::string* reason) {
  return ReadWholeText(path, kMaxShaderSourceBytes, reason);
}

namespace {

// The longest info log printed: a source full of errors gives a log of its own size.
constexpr std::size_t kMaxLogBytes = 4096;

// One header line naming what failed, then the GL info log (bounded), on standard output.
void Report(const std::string& header, const std::string& log) {
  std::string text = PrintableText(header) + "\n";
  std::string body = log.size() > kMaxLogBytes ? log.substr(0, kMaxLogBytes) + "\n[...]" : log;
  while (!body.empty() && (body.back() == '\n' || body.back() == '\0')) body.pop_back();
  if (!body.empty()) text += PrintableText(body, true) + "\n";
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

std::string InfoLog(GLuint object, bool isProgram) {
  GLint length = 0;
  if (isProgram) {
    glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
  } else {
    glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  }
  if (length <= 0) return std::string();
  std::string log(static_cast<std::size_t>(length), '\0');
  GLsizei got = 0;
  if (isProgram) {
    glGetProgramInfoLog(object, length, &got, &log[0]);
  } else {
    glGetShaderInfoLog(object, length, &got, &log[0]);
  }
  log.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return log;
}

std::string Quoted(const char* text) { return std::string("\"") + (text ? text : "") + "\""; }

// One source file of a program, as read for it; text null when it cannot be read.
struct StageSource {
  const char* file;
  char* text = nullptr;
  std::string reason;
  StageSource(const char* path) : file(path) { text = ReadTextFile(path, &reason); }
  ~StageSource() { std::free(text); }
};

// A shader object with the stage's source (none when it could not be read, so that its compile
// and the program's link fail), compiled when `compile` is set. Unless quiet, an unreadable
// source and a failed compile (with its log) are reported with the file's name.
GLuint CompileStage(const char* programName, GLenum type, const StageSource& stage, bool compile,
                    bool quiet) {
  GLuint shader = glCreateShader(type);
  if (!compile) return shader;
  if (stage.text != nullptr) {
    const GLchar* text = stage.text;
    glShaderSource(shader, 1, &text, nullptr);
  }
  glCompileShader(shader);
  if (quiet) return shader;
  if (stage.text == nullptr) {
    Report("Shader " + Quoted(stage.file) + " of " + programName + " cannot be read: " +
               stage.reason,
           "");
    return shader;
  }
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled != GL_TRUE) {
    Report("Shader " + Quoted(stage.file) + " of " + programName + " did not compile:",
           InfoLog(shader, false));
  }
  return shader;
}

// Draw checks still pending, by program name (compared by address like the registry's keys),
// with the program's files for the line that refuses it.
struct PendingDraw {
  int check;
  std::string files;
};
std::map<const char*, PendingDraw> pendingDraws;

// The shared recipe. An optional program (one of the game's own effects with a plain fallback)
// says nothing when a source file is missing and one line without logs when it fails otherwise.
GLuint MakeProgram(const char* name, const ShaderFileNames& pair,
                   std::initializer_list<const char*> uniformNames, GLuint* vertexShaderOut,
                   GLuint* fragmentShaderOut, bool optional) {
  const char* const vertexFile = pair.vertex;
  const char* const fragmentFile = pair.fragment;
  ShaderRegistry::Create();
  // A program made before under this name stays as it is: attaching a second pair of stages
  // to it would break its link.
  auto made = shaderRegistry->programs.find(name);
  if (made != shaderRegistry->programs.end() && made->second != nullptr) {
    if (vertexShaderOut != nullptr) *vertexShaderOut = made->second->vertexShader;
    if (fragmentShaderOut != nullptr) *fragmentShaderOut = made->second->fragmentShader;
    return made->second->program;
  }
  // A name that Get looked up before it was made holds a null entry, which CreateProgram keeps:
  // nothing could be recorded in it, so no program is made at all.
  if (made != shaderRegistry->programs.end()) {
    Report(std::string("Shader program ") + name + " was looked up before it was made; not made",
           "");
    if (vertexShaderOut != nullptr) *vertexShaderOut = 0;
    if (fragmentShaderOut != nullptr) *fragmentShaderOut = 0;
    return 0;
  }
  shaderRegistry->CreateProgram(name);
  ShaderProgram* entry = shaderRegistry->Get(name);

  const StageSource vertex(vertexFile);
  const StageSource fragment(fragmentFile);
  const std::string files = "(" + Quoted(vertexFile) + ", " + Quoted(fragmentFile) + ")";
  const bool missing = vertex.text == nullptr || fragment.text == nullptr;
  // The driver sees the sources only once a child process compiled, linked and drew with the
  // same bytes without crashing or running away with time or memory.
  // Its draw check goes on meanwhile; its verdict is awaited at the program's first use.
  std::string refusal;
  int drawCheck = 0;
  const HelperResult vetting = (optional && missing)
                                   ? HelperResult::Done()
                                   : VetShaderSources(vertex.text, fragment.text, pair.drawn,
                                                      &refusal, &drawCheck);
  const bool vetted = static_cast<bool>(vetting);
  if (drawCheck != 0) pendingDraws[name] = PendingDraw{drawCheck, files};
  // Left out for a fault of the machine, the sources go unchecked and unused; the machine's one
  // line (untrusted/HelperProcess.cpp) blames no file.
  if (!vetted && !vetting.MachinesFault()) {
    ReportRefused("Shader program", (std::string(name) + " " + files).c_str(),
                  refusal + "; drawn without it");
  }
  const bool quiet = optional || !vetted;
  const bool build = vetted && !(optional && missing);
  entry->vertexShader = CompileStage(name, GL_VERTEX_SHADER, vertex, build, quiet);
  entry->fragmentShader = CompileStage(name, GL_FRAGMENT_SHADER, fragment, build, quiet);

  glAttachShader(entry->program, entry->vertexShader);
  glAttachShader(entry->program, entry->fragmentShader);
  if (build) glLinkProgram(entry->program);

  // A program that did not link has no uniforms: record -1 (what GL would answer, but
  // without raising a GL error that later error checks would trip over).
  GLint linked = GL_FALSE;
  if (build) glGetProgramiv(entry->program, GL_LINK_STATUS, &linked);
  if (build && linked != GL_TRUE) {
    if (optional) {
      Report(std::string("Shader program ") + name + " " + files +
                 " did not compile or link; drawn without it",
             "");
    } else {
      Report(std::string("Shader program ") + name + " " + files +
                 " did not link; drawn without it:",
             InfoLog(entry->program, true));
    }
  }
  for (const char* uniform : uniformNames) {
    entry->uniforms[uniform] = linked == GL_TRUE ? glGetUniformLocation(entry->program, uniform) : -1;
  }

  if (vertexShaderOut != nullptr) *vertexShaderOut = entry->vertexShader;
  if (fragmentShaderOut != nullptr) *fragmentShaderOut = entry->fragmentShader;
  return entry->program;
}

}  // namespace

GLuint MakeShaderProgram(const char* name, const char* vertexFile, const char* fragmentFile,
                         std::initializer_list<const char*> uniformNames,
                         GLuint* vertexShaderOut, GLuint* fragmentShaderOut) {
  return MakeProgram(name, {vertexFile, fragmentFile}, uniformNames, vertexShaderOut,
                     fragmentShaderOut, false);
}

GLuint MakeShaderProgram(const char* name, const ShaderFileNames& files,
                         std::initializer_list<const char*> uniformNames,
                         GLuint* vertexShaderOut, GLuint* fragmentShaderOut) {
  return MakeProgram(name, files, uniformNames, vertexShaderOut, fragmentShaderOut, false);
}

GLuint MakeOptionalShaderProgram(const char* name, const char* vertexFile,
                                 const char* fragmentFile,
                                 std::initializer_list<const char*> uniformNames) {
  return MakeProgram(name, {vertexFile, fragmentFile}, uniformNames, nullptr, nullptr, true);
}

GLuint MakeOptionalShaderProgram(const char* name, const ShaderFileNames& files,
                                 std::initializer_list<const char*> uniformNames) {
  return MakeProgram(name, files, uniformNames, nullptr, nullptr, true);
}

namespace {

using WatchClock = std::chrono::steady_clock;

double Seconds() {
  return std::chrono::duration<double>(WatchClock::now().time_since_epoch()).count();
}

// The software renderer defers a draw's pixels to the next flush, and its GL timer queries do
// not measure them (measured: 0.13 s reported for 1.7 s of fragment work, 0.03 s for 3 s of
// vertex work). So a measured draw is finished before and after.
FrameWatchdog watchdog(Seconds, [] { glFinish(); }, [] {
  timespec busy{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &busy);
  return static_cast<double>(busy.tv_sec) + busy.tv_nsec * 1e-9;
});
std::vector<const char*> dropped;  // names, compared by address like the registry's keys

// False when the program's draw check refused it (it is then dropped, named in one line). The
// first use waits for a verdict still out; that wait is no draw's cost.
bool DrawCheckPassed(const char* name) {
  auto pending = pendingDraws.find(name);
  if (pending == pendingDraws.end()) return true;
  const double start = Seconds();
  std::string reason;
  const HelperResult check = AwaitShaderDrawCheck(pending->second.check, &reason);
  const bool passed = static_cast<bool>(check);
  const std::string files = pending->second.files;
  pendingDraws.erase(pending);
  watchdog.Waited(Seconds() - start);
  if (passed) return true;
  dropped.push_back(name);
  if (!check.MachinesFault()) {
    ReportRefused("Shader program", (std::string(name) + " " + files).c_str(),
                  reason + "; drawn without it");
  }
  return false;
}

}  // namespace

ShaderProgram* UseShaderProgram(const char* name) {
  if (shaderRegistry == nullptr || ShaderProgramDropped(name)) return nullptr;
  auto found = shaderRegistry->programs.find(name);
  if (found == shaderRegistry->programs.end() || found->second == nullptr) return nullptr;
  ShaderProgram* entry = found->second;
  if (!DrawCheckPassed(name)) return nullptr;
  // A program whose sources were missing or broken never linked: draw without it.
  GLint linked = GL_FALSE;
  glGetProgramiv(entry->program, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) return nullptr;
  if (!watchdog.BeginDraw(name)) return nullptr;  // sits this frame out
  glUseProgram(entry->program);
  return entry;
}

void EndShaderProgram() {
  glUseProgram(0);
  watchdog.EndDraw();
}

void BeginWatchedFrame() { watchdog.BeginFrame(); }

void EndWatchedFrame() {
  for (const FrameWatchdog::Drop& drop : watchdog.EndFrame()) {
    dropped.push_back(drop.program);
    char line[200];
    std::snprintf(line, sizeof line,
                  "Shader program %s dropped: its draws took %.1f s of a %.1f s frame; drawn "
                  "without it",
                  drop.program, drop.seconds, drop.frameSeconds);
    Report(line, "");
  }
}

bool ShaderProgramDropped(const char* name) {
  return std::find(dropped.begin(), dropped.end(), name) != dropped.end();
}

GLint ShaderUniform(const ShaderProgram* program, const char* uniformName) {
  if (program == nullptr) return -1;
  auto found = program->uniforms.find(uniformName);
  return found == program->uniforms.end() ? -1 : found->second;
}
