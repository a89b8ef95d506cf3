// Shader sources that would crash the driver's compiler or run away with its memory are vetted
// in a child process first: the game names the program once, draws without it and lives on;
// the game's own shaders pass.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <string>

#include "engine/ShaderRegistry.h"
#include "engine/ShaderVetting.h"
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

// The game's own programs pass the check unchanged, and one that merely does not compile passes
// too: the game then reports the compiler's log itself.
TEST(ShaderVetting, TheGamesShadersAndPlainCompileErrorsPass) {
  REQUIRE_GL();
  const char* const kPrograms[] = {"earthShader", "enterpriseShader", "shieldShader",
                                   "portalShader", "radialBlurShader"};
  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    std::string vertex;
    std::string fragment;
    char* v = ReadTextFile((std::string("./shader/") + program + ".vert").c_str());
    char* f = ReadTextFile((std::string("./shader/") + program + ".frag").c_str());
    ASSERT_NE(nullptr, v);
    ASSERT_NE(nullptr, f);
    std::string reason;
    EXPECT_TRUE(VetShaderSources(v, f, &reason)) << reason;
    std::free(v);
    std::free(f);
  }
  std::string reason;
  EXPECT_TRUE(VetShaderSources(kVertexSource, "#version 120\nvoid main() { nonsense }\n", &reason))
      << reason;
  EXPECT_TRUE(VetShaderSources(nullptr, nullptr, &reason)) << reason;
}

// Pairs handed over ahead of need: a pair that ends the child does not cost the pairs queued
// behind it their check, and each verdict is the one for its own bytes.
TEST(ShaderVetting, AChildLostToOnePairLeavesTheOthersToAFreshOne) {
  REQUIRE_GL();
  TempDir dir("shader-ahead");
  const std::string vert = dir.Write("v.vert", kVertexSource);
  const std::string bad = dir.Write("bad.frag", DoublingMacros(22));
  const std::string good = dir.Write("good.frag", Fragment("", "x"));
  const ShaderFileNames pairs[] = {{vert.c_str(), bad.c_str()}, {vert.c_str(), good.c_str()}};
  StartShaderVetting(pairs, 2);
  std::string reason;
  EXPECT_TRUE(VetShaderSources(kVertexSource, Fragment("", "x").c_str(), &reason)) << reason;
  EXPECT_FALSE(VetShaderSources(kVertexSource, DoublingMacros(22).c_str(), &reason));
  EXPECT_EQ(0u, reason.find("the compiler failed on it: it ")) << reason;
  // Another source is checked on demand by a child started for it.
  EXPECT_TRUE(VetShaderSources(kVertexSource, Fragment("", "x * 2.0").c_str(), &reason)) << reason;
  StopShaderVetting();
}

}  // namespace
