// Rules of the planet: placement and textures of its two phases, the per-draw spin, the
// day/night lighting of its shader and its start-up state.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/glu.h>

#include <cmath>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/ShaderRegistry.h"
#include "shell/Counters.h"
#include "support/GlContext.h"
#include "world/Earth.h"

namespace {

// Side in pixels of the square viewport that SetUp sets. The tests read the row kSize / 2 but
// fixed columns such as 30 and 77, so a new size needs new columns too.
const int kSize = 256;

// Makes a 4 x 4 RGB texture whose 16 texels share one colour, so a sampled pixel does not depend
// on the texture coordinates. The caller owns the id; the fixture deletes its five in TearDown.
GLuint SolidTexture(unsigned char r, unsigned char g, unsigned char b) {
  std::vector<unsigned char> pixels;
  for (int i = 0; i < 16; ++i) pixels.insert(pixels.end(), {r, g, b});
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  // The default minifying filter reads mipmaps. With level 0 alone the texture would be incomplete
  // and would not be sampled as the solid colour.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // The rows are packed 4 * 3 = 12 bytes; a leftover alignment of 8 would make GL step 16 bytes
  // per row.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return id;
}

// The binding query answers for the active unit, so the unit is switched first. Afterwards unit 0
// is active, whatever was active before.
GLint BoundOnUnit(int unit) {
  GLint id = 0;
  glActiveTexture(GL_TEXTURE0 + unit);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &id);
  glActiveTexture(GL_TEXTURE0);
  return id;
}

// A planet initialised from the source tree (our shaders; no texture files, so every load
// fails) whose five textures are replaced by solid colours, under the game's projection.
class EarthTest : public ::testing::Test {
 protected:
  // One planet for the suite: the game makes its program and sphere once, and so do we.
  static void SetUpTestSuite() {
    // Without a context earth_ stays null and SetUp skips each test.
    if (!EnsureGlContext()) return;
    char cwd[4096];
    // Init runs from the source tree so that its relative paths find the shaders. If the directory
    // cannot be changed, earth_ stays null and the assertion in SetUp reports it.
    if (getcwd(cwd, sizeof(cwd)) == nullptr || chdir(TEST_SOURCE_DIR) != 0) return;
    earth_ = new Earth();
    earth_->Init();
    // The working directory belongs to the whole process, so tests that run later need the old one
    // back.
    if (chdir(cwd) != 0) ADD_FAILURE() << "cannot return to " << cwd;
  }
  static void TearDownTestSuite() {
    delete earth_;
    earth_ = nullptr;
  }

