// Vetting GLSL sources in child processes: the game's side (one child per pair, all started
// together) and the child's side (a GLX context on a screen-sized pbuffer, compile, link and the
// game's draw).
#include "untrusted/ShaderVetting.h"

#include <GL/glew.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <sys/time.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

#include "untrusted/Budgets.h"
#include "untrusted/HelperProcess.h"
#include "untrusted/SafeFile.h"

namespace {

// The child's verdicts on its pair.
constexpr char kPassed = 'Y';
constexpr char kTooMuchMemory = 'M';
constexpr char kNoContext = 'N';
// A draw at one place in the uniforms' ranges took over kPointCpuSeconds.
constexpr char kSlowDraw = 'S';

// Largest pair sent ahead of need: far above the game's shaders, well within a socket's buffer.
// A larger pair is sent when its program is made, to the child already started for it.
constexpr std::size_t kMaxAheadBytes = 64u << 10;

// The check's target is the screen, at most this many pixels a side.
constexpr int kMaxTargetSide = 4096;
// Vertices of the check's grid on each side: about 130,000 vertex-shader runs per draw, as many
// as the planet's sphere costs in a frame (15,552 vertices in each of its 8 draws), the most of
// any program.
constexpr int kGridSide = 256;
// Textures of the check: a checker on every unit the game's programs sample.
constexpr int kTextureUnits = 4;
constexpr int kTextureSide = 256;

// --- the child's side ---

struct Target {
  int width = 16;
  int height = 16;
};

// A GL context of the kind the game's window has (a legacy one, so the same compiler settings),
// current on a pbuffer the size of the screen (the game plays full screen), which never shows.
// False when the display or GL fails.
bool MakeContext(Target* target) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const int screen = DefaultScreen(display);
  target->width = std::min(std::max(DisplayWidth(display, screen), 16), kMaxTargetSide);
  target->height = std::min(std::max(DisplayHeight(display, screen), 16), kMaxTargetSide);
  const int wanted[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                        GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_DEPTH_SIZE, 16,
                        None};
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(display, screen, wanted, &count);
  if (configs == nullptr || count == 0) return false;
  GLXContext context = glXCreateNewContext(display, configs[0], GLX_RGBA_TYPE, nullptr, True);
  const int size[] = {GLX_PBUFFER_WIDTH, target->width, GLX_PBUFFER_HEIGHT, target->height, None};
  GLXPbuffer surface = glXCreatePbuffer(display, configs[0], size);
  XFree(configs);
  if (context == nullptr || surface == 0) return false;
  if (!glXMakeContextCurrent(display, surface, surface, context)) return false;
  return glewInit() == GLEW_OK && glCreateShader != nullptr;
}

// A checker of kTextureSide texels, mipmapped, as a 2D texture and as each cube-map face, on
// every unit: samplers read real texels at the game's cost whatever unit the game gives them.
void BindTextures() {
  std::vector<unsigned char> texels(kTextureSide * kTextureSide * 4);
  for (int y = 0; y < kTextureSide; ++y) {
    for (int x = 0; x < kTextureSide; ++x) {
      const unsigned char v = ((x / 16 + y / 16) % 2) ? 230 : 40;
      unsigned char* texel = &texels[(y * kTextureSide + x) * 4];
      texel[0] = v;
      texel[1] = static_cast<unsigned char>(x);
      texel[2] = static_cast<unsigned char>(y);
      texel[3] = 255;
    }
  }
  for (int unit = 0; unit < kTextureUnits; ++unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    GLuint names[2];
    glGenTextures(2, names);
    glBindTexture(GL_TEXTURE_2D, names[0]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kTextureSide, kTextureSide, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, texels.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_CUBE_MAP, names[1]);
    for (int face = 0; face < 6; ++face) {
      glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA, kTextureSide, kTextureSide,
                   0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    }
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  }
  glActiveTexture(GL_TEXTURE0);
}

// How the game draws, as the child received it.
struct DrawSpec {
  struct Uniform {
    std::string name;
    bool integer = false;
    int components = 1;
    int elements = 1;
    float low[3] = {0.0f, 0.0f, 0.0f};
    float high[3] = {0.0f, 0.0f, 0.0f};
  };
  std::vector<Uniform> uniforms;
  float extent = 1.0f;
  float distance = 0.0f;
};

