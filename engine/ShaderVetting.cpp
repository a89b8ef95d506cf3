// Vetting GLSL sources in a child process: the game's side (one long-lived child, started again
// after it dies) and the child's side (a GLX context on a pbuffer, compile, link and one draw).
#include "engine/ShaderVetting.h"

#include <GL/glew.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "engine/Sandbox.h"
#include "engine/ShaderRegistry.h"

namespace {

// The child's verdicts on one pair.
constexpr char kPassed = 'Y';
constexpr char kTooMuchMemory = 'M';
constexpr char kNoContext = 'N';

// Limits of the vetting child per pair: CPU seconds and memory beyond what it holds already.
constexpr int kVetCpuSeconds = 3;
constexpr std::size_t kVetExtraBytes = std::size_t{1} << 30;
// A pair whose peak came this close to the limit is refused even if the compiler coped: the
// game's own compile has no such limit.
constexpr std::size_t kVetMemoryMargin = 64u << 20;
// Wall-clock bound on one verdict, for a child that waits instead of working (the CPU limit ends
// one that works too long); generous, since a loaded machine slows a child's start-up.
constexpr int kVetTimeoutMs = 30000;

// Largest pair sent ahead of need: far above the game's shaders, well within a socket's buffer.
constexpr std::size_t kMaxAheadBytes = 64u << 10;

ChildProcess* vetter = nullptr;

// A GL context of the kind the game's window has (a legacy one, so the same compiler settings),
// current on a small pbuffer that never shows on the screen. False when the display or GL fails.
bool MakeContext() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const int wanted[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                        GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_DEPTH_SIZE, 16,
                        None};
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), wanted, &count);
  if (configs == nullptr || count == 0) return false;
  GLXContext context = glXCreateNewContext(display, configs[0], GLX_RGBA_TYPE, nullptr, True);
  const int size[] = {GLX_PBUFFER_WIDTH, 16, GLX_PBUFFER_HEIGHT, 16, None};
  GLXPbuffer surface = glXCreatePbuffer(display, configs[0], size);
  XFree(configs);
  if (context == nullptr || surface == 0) return false;
  if (!glXMakeContextCurrent(display, surface, surface, context)) return false;
  return glewInit() == GLEW_OK && glCreateShader != nullptr;
}

GLuint Stage(GLenum type, const std::vector<char>& source) {
  GLuint shader = glCreateShader(type);
  if (!source.empty()) {
    const GLchar* text = source.data();
    glShaderSource(shader, 1, &text, nullptr);
  }
  glCompileShader(shader);
  return shader;
}

// Compiles and links the pair as the game does, then draws one triangle with it, which makes the
// driver generate the program's machine code too.
void CompileLinkAndDraw(const std::vector<char>& vertex, const std::vector<char>& fragment) {
  GLuint program = glCreateProgram();
  GLuint shaders[2] = {Stage(GL_VERTEX_SHADER, vertex), Stage(GL_FRAGMENT_SHADER, fragment)};
  glAttachShader(program, shaders[0]);
  glAttachShader(program, shaders[1]);
  glLinkProgram(program);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked == GL_TRUE) {
    glViewport(0, 0, 16, 16);
    glUseProgram(program);
    glBegin(GL_TRIANGLES);
    glNormal3f(0.0f, 0.0f, 1.0f);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(-1.0f, -1.0f, 0.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(1.0f, -1.0f, 0.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(0.0f, 1.0f, 0.0f);
    glEnd();
    glUseProgram(0);
    glFinish();
  }
  glDeleteProgram(program);
  glDeleteShader(shaders[0]);
  glDeleteShader(shaders[1]);
}

bool ReadSource(std::vector<char>* source) {
  std::uint32_t size = 0;
  if (!ReadFromParent(&size, sizeof size)) return false;
  source->assign(size == 0 ? 0 : size + 1, '\0');
  return size == 0 || ReadFromParent(source->data(), size);
}

// A pair as the child saw it (a null source is not the same as an empty one).
struct SourcePair {
  bool hasVertex = false;
  bool hasFragment = false;
  std::string vertex;
  std::string fragment;

  SourcePair(const char* v, const char* f)
      : hasVertex(v != nullptr), hasFragment(f != nullptr), vertex(v ? v : ""), fragment(f ? f : "") {}
  bool operator==(const SourcePair& o) const {
    return hasVertex == o.hasVertex && hasFragment == o.hasFragment && vertex == o.vertex &&
           fragment == o.fragment;
  }
};

struct Verdict {
  SourcePair pair;
  bool passed;
  std::string reason;
};

// Pairs sent to the child whose verdicts are not read yet (in the order sent), and every verdict
// read so far. Verdicts hold for exactly those bytes.
std::deque<SourcePair> pending;
std::vector<Verdict> decided;

bool Send(const SourcePair& pair) {
  const std::uint32_t vertexLength = static_cast<std::uint32_t>(pair.vertex.size());
  const std::uint32_t fragmentLength = static_cast<std::uint32_t>(pair.fragment.size());
  return vetter->Send(&vertexLength, 4) && vetter->Send(pair.vertex.data(), vertexLength) &&
         vetter->Send(&fragmentLength, 4) && vetter->Send(pair.fragment.data(), fragmentLength);
}

// Sends `pair` to the child (started when none runs). False, with `reason`, when none can start.
bool Submit(const SourcePair& pair, std::string* reason) {
  if (vetter == nullptr || !vetter->Running()) {
    delete vetter;
    vetter = new ChildProcess();
    pending.clear();
    if (!vetter->Start(kShaderCompileRole, reason)) {
      delete vetter;
      vetter = nullptr;
      return false;
    }
  }
  pending.push_back(pair);
  // A child that died on an earlier pair cannot take this one: the next read finds that out,
  // blames the pair it was working on and leaves this one to a fresh child.
  Send(pair);
  return true;
}

// Reads the verdict on the oldest pending pair. When the child is gone, the pair it was working
// on is refused if the child ended abnormally; pairs after it go back to no verdict at all.
void ReadOneVerdict() {
  char answer = 0;
  if (vetter->Receive(&answer, 1, kVetTimeoutMs)) {
    Verdict verdict{pending.front(), answer == kPassed, std::string()};
    if (answer == kTooMuchMemory) verdict.reason = "the compiler needed more memory than allowed";
    if (answer == kNoContext) verdict.reason = "it could not be checked: no GL context for the check";
    if (answer != kPassed && verdict.reason.empty()) verdict.reason = "the check gave no verdict";
    decided.push_back(verdict);
    pending.pop_front();
    return;
  }
  const std::string ending = vetter->Finish();
  delete vetter;
  vetter = nullptr;
  if (!ending.empty()) {
    decided.push_back({pending.front(), false, "the compiler failed on it: " + ending});
  }
  pending.clear();
}

const Verdict* Find(const SourcePair& pair) {
  for (const Verdict& verdict : decided) {
    if (verdict.pair == pair) return &verdict;
  }
  return nullptr;
}

bool IsPending(const SourcePair& pair) {
  for (const SourcePair& p : pending) {
    if (p == pair) return true;
  }
  return false;
}

}  // namespace

