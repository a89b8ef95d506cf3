// Shader registry: reading sources, entries keyed by the name string's address, and programs
// made from missing, empty or broken sources, which must leave the object drawn without them
// and name the file (with the compiler's or linker's log) on the console.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <GL/glew.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/ShaderRegistry.h"
#include "support/GlContext.h"
#include "support/Scratch.h"

namespace {

// The vertex is passed on without any matrix, so corners at -1 and 1 fill the viewport. Shift and
// Tint both affect the output, which keeps them active after linking and gives them real
// locations.
const char kVertexSource[] =
    "#version 120\n"
    "uniform float Shift;\n"
    "void main() { gl_Position = gl_Vertex + vec4(Shift, 0.0, 0.0, 0.0); }\n";
// The colour comes from Tint alone and gl_Color is ignored, so the pixel tells whether the program
// or plain drawing made it.
const char kFragmentSource[] =
    "#version 120\n"
    "uniform vec3 Tint;\n"
    "void main() { gl_FragColor = vec4(Tint, 1.0); }\n";

// Uniform names as the drawing code would keep them: one constant each.
const char kShift[] = "Shift";
// Uniforms are looked up by the address of the name, so the object given when the program is made
// must also be the one passed to ShaderUniform.
const char kTint[] = "Tint";
const char kNeverRecorded[] = "Tint";  // same text, another string object

// Draws a red full-viewport quad, through program `name` when it can be used, tinted green;
// returns the centre pixel as 0xRRGGBB.
unsigned DrawQuadWith(const char* name) {
  glViewport(0, 0, 64, 64);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // Null means the program cannot be used. The quad is then drawn by the fixed pipeline in the red
  // set below.
  ShaderProgram* program = UseShaderProgram(name);
  if (program != nullptr) {
    const float green[3] = {0, 1, 0};
    // glUniform calls act on the current program, so they must follow UseShaderProgram. Programs
    // made with kTint alone have no record of kShift; its location is then -1, which OpenGL
    // ignores, and Shift keeps its initial 0.
    glUniform3fv(ShaderUniform(program, kTint), 1, green);
    glUniform1f(ShaderUniform(program, kShift), 0.0f);
  }
  glColor3f(1, 0, 0);
  glBegin(GL_QUADS);
  glVertex2f(-1, -1);
  glVertex2f(1, -1);
  glVertex2f(1, 1);
  glVertex2f(-1, 1);
  glEnd();
  // Unbinding here keeps this program out of later drawing and out of the check that making a
  // program leaves none current.
  glUseProgram(0);
  unsigned char pixel[3] = {0, 0, 0};
  glReadBuffer(GL_BACK);
  // Pixel (32, 32) lies in the middle of the 64 by 64 viewport, and it is read from the back
  // buffer because nothing has been swapped.
  glReadPixels(32, 32, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixel);
  return (pixel[0] << 16) | (pixel[1] << 8) | pixel[2];
}

}  // namespace

TEST(ReadTextFile, GivesTheWholeFileZeroTerminatedOrNull) {
  TempDir dir("shader-test");
  const std::string text = "line one\nline two\r\n\tlast";
  // The text mixes \n, \r\n and a tab to show that no line ending is translated. The temporary
  // path string lives until the end of the full expression, so its pointer is valid during the
  // call.
  char* read = ReadTextFile(dir.Write("shader.vert", text).c_str());
  ASSERT_NE(nullptr, read);
  EXPECT_EQ(text, std::string(read));
  // The buffer belongs to the caller and is released with free, not delete.
  std::free(read);

  char* one = ReadTextFile(dir.Write("one.frag", "x").c_str());
  ASSERT_NE(nullptr, one);
  EXPECT_STREQ("x", one);
  std::free(one);

  // An empty file gives null just as a missing one does, so a caller never receives an empty
  // string to compile.
  EXPECT_EQ(nullptr, ReadTextFile(dir.Write("empty.frag", "").c_str()));
  EXPECT_EQ(nullptr, ReadTextFile(dir.File("missing.frag").c_str()));
  EXPECT_EQ(nullptr, ReadTextFile(nullptr));
}