// One place in the uniforms' ranges where the check draws: every uniform at `share` of the way
// from its low to its high value, or (when `uniform` is set) that uniform's one `component` at
// `own` and every other value at the middle of its range.
struct DrawPoint {
  float share = 0.0f;
  int uniform = -1;
  int component = 0;
  float own = 0.0f;
  float ShareOf(int u, int c) const {
    if (uniform < 0) return share;
    return u == uniform && c == component ? own : 0.5f;
  }
};

// Sets every uniform of the spec to its value at the point.
void SetUniforms(GLuint program, const DrawSpec& spec, const DrawPoint& point) {
  for (std::size_t index = 0; index < spec.uniforms.size(); ++index) {
    const DrawSpec::Uniform& u = spec.uniforms[index];
    const GLint location = glGetUniformLocation(program, u.name.c_str());
    if (location < 0) continue;
    std::vector<float> floats;
    for (int e = 0; e < u.elements; ++e) {
      for (int c = 0; c < u.components; ++c) {
        const float share = point.ShareOf(static_cast<int>(index), c);
        floats.push_back(u.low[c] + (u.high[c] - u.low[c]) * share);
      }
    }
    if (u.integer) {
      std::vector<GLint> ints(floats.begin(), floats.end());
      if (u.components == 3) glUniform3iv(location, u.elements, ints.data());
      else glUniform1iv(location, u.elements, ints.data());
    } else if (u.components == 3) {
      glUniform3fv(location, u.elements, floats.data());
    } else {
      glUniform1fv(location, u.elements, floats.data());
    }
  }
}

// A grid of `side` by `side` vertices: positions over the spec's box (depth alternating between
// its front and back, so that every coordinate takes its whole range), normals pointing every
// way, texture coordinates 0..1. Drawn as one triangle strip per row.
struct Grid {
  int side = 0;
  std::vector<float> positions, normals, coords;
  void Draw() const;
};

Grid MakeGrid(float extent, int side) {
  Grid grid;
  grid.side = side;
  for (int j = 0; j < side; ++j) {
    for (int i = 0; i < side; ++i) {
      const float s = static_cast<float>(i) / (side - 1);
      const float t = static_cast<float>(j) / (side - 1);
      const float x = (2.0f * s - 1.0f) * extent;
      const float y = (2.0f * t - 1.0f) * extent;
      const float z = ((i + j) % 2 ? 1.0f : -1.0f) * extent;
      grid.positions.insert(grid.positions.end(), {x, y, z});
      const float length = std::max(std::sqrt(x * x + y * y + z * z), 1e-6f);
      grid.normals.insert(grid.normals.end(), {x / length, y / length, z / length});
      grid.coords.insert(grid.coords.end(), {s, t});
    }
  }
  return grid;
}

void Grid::Draw() const {
  glVertexPointer(3, GL_FLOAT, 0, positions.data());
  glNormalPointer(GL_FLOAT, 0, normals.data());
  glTexCoordPointer(2, GL_FLOAT, 0, coords.data());
  std::vector<GLuint> strip(2 * side);
  for (int j = 0; j + 1 < side; ++j) {
    for (int i = 0; i < side; ++i) {
      strip[2 * i] = static_cast<GLuint>(j * side + i);
      strip[2 * i + 1] = static_cast<GLuint>((j + 1) * side + i);
    }
    glDrawElements(GL_TRIANGLE_STRIP, static_cast<GLsizei>(strip.size()), GL_UNSIGNED_INT,
                   strip.data());
  }
}

// The places the check draws at: the whole game's draw at each end of the ranges; and probes at
// points 1/12 apart over the ranges (a band of a tenth of a range or more holds one), points a
// tenth apart over the first 1/288 of each range (the clock's first five minutes of a day), and,
// for a uniform of three varying values, each value swept alone with the others at their middles
// (the camera along the level's path, which runs along z through x = y = 0).
constexpr int kSpread = 12;
constexpr float kEarlyPart = 1.0f / 288.0f;
constexpr int kEarlySteps = 10;

struct PlacedPoint {
  DrawPoint point;
  bool whole;  // the game's whole draw, else the two probes below
};