void StartShaderVetting(const ShaderFileNames* pairs, std::size_t count) {
  std::string ignored;
  for (std::size_t i = 0; i < count; ++i) {
    char* vertex = ReadTextFile(pairs[i].vertex);
    char* fragment = ReadTextFile(pairs[i].fragment);
    const SourcePair pair(vertex, fragment);
    std::free(vertex);
    std::free(fragment);
    // Large sources wait until their program is made: sent now, they could hold up the start.
    if (pair.vertex.size() + pair.fragment.size() > kMaxAheadBytes) continue;
    if (Find(pair) == nullptr && !IsPending(pair) && !Submit(pair, &ignored)) return;
  }
}

void StopShaderVetting() {
  if (vetter != nullptr) vetter->Finish();
  delete vetter;
  vetter = nullptr;
  pending.clear();
  decided.clear();
}

bool VetShaderSources(const char* vertexSource, const char* fragmentSource, std::string* reason) {
  const SourcePair pair(vertexSource, fragmentSource);
  // At most twice: a child that died on an earlier pair leaves this one without a verdict.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (Find(pair) == nullptr && !IsPending(pair)) {
      std::string why;
      if (!Submit(pair, &why)) {
        *reason = "it could not be checked: " + why;
        return false;
      }
    }
    while (Find(pair) == nullptr && IsPending(pair)) ReadOneVerdict();
    if (const Verdict* verdict = Find(pair)) {
      if (!verdict->passed) *reason = verdict->reason;
      return verdict->passed;
    }
  }
  *reason = "it could not be checked";
  return false;
}

int RunShaderCompileChild() {
  // Half the game's own stack: a source that passes here compiles within the game's main thread.
  LimitChildStack(MainStackLimit() / 2);
  // One 16-pixel triangle per pair: the software renderer's drawing threads would only cost
  // their start-up.
  setenv("LP_NUM_THREADS", "0", 1);
  const bool haveContext = MakeContext();
  std::vector<char> vertex;
  std::vector<char> fragment;
  while (ReadSource(&vertex) && ReadSource(&fragment)) {
    char verdict = kNoContext;
    if (haveContext) {
      const std::size_t before = AddressSpaceBytes(false);
      LimitChild(kVetCpuSeconds, kVetExtraBytes);
      CompileLinkAndDraw(vertex, fragment);
      const std::size_t peak = AddressSpaceBytes(true);
      verdict = peak + kVetMemoryMargin >= before + kVetExtraBytes ? kTooMuchMemory : kPassed;
    }
    if (!WriteToParent(&verdict, 1)) return 1;
    // The peak stays at the limit for good: later pairs are left to a fresh child.
    if (verdict == kTooMuchMemory) return 0;
  }
  return 0;
}
