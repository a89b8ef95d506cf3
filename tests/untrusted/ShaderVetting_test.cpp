// Shader sources that would crash the driver's compiler or run away with its memory are vetted
// in a child process first: the game names the program once, draws without it and lives on;
// the game's own shaders pass.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/ShaderRegistry.h"
#include "untrusted/HelperProcess.h"
#include "untrusted/ShaderVetting.h"
#include "world/ShaderFiles.h"
#include "world/ShippedShaders.h"
#include "support/GlContext.h"
#include "support/PeakMemory.h"
#include "support/Scratch.h"

namespace {

const char kVertexSource[] =
    "#version 120\n"
    "void main() { gl_Position = ftransform(); }\n";

// A fragment shader whose colour is `expression`, after the given preprocessor lines.
std::string Fragment(const std::string& defines, const std::string& expression) {
  return "#version 120\n" + defines + "void main() { float x = gl_FragCoord.x; gl_FragColor = vec4(" +
         expression + "); }\n";
}

// Macros that double on each level: a few hundred bytes expanding to 2^levels terms.
std::string DoublingMacros(int levels) {
  std::string defines = "#define M0 x\n";
  for (int i = 1; i <= levels; ++i) {
    defines += "#define M" + std::to_string(i) + " (M" + std::to_string(i - 1) + "+M" +
               std::to_string(i - 1) + ")\n";
  }
  return Fragment(defines, "M" + std::to_string(levels));
}

// A flat chain "x+x+...+x" of about `bytes` bytes.
std::string LongChain(std::size_t bytes) {
  std::string chain = "x";
  chain.reserve(bytes + 2);
  while (chain.size() < bytes) chain += "+x";
  return Fragment("", chain);
}

TEST(ShaderVetting, SourcesThatCrashOrFloodTheCompilerAreRefusedWithOneLine) {
  REQUIRE_GL();
  TempDir dir("shader-vetting");
  const std::string vert = dir.Write("v.vert", kVertexSource);
  struct Case {
    const char* what;
    const char* name;  // one program name constant per case
    std::string fragment;
  };
  static const char kDeepMacros[] = "DEEP_MACROS";
  static const char kHugeMacros[] = "HUGE_MACROS";
  static const char kLongChain[] = "LONG_CHAIN";
  const Case cases[] = {
      {"macros doubling 20 times (the compiler's stack)", kDeepMacros, DoublingMacros(20)},
      {"macros doubling 26 times (the compiler's memory)", kHugeMacros, DoublingMacros(26)},
      {"a 2 MB chain of sums (the compiler's stack)", kLongChain, LongChain(2u << 20)},
  };
  const long peakBefore = PeakResidentMegabytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string frag = dir.Write(std::string(c.name) + ".frag", c.fragment);
    testing::internal::CaptureStdout();
    MakeShaderProgram(c.name, vert.c_str(), frag.c_str(), {});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(nullptr, UseShaderProgram(c.name)) << "drawn without it";
    glUseProgram(0);
    EXPECT_EQ(0u, out.find(std::string("Shader program ") + c.name + " (\"" + vert + "\", \"" +
                           frag + "\") refused: "))
        << out;
    EXPECT_EQ(1, std::count(out.begin(), out.end(), '\n')) << out;
  }
  EXPECT_LT(PeakResidentMegabytes() - peakBefore, 300) << "the game's own memory stays bounded";
}

// A fragment or vertex stage that loops `rounds` times (by default as long as the driver lets
// it: 65,535) only where `condition` holds.
std::string Looping(const std::string& declarations, const std::string& condition,
                    int rounds = 65535) {
  return declarations +
         "float Spin(float a) { if (" + condition + ") { for (int i = 0; i < " +
         std::to_string(rounds) + "; ++i) a = sin(a * 1.0001 + float(i)); } return a; }\n";
}
std::string SlowFragment(const std::string& declarations, const std::string& condition,
                         int rounds = 65535) {
  return "#version 120\n" + Looping(declarations, condition, rounds) +
         "void main() { gl_FragColor = vec4(Spin(gl_FragCoord.y)); }\n";
}
std::string SlowVertex(const std::string& condition) {
  return "#version 120\n" + Looping("", condition) +
         "void main() { gl_Position = ftransform() + vec4(Spin(gl_Vertex.y) * 1e-20); }\n";
}