std::vector<PlacedPoint> DrawPoints(const DrawSpec& spec) {
  bool varies = false;
  std::vector<std::pair<int, int>> sweeps;  // (uniform, component)
  for (std::size_t u = 0; u < spec.uniforms.size(); ++u) {
    const DrawSpec::Uniform& uniform = spec.uniforms[u];
    int varying = 0;
    for (int c = 0; c < uniform.components; ++c) varying += uniform.low[c] != uniform.high[c];
    varies = varies || varying > 0;
    for (int c = 0; c < uniform.components && varying > 1; ++c) {
      if (uniform.low[c] != uniform.high[c]) sweeps.emplace_back(static_cast<int>(u), c);
    }
  }
  auto joint = [](float share, bool whole) { return PlacedPoint{DrawPoint{share, -1, 0, 0.0f}, whole}; };
  std::vector<PlacedPoint> points = {joint(0.0f, true)};
  if (!varies) return points;
  points.push_back(joint(1.0f, true));
  for (int k = 1; k < kSpread; ++k) points.push_back(joint(static_cast<float>(k) / kSpread, false));
  for (int k = 1; k <= kEarlySteps; ++k) {
    points.push_back(joint(kEarlyPart * static_cast<float>(k) / kEarlySteps, false));
  }
  for (const auto& sweep : sweeps) {
    for (int k = 0; k <= kSpread; ++k) {
      points.push_back(
          {DrawPoint{0.0f, sweep.first, sweep.second, static_cast<float>(k) / kSpread}, false});
    }
  }
  return points;
}

// A point is probed with two cheaper draws, each scaled up to the whole draw's cost: the
// vertices, a 64th of the whole grid's, into one pixel; and the pixels, a sixteenth of the
// screen (the sixteenths taking turns), under a coarse grid.
constexpr int kVertexProbeSide = kGridSide / 8;
constexpr double kVertexProbeScale = 64.0;
constexpr int kPixelProbeSide = 16;
constexpr int kPixelProbeTiles = 4;  // to a side

// The first draw of each probe sets the renderer up for that kind of draw (it compiles its code
// then); this is its budget, in CPU seconds.
constexpr double kWarmUpCpuSeconds = 1.0;

double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

// A draw cannot be cut short, and one slow enough to refuse the pair would otherwise run on to
// the check's CPU limit, which the game's first frame of play may be waiting for: its CPU budget
// ends the check in the middle of it, with the same verdict.
void OverBudget(int) {
  const char verdict = kSlowDraw;
  WriteToParent(&verdict, 1);
  _exit(0);
}

// Arms (seconds > 0) or disarms (0) the CPU budget of the draw about to start.
void CpuBudget(double seconds) {
  itimerval timer{};
  const long micros = static_cast<long>(seconds * 1e6);
  timer.it_value.tv_sec = micros / 1000000;
  timer.it_value.tv_usec = micros % 1000000;
  setitimer(ITIMER_PROF, &timer, nullptr);
}

// CPU seconds the draw of `grid` takes with the uniforms at `point`, into the given viewport;
// the check ends in it once it has taken `budget`.
double TimedDraw(GLuint program, const DrawSpec& spec, const DrawPoint& point, const Grid& grid,
                 int x, int y, int width, int height, double budget) {
  const double start = CpuSeconds();
  CpuBudget(budget);
  glViewport(x, y, width, height);
  SetUniforms(program, spec, point);
  grid.Draw();
  glFinish();
  CpuBudget(0.0);
  return CpuSeconds() - start;
}