TEST(ShaderRegistry, EntriesAreKeyedByTheNameStringNotItsText) {
  REQUIRE_GL();
  // Two named arrays are sure to have different addresses, whereas two equal string literals might
  // be merged into one.
  static const char kFirst[] = "TEST_REGISTRY_SHADER";
  static const char kSameText[] = "TEST_REGISTRY_SHADER";
  ShaderRegistry::Create();
  ShaderRegistry* registry = shaderRegistry;
  // A second Create keeps the existing registry, so callers may call it without checking first.
  ShaderRegistry::Create();
  EXPECT_EQ(registry, shaderRegistry);

  GLuint first = shaderRegistry->CreateProgram(kFirst);
  ShaderProgram* entry = shaderRegistry->Get(kFirst);
  ASSERT_NE(nullptr, entry);
  EXPECT_EQ(first, entry->program);

  // The same constant again: a second GL program is made but the first entry stays.
  GLuint second = shaderRegistry->CreateProgram(kFirst);
  // The second program is handed to the caller but not stored, so the registry does not lead to
  // it.
  EXPECT_NE(first, second);
  EXPECT_EQ(entry, shaderRegistry->Get(kFirst));
  EXPECT_EQ(first, shaderRegistry->Get(kFirst)->program);

  // Equal text in another string object is another entry.
  EXPECT_EQ(0u, shaderRegistry->programs.count(kSameText)) << "never entered";
  // The check before this uses count() because Get() would leave a null entry for the name, and
  // CreateProgram does not replace such an entry.
  GLuint other = shaderRegistry->CreateProgram(kSameText);
  ASSERT_NE(nullptr, shaderRegistry->Get(kSameText));
  EXPECT_EQ(other, shaderRegistry->Get(kSameText)->program);
  EXPECT_NE(entry, shaderRegistry->Get(kSameText));
}

// A scratch folder with a good pair of sources and the usual broken ones.
struct SourceFolder {
  explicit SourceFolder(const char* prefix) : dir(prefix) {}
  // Must stay declared before the strings: members are initialized in declaration order, and each
  // string is made by writing a file through dir.
  TempDir dir;
  const std::string goodVert = dir.Write("good.vert", kVertexSource);
  const std::string goodFrag = dir.Write("good.frag", kFragmentSource);
  const std::string syntax =
      dir.Write("syntax.frag", "#version 120\nvoid main() { gl_FragColor = ; }\n");
  // This source has no main, so it fails at the link, whereas syntax.frag already fails to
  // compile. The pair covers both stages.
  const std::string noMain = dir.Write("nomain.vert", "#version 120\nvoid helper() {}\n");
};