// Pairs that cost nothing in a small test draw and a whole frame of play or more in the game's:
// they compile safely, so the game makes them without waiting for the check's draw; at the first
// use the draw's verdict refuses each with one line, and its object is drawn without it from then
// on. The start-up's end (StopShaderVetting) does not cost a pending draw check its verdict.
TEST(ShaderVetting, PairsSlowOnlyInTheGamesDrawAreRefusedAtFirstUseWithOneLine) {
  REQUIRE_GL();
  TempDir dir("shader-as-drawn");
  static const VetUniform kUniforms[] = {
      {"mixRatio", false, 1, 1, {0.8f}, {0.8f}},
      {"TIME_FROM_INIT", true, 1, 1, {0.0f}, {86400000.0f}},
      {"LightPos", false, 3, 1, {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}},
      {"CameraPos", false, 3, 1, {-40000.0f, -10000.0f, -80000.0f}, {40000.0f, 10000.0f, 10000.0f}},
  };
  // Like the ship: about 100 to each side, 200 in front of the eye.
  static const ShaderDrawSpec kDrawn = {kUniforms, 4, 100.0f, 200.0f};
  struct Case {
    const char* what;
    const char* name;  // one program name constant per case
    std::string vertex;
    std::string fragment;
  };
  static const char kFragCoord[] = "FRAG_COORD_KEYED";
  static const char kMixRatio[] = "MIX_RATIO_KEYED";
  static const char kClock[] = "CLOCK_KEYED";
  static const char kLight[] = "LIGHT_KEYED";
  static const char kVertexX[] = "VERTEX_KEYED";
  static const char kEyeDepth[] = "EYE_DEPTH_KEYED";
  static const char kInsideX[] = "CAMERA_X_INSIDE";
  static const char kBandY[] = "CAMERA_Y_BAND";
  static const char kBandZ[] = "CAMERA_Z_BAND";
  static const char kEarlyClock[] = "EARLY_CLOCK_BAND";
  static const char kLateClock[] = "LATE_CLOCK_BAND";
  const Case cases[] = {
      {"past pixel 64 of the window", kFragCoord, kVertexSource,
       SlowFragment("", "gl_FragCoord.x > 64.0")},
      {"the mix ratio the game sets (0.8)", kMixRatio, kVertexSource,
       SlowFragment("uniform float mixRatio;\n", "mixRatio > 0.5")},
      {"the clock after the first minute", kClock, kVertexSource,
       SlowFragment("uniform int TIME_FROM_INIT;\n", "TIME_FROM_INIT > 60000")},
      {"the light the game sets", kLight, kVertexSource,
       SlowFragment("uniform vec3 LightPos;\n", "LightPos.z > 0.5")},
      {"vertices past x = 50 (the model's size)", kVertexX, SlowVertex("gl_Vertex.x > 50.0"),
       Fragment("", "1.0")},
      {"vertices over 150 from the eye", kEyeDepth,
       SlowVertex("(gl_ModelViewMatrix * gl_Vertex).z < -150.0"), Fragment("", "1.0")},
      // Costs keyed on a band strictly inside a range, none of them at its ends.
      {"the camera within 39000 of the path's x", kInsideX, kVertexSource,
       SlowFragment("uniform vec3 CameraPos;\n", "abs(CameraPos.x) < 39000.0")},
      {"the camera's y in a tenth of its range, 2,000 rounds a pixel", kBandY, kVertexSource,
       SlowFragment("uniform vec3 CameraPos;\n", "CameraPos.y > 3100.0 && CameraPos.y < 5000.0", 2000)},
      {"the camera's z in a tenth of its range, on the path", kBandZ,
       "#version 120\n" + Looping("uniform vec3 CameraPos;\n",
                                  "CameraPos.z < -50000.0 && CameraPos.z > -59000.0 && "
                                  "abs(CameraPos.x) < 100.0") +
           "void main() { gl_Position = ftransform() + vec4(Spin(gl_Vertex.y) * 1e-20); }\n",
       Fragment("", "1.0")},
      {"the clock between 95 s and 125 s of play", kEarlyClock, kVertexSource,
       SlowFragment("uniform int TIME_FROM_INIT;\n",
                    "TIME_FROM_INIT > 95000 && TIME_FROM_INIT < 125000", 3000)},
      {"the clock in a tenth of the day, 10,000 rounds a vertex", kLateClock,
       "#version 120\n" + Looping("uniform int TIME_FROM_INIT;\n",
                                  "TIME_FROM_INIT > 50000000 && TIME_FROM_INIT < 58640000", 10000) +
           "void main() { gl_Position = ftransform() + vec4(Spin(gl_Vertex.y) * 1e-20); }\n",
       Fragment("", "1.0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string vert = dir.Write(std::string(c.name) + ".vert", c.vertex);
    const std::string frag = dir.Write(std::string(c.name) + ".frag", c.fragment);
    testing::internal::CaptureStdout();
    EXPECT_NE(0u, MakeShaderProgram(c.name, ShaderFileNames{vert.c_str(), frag.c_str(), &kDrawn}, {}));
    StopShaderVetting();
    const std::string made = testing::internal::GetCapturedStdout();
    EXPECT_EQ("", made) << "made without waiting for the draw's verdict";
    EXPECT_FALSE(ShaderProgramDropped(c.name));
    testing::internal::CaptureStdout();
    for (int use = 0; use < 2; ++use) {
      EXPECT_EQ(nullptr, UseShaderProgram(c.name)) << "drawn without it, use " << use;
      EndShaderProgram();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ShaderProgramDropped(c.name));
    EXPECT_EQ(0u, out.find(std::string("Shader program ") + c.name + " (\"" + vert + "\", \"" +
                           frag + "\") refused: it took too long to compile, link and draw as "
                           "the game draws it; drawn without it"))
        << out;
    EXPECT_EQ(1, std::count(out.begin(), out.end(), '\n')) << out;
  }
}

// Children of this process that have not been reaped yet (zombies included), by pid.
std::set<std::string> UnreapedChildren() {
  std::set<std::string> all;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream file(task.path() / "children");
    for (std::string pid; file >> pid;) all.insert(pid);
  }
  return all;
}

// True when every child in `now` was there `before`.
bool NoNewChildren(const std::set<std::string>& before) {
  const std::set<std::string> now = UnreapedChildren();
  return std::includes(before.begin(), before.end(), now.begin(), now.end());
}

// The game's own programs pass both verdicts unchanged, and one that merely does not compile
// passes too: the game then reports the compiler's log itself. Their children are reaped as soon
// as their draws end, without the game waiting for them.
TEST(ShaderVetting, TheGamesShadersAndPlainCompileErrorsPass) {
  REQUIRE_GL();
  StopShaderVetting();
  const std::set<std::string> before = UnreapedChildren();
  StartShaderVetting(kGameShaderFiles, sizeof kGameShaderFiles / sizeof kGameShaderFiles[0]);
  std::vector<int> drawChecks;
  for (const ShaderFileNames& files : kGameShaderFiles) {
    SCOPED_TRACE(files.fragment);
    char* v = ReadTextFile(files.vertex);
    char* f = ReadTextFile(files.fragment);
    ASSERT_NE(nullptr, v);
    ASSERT_NE(nullptr, f);
    std::string reason;
    int drawCheck = 0;
    EXPECT_TRUE(VetShaderSources(v, f, files.drawn, &reason, &drawCheck)) << reason;
    EXPECT_NE(0, drawCheck);
    drawChecks.push_back(drawCheck);
    std::free(v);
    std::free(f);
  }
  StopShaderVetting();
  EXPECT_FALSE(NoNewChildren(before)) << "the draws go on after the compiler's verdicts";
  // Each draw takes up to its 3 s of CPU in a helper at low priority, which a loaded machine
  // stretches many times over: the wait is long, the test ends as soon as they are reaped.
  EXPECT_TRUE(WaitFor([&] {
    CollectShaderVetting();
    return NoNewChildren(before);
  }, 600)) << "every child reaped once its draw ended";
  for (int drawCheck : drawChecks) {
    std::string reason;
    EXPECT_TRUE(AwaitShaderDrawCheck(drawCheck, &reason)) << reason;
  }
  std::string reason;
  EXPECT_TRUE(VetShaderSources(kVertexSource, "#version 120\nvoid main() { nonsense }\n", nullptr,
                               &reason))
      << reason;
  EXPECT_TRUE(VetShaderSources(nullptr, nullptr, nullptr, &reason)) << reason;
}

// Pairs handed over ahead of need, each to a child of its own: a pair that ends its child does
// not cost the others their check, and each verdict is the one for its own bytes.
TEST(ShaderVetting, AChildLostToOnePairLeavesTheOthersToAFreshOne) {
  REQUIRE_GL();
  TempDir dir("shader-ahead");
  const std::string vert = dir.Write("v.vert", kVertexSource);
  const std::string bad = dir.Write("bad.frag", DoublingMacros(22));
  const std::string good = dir.Write("good.frag", Fragment("", "x"));
  const ShaderFileNames pairs[] = {{vert.c_str(), bad.c_str()}, {vert.c_str(), good.c_str()}};
  StartShaderVetting(pairs, 2);
  std::string reason;
  EXPECT_TRUE(VetShaderSources(kVertexSource, Fragment("", "x").c_str(), nullptr, &reason)) << reason;
  EXPECT_FALSE(VetShaderSources(kVertexSource, DoublingMacros(22).c_str(), nullptr, &reason));
  EXPECT_TRUE(reason.find("the compiler failed on it: it ") == 0 ||
              reason.find("it took too long") == 0)
      << reason;
  // Another source is checked on demand by a child started for it.
  EXPECT_TRUE(VetShaderSources(kVertexSource, Fragment("", "x * 2.0").c_str(), nullptr, &reason)) << reason;
  StopShaderVetting();
}

// A check killed between its two verdicts is the machine's fault: tried once more on a fresh child,
// then the program is drawn without it and one line names the machine's fault, not the files.
TEST(ShaderVetting, ACheckKilledBetweenItsVerdictsBlamesTheMachine) {
  REQUIRE_GL();
  ScopedEnv fault("VOIDRUN_TEST_SHADER_HELPER_FAULT", "killed-after-compile");
  SetSpawnFunctionForTesting(nullptr);  // lets the machine's lines be printed again
  testing::internal::CaptureStdout();
  std::string reason;
  int drawCheck = 0;
  const std::string fragment = Fragment("", "x * 3.0");
  EXPECT_TRUE(VetShaderSources(kVertexSource, fragment.c_str(), nullptr, &reason, &drawCheck)) << reason;
  const HelperResult drawn = AwaitShaderDrawCheck(drawCheck, &reason);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(drawn);
  EXPECT_TRUE(drawn.MachinesFault());
  EXPECT_EQ(MachineFault::kKilled, drawn.Fault());
  EXPECT_EQ(0u, out.find("Helper processes were killed from outside the game")) << out;
  EXPECT_EQ(1, std::count(out.begin(), out.end(), '\n')) << out;
  StopShaderVetting();
}

int spawnCalls = 0;
int FailingSpawn(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                 char* const*, char* const*) {
  ++spawnCalls;
  return EAGAIN;
}

std::string ReadSource(const char* path) {
  char* text = ReadTextFile(path);
  std::string source = text != nullptr ? text : "";
  std::free(text);
  return source;
}

// The game's own pairs, still holding the bytes it shipped and drawn as it draws them, pass
// without a child; other bytes, or the shipped bytes drawn another way, are checked (here no
// child can start, so a checked pair is refused and the spawn is counted).
TEST(ShaderVetting, OnlyTheShippedBytesDrawnAsShippedPassWithoutACheck) {
  StopShaderVetting();
  const std::size_t pairCount = sizeof kGameShaderFiles / sizeof kGameShaderFiles[0];
  TrustShippedShaders(kGameShaderFiles, pairCount, kShippedShaderSources, kShippedShaderSourceCount);
  SetSpawnFunctionForTesting(FailingSpawn);
  testing::internal::CaptureStdout();
  spawnCalls = 0;
  StartShaderVetting(kGameShaderFiles, pairCount);
  EXPECT_EQ(0, spawnCalls) << "no child for the shipped pairs";
  EXPECT_TRUE(AllShadersTrusted());

  const std::string vertex = ReadSource(kHullShaderFiles.vertex);
  const std::string fragment = ReadSource(kHullShaderFiles.fragment);
  ASSERT_FALSE(fragment.empty());
  struct Case {
    const char* what;
    std::string vertex;
    std::string fragment;
    const ShaderDrawSpec* drawn;
    bool trusted;
  };
  const Case cases[] = {
      {"the hull as shipped", vertex, fragment, &kHullDrawn, true},
      {"one byte added", vertex, fragment + " ", &kHullDrawn, false},
      {"one byte changed", vertex, "#" + fragment.substr(1), &kHullDrawn, false},
      {"the hull's files drawn as the shield", vertex, fragment, &kShieldDrawn, false},
      {"the shield's fragment stage in the hull", vertex, ReadSource(kShieldShaderFiles.fragment),
       &kHullDrawn, false},
      {"no fragment stage", vertex, "", &kHullDrawn, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    spawnCalls = 0;
    std::string reason;
    int drawCheck = -1;
    EXPECT_EQ(c.trusted, static_cast<bool>(VetShaderSources(c.vertex.c_str(), c.fragment.c_str(), c.drawn, &reason,
                                          &drawCheck)));
    EXPECT_EQ(0, drawCheck) << "no draw check to wait for";
    EXPECT_EQ(c.trusted ? 0 : 2, spawnCalls);
  }
  TrustShippedShaders(nullptr, 0, nullptr, 0);
  spawnCalls = 0;
  std::string reason;
  EXPECT_FALSE(VetShaderSources(vertex.c_str(), fragment.c_str(), &kHullDrawn, &reason));
  EXPECT_EQ(2, spawnCalls) << "checked again once nothing is trusted";
  // The start-up's pairs with nothing trusted: checks are needed, even where none could start.
  StartShaderVetting(kGameShaderFiles, pairCount);
  EXPECT_FALSE(AllShadersTrusted());
  testing::internal::GetCapturedStdout();
  SetSpawnFunctionForTesting(nullptr);
  StopShaderVetting();
}

}  // namespace