  // Puts the shared planet and the GL state back to a known start, since earlier tests turn the
  // planet, move its light and leave their own GL settings.
  void SetUp() override {
    if (!EnsureGlContext()) GTEST_SKIP() << "no X display";
    ASSERT_NE(earth_, nullptr);
    // Set only after the skip and the assertion. TearDown runs even when SetUp stops early, and
    // without this flag it would pop matrices that were never pushed.
    ready_ = true;
    showdown = false;
    // Indices 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, so this writes the identity.
    for (int i = 0; i < 16; ++i) earth_->orientation[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    earth_->lightPosition[0] = 0.8f;
    earth_->lightPosition[1] = 0.8f;
    earth_->lightPosition[2] = 4.0f;

    // Each surface has a colour channel of its own (planet red, day blue, night green) and the
    // clouds are black, so one pixel tells which texture was drawn.
    planet_ = SolidTexture(255, 0, 0);
    planetCloud_ = SolidTexture(0, 0, 0);
    day_ = SolidTexture(0, 0, 255);
    night_ = SolidTexture(0, 255, 0);
    cloud_ = SolidTexture(0, 0, 0);
    // TearDown deletes these textures while the planet still holds their ids, so each test relies
    // on SetUp to store new ones.
    earth_->planetTexture = planet_;
    earth_->planetCloudTexture = planetCloud_;
    earth_->earthDayTexture = day_;
    earth_->earthNightTexture = night_;
    earth_->earthCloudTexture = cloud_;

    glGetIntegerv(GL_VIEWPORT, savedViewport_);
    glViewport(0, 0, kSize, kSize);
    PushGamePerspective();
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glColor4f(1, 1, 1, 1);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  void TearDown() override {
    if (!ready_) return;
    showdown = false;
    const GLuint ids[] = {planet_, planetCloud_, day_, night_, cloud_};
    glDeleteTextures(5, ids);
    // Undoes PushGamePerspective on both matrix stacks and leaves modelview as the current mode.
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glViewport(savedViewport_[0], savedViewport_[1], savedViewport_[2], savedViewport_[3]);
  }
  // Colour at a pixel (x from the left, y from the bottom) after the last draw.
  static void Pixel(int x, int y, unsigned char rgb[3]) {
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
  }

  static Earth* earth_;
  GLuint planet_ = 0, planetCloud_ = 0, day_ = 0, night_ = 0, cloud_ = 0;
  GLint savedViewport_[4] = {0, 0, kSize, kSize};
  bool ready_ = false;
};

Earth* EarthTest::earth_ = nullptr;

}  // namespace

TEST_F(EarthTest, InitPlacesTheBoundsAndBuildsTheSphereList) {
  EXPECT_EQ(earth_->boundRadius, 400000.0f);
  EXPECT_EQ(earth_->boundCenter.z, -40000.0f);
  EXPECT_EQ(earth_->position.z, -40000.0f);
  EXPECT_EQ(earth_->position.x, 0.0f);
  EXPECT_TRUE(glIsList(Earth::kSphereList));
  EXPECT_NE(earth_->vertexShader, 0u);
  EXPECT_NE(earth_->fragmentShader, 0u);
  EXPECT_FLOAT_EQ(earth_->lightPosition[2], 4.0f);
}

// Links the planet's two shaders into a program of the test's own. Deleting that program only
// detaches them, so the planet's shaders remain usable for the next test.
TEST_F(EarthTest, ShadersCompileAndLink) {
  GLint status = 0;
  glGetShaderiv(earth_->vertexShader, GL_COMPILE_STATUS, &status);
  EXPECT_EQ(status, GL_TRUE);
  glGetShaderiv(earth_->fragmentShader, GL_COMPILE_STATUS, &status);
  EXPECT_EQ(status, GL_TRUE);
  GLuint program = glCreateProgram();
  glAttachShader(program, earth_->vertexShader);
  glAttachShader(program, earth_->fragmentShader);
  glLinkProgram(program);
  glGetProgramiv(program, GL_LINK_STATUS, &status);
  EXPECT_EQ(status, GL_TRUE);
  glDeleteProgram(program);
}

// Column 30 lies 98 pixels left of the centre column 128 and column 77 lies 51, about half as far,
// just as 5000 units is half of 10000. The columns therefore tell the two placements apart.
TEST_F(EarthTest, ShowdownSwitchesToTheEarthTexturesAndTheCapturedView) {
  // Planet phase: placed from the current modelview, 10000 units left of the view axis.
  earth_->Draw();
  EXPECT_EQ(BoundOnUnit(0), static_cast<GLint>(planet_));
  EXPECT_EQ(BoundOnUnit(1), static_cast<GLint>(night_));
  EXPECT_EQ(BoundOnUnit(2), static_cast<GLint>(planetCloud_));
  unsigned char rgb[3];
  Pixel(30, kSize / 2, rgb);
  EXPECT_GT(rgb[0], 100) << "the red planet surface";
  EXPECT_LT(rgb[2], 30);

  // Showdown: placed with the view captured in Update, whatever the current modelview holds.
  showdown = true;
  for (int i = 0; i < 16; ++i) earth_->viewMatrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  // Wipes the planet phase; otherwise its red pixel at column 30 would fail the last colour check.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glPushMatrix();
  // A large shift that the captured view does not contain: if Draw placed the Earth from the
  // current matrix, the pixel checks would miss it.
  glTranslatef(0.0f, 100000.0f, 0.0f);
  earth_->Draw();
  glPopMatrix();
  EXPECT_EQ(BoundOnUnit(0), static_cast<GLint>(day_));
  EXPECT_EQ(BoundOnUnit(1), static_cast<GLint>(night_));
  EXPECT_EQ(BoundOnUnit(2), static_cast<GLint>(cloud_));
  Pixel(77, kSize / 2, rgb);
  EXPECT_GT(rgb[2], 100) << "the blue Earth surface, 5000 units left of the view axis";
  EXPECT_LT(rgb[0], 30);
  Pixel(30, kSize / 2, rgb);
  EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0) << "nothing left at the planet's old place";

  // Everything the draw switched on is off again.
  GLint program = -1, unit = -1;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
  EXPECT_EQ(program, 0);
  EXPECT_EQ(unit, GL_TEXTURE0);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

// The viewer looks along -z, so the visible half of the planet faces +z. A light at +z shows the
// red surface there, a light at -z the green night texture.
TEST_F(EarthTest, DaySideShowsTheSurfaceAndNightSideTheLights) {
  struct Case { float light[3]; bool day; };
  const Case cases[] = {{{0.0f, 0.0f, 1.0f}, true}, {{0.0f, 0.0f, -1.0f}, false}};
  for (const Case& c : cases) {
    for (int i = 0; i < 3; ++i) earth_->lightPosition[i] = c.light[i];
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    earth_->Draw();
    unsigned char rgb[3];
    Pixel(30, kSize / 2, rgb);
    if (c.day) {
      EXPECT_GT(rgb[0], 100);
      EXPECT_LT(rgb[1], 30);
    } else {
      EXPECT_GT(rgb[1], 100);
      EXPECT_LT(rgb[0], 30);
    }
  }
}

// No Update runs between the draws, so the whole turn comes from Draw. In a column-major rotation
// about y, element 8 is the sine and element 0 the cosine, which gives the angle: 0.005 degrees
// after one draw, 0.04 after eight. Element 5 stays 1 because the y axis does not move.
TEST_F(EarthTest, TurnsAFixedStepPerDrawNotPerFrame) {
  for (int draws : {1, 8}) {
    for (int i = 0; i < 16; ++i) earth_->orientation[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    for (int i = 0; i < draws; ++i) earth_->Draw();
    const double degrees =
        std::atan2(earth_->orientation[8], earth_->orientation[0]) * 180.0 / 3.141592653589793;
    EXPECT_NEAR(degrees, 0.005 * draws, 1e-4) << draws << " draws";
    EXPECT_NEAR(earth_->orientation[5], 1.0f, 1e-6f);
  }
}