// The game's draw, as far as its cost goes, at each of DrawPoints (the probes first: they are
// cheap, and a cost inside a range is met soonest). The renderer runs on this thread alone, so
// each draw's CPU time is its cost. False (and the draws stop) at the first point whose cost,
// scaled to the game's whole draw, is over kPointCpuSeconds; a draw that goes past that in the
// middle ends the check with the same verdict.
bool DrawAsTheGame(GLuint program, const DrawSpec& spec, const Target& target) {
  const Grid whole = MakeGrid(spec.extent, kGridSide);
  const Grid vertexProbe = MakeGrid(spec.extent, kVertexProbeSide);
  const Grid pixelProbe = MakeGrid(spec.extent, kPixelProbeSide);
  struct sigaction action {};
  action.sa_handler = OverBudget;
  sigaction(SIGPROF, &action, nullptr);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  const double e = spec.extent;
  glOrtho(-e, e, -e, e, spec.distance - e - 1.0, spec.distance + e + 1.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(0.0f, 0.0f, -spec.distance);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glUseProgram(program);
  const int w = target.width;
  const int h = target.height;
  const int tileW = std::max(1, w / kPixelProbeTiles);
  const int tileH = std::max(1, h / kPixelProbeTiles);
  const double pixelScale = static_cast<double>(w) * h / (static_cast<double>(tileW) * tileH);
  std::vector<PlacedPoint> points = DrawPoints(spec);
  std::stable_partition(points.begin(), points.end(), [](const PlacedPoint& p) { return !p.whole; });
  int tile = 0;
  bool warm = false;
  bool withinBound = true;
  for (const PlacedPoint& placed : points) {
    double cost = 0.0;
    if (placed.whole) {
      cost = TimedDraw(program, spec, placed.point, whole, 0, 0, w, h, kPointCpuSeconds);
    } else {
      // One untimed draw of each probe keeps the renderer's setting up out of their costs,
      // where the scaling would magnify it.
      if (!warm) {
        TimedDraw(program, spec, placed.point, vertexProbe, 0, 0, 1, 1, kWarmUpCpuSeconds);
        TimedDraw(program, spec, placed.point, pixelProbe, 0, 0, tileW, tileH, kWarmUpCpuSeconds);
        warm = true;
      }
      const int x = tile % kPixelProbeTiles * tileW;
      const int y = tile / kPixelProbeTiles % kPixelProbeTiles * tileH;
      ++tile;
      cost = kVertexProbeScale * TimedDraw(program, spec, placed.point, vertexProbe, 0, 0, 1, 1,
                                           kPointCpuSeconds / kVertexProbeScale) +
             pixelScale * TimedDraw(program, spec, placed.point, pixelProbe, x, y, tileW, tileH,
                                    kPointCpuSeconds / pixelScale);
    }
    if (cost > kPointCpuSeconds) {
      withinBound = false;
      break;
    }
  }
  glUseProgram(0);
  return withinBound;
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

// Compiles and links the pair as the game does; the program, or 0 when it did not link.
GLuint CompileAndLink(const std::vector<char>& vertex, const std::vector<char>& fragment) {
  GLuint program = glCreateProgram();
  GLuint shaders[2] = {Stage(GL_VERTEX_SHADER, vertex), Stage(GL_FRAGMENT_SHADER, fragment)};
  glAttachShader(program, shaders[0]);
  glAttachShader(program, shaders[1]);
  glLinkProgram(program);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  return linked == GL_TRUE ? program : 0;
}

bool ReadSource(std::vector<char>* source) {
  std::uint32_t size = 0;
  if (!ReadFromParent(&size, sizeof size) || size > kMaxShaderSourceBytes) return false;
  source->assign(size == 0 ? 0 : size + 1, '\0');
  return size == 0 || ReadFromParent(source->data(), size);
}

// The spec as WriteSpec sends it; false on a short or implausible message.
bool ReadSpec(DrawSpec* spec) {
  std::uint32_t count = 0;
  if (!ReadFromParent(&spec->extent, 4) || !ReadFromParent(&spec->distance, 4) ||
      !ReadFromParent(&count, 4) || count > 256) {
    return false;
  }
  spec->uniforms.resize(count);
  for (DrawSpec::Uniform& u : spec->uniforms) {
    std::uint32_t header[4] = {};  // name length, integer, components, elements
    if (!ReadFromParent(header, sizeof header) || header[0] > 256 || header[2] < 1 ||
        header[2] > 3 || header[3] < 1 || header[3] > 1024) {
      return false;
    }
    u.name.assign(header[0], '\0');
    u.integer = header[1] != 0;
    u.components = static_cast<int>(header[2]);
    u.elements = static_cast<int>(header[3]);
    if (!ReadFromParent(&u.name[0], header[0]) || !ReadFromParent(u.low, sizeof u.low) ||
        !ReadFromParent(u.high, sizeof u.high)) {
      return false;
    }
  }
  return true;
}

// --- the game's side ---

// A pair as the child sees it (a null source is not the same as an empty one), with how the
// game draws it.
struct SourcePair {
  bool hasVertex = false;
  bool hasFragment = false;
  std::string vertex;
  std::string fragment;
  const ShaderDrawSpec* drawn = nullptr;

  SourcePair(const char* v, const char* f, const ShaderDrawSpec* d)
      : hasVertex(v != nullptr), hasFragment(f != nullptr), vertex(v ? v : ""),
        fragment(f ? f : ""), drawn(d) {}
  bool operator==(const SourcePair& o) const {
    return hasVertex == o.hasVertex && hasFragment == o.hasFragment && vertex == o.vertex &&
           fragment == o.fragment && drawn == o.drawn;
  }
  std::size_t Bytes() const { return vertex.size() + fragment.size(); }
};

// One verdict of a check: known yet, passed, and why not (the file's verdict), or the machine's
// fault that left it unchecked.
struct Verdict {
  bool decided = false;
  bool passed = false;
  std::string reason;
  MachineFault machine = MachineFault::kNone;

  HelperResult Result(std::string* why) const {
    if (passed) return HelperResult::Done();
    if (machine != MachineFault::kNone) return ReportMachineFault(machine);
    *why = reason;
    return HelperResult::Refused();
  }
};

// One pair's check: its child, whether the pair was sent, the compiler's and the draw's verdicts
// once known, the draw verdict's byte once read without waiting, whether the child was told to
// draw, whether a fresh child has had its retry, and how many programs still want the draw
// verdict (handed out by VetShaderSources, not yet awaited).
struct Check {
  explicit Check(const SourcePair& p) : pair(p) {}
  SourcePair pair;
  int id = 0;
  std::unique_ptr<ChildProcess> child;
  bool sent = false;
  bool retried = false;
  Verdict compiled;
  Verdict drawn;
  std::vector<unsigned char> drawAnswer;
  bool drawReleased = false;
  int wanted = 0;
};

std::vector<std::unique_ptr<Check>> checks;
bool everyPairTrusted = false;  // by StartShaderVetting
int lastCheckId = 0;
// The shipped pairs, as TrustShippedShaders found them.
std::vector<SourcePair> trusted;

bool Trusted(const SourcePair& pair) {
  return std::find(trusted.begin(), trusted.end(), pair) != trusted.end();
}

// The shipped bytes of the file at `path` (null when it is not shipped); `found` says whether it is.
std::string ShippedText(const char* path, const ShippedSource* shipped, std::size_t count, bool* found) {
  *found = false;
  for (std::size_t i = 0; path != nullptr && i < count; ++i) {
    if (std::strcmp(shipped[i].path, path) != 0) continue;
    *found = true;
    // The game reads a source as text: up to its first NUL, like the file it came from.
    const char* bytes = reinterpret_cast<const char*>(shipped[i].bytes);
    return std::string(bytes, strnlen(bytes, shipped[i].size));
  }
  return std::string();
}

// Appends `size` bytes at `data` to the message `out`.
void Put(std::vector<char>* out, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

// The pair as its child reads it: each source with its length, then the way the game draws it.
std::vector<char> PairMessage(const SourcePair& pair) {
  std::vector<char> message;
  const std::uint32_t vertexLength = static_cast<std::uint32_t>(pair.vertex.size());
  const std::uint32_t fragmentLength = static_cast<std::uint32_t>(pair.fragment.size());
  Put(&message, &vertexLength, 4);
  Put(&message, pair.vertex.data(), vertexLength);
  Put(&message, &fragmentLength, 4);
  Put(&message, pair.fragment.data(), fragmentLength);
  const ShaderDrawSpec* drawn = pair.drawn;
  const float extent = drawn != nullptr ? drawn->extent : 1.0f;
  const float distance = drawn != nullptr ? drawn->distance : 0.0f;
  const std::uint32_t count = drawn != nullptr ? static_cast<std::uint32_t>(drawn->uniformCount) : 0;
  Put(&message, &extent, 4);
  Put(&message, &distance, 4);
  Put(&message, &count, 4);
  for (std::uint32_t i = 0; i < count; ++i) {
    const VetUniform& u = drawn->uniforms[i];
    const std::uint32_t header[4] = {static_cast<std::uint32_t>(std::strlen(u.name)),
                                     u.integer ? 1u : 0u, static_cast<std::uint32_t>(u.components),
                                     static_cast<std::uint32_t>(u.elements)};
    Put(&message, header, sizeof header);
    Put(&message, u.name, header[0]);
    Put(&message, u.low, sizeof u.low);
    Put(&message, u.high, sizeof u.high);
  }
  return message;
}

// Hands the pair to its child. Sent ahead of need, it goes only while the process's budget for
// work sent ahead lasts (so that nothing sent before the window opens can wait on a child);
// otherwise it is sent when its verdict is needed. A child that died already is found out by
// the read of its verdict.
void SendPair(Check* check, bool ahead) {
  const std::vector<char> message = PairMessage(check->pair);
  ChildProcess* child = check->child.get();
  if (ahead) {
    check->sent = child->SendAhead(message.data(), message.size());
  } else {
    check->sent = true;
    child->Send(message.data(), message.size());
  }
}

// Starts a child for the check's pair; sends the pair now when `sendNow` or when it is small.
// False, with `fault`, when no child can start.
bool StartChild(Check* check, bool sendNow, MachineFault* fault) {
  check->child.reset(new ChildProcess());
  check->sent = false;
  check->drawReleased = false;
  check->drawAnswer.clear();
  std::string ignored;
  if (!check->child->Start(kShaderCompileRole, &ignored, -1, fault)) return false;
  if (sendNow || check->pair.Bytes() <= kMaxAheadBytes) SendPair(check, !sendNow);
  return true;
}

// A new check of the pair; null, with `fault`, when no child can start.
Check* Submit(const SourcePair& pair, bool sendNow, MachineFault* fault) {
  std::unique_ptr<Check> check(new Check(pair));
  check->id = ++lastCheckId;
  if (!StartChild(check.get(), sendNow, fault)) return nullptr;
  checks.push_back(std::move(check));
  return checks.back().get();
}

// The verdict from the child's answer byte (when `answered`), or else from how the child ended
// (the one rule of untrusted/HelperProcess.h). `tooLong` says what the CPU limit cut short.
Verdict Judge(bool answered, char answer, const HelperEnding& ending, const char* tooLong) {
  Verdict verdict;
  verdict.decided = true;
  verdict.passed = answered && answer == kPassed;
  if (answered) {
    if (answer == kTooMuchMemory) verdict.reason = "the compiler needed more memory than allowed";
    // No GL context for the check is the machine's lack, not the sources' fault.
    if (answer == kNoContext) verdict.machine = MachineFault::kOther;
    if (answer == kSlowDraw) verdict.reason = std::string("it took too long to ") + tooLong;
    if (!verdict.passed && verdict.reason.empty()) verdict.reason = "the check gave no verdict";
  } else if (ending.MachinesFault() || ending.Clean()) {
    verdict.machine = ending.Clean() ? MachineFault::kOther : ending.machine;
  } else if (ending.text == "it took too long") {
    verdict.reason = std::string("it took too long to ") + tooLong;
  } else {
    verdict.reason = "the compiler failed on it: " + ending.text;
  }
  return verdict;
}

constexpr const char* kCompileTooLong = "compile and link";
constexpr const char* kDrawTooLong = "compile, link and draw as the game draws it";

// Waits for one more byte from the check's child, for as long as it makes progress (its CPU
// limit, SIGXCPU, is what refuses a pair for its cost); false when none came.
bool Await(Check* check, char* answer) {
  return check->child->Receive(answer, 1, kNoProgressMs);
}

// True when a verdict should be tried once more, on a fresh child: the machine's fault, or a
// crash (sources that crash two fresh compilers are at fault).
bool WorthARetry(Check* check, const Verdict& verdict) {
  if (verdict.passed || check->retried) return false;
  return verdict.machine != MachineFault::kNone ||
         verdict.reason.find("it crashed") != std::string::npos;
}

// The compiler's verdict, waited for. A pair refused there ends its child, and its draw verdict
// is the same refusal.
void DecideCompile(Check* check) {
  for (;;) {
    if (!check->sent) SendPair(check, false);
    char answer = 0;
    const bool answered = Await(check, &answer);
    if (answered && answer == kPassed) {
      check->compiled = Judge(true, answer, HelperEnding(), kCompileTooLong);
      return;
    }
    const HelperEnding ending = check->child->Finish();
    check->compiled = Judge(answered, answer, ending, kCompileTooLong);
    check->drawn = check->compiled;
    if (!WorthARetry(check, check->compiled)) return;
    check->retried = true;
    MachineFault fault = MachineFault::kNone;
    if (!StartChild(check, true, &fault)) {
      check->compiled.machine = check->drawn.machine = fault;
      return;
    }
  }
}

// Tells the child of a pair that compiled to draw with it. A child gone already is found out by
// the read of its verdict.
void ReleaseDraw(Check* check) {
  if (check->drawReleased || !check->compiled.passed || !check->child->Running()) return;
  check->drawReleased = true;
  const char go = 1;
  check->child->Send(&go, 1);
}

// The draw's verdict, waited for unless its byte was read already; the child is reaped. A child
// lost between its two verdicts is the machine's: the check runs once more on a fresh child.
void DecideDraw(Check* check) {
  for (;;) {
    char answer = 0;
    bool answered = !check->drawAnswer.empty();
    if (answered) {
      answer = static_cast<char>(check->drawAnswer[0]);
    } else if (check->child->Running()) {
      ReleaseDraw(check);
      answered = Await(check, &answer);
    }
    const HelperEnding ending = check->child->Finish();
    check->drawn = Judge(answered, answer, ending, kDrawTooLong);
    if (!WorthARetry(check, check->drawn)) return;
    check->retried = true;
    MachineFault fault = MachineFault::kNone;
    char compiled = 0;
    if (!StartChild(check, true, &fault)) {
      check->drawn.machine = fault;
      return;
    }
    if (!Await(check, &compiled) || compiled != kPassed) {
      check->drawn = Judge(compiled != 0, compiled, check->child->Finish(), kCompileTooLong);
      return;
    }
  }
}

Check* Find(const SourcePair& pair) {
  for (const auto& check : checks) {
    if (check->pair == pair) return check.get();
  }
  return nullptr;
}

}  // namespace

void TrustShippedShaders(const ShaderFileNames* pairs, std::size_t count,
                         const ShippedSource* shipped, std::size_t shippedCount) {
  trusted.clear();
  for (std::size_t i = 0; i < count; ++i) {
    bool vertexShipped = false;
    bool fragmentShipped = false;
    const std::string vertex = ShippedText(pairs[i].vertex, shipped, shippedCount, &vertexShipped);
    const std::string fragment = ShippedText(pairs[i].fragment, shipped, shippedCount, &fragmentShipped);
    if (!vertexShipped || !fragmentShipped) continue;
    trusted.emplace_back(vertex.c_str(), fragment.c_str(), pairs[i].drawn);
  }
}

void StartShaderVetting(const ShaderFileNames* pairs, std::size_t count) {
  everyPairTrusted = true;
  for (std::size_t i = 0; i < count; ++i) {
    char* vertex = ReadWholeText(pairs[i].vertex, kMaxShaderSourceBytes);
    char* fragment = ReadWholeText(pairs[i].fragment, kMaxShaderSourceBytes);
    const SourcePair pair(vertex, fragment, pairs[i].drawn);
    std::free(vertex);
    std::free(fragment);
    if (Trusted(pair)) continue;
    everyPairTrusted = false;
    if (Find(pair) != nullptr) continue;
    MachineFault fault = MachineFault::kNone;
    if (Submit(pair, false, &fault) == nullptr) return;
  }
}

bool AllShadersTrusted() { return everyPairTrusted; }

void StopShaderVetting() {
  // Each child goes (killed and reaped) with its check; a wanted draw verdict stays, and its
  // draw starts now.
  checks.erase(std::remove_if(checks.begin(), checks.end(),
                              [](const std::unique_ptr<Check>& check) { return check->wanted == 0; }),
               checks.end());
  for (const auto& check : checks) ReleaseDraw(check.get());
}

void CollectShaderVetting() {
  for (const auto& check : checks) {
    ChildProcess* child = check->child.get();
    if (!check->compiled.passed || !child->Running()) continue;
    // One byte is all the draw's answer may hold; more ends the child.
    std::vector<unsigned char>& answer = check->drawAnswer;
    const bool ended = child->Collect(&answer, 1);
    const HelperEnding ending = ended ? child->Finish() : HelperEnding();
    if (check->drawn.decided || (!ended && answer.empty())) continue;
    const Verdict verdict =
        Judge(!answer.empty(), answer.empty() ? 0 : static_cast<char>(answer[0]), ending, kDrawTooLong);
    // A fault of the machine or a crash is left for DecideDraw to try once more.
    if (!WorthARetry(check.get(), verdict)) check->drawn = verdict;
  }
}

HelperResult VetShaderSources(const char* vertexSource, const char* fragmentSource,
                              const ShaderDrawSpec* drawn, std::string* reason, int* drawCheck) {
  if (drawCheck != nullptr) *drawCheck = 0;
  const SourcePair pair(vertexSource, fragmentSource, drawn);
  if (Trusted(pair)) return HelperResult::Done();
  Check* check = Find(pair);
  if (check == nullptr) {
    MachineFault fault = MachineFault::kNone;
    check = Submit(pair, true, &fault);
    if (check == nullptr) return ReportMachineFault(fault);
  }
  if (!check->compiled.decided) DecideCompile(check);
  if (!check->compiled.passed) return check->compiled.Result(reason);
  if (drawCheck != nullptr) {
    ++check->wanted;
    *drawCheck = check->id;
    return HelperResult::Done();
  }
  if (!check->drawn.decided) DecideDraw(check);
  return check->drawn.Result(reason);
}

HelperResult AwaitShaderDrawCheck(int drawCheck, std::string* reason) {
  auto found = std::find_if(checks.begin(), checks.end(), [drawCheck](const std::unique_ptr<Check>& c) {
    return c->id == drawCheck;
  });
  if (found == checks.end()) return ReportMachineFault(MachineFault::kOther);
  Check* check = found->get();
  if (!check->drawn.decided) DecideDraw(check);
  if (check->wanted > 0) --check->wanted;
  return check->drawn.Result(reason);
}

int RunShaderCompileChild() {
  // Half the game's own stack: a source that passes here compiles within the game's main thread.
  LimitChildStack(MainStackLimit() / 2);
  // The software renderer draws on this thread alone: the CPU limit then bounds the draw's true
  // cost, and checks running side by side do not fight over the renderer's threads.
  setenv("LP_NUM_THREADS", "0", 1);
  Target target;
  const bool haveContext = MakeContext(&target);
  std::vector<char> vertex;
  std::vector<char> fragment;
  DrawSpec spec;
  if (!ReadSource(&vertex) || !ReadSource(&fragment) || !ReadSpec(&spec)) return 1;
  if (!haveContext) {
    const char verdicts[2] = {kNoContext, kNoContext};
    return WriteToParent(verdicts, 2) ? 0 : 1;
  }
  // One CPU and memory limit for the whole check. The compiler's verdict goes out as soon as the
  // pair has linked, so that the game compiles it meanwhile; the draw's verdict follows.
  const std::size_t before = AddressSpaceBytes(false);
  LimitChild(kVetCpuSeconds, kVetExtraBytes);
  auto verdict = [before]() {
    const std::size_t peak = AddressSpaceBytes(true);
    return peak + kVetMemoryMargin >= before + kVetExtraBytes ? kTooMuchMemory : kPassed;
  };
  const GLuint program = CompileAndLink(vertex, fragment);
  const char compiled = verdict();
  if (!WriteToParent(&compiled, 1)) return 1;
  if (compiled != kPassed) return 0;
  // The draw waits for the game's word (its start-up is over, or it needs the verdict now), so
  // that it never competes with the game's loading for the processor.
  char go = 0;
  if (!ReadFromParent(&go, 1)) return 0;
  // Tests only: a check killed from outside between its two verdicts.
  if (const char* fault = std::getenv("VOIDRUN_TEST_SHADER_HELPER_FAULT")) {
    if (std::strcmp(fault, "killed-after-compile") == 0) raise(SIGKILL);
  }
  bool withinBound = true;
  if (program != 0) {
    BindTextures();
    withinBound = DrawAsTheGame(program, spec, target);
  }
  const char drawn = withinBound ? verdict() : kSlowDraw;
  return WriteToParent(&drawn, 1) ? 0 : 1;
}
