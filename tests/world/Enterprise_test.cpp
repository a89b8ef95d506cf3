// Rules of the player's ship: speed and turn rates from the held keys, banking of the model,
// the collision sphere ahead of the camera, the timed shield and what a collision does.
#include "world/Enterprise.h"

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/ShaderRegistry.h"
#include "support/GlContext.h"
#include "world/Asteroid.h"
#include "world/ShipFixture.h"

namespace {

// A stretch of flight: the keys held, one character each, and for how many frames. An empty string
// means that all keys are released.
struct Phase {
  const char* keys;
  int frames;
};

// Sets the keys once per phase and then calls Steer once per frame. The ship keeps its rates and
// speed between calls, so successive calls on one ship continue the same flight.
void Fly(Enterprise& ship, const std::vector<Phase>& phases) {
  for (const Phase& phase : phases) {
    ShipScene::HoldKeys(phase.keys);
    for (int i = 0; i < phase.frames; ++i) ship.Steer();
  }
}

float Length(const Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

}  // namespace

using EnterpriseTest = ShipScene;

// A held key changes the speed by 0.5 per frame and release takes 0.25 per frame back towards 0.
// So 150 frames would give 75 without the cap, the way back from 50 takes 200 of the 250 frames,
// and one frame up then one released leaves 0.5 - 0.25 = 0.25. These steps are exact in binary,
// which is why the comparison can be exact.
TEST_F(EnterpriseTest, SpeedChangesByFixedStepsWithinItsLimits) {
  struct Case {
    const char* what;
    std::vector<Phase> phases;
    float expected;
  };
  const Case cases[] = {
      {"up held caps at +50", {{"U", 150}}, 50.0f},
      {"down held caps at -50", {{"D", 150}}, -50.0f},
      {"both at top speed settle at 49.5", {{"U", 150}, {"UD", 3}}, 49.5f},
      {"released from +50 returns to exactly 0", {{"U", 150}, {"", 250}}, 0.0f},
      {"released from -50 returns to exactly 0", {{"D", 150}, {"", 250}}, 0.0f},
      {"one frame up then released: 0.25", {{"U", 1}, {"", 1}}, 0.25f},
      {"0.25 reaches 0 in one more frame", {{"U", 1}, {"", 2}}, 0.0f},
      {"-0.25 reaches 0 in one more frame", {{"D", 1}, {"", 2}}, 0.0f},
  };
  for (const Case& c : cases) {
    // The camera is shared by all cases while the ship is new in each, so its speed must not carry
    // over.
    camera.speed = 0.0f;
    Enterprise ship;
    Fly(ship, c.phases);
    EXPECT_EQ(ship.currentSpeed, c.expected) << c.what;
    EXPECT_EQ(camera.speed, ship.currentSpeed) << c.what << ": the camera flies the ship";
  }
}

// The limit of 0.8 is tested before a step is added. Forty float steps of 0.02 end just below it,
// so the 41st is still taken and the rate rests at 0.82.
TEST_F(EnterpriseTest, HeadingRateGrowsTo0_82AndTurnsTheCamera) {
  Enterprise ship;
  Fly(ship, {{"d", 40}});
  EXPECT_LT(ship.headingRateD, 0.8f) << "forty float steps of 0.02 stay just below 0.8";
  EXPECT_TRUE(ship.steeringD);
  Fly(ship, {{"d", 1}});
  EXPECT_NEAR(ship.headingRateD, 0.82f, 1e-5f);
  Fly(ship, {{"d", 20}});
  EXPECT_NEAR(ship.headingRateD, 0.82f, 1e-5f) << "no step beyond the limit";
  EXPECT_GT(camera.heading, 0.0f) << "'d' turns the view towards +x";

  // Released: the rate runs back one step per frame and the turn slows down to a stop.
  Fly(ship, {{"", 1}});
  EXPECT_FALSE(ship.steeringD);
  EXPECT_NEAR(ship.headingRateD, 0.80f, 1e-5f);
  // About 41 steps lead from 0.80 down to 0, so 60 frames are enough; rounding may leave the rate
  // slightly below 0.
  Fly(ship, {{"", 60}});
  EXPECT_LE(ship.headingRateD, 0.0f);
  const float settled = camera.heading;
  Fly(ship, {{"", 5}});
  // Exact equality: a small negative remainder in the rate must not go on turning the camera the
  // other way.
  EXPECT_EQ(camera.heading, settled);
}

TEST_F(EnterpriseTest, KeysTurnAndPitchTheCameraAndOppositeKeysCancel) {
  struct Case {
    const char* keys;
    int headingSign;  // sign of the camera's heading after the flight
    int pitchSign;
  };
  const Case cases[] = {
      {"d", +1, 0}, {"a", -1, 0}, {"s", 0, +1}, {"w", 0, -1}, {"ad", 0, 0}, {"ws", 0, 0},
      {"dw", +1, -1},
  };
  // Values below 1e-4 count as 0, because opposite keys may leave a tiny float remainder instead
  // of an exact 0.
  auto sign = [](float v) { return std::fabs(v) < 1e-4f ? 0 : (v > 0.0f ? 1 : -1); };
  for (const Case& c : cases) {
    camera.heading = camera.pitch = 0.0f;
    Enterprise ship;
    Fly(ship, {{c.keys, 30}});
    EXPECT_EQ(sign(camera.heading), c.headingSign) << c.keys;
    EXPECT_EQ(sign(camera.pitch), c.pitchSign) << c.keys;
  }
  // Pitch rates stop at 0.5 (plus at most one step).
  Enterprise ship;
  // Each key has a rate of its own, so with both held each rate grows to its limit although the
  // camera's pitch stays at 0. The tolerance of 0.021 covers one step of 0.02 plus rounding.
  Fly(ship, {{"ws", 40}});
  EXPECT_NEAR(ship.pitchRateS, 0.5f, 0.021f);
  EXPECT_NEAR(ship.pitchRateW, -0.5f, 0.021f);
}

// Goes through Update, not Steer, with the active flag off: one frame with the key held must still
// add its 0.5.
TEST_F(EnterpriseTest, SteersEvenWhileInactive) {
  Enterprise ship;
  ship.active = false;
  HoldKeys("U");
  ship.Update();
  EXPECT_EQ(ship.currentSpeed, 0.5f);
}

// bankD moves by 4 per call and lands exactly on its limit: 50 * 4 = 200. bankA is a float that
// moves by 0.4, and its sum after 50 steps is just below 20, so a 51st step takes it to 20.4. The
// remaining calls, up to 60, show that each angle stays at its limit.
TEST_F(EnterpriseTest, BankStepsEachAngleToItsLimitAndBack) {
  Enterprise ship;
  ship.steeringD = true;
  for (int i = 0; i < 60; ++i) ship.Bank();
  EXPECT_EQ(ship.bankD, -200) << "stops at exactly -200 after 50 steps";
  ship.steeringD = false;
  for (int i = 0; i < 60; ++i) ship.Bank();
  EXPECT_EQ(ship.bankD, 0);
  // Each bank step also turns the orientation, so equal steps out and back must cancel to the
  // identity. This has to be checked before the A part, which ends one step past its start.
  for (int i = 0; i < 16; ++i)
    EXPECT_NEAR(ship.orientation[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-4f) << "rolled back, " << i;

  ship.steeringA = true;
  for (int i = 0; i < 51; ++i) ship.Bank();
  EXPECT_NEAR(ship.bankA, 20.4f, 1e-3f) << "the float sum of 50 steps stays below 20";
  ship.Bank();
  EXPECT_NEAR(ship.bankA, 20.4f, 1e-3f);
  ship.steeringA = false;
  for (int i = 0; i < 60; ++i) ship.Bank();
  // 20.4 - 52 * 0.4 = -0.4: after 51 steps rounding leaves a little above 0, so one more step
  // follows.
  EXPECT_NEAR(ship.bankA, -0.4f, 1e-3f) << "52 steps back end just below 0";

  ship.steeringW = true;
  ship.steeringS = true;
  // Both tilts run at once with opposite signs. Their limit is 10, and the range up to 10.4 allows
  // one extra step of 0.4 in case rounding leaves the sum just short.
  for (int i = 0; i < 40; ++i) ship.Bank();
  EXPECT_GE(ship.tiltW, 10.0f - 1e-3f);
  EXPECT_LE(ship.tiltW, 10.4f + 1e-3f);
  EXPECT_LE(ship.tiltS, -10.0f + 1e-3f);
  EXPECT_GE(ship.tiltS, -10.4f - 1e-3f);
}

// One step is enough, as the sine of 0.4 degrees is about 0.007, far above the tolerance of 1e-6.
TEST_F(EnterpriseTest, RollRowsOfAAndDTurnTheModelInOppositeDirections) {
  Enterprise rollD, rollA;
  rollD.steeringD = true;
  rollA.steeringA = true;
  rollD.Bank();
  rollA.Bank();
  // About x by +0.4 degrees vs -0.4 degrees: the y-z block's sine terms have opposite signs.
  EXPECT_GT(rollD.orientation[6], 0.0f);
  EXPECT_LT(rollA.orientation[6], 0.0f);
  EXPECT_NEAR(rollD.orientation[6], -rollA.orientation[6], 1e-6f);
}

// Steer derives the sphere's centre from the camera globals, so each case fills them in first. The
// first case gives z = 30 - 550 = -520; in the third the ship's direction adds 200, so z = -550 +
// 200 = -350.
TEST_F(EnterpriseTest, CollisionSphereSits550AheadOfTheCamera) {
  struct Case {
    Vector3 direction, camPos, viewDir, expected;
  };
  const Case cases[] = {
      // The direction that Init leaves adds nothing.
      {{1, 0, 0}, {10, 20, 30}, {0, 0, -1}, {10, 20, 30 - 550}},
      {{1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {550, 0, 0}},
      // A direction turned about y adds (0, -40 d.y, -200 d.z).
      {{0, 0, -1}, {0, 0, 0}, {0, 0, -1}, {0, 0, -550 + 200}},
      {{0, 2, 0}, {0, 0, 0}, {0, 0, -1}, {0, -40, -550}},
  };
  for (const Case& c : cases) {
    Enterprise ship;
    ship.direction = c.direction;
    cameraPosition[0] = c.camPos.x;
    cameraPosition[1] = c.camPos.y;
    cameraPosition[2] = c.camPos.z;
    cameraViewDirection[0] = c.viewDir.x;
    cameraViewDirection[1] = c.viewDir.y;
    cameraViewDirection[2] = c.viewDir.z;
    ship.Steer();
    EXPECT_NEAR(ship.boundCenter.x, c.expected.x, 1e-3f);
    EXPECT_NEAR(ship.boundCenter.y, c.expected.y, 1e-3f);
    EXPECT_NEAR(ship.boundCenter.z, c.expected.z, 1e-3f);
  }
}

// The matrix is column-major, so the new m[12] is 0 * 10 + (-1) * 20 + 0 * 30 + 1 = -19 and m[13]
// is 1 * 10 + 2 = 12. Multiplying on the left would give 11 and 22 instead, so x and y reveal a
// wrong order.
TEST(TranslateMatrix, MultipliesByATranslationOnTheRight) {
  // A rotation of 90 degrees about z with a translation (1, 2, 3).
  float m[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
  TranslateMatrix(m, 10, 20, 30);
  // m * T(10, 20, 30) moves by the rotated offset (-20, 10, 30).
  EXPECT_FLOAT_EQ(m[12], 1 - 20);
  EXPECT_FLOAT_EQ(m[13], 2 + 10);
  EXPECT_FLOAT_EQ(m[14], 3 + 30);
  EXPECT_FLOAT_EQ(m[15], 1);
  EXPECT_FLOAT_EQ(m[0], 0);
  EXPECT_FLOAT_EQ(m[4], -1);
}

TEST_F(EnterpriseTest, ShieldGlowsTwoSecondsFirstAndOneSecondLater) {
  Enterprise ship;
  const int entry = EntryOf(ship.shieldTimer);
  // Fatal on purpose: the index is used on the timer's arrays below, and a negative one would read
  // outside them.
  ASSERT_GE(entry, 0) << "the constructor registers the hide callback";
  EXPECT_FALSE(timer->active[entry]) << "but does not activate it";
  EXPECT_EQ(timer->periods[entry], 1.0);

  ship.ShieldHit();
  EXPECT_TRUE(ship.shieldVisible);
  EXPECT_EQ(ship.shieldFalloff, 4.0f);
  for (int i = 0; i < 4; ++i) Frame(0.5);
  EXPECT_TRUE(ship.shieldVisible) << "a new entry starts at -1 s: 2.0 s is not yet over";
  Frame(0.5);
  EXPECT_FALSE(ship.shieldVisible);
  EXPECT_FALSE(timer->active[entry]);

  Frame(5.0);  // inactive: the entry pauses
  ship.ShieldHit();
  Frame(0.5);
  Frame(0.5);
  EXPECT_TRUE(ship.shieldVisible) << "exactly the period has passed";
  Frame(0.01);
  EXPECT_FALSE(ship.shieldVisible);
}

// The key in the map decides what the other object counts as, since the same Stub serves in each
// case. Starting from 200, an asteroid costs 40, an enemy torpedo or an active enemy ship 20, and
// a hit also raises the shield. A raised shield prevents the loss.
TEST_F(EnterpriseTest, CollisionOutcomes) {
  struct Case {
    const char* what;
    const char* key;
    bool overlapping;
    bool shieldUp;
    bool otherActive;
    int expectedShield;
    bool expectedShieldVisible;
  };
  const Case cases[] = {
      {"asteroid hits the bare hull", "AsteroidEmitter-Asteroid7", true, false, true, 160, true},
      {"asteroid out of reach", "AsteroidEmitter-Asteroid7", false, false, true, 200, false},
      {"asteroid bounces off the shield", "AsteroidEmitter-Asteroid7", true, true, true, 200, true},
      {"enemy torpedo hits", "Borg-Torpedo3", true, false, true, 180, true},
      {"enemy torpedo on the shield", "Borg-Torpedo3", true, true, true, 200, true},
      {"active enemy ship rams", "BorgCube1", true, false, true, 180, true},
      {"inactive enemy ship does nothing", "BorgCube1", true, false, false, 200, false},
      {"own torpedo never interacts", "Enterprise-Torpedo0", true, false, true, 200, false},
      {"the emitter never collides", "AstroidEmitter", true, false, true, 200, false},
      {"own name (another string) is skipped", "Enterprise", true, false, true, 200, false},
  };
  for (const Case& c : cases) {
    // The shield strength is global and the cases lower it, so each case needs a fresh 200.
    ResetGame();
    Enterprise ship;
    ship.name = "Enterprise";
    ship.direction = Vector3(1, 0, 0);
    ship.boundCenter = Vector3(0, 0, -550);
    ship.boundRadius = 100.0f;
    ship.shieldVisible = c.shieldUp;
    std::string key = c.key;  // a key string of its own, as the World's map holds
    // The spheres touch within 100 + 50 = 150 units. From the ship's centre at z = -550, -600 is
    // 50 away and overlaps, -900 is 350 away and does not.
    Stub other(0.0f, 0.0f, c.overlapping ? -600.0f : -900.0f, 50.0f);
    other.active = c.otherActive;
    other.direction = Vector3(0, 0, 1);
    other.speed = 6.0f;
    WorldObjectMap objects;
    objects[key.c_str()] = &other;
    ship.Collide(objects);
    EXPECT_EQ(shield, c.expectedShield) << c.what;
    EXPECT_EQ(ship.shieldVisible, c.expectedShieldVisible) << c.what;
  }
}

// The two directions add up to a vector of length sqrt(2), so the speed grows from 6 to about
// 8.49. The test does not fix the new heading: it requires unit length and a push of exactly one
// step, direction times speed, from the old position (0, 0, 20).
TEST_F(EnterpriseTest, AsteroidOnTheShieldGetsANewHeadingAndIsPushedAway) {
  Enterprise ship;
  ship.name = "Enterprise";
  ship.direction = Vector3(1, 0, 0);
  ship.boundCenter = Vector3(0, 0, 0);
  ship.boundRadius = 100.0f;
  ship.shieldVisible = true;
  Stub rock(0, 0, 20, 50);
  rock.direction = Vector3(0, 0, 1);
  rock.speed = 6.0f;
  const char key[] = "AsteroidEmitter-Asteroid1";
  WorldObjectMap objects;
  objects[key] = &rock;
  ship.Collide(objects);
  EXPECT_NEAR(rock.speed, 6.0f * std::sqrt(2.0f), 1e-4f) << "scaled by |(1,0,0) + (0,0,1)|";
  EXPECT_NEAR(Length(rock.direction), 1.0f, 1e-4f);
  EXPECT_NEAR(rock.position.x, rock.direction.x * rock.speed, 1e-3f);
  EXPECT_NEAR(rock.position.y, rock.direction.y * rock.speed, 1e-3f);
  EXPECT_NEAR(rock.position.z, 20 + rock.direction.z * rock.speed, 1e-3f);
  EXPECT_EQ(shield, 200);
}

// The first hit raises the shield inside the same Collide call, so the loss is 40 once and not
// twice: 160, not 120.
TEST_F(EnterpriseTest, SecondAsteroidOfTheSameFrameFindsTheShieldUp) {
  Enterprise ship;
  ship.name = "Enterprise";
  ship.direction = Vector3(1, 0, 0);
  ship.boundRadius = 100.0f;
  Asteroid first, second;  // an exploded asteroid still counts
  first.boundRadius = second.boundRadius = 50.0f;
  second.exploded = true;
  first.speed = second.speed = 6.0f;
  first.direction = second.direction = Vector3(0, 0, 1);
  char names[2][32] = {"AsteroidEmitter-Asteroid1", "AsteroidEmitter-Asteroid2"};
  WorldObjectMap objects;
  objects[names[0]] = &first;
  objects[names[1]] = &second;
  ship.Collide(objects);
  EXPECT_EQ(shield, 160) << "only the first in map order does damage";
  EXPECT_TRUE(ship.shieldVisible);
  // Asks the map which asteroid comes first instead of assuming that it follows the names.
  const Asteroid& later = (objects.begin()->second == &first) ? second : first;
  EXPECT_NEAR(later.speed, 6.0f * std::sqrt(2.0f), 1e-4f) << "the second bounces off";
}

// --- Drawing (needs a GL context) ---

namespace {

// The GL switches that the ship's draw methods must leave in their resting state, gathered in one
// go so that each method can be checked alike.
struct GlStateSnapshot {
  GLboolean lighting, light0, texture2d, blend, depthMask, cubeOnUnit1;
  GLint program, activeUnit;
};

// The enable flags for textures belong to the active unit. The active unit is therefore recorded
// first, unit 1 is selected just to read its cube map flag, and the recorded unit is put back, so
// taking a snapshot changes nothing.
GlStateSnapshot Snapshot() {
  GlStateSnapshot s{};
  s.lighting = glIsEnabled(GL_LIGHTING);
  s.light0 = glIsEnabled(GL_LIGHT0);
  s.texture2d = glIsEnabled(GL_TEXTURE_2D);
  s.blend = glIsEnabled(GL_BLEND);
  glGetBooleanv(GL_DEPTH_WRITEMASK, &s.depthMask);
  glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeUnit);
  glActiveTexture(GL_TEXTURE1);
  s.cubeOnUnit1 = glIsEnabled(GL_TEXTURE_CUBE_MAP);
  glActiveTexture(static_cast<GLenum>(s.activeUnit));
  return s;
}

// Builds a program from two files in the source tree's shader directory and appends missing files,
// compile messages and link messages to log. It does not stop at an error: the caller checks the
// link status, prints log and deletes the program.
GLuint LinkFromSources(const char* vertexFile, const char* fragmentFile, std::string* log) {
  const std::string root = std::string(TEST_SOURCE_DIR) + "/shader/";
  GLuint program = glCreateProgram();
  const char* files[2] = {vertexFile, fragmentFile};
  const GLenum stages[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
  for (int i = 0; i < 2; ++i) {
    char* source = ReadTextFile((root + files[i]).c_str());
    if (source == nullptr) {
      *log += std::string("missing ") + files[i];
      continue;
    }
    GLuint shader = glCreateShader(stages[i]);
    glShaderSource(shader, 1, &source, nullptr);
    // glShaderSource copies the text, so the buffer can be released before compiling.
    free(source);
    glCompileShader(shader);
    char text[2048] = "";
    glGetShaderInfoLog(shader, sizeof(text), nullptr, text);
    *log += text;
    glAttachShader(program, shader);
  }
  glLinkProgram(program);
  char text[2048] = "";
  glGetProgramInfoLog(program, sizeof(text), nullptr, text);
  *log += text;
  return program;
}

}  // namespace

// glGetUniformLocation gives -1 for a uniform that is declared but has no effect on the result, so
// this checks that each name is really used and not merely spelled correctly.
TEST(EnterpriseShaders, BothProgramsCompileAndLinkWithTheirUniforms) {
  REQUIRE_GL();
  struct Case {
    const char* vertex;
    const char* fragment;
    std::vector<const char*> uniforms;
  };
  const Case cases[] = {
      {"enterpriseShader.vert", "enterpriseShader.frag",
       {"tex", "EnvMap", "LightPos", "BaseColor", "mixRatio", "CameraPos"}},
      {"shieldShader.vert", "shieldShader.frag", {"edgefalloff"}},
  };
  for (const Case& c : cases) {
    std::string log;
    GLuint program = LinkFromSources(c.vertex, c.fragment, &log);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE) << c.vertex << ": " << log;
    for (const char* uniform : c.uniforms)
      EXPECT_NE(glGetUniformLocation(program, uniform), -1) << c.fragment << " uses " << uniform;
    glDeleteProgram(program);
  }
}

// Runs the three ways of drawing one after another on one ship. With steeringD held, each must
// take a single bank step, so bankD goes -4, -8, -12, and lower the shield's fall-off once by
// 0.02. A method that left a switch on would also disturb whatever is drawn next.
TEST_F(EnterpriseTest, EachDrawSwitchesOffWhatItSwitchedOnAndBanksOnce) {
  REQUIRE_GL();
  Enterprise ship;
  ship.Init();  // model (possibly without meshes), shaders from the run directory, "HIT"
  ship.shieldVisible = true;
  ship.steeringD = true;
  GLuint cube = 0;
  // Only a texture name without images: the test looks at the GL state and errors, not at the
  // picture.
  glGenTextures(1, &cube);
  struct Case {
    const char* what;
    int draw;
  };
  const Case cases[] = {{"Draw", 0}, {"DrawWithEnvironmentMap", 1}, {"DrawForPortal", 2}};
  int expectedBank = 0;
  for (const Case& c : cases) {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The fall-off carries over from one draw to the next, so it is read afresh before each.
    const float falloffBefore = ship.shieldFalloff;
    if (c.draw == 0) ship.Draw();
    if (c.draw == 1) ship.DrawWithEnvironmentMap(cube);
    if (c.draw == 2) ship.DrawForPortal();
    expectedBank -= 4;
    EXPECT_EQ(ship.bankD, expectedBank) << c.what << " banks exactly once";
    EXPECT_NEAR(ship.shieldFalloff, falloffBefore - 0.02f, 1e-6f) << c.what << " draws the shield";
    const GlStateSnapshot s = Snapshot();
    EXPECT_FALSE(s.lighting) << c.what;
    EXPECT_FALSE(s.light0) << c.what;
    EXPECT_FALSE(s.texture2d) << c.what;
    EXPECT_FALSE(s.blend) << c.what;
    EXPECT_TRUE(s.depthMask) << c.what;
    EXPECT_EQ(s.program, 0) << c.what;
    EXPECT_EQ(s.activeUnit, GL_TEXTURE0) << c.what;
    EXPECT_FALSE(s.cubeOnUnit1) << c.what;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << c.what;
  }
  glDeleteTextures(1, &cube);
  ship.Release();
}

// DrawShield takes 0.02 off as long as the value is not below 0. 4.0 / 0.02 is 200 steps, but the
// float sum is then still at or above 0, so one more step is taken and the value rests near -0.02.
TEST_F(EnterpriseTest, ShieldFadesOverTwoHundredAndOneDraws) {
  REQUIRE_GL();
  Enterprise ship;
  // Init is not called here, so the test supplies the sphere's radius itself.
  ship.boundRadius = 40.0f;
  ship.ShieldHit();
  for (int i = 0; i < 200; ++i) ship.DrawShield();
  EXPECT_GE(ship.shieldFalloff, 0.0f) << "200 draws are not enough";
  ship.DrawShield();
  EXPECT_LT(ship.shieldFalloff, 0.0f) << "the 201st takes 4.0 below 0";
  EXPECT_NEAR(ship.shieldFalloff, -0.02f, 1e-3f);
  ship.DrawShield();
  EXPECT_NEAR(ship.shieldFalloff, -0.02f, 1e-3f) << "and there it stays";
  ship.ShieldHit();
  EXPECT_EQ(ship.shieldFalloff, 4.0f) << "a new hit restores it";
}

// Draws the same sphere with three fall-offs and compares the blue at its centre, halfway out and
// near the rim. The last value, -0.02, is where a faded shield comes to rest.
TEST(ShieldShader, GlowIsStrongestAtTheEdgeAndFadesWithTheFalloff) {
  REQUIRE_GL();
  std::string log;
  GLuint program = LinkFromSources("shieldShader.vert", "shieldShader.frag", &log);
  glViewport(0, 0, 256, 256);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  gluPerspective(45.0, 1.0, 0.1, 1000.0);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glTranslatef(0.0f, 0.0f, -200.0f);
  // Only the colour buffer is cleared between samples. With the depth test on, the depths of the
  // first sphere would reject the next ones.
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  // Over the black background the blended blue shrinks with the alpha, so the blue that is read
  // back measures the glow.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor3f(0.0f, 0.0f, 0.9f);
  glUseProgram(program);
  // A sphere of radius 40 at distance 200 spans about 62 pixels from the centre.
  const int rimX = 128 + 58;
  // falloff is the input; the three blue values are filled in by the loop, 0 to 255.
  struct Sample {
    float falloff;
    int centreBlue, midBlue, rimBlue;
  };
  Sample samples[] = {{4.0f, 0, 0, 0}, {1.0f, 0, 0, 0}, {-0.02f, 0, 0, 0}};
  for (Sample& sample : samples) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glUniform1f(glGetUniformLocation(program, "edgefalloff"), sample.falloff);
    glutSolidSphere(40.0, 32, 32);
    unsigned char pixel[4];
    glReadPixels(128, 128, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    sample.centreBlue = pixel[2];
    // 31 pixels is half of the sphere's 62 pixel radius, while rimX at 58 stays just inside the
    // edge.
    glReadPixels(128 + 31, 128, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    sample.midBlue = pixel[2];
    glReadPixels(rimX, 128, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    sample.rimBlue = pixel[2];
  }
  // Undoes the state and both matrix pushes, as later tests draw in the same context.
  glUseProgram(0);
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  glColor3f(1, 1, 1);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glDeleteProgram(program);

  // The margins of 50 and 30 keep small differences in rounding between drivers from deciding the
  // result, while a faded shield must leave exactly 0.
  EXPECT_GT(samples[0].rimBlue, 100) << log;
  EXPECT_GT(samples[0].rimBlue, samples[0].centreBlue + 50) << "edge brighter than the middle";
  EXPECT_GT(samples[0].midBlue, samples[1].midBlue + 30) << "a high fall-off glows widely";
  EXPECT_EQ(samples[2].midBlue, 0);
  EXPECT_EQ(samples[2].rimBlue, 0) << "below 0 the shield is gone";
  EXPECT_EQ(samples[2].centreBlue, 0);
}