TEST(ShaderRegistry, ProgramsFromBadSourcesAreNotUsedAndTheQuadIsDrawnPlain) {
  REQUIRE_GL();
  SourceFolder sources("shader-test");
  const TempDir& dir = sources.dir;
  const std::string& goodVert = sources.goodVert;
  const std::string& goodFrag = sources.goodFrag;
  const std::string empty = dir.Write("empty.txt", "");
  const std::string junk = dir.Write("junk.frag", "this is {{ not GLSL at all ;;");
  // File() only builds the path and nothing is written there, so reading it fails.
  const std::string missing = dir.File("missing.vert");

  // Each case needs its own name constant.
  static const char kGood[] = "GOOD", kNoVert[] = "NO_VERT", kEmptyFrag[] = "EMPTY_FRAG",
                    kJunkFrag[] = "JUNK_FRAG", kJunkBoth[] = "JUNK_BOTH";
  struct Case {
    const char* name;
    std::string vert, frag;
    bool usable;
  };
  const Case cases[] = {
      {kGood, goodVert, goodFrag, true},   {kNoVert, missing, goodFrag, false},
      {kEmptyFrag, goodVert, empty, false}, {kJunkFrag, goodVert, junk, false},
      {kJunkBoth, junk, junk, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GLuint vertexShader = 0, fragmentShader = 0;
    GLuint program =
        MakeShaderProgram(c.name, c.vert.c_str(), c.frag.c_str(), {kShift, kTint}, &vertexShader,
                          &fragmentShader);
    // An entry is made even when the sources are bad, with its shader objects and uniform names in
    // place. Later lookups find it and learn that it is unusable.
    ShaderProgram* entry = shaderRegistry->Get(c.name);
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(program, entry->program);
    EXPECT_EQ(vertexShader, entry->vertexShader);
    EXPECT_EQ(fragmentShader, entry->fragmentShader);
    EXPECT_NE(0u, vertexShader);
    EXPECT_NE(0u, fragmentShader);
    ASSERT_EQ(2u, entry->uniforms.size());
    // Starts at -1 so that a query that wrote nothing is not taken for 0, no program.
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(0, current) << "making a program never makes it current";

    if (c.usable) {
      EXPECT_GE(ShaderUniform(entry, kShift), 0);
      EXPECT_GE(ShaderUniform(entry, kTint), 0);
      EXPECT_EQ(0x00ff00u, DrawQuadWith(c.name));
    } else {
      // The name is recorded but has no location, and -1 is harmless to pass to glUniform.
      EXPECT_EQ(-1, ShaderUniform(entry, kTint));
      EXPECT_EQ(0xff0000u, DrawQuadWith(c.name));
    }
    // OpenGL keeps an error flag until it is read, so this also catches errors raised by earlier
    // calls in the round.
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
  }
}

TEST(ShaderRegistry, LookupsOfUnknownNamesAreHarmless) {
  REQUIRE_GL();
  static const char kUnknown[] = "NEVER_MADE";
  EXPECT_EQ(nullptr, UseShaderProgram(kUnknown));
  // A null program is accepted and gives -1, so the result of a failed lookup can be passed on
  // without a check.
  EXPECT_EQ(-1, ShaderUniform(nullptr, kTint));
  EXPECT_EQ(0xff0000u, DrawQuadWith(kUnknown)) << "drawn without a program";

  static const char kMade[] = "MADE_WITH_TINT";
  TempDir dir("shader-test");
  // Only kTint is passed, so one uniform is recorded although the vertex source declares Shift as
  // well.
  MakeShaderProgram(kMade, dir.Write("v.vert", kVertexSource).c_str(),
                    dir.Write("f.frag", kFragmentSource).c_str(), {kTint});
  ShaderProgram* entry = shaderRegistry->Get(kMade);
  EXPECT_GE(ShaderUniform(entry, kTint), 0);
  EXPECT_EQ(-1, ShaderUniform(entry, kNeverRecorded)) << "same text, other string: not recorded";
  EXPECT_EQ(1u, entry->uniforms.size()) << "a lookup adds no entry";
}

TEST(ShaderRegistry, MakingANameTwiceKeepsTheFirstProgramWorking) {
  REQUIRE_GL();
  static const char kTwice[] = "MADE_TWICE";
  TempDir dir("shader-test");
  const std::string vert = dir.Write("v.vert", kVertexSource);
  const std::string frag = dir.Write("f.frag", kFragmentSource);
  GLuint firstVertex = 0, secondVertex = 0;
  GLuint first = MakeShaderProgram(kTwice, vert.c_str(), frag.c_str(), {kShift, kTint}, &firstVertex);
  GLuint second = MakeShaderProgram(kTwice, vert.c_str(), frag.c_str(), {kShift, kTint}, &secondVertex);
  // Unlike CreateProgram, which makes another GL program for a known name, MakeShaderProgram
  // returns the ids it already has and builds nothing new.
  EXPECT_EQ(first, second);
  EXPECT_EQ(firstVertex, secondVertex);
  EXPECT_EQ(0x00ff00u, DrawQuadWith(kTwice)) << "the program still links and draws";
  EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST(ReadTextFile, RefusesWhatIsNotARegularFileWithAReason) {
  TempDir dir("shader-test");
  const std::string fifo = dir.File("fifo.frag");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
  const std::string folder = dir.File("folder.vert");
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  const std::string large = dir.Write("large.frag", "");
  // Truncating upward sets the size one byte over the limit without writing any data, so the
  // refusal can be tested cheaply.
  ASSERT_EQ(0, truncate(large.c_str(), static_cast<off_t>(kMaxShaderSourceBytes) + 1));  // sparse
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {fifo, "not a regular file"},  // no writer: opening it must not block
      {folder, "is a directory"},
      {dir.File("missing.vert"), std::strerror(ENOENT)},
      {dir.Write("empty.frag", ""), "empty file"},
      {large, "file too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Fresh for each case, so the text of an earlier failure cannot satisfy the comparison.
    std::string reason;
    EXPECT_EQ(nullptr, ReadTextFile(c.path.c_str(), &reason));
    EXPECT_EQ(c.reason, reason);
  }
}

TEST(ShaderRegistry, CreateProgramKeepsTheNullEntryALookupLeft) {
  REQUIRE_GL();
  static const char kLookedUp[] = "LOOKED_UP_FIRST";
  ShaderRegistry::Create();
  // Get() adds a null entry for an unknown name and returns a reference to the stored pointer
  // itself. Through slot the later checks see what the registry holds without another lookup.
  ShaderProgram*& slot = shaderRegistry->Get(kLookedUp);
  ASSERT_EQ(nullptr, slot);
  const std::size_t entries = shaderRegistry->programs.size();

  GLuint program = shaderRegistry->CreateProgram(kLookedUp);
  EXPECT_NE(0u, program) << "a GL program is still made and returned";
  EXPECT_EQ(nullptr, slot) << "the entry is not replaced";
  EXPECT_EQ(entries, shaderRegistry->programs.size());
  // The registry kept its null entry and has no record of this program, so the test must delete
  // it.
  glDeleteProgram(program);

  // The recipe leaves such a name alone, says so, and the object is drawn without a program.
  TempDir dir("shader-test");
  // Starting at 99 makes the zeros checked below proof that the call wrote both outputs even
  // though it made nothing.
  GLuint vertexShader = 99, fragmentShader = 99;
  ::testing::internal::CaptureStdout();
  GLuint made = MakeShaderProgram(kLookedUp, dir.Write("v.vert", kVertexSource).c_str(),
                                  dir.Write("f.frag", kFragmentSource).c_str(), {kTint},
                                  &vertexShader, &fragmentShader);
  EXPECT_EQ("Shader program LOOKED_UP_FIRST was looked up before it was made; not made\n",
            ::testing::internal::GetCapturedStdout());
  EXPECT_EQ(0u, made);
  EXPECT_EQ(0u, vertexShader);
  EXPECT_EQ(0u, fragmentShader);
  EXPECT_EQ(nullptr, slot);
  EXPECT_EQ(nullptr, UseShaderProgram(kLookedUp));
  EXPECT_EQ(0xff0000u, DrawQuadWith(kLookedUp));

  // Whatever the holder of the reference puts there is what the registry holds.
  ShaderProgram* own = new ShaderProgram();
  slot = own;
  EXPECT_EQ(own, shaderRegistry->Get(kLookedUp));
}

TEST(ShaderRegistry, FailuresNameTheFileAndPrintTheLog) {
  REQUIRE_GL();
  SourceFolder sources("shader-test");
  const TempDir& dir = sources.dir;
  const std::string &goodVert = sources.goodVert, &goodFrag = sources.goodFrag,
                    &syntax = sources.syntax, &noMain = sources.noMain;
  const std::string fifo = dir.File("fifo.frag");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
  const std::string folder = dir.File("folder.vert");
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  const std::string empty = dir.Write("empty.frag", "");
  const std::string missing = dir.File("missing.frag");
  // The hex escape ends at the bracket, which is not a hex digit, so the name begins with the
  // single character 0x1b.
  const std::string escape = dir.File("\x1b[2Jcleared.frag");  // missing, with a control character

  // The registry outlives a single test, and a name already made would return its old program
  // without reading the files, so each case has a constant of its own.
  static const char kFine[] = "LOG_FINE", kSyntax[] = "LOG_SYNTAX", kLink[] = "LOG_LINK",
                    kFifo[] = "LOG_FIFO", kFolder[] = "LOG_FOLDER", kEmpty[] = "LOG_EMPTY",
                    kMissing[] = "LOG_MISSING", kEscape[] = "LOG_ESCAPE";
  struct Case {
    const char* name;
    std::string vert, frag;
    std::string firstLine;  // empty: nothing printed at all
    const char* logHas;     // a word the log after the first line holds
  };
  // In the printed path the control character becomes a question mark and the rest stays as it is.
  const std::string escapeShown = dir.File("?[2Jcleared.frag");
  // A source that cannot be read does not end the attempt: the link is still tried and fails.
  // Those rows therefore expect the reading error first and "did not link" after it.
  const Case cases[] = {
      {kFine, goodVert, goodFrag, "", nullptr},
      {kSyntax, goodVert, syntax, "Shader \"" + syntax + "\" of LOG_SYNTAX did not compile:", "error"},
      {kLink, noMain, goodFrag,
       "Shader program LOG_LINK (\"" + noMain + "\", \"" + goodFrag + "\") did not link; drawn without it:",
       "main"},
      {kFifo, goodVert, fifo, "Shader \"" + fifo + "\" of LOG_FIFO cannot be read: not a regular file",
       "did not link"},
      {kFolder, folder, goodFrag, "Shader \"" + folder + "\" of LOG_FOLDER cannot be read: is a directory",
       "did not link"},
      {kEmpty, goodVert, empty, "Shader \"" + empty + "\" of LOG_EMPTY cannot be read: empty file",
       "did not link"},
      {kMissing, goodVert, missing,
       "Shader \"" + missing + "\" of LOG_MISSING cannot be read: " + std::strerror(ENOENT),
       "did not link"},
      {kEscape, goodVert, escape,
       "Shader \"" + escapeShown + "\" of LOG_ESCAPE cannot be read: " + std::strerror(ENOENT),
       "did not link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStdout();
    MakeShaderProgram(c.name, c.vert.c_str(), c.frag.c_str(), {kTint});
    const std::string printed = ::testing::internal::GetCapturedStdout();
    // A program that works must print nothing, and drawing green proves that it was really used.
    if (c.firstLine.empty()) {
      EXPECT_EQ("", printed);
      EXPECT_EQ(0x00ff00u, DrawQuadWith(c.name));
      continue;
    }
    EXPECT_EQ(c.firstLine, printed.substr(0, printed.find('\n'))) << printed;
    // The search starts behind the first line, so a word that occurs in a path or in the first
    // message does not count as the log.
    EXPECT_NE(std::string::npos, printed.find(c.logHas, c.firstLine.size())) << printed;
    EXPECT_EQ(std::string::npos, printed.find('\x1b')) << "control characters are not printed";
    EXPECT_EQ('\n', printed.back());
    EXPECT_EQ(0xff0000u, DrawQuadWith(c.name)) << "drawn without the program";
  }
}

// One of the game's own optional effects: missing sources fall back without a word, sources that
// do not compile or link give one line and no compiler log.
TEST(ShaderRegistry, AnOptionalProgramFallsBackQuietly) {
  REQUIRE_GL();
  SourceFolder sources("shader-optional");
  // Written nowhere, so it stands for an effect whose files are simply not installed.
  const std::string missing = sources.dir.File("missing.frag");
  static const char kFine[] = "OPT_FINE", kGone[] = "OPT_GONE", kBothGone[] = "OPT_BOTH_GONE",
                    kSyntax[] = "OPT_SYNTAX", kLink[] = "OPT_LINK";
  struct Case {
    const char* name;
    std::string vert, frag;
    bool oneLine;  // else nothing printed
    bool usable;
  };
  const Case cases[] = {
      {kFine, sources.goodVert, sources.goodFrag, false, true},
      {kGone, sources.goodVert, missing, false, false},
      {kBothGone, sources.dir.File("none.vert"), missing, false, false},
      {kSyntax, sources.goodVert, sources.syntax, true, false},
      {kLink, sources.noMain, sources.goodFrag, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStdout();
    // Only stdout is captured, and only around this call, so what DrawQuadWith does afterwards is
    // not part of the text compared.
    MakeOptionalShaderProgram(c.name, c.vert.c_str(), c.frag.c_str(), {kTint});
    const std::string printed = ::testing::internal::GetCapturedStdout();
    if (c.oneLine) {
      // The whole output is compared, not just its start, so any compiler log after this line
      // would fail the test. One wording serves both failures and names both files: OPT_SYNTAX
      // fails to compile and OPT_LINK fails to link.
      EXPECT_EQ("Shader program " + std::string(c.name) + " (\"" + c.vert + "\", \"" + c.frag +
                    "\") did not compile or link; drawn without it\n",
                printed);
    } else {
      EXPECT_EQ("", printed);
    }
    // Quiet or not, each failure ends the same way: the quad is drawn red without the program.
    EXPECT_EQ(c.usable ? 0x00ff00u : 0xff0000u, DrawQuadWith(c.name));
  }
}
