// Rules of the World: the walk and draw orders of its maps, culling, the environment-map and
// portal passes, firing and removing player torpedoes, and the radial blur's pass counts.
#include "world/World.h"

#include <GL/glew.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/Camera.h"
#include "shell/Clock.h"
#include "shell/Counters.h"
#include "shell/Startup.h"
#include "shell/Timer.h"
#include "support/GlContext.h"
#include "world/Asteroid.h"
#include "world/ModelFixture.h"
#include "world/Target.h"
#include "world/Torpedo.h"

namespace {

std::vector<std::string> drawLog;

// A bare object that notes its draws; the World deletes it like any other object.
class StubObject : public WorldObject {
 public:
  explicit StubObject(float radius, bool reflects = false) : reflects(reflects) {
    boundRadius = radius;
  }
  void Init() override {}
  void Release() override {}
  void Draw() override { drawLog.push_back(std::string("Draw ") + name); }
  void DrawWithEnvironmentMap(GLuint) override { drawLog.push_back(std::string("Env ") + name); }
  void DrawForPortal() override {}
  bool UsesEnvironmentMap() override { return reflects; }
  bool reflects;
};

const char* const kFixedKeys[10] = {KEY_ENTERPRISE, KEY_BORGCUBE1, KEY_ASTROIDEMITTER,
                                    KEY_ZBLITZ1,    KEY_BLITZ2,    KEY_TARGET,
                                    KEY_EARTH,      KEY_DANEBEL1,  KEY_FDISPLAY,
                                    KEY_BUZZ1};

std::vector<std::string> KeysInWalkOrder(World& world) {
  std::vector<std::string> keys;
  for (world.objectCursor = world.objects.begin(); world.objectCursor != world.objects.end();
       ++world.objectCursor) {
    keys.push_back(world.objectCursor->first);
  }
  return keys;
}

// What the portal pass showed an object when it asked it to draw itself.
struct PortalView {
  GLint viewport[4];
  GLfloat modelview[16];
};
std::vector<PortalView> portalViews;

// An object that paints the whole buffer in one colour when drawn for the portal, and notes
// the view the pass gave it.
class PortalWitness : public StubObject {
 public:
  explicit PortalWitness(const GLfloat (&paint)[3]) : StubObject(1.0f), paint{paint[0], paint[1], paint[2]} {}
  void DrawForPortal() override {
    drawLog.push_back(std::string("Portal ") + name);
    PortalView view;
    glGetIntegerv(GL_VIEWPORT, view.viewport);
    glGetFloatv(GL_MODELVIEW_MATRIX, view.modelview);
    portalViews.push_back(view);
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    glClearColor(paint[0], paint[1], paint[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
  }
  GLfloat paint[3];
};

// The real portal class under the World's "Target" key, with its portal texture but without
// its assets; its Draw (the level logic) only notes that the main pass reached it.
class StubPortal : public Target {
 public:
  // ::camera: inside the class, plain "camera" would name the base's member, not yet built.
  StubPortal() : Target(256.0f, 256.0f, ::camera, 64000.0f, 120) {
    name = KEY_TARGET;
    glGenTextures(1, &portalTexture);
    glBindTexture(GL_TEXTURE_2D, portalTexture);
    std::vector<unsigned char> black(1024 * 1024 * 3, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1024, 1024, 0, GL_RGB, GL_UNSIGNED_BYTE, black.data());
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  ~StubPortal() override { glDeleteTextures(1, &portalTexture); }
  void Init() override {}
  void Draw() override { drawLog.push_back("Draw Target"); }
  void DrawForPortal() override { drawLog.push_back("Portal Target"); }
  // The texture's lower-left size x size pixels as RGB bytes.
  std::vector<unsigned char> PortalPixels(int size) {
    std::vector<unsigned char> all(1024 * 1024 * 3);
    glBindTexture(GL_TEXTURE_2D, portalTexture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, all.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    std::vector<unsigned char> corner;
    for (int row = 0; row < size; ++row) {
      corner.insert(corner.end(), all.begin() + row * 1024 * 3, all.begin() + (row * 1024 + size) * 3);
    }
    return corner;
  }
};

// Eye coordinates of a world point under a column-major modelview matrix.
Vector3 EyePoint(const GLfloat* m, float x, float y, float z) {
  return Vector3(m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
                 m[2] * x + m[6] * y + m[10] * z + m[14]);
}

// Keeps the window size, the camera position and the portal's class-wide level values.
class PortalPass : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_GL();
    savedWidth = windowWidth;
    savedHeight = windowHeight;
    windowWidth = windowHeight = 256;
    for (int i = 0; i < 3; ++i) savedCamera[i] = cameraPosition[i];
    savedDistance = Target::distance;
    savedTimeLimit = Target::timeLimit;
    drawLog.clear();
    portalViews.clear();
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  void TearDown() override {
    windowWidth = savedWidth;
    windowHeight = savedHeight;
    for (int i = 0; i < 3; ++i) cameraPosition[i] = savedCamera[i];
    Target::distance = savedDistance;
    Target::timeLimit = savedTimeLimit;
  }
  int savedWidth = 0, savedHeight = 0;
  float savedCamera[3] = {0.0f, 0.0f, 0.0f};
  float savedDistance = 0.0f;
  int savedTimeLimit = 0;
};

// Puts the clock, the shot time, the torpedo stock and the camera into a known state.
class WorldFiring : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_GL();
    HoldClock(0);
    lastShotTime = 0.0f;
    torpedoes = 3;
    for (int i = 0; i < 3; ++i) cameraPosition[i] = 0.0f;
    cameraViewDirection[0] = 0.0f;
    cameraViewDirection[1] = 0.0f;
    cameraViewDirection[2] = -1.0f;
  }
  void TearDown() override {
    ReleaseClock();
    lastShotTime = 0.0f;
    ResetGame();
  }
  // Presses Space at the given time; true when a torpedo was fired.
  bool SpaceAt(int ms) {
    HoldClock(ms);
    const int before = world.torpedoCount;
    world.OnKey(' ');
    return world.torpedoCount == before + 1;
  }
  int TimerIndexOf(TFunctor* functor) {
    for (int i = 0; i < timer->count; ++i) {
      if (timer->functors[i] == functor) return i;
    }
    return -1;
  }
  WorldObject* FindByText(const char* name) {
    for (auto& entry : world.objects) {
      if (std::strcmp(entry.first, name) == 0) return entry.second;
    }
    return nullptr;
  }
  World world;
};

}  // namespace

TEST(WorldKeys, FixedObjectsAreWalkedInTheirFixedOrderWhateverTheInsertionOrder) {
  World world;
  const int insertion[10] = {9, 3, 0, 7, 5, 1, 8, 2, 6, 4};
  for (int i : insertion) world.objects[kFixedKeys[i]] = new StubObject(1.0f);
  EXPECT_EQ(KeysInWalkOrder(world),
            (std::vector<std::string>{"Enterprise", "BorgCube1", "AstroidEmitter", "ZBlitz1",
                                      "Blitz2", "Target", "Earth", "DaNebel1", "FDisplay",
                                      "Buzz1"}));
  EXPECT_EQ(world.GetEnterprise(), world.objects[KEY_ENTERPRISE]);
}

TEST(WorldKeys, VisibleObjectsAreOrderedByDescendingName) {
  const char* names[] = {"AsteroidEmitter-Asteroid7", "Enterprise-Torpedo10", "Blitz2",
                         "Earth", "ZBlitz1", "Borg-Torpedo3", "Enterprise", "BorgCube1",
                         "Buzz1", "Enterprise-Torpedo9", "FDisplay", "AstroidEmitter",
                         "DaNebel1", "Target"};
  VisibleObjectMap visible;
  for (const char* name : names) visible[name] = nullptr;
  std::vector<std::string> order;
  for (auto& entry : visible) order.push_back(entry.first);
  EXPECT_EQ(order, (std::vector<std::string>{
                       "ZBlitz1", "Target", "FDisplay", "Enterprise-Torpedo9",
                       "Enterprise-Torpedo10", "Enterprise", "Earth", "DaNebel1", "Buzz1",
                       "BorgCube1", "Borg-Torpedo3", "Blitz2", "AstroidEmitter",
                       "AsteroidEmitter-Asteroid7"}));
}

TEST(WorldBlur, PassCountsFollowTheShipSpeed) {
  struct Case {
    float speed;
    int playerPasses;
    bool runs;
    int passes;  // when it runs
  };
  // One World through the whole table: the speed-dependent passes keep their value above 50.
  const Case cases[] = {
      {40.0f, 0, false, 0}, {40.5f, 0, true, 0},   {45.9f, 0, true, 5},
      {50.0f, 21, true, 31}, {80.0f, 21, true, 31}, {80.0f, 0, true, 10},
      {-60.0f, 0, false, 0}, {42.0f, 3, true, 5},
  };
  World world;
  for (const Case& c : cases) {
    world.blurPasses = c.playerPasses;
    ASSERT_EQ(world.BlurRuns(c.speed), c.runs) << "speed " << c.speed;
    if (c.runs) {
      EXPECT_EQ(world.NextBlurPassCount(c.speed), c.passes) << "speed " << c.speed;
    }
  }
  world.radialBlurEnabled = false;
  EXPECT_FALSE(world.BlurRuns(60.0f));
}

TEST(WorldBlur, OverlayAddsFaintPassesAndRestoresTheState) {
  REQUIRE_GL();
  const int savedWidth = windowWidth, savedHeight = windowHeight;
  windowWidth = windowHeight = 256;
  World world;
  glGenTextures(1, &world.blurTexture);
  glBindTexture(GL_TEXTURE_2D, world.blurTexture);
  std::vector<unsigned char> white(16 * 16 * 3, 255);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 16, 16, 0, GL_RGB, GL_UNSIGNED_BYTE, white.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);

  auto centreAfter = [&](int passes) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    world.DrawRadialBlur(passes, world.blurStep);
    unsigned char pixel[3];
    glReadPixels(128, 128, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixel);
    return static_cast<int>(pixel[0]);
  };
  EXPECT_EQ(centreAfter(0), 0);
  EXPECT_NEAR(centreAfter(1), 13, 1);  // 0.05 of white
  // Two passes: 0.05 and 0.025.
  EXPECT_NEAR(centreAfter(2), 19, 1);

  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_MODELVIEW);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  glDeleteTextures(1, &world.blurTexture);
  world.blurTexture = 0;
  windowWidth = savedWidth;
  windowHeight = savedHeight;
}

TEST(WorldDraw, CullingKeepsTheShipAndDrawsInDescendingNameOrder) {
  REQUIRE_GL();
  const int savedWidth = windowWidth, savedHeight = windowHeight;
  windowWidth = windowHeight = 256;
  const Frustum savedFrustum = camera.frustum;
  // An all-zero frustum passes every sphere of positive radius and none of radius 0.
  camera.frustum = Frustum();

  World world;
  const std::pair<const char*, float> setup[] = {
      {KEY_ENTERPRISE, 0.0f}, {KEY_BUZZ1, 5.0f}, {KEY_EARTH, 0.0f}, {KEY_ZBLITZ1, 5.0f}};
  for (auto& s : setup) {
    StubObject* object = new StubObject(s.second);
    object->name = s.first;
    world.objects[s.first] = object;
  }

  drawLog.clear();
  world.Draw();
  EXPECT_EQ(drawLog, (std::vector<std::string>{"Draw ZBlitz1", "Draw Enterprise", "Draw Buzz1"}));
  EXPECT_TRUE(world.visible.empty());

  world.cullingEnabled = false;
  drawLog.clear();
  world.Draw();
  EXPECT_EQ(drawLog, (std::vector<std::string>{"Draw ZBlitz1", "Draw Enterprise", "Draw Earth",
                                               "Draw Buzz1"}));
  camera.frustum = savedFrustum;
  windowWidth = savedWidth;
  windowHeight = savedHeight;
}

TEST(WorldDraw, AReflectingShipGetsSixCubeFacesOfEverythingButItselfAndThePortal) {
  REQUIRE_GL();
  const int savedWidth = windowWidth, savedHeight = windowHeight;
  windowWidth = windowHeight = 256;
  World world;
  world.cullingEnabled = false;
  world.InitEnvironmentMap();
  // A stub named "Target" under its own string: left out of the cube faces by its text, while
  // the portal pass (which looks the real portal up by its key) finds no portal here.
  static char targetText[] = "Target";
  const std::pair<const char*, bool> setup[] = {
      {KEY_ENTERPRISE, true}, {KEY_EARTH, false}, {targetText, false}};
  for (auto& s : setup) {
    StubObject* object = new StubObject(1.0f, s.second);
    object->name = s.first;
    world.objects[s.first] = object;
  }
  drawLog.clear();
  world.Draw();
  std::vector<std::string> expected(6, "Draw Earth");  // one per cube face
  expected.insert(expected.end(), {"Draw Target", "Env Enterprise", "Draw Earth"});
  EXPECT_EQ(drawLog, expected);
  glDeleteTextures(1, &world.cubeMap);
  windowWidth = savedWidth;
  windowHeight = savedHeight;
}

namespace {

// A real asteroid that notes its draws.
class NotedAsteroid : public Asteroid {
 public:
  void Draw() override {
    drawLog.push_back(std::string("Draw ") + name);
    Asteroid::Draw();
  }
};

}  // namespace

TEST(WorldDraw, OffScreenPassesLeaveOutOnlyPlainAsteroidsOutsideTheirView) {
  REQUIRE_GL();
  const int savedWidth = windowWidth, savedHeight = windowHeight;
  windowWidth = windowHeight = 256;
  World world;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(45.0, 1.0, 0.1, 70000.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();  // the camera at the origin looking down -z

  // The blur source draws the asteroids with the camera's view; a plain one wholly outside it is
  // left out, an exploding one is always drawn.
  static char ahead[] = "AsteroidEmitter-Asteroid1";
  static char behind[] = "AsteroidEmitter-Asteroid2";
  static char burning[] = "AsteroidEmitter-Asteroid3";
  static char grazing[] = "AsteroidEmitter-Asteroid4";
  const struct {
    char* key;
    Vector3 at;
    bool explode;
  } rocks[] = {{ahead, {0, 0, -500}, false},
               {behind, {0, 0, 500}, false},
               {burning, {0, 0, 500}, true},  // its explosion runs with the draw
               {grazing, {0, 0, 0}, false}};  // around the camera: partly in view
  for (const auto& r : rocks) {
    NotedAsteroid* rock = new NotedAsteroid();
    rock->name = r.key;
    rock->Init();
    rock->Translate(r.at.x, r.at.y, r.at.z);
    // The same sphere whether or not the asset pack's model was found.
    rock->boundCenter = r.at;
    rock->boundRadius = 50.0f;
    if (r.explode) rock->Explode(r.at);
    world.objects[r.key] = rock;
  }
  glGenTextures(1, &world.blurTexture);
  drawLog.clear();
  world.RenderBlurTexture();
  std::vector<std::string> drawn = drawLog;
  std::sort(drawn.begin(), drawn.end());
  EXPECT_EQ(drawn, (std::vector<std::string>{"Draw AsteroidEmitter-Asteroid1",
                                             "Draw AsteroidEmitter-Asteroid3",
                                             "Draw AsteroidEmitter-Asteroid4"}));
  world.ReleaseAll();  // as at shut-down; the World then destroys the rocks
  glDeleteTextures(1, &world.blurTexture);
  windowWidth = savedWidth;
  windowHeight = savedHeight;
}

TEST(WorldDraw, OffScreenPassesKeepAnAsteroidWhoseModelReachesPastItsBoundingSphere) {
  REQUIRE_GL();
  const int savedWidth = windowWidth, savedHeight = windowHeight;
  windowWidth = windowHeight = 256;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(45.0, 1.0, 0.1, 70000.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glRotatef(180.0f, 0.0f, 1.0f, 0.0f);  // the camera at the origin looking down +z

  // A model whose axis extremes lie 100 from its origin and whose corner vertex (99, 99, 99)
  // lies 171.5 from it: the bounding sphere (radius 100) leaves the corner out.
  Model* model = ModelWithVertices({{-100, 0, 0}, {100, 0, 0}, {0, -100, 0}, {0, 100, 0},
                                    {0, 0, -100}, {0, 0, 100}, {99, 99, 99}});
  // The side of the view on the -x side: points with cos(22.5) x + sin(22.5) z >= 0 are inside.
  const float halfAngle = 22.5f * 3.14159265f / 180.0f;
  const float c = std::cos(halfAngle), s = std::sin(halfAngle);
  const float cornerGain = 99.0f * (c + s);  // how far the corner stands further inside: 129.3
  struct Case {
    const char* what;
    float centreInside;  // the rock's position's distance inside that side of the view
    bool drawn;
  };
  const Case cases[] = {
      {"sphere outside, corner inside", -115.0f, true},
      {"beyond the model's reach", -180.0f, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    World world;
    static char key[] = "AsteroidEmitter-Asteroid1";
    NotedAsteroid* rock = new NotedAsteroid();
    rock->name = key;
    rock->Init();
    rock->model = model;
    rock->ComputeBoundingSphere();
    ASSERT_FLOAT_EQ(rock->boundRadius, 100.0f);
    const float z = 1000.0f;
    rock->Translate((k.centreInside - s * z) / c, 0.0f, z);
    ASSERT_EQ(k.centreInside + cornerGain > 0.0f, k.drawn);  // the corner's side of the view
    world.objects[key] = rock;
    glGenTextures(1, &world.blurTexture);
    drawLog.clear();
    world.RenderBlurTexture();
    EXPECT_EQ(drawLog, k.drawn ? std::vector<std::string>{"Draw AsteroidEmitter-Asteroid1"}
                               : std::vector<std::string>{});
    world.ReleaseAll();  // as at shut-down; the World then destroys the rock
    glDeleteTextures(1, &world.blurTexture);
  }
  delete model;
  glLoadIdentity();
  windowWidth = savedWidth;
  windowHeight = savedHeight;
}

TEST_F(PortalPass, EveryFrameThePortalUnderItsKeyGetsTheViewOfAllButItself) {
  World world;
  world.cullingEnabled = false;
  const GLfloat green[3] = {0.0f, 1.0f, 0.0f}, red[3] = {1.0f, 0.0f, 0.0f};
  PortalWitness* ship = new PortalWitness(green);
  ship->name = KEY_ENTERPRISE;
  world.objects[KEY_ENTERPRISE] = ship;
  StubPortal* portal = new StubPortal();
  world.objects[KEY_TARGET] = portal;
  PortalWitness* earth = new PortalWitness(red);
  earth->name = KEY_EARTH;
  world.objects[KEY_EARTH] = earth;

  world.Draw();
  // The portal pass in walk order without the portal itself, then the main pass by name.
  EXPECT_EQ(drawLog, (std::vector<std::string>{"Portal Enterprise", "Portal Earth", "Draw Target",
                                               "Draw Enterprise", "Draw Earth"}));
  ASSERT_EQ(portalViews.size(), 2u);
  for (const PortalView& view : portalViews) {
    const GLint* v = view.viewport;
    EXPECT_EQ((std::vector<GLint>{v[0], v[1], v[2], v[3]}), (std::vector<GLint>{0, 0, 1024, 1024}));
  }
  // What the pass drew last is in the portal's texture (the window's 256 x 256 of it).
  const std::vector<unsigned char> pixels = portal->PortalPixels(256);
  size_t notRed = 0;
  for (size_t i = 0; i < pixels.size(); i += 3) {
    if (pixels[i] != 255 || pixels[i + 1] != 0 || pixels[i + 2] != 0) ++notRed;
  }
  EXPECT_EQ(notRed, 0u) << "of " << pixels.size() / 3 << " pixels";

  // And again in the next frame (also after the arrival): a new picture each frame.
  earth->paint[0] = 0.0f;
  earth->paint[2] = 1.0f;
  drawLog.clear();
  world.Draw();
  EXPECT_EQ(portalViews.size(), 4u);
  const std::vector<unsigned char> again = portal->PortalPixels(1);
  EXPECT_EQ((std::vector<unsigned char>{again[0], again[1], again[2]}),
            (std::vector<unsigned char>{0, 0, 255}));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PortalPass, LooksFromThePortalAtTheCameraAndLeavesTheWindowViewAsItWas) {
  struct Case {
    const char* what;
    float camera[3];
  };
  // The portal stands at (-255, -255, -64000).
  const Case cases[] = {
      {"from the start", {0.0f, 0.0f, 0.0f}},
      {"off to one side, half way", {3000.0f, -800.0f, -30000.0f}},
      {"beyond the portal", {100.0f, 100.0f, -64100.0f}},
      {"on the portal's own z axis (the usual up vector is the view direction)",
       {-255.0f, -255.0f, -1000.0f}},
  };
  World world;
  const GLfloat grey[3] = {0.5f, 0.5f, 0.5f};
  StubPortal* portal = new StubPortal();
  world.objects[KEY_TARGET] = portal;
  PortalWitness* earth = new PortalWitness(grey);
  earth->name = KEY_EARTH;
  world.objects[KEY_EARTH] = earth;
  const Vector3 eye = portal->position;

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int i = 0; i < 3; ++i) cameraPosition[i] = c.camera[i];
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1.0, 1.0, -1.0, 1.0, -1.0, 1.0);  // any projection: the pass must leave the window's
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(1.0f, 2.0f, 3.0f);
    GLfloat modelviewBefore[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelviewBefore);
    portalViews.clear();

    world.RenderPortalView();

    ASSERT_EQ(portalViews.size(), 1u);
    const GLfloat* m = portalViews[0].modelview;
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(std::isfinite(m[i])) << "element " << i;
    // A proper view: a rotation (determinant 1), never a squashed picture.
    const float det = m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) +
                      m[8] * (m[1] * m[6] - m[5] * m[2]);
    EXPECT_NEAR(det, 1.0f, 1e-3f);
    // The eye sits at the portal; the camera lies straight ahead (on the -z axis of the view).
    const Vector3 portalInEye = EyePoint(m, eye.x, eye.y, eye.z);
    EXPECT_NEAR(portalInEye.x, 0.0f, 0.5f);
    EXPECT_NEAR(portalInEye.y, 0.0f, 0.5f);
    EXPECT_NEAR(portalInEye.z, 0.0f, 0.5f);
    const float dx = c.camera[0] - eye.x, dy = c.camera[1] - eye.y, dz = c.camera[2] - eye.z;
    const float range = std::sqrt(dx * dx + dy * dy + dz * dz);
    const Vector3 cameraInEye = EyePoint(m, c.camera[0], c.camera[1], c.camera[2]);
    EXPECT_NEAR(cameraInEye.x, 0.0f, 0.5f);
    EXPECT_NEAR(cameraInEye.y, 0.0f, 0.5f);
    EXPECT_NEAR(cameraInEye.z, -range, range * 1e-4f);
    if (dx != 0.0f || dy != 0.0f) {
      // Up is world -z, as far as the view direction allows.
      const Vector3 up = EyePoint(m, eye.x, eye.y, eye.z - 1.0f);
      EXPECT_NEAR(up.x, 0.0f, 1e-3f);
      EXPECT_GT(up.y, 0.0f);
    }

    // The window's viewport and projection are back, the modelview matrix is untouched.
    GLint viewport[4], mode;
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ((std::vector<GLint>{viewport[0], viewport[1], viewport[2], viewport[3]}),
              (std::vector<GLint>{0, 0, 256, 256}));
    EXPECT_EQ(mode, GL_MODELVIEW);
    GLfloat modelviewAfter[16], projection[16], windowProjection[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelviewAfter);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluPerspective(45.0, 1.0, 0.1, 70000.0);
    glGetFloatv(GL_PROJECTION_MATRIX, windowProjection);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    for (int i = 0; i < 16; ++i) {
      EXPECT_FLOAT_EQ(modelviewAfter[i], modelviewBefore[i]) << "modelview element " << i;
      EXPECT_FLOAT_EQ(projection[i], windowProjection[i]) << "projection element " << i;
    }
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  }
  glLoadIdentity();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(WorldFiring, SpaceFiresAtMostOncePer200MsAndOnlyFromStock) {
  HoldClock(1000);
  world.OnKey('a');
  EXPECT_EQ(world.torpedoCount, 0);
  EXPECT_TRUE(SpaceAt(1000));
  EXPECT_EQ(torpedoes, 2);
  EXPECT_FALSE(SpaceAt(1100));
  EXPECT_FALSE(SpaceAt(1200));  // exactly 200 ms later: still too soon
  EXPECT_EQ(lastShotTime, 1000.0f);
  EXPECT_TRUE(SpaceAt(1201));
  EXPECT_EQ(lastShotTime, 1201.0f);

  torpedoes = 0;
  EXPECT_FALSE(SpaceAt(5000));
  EXPECT_EQ(lastShotTime, 1201.0f);  // a refusal keeps the last shot time
  torpedoes = 1;                     // a reload
  EXPECT_TRUE(SpaceAt(5000));
  EXPECT_EQ(torpedoes, 0);
}

TEST_F(WorldFiring, TorpedoStartsAheadOfTheCameraInRedAndIsNumberedAcrossGames) {
  cameraPosition[0] = 10.0f;
  cameraViewDirection[0] = 0.0f;
  cameraViewDirection[1] = 1.0f;
  cameraViewDirection[2] = 0.0f;
  ASSERT_TRUE(SpaceAt(1000));
  Torpedo* first = static_cast<Torpedo*>(FindByText("Enterprise-Torpedo0"));
  ASSERT_NE(first, nullptr);
  EXPECT_FLOAT_EQ(first->position.x, 10.0f);
  EXPECT_FLOAT_EQ(first->position.y, 100.0f);
  EXPECT_FLOAT_EQ(first->direction.y, 1.0f);
  EXPECT_FLOAT_EQ(first->speed, 150.0f);
  EXPECT_FLOAT_EQ(first->color[0], 1.0f);
  EXPECT_FLOAT_EQ(first->color[1], 0.0f);
  EXPECT_EQ(first->worldObjects, &world.objects);
  EXPECT_EQ(first->world, nullptr);

  ResetGame();  // a new game keeps the World and its count
  ASSERT_TRUE(SpaceAt(2000));
  EXPECT_NE(FindByText("Enterprise-Torpedo1"), nullptr);
}

TEST_F(WorldFiring, EachTorpedoLeavesByItsOwnTimerEntry) {
  const int entriesBefore = Timer::Instance()->count;
  ASSERT_TRUE(SpaceAt(1000));
  const char* firstName = world.lastTorpedoName;
  TFunctor* first = world.lastTorpedoTimer;
  ASSERT_TRUE(SpaceAt(2000));
  const char* secondName = world.lastTorpedoName;
  TFunctor* second = world.lastTorpedoTimer;

  // A fresh removal entry: period 2 s, called with the name, active, starting at -1 s.
  int i = TimerIndexOf(first);
  ASSERT_GE(i, 0);
  EXPECT_EQ(timer->periods[i], 2.0);
  EXPECT_EQ(timer->elapsed[i], -1.0);
  EXPECT_EQ(timer->callKinds[i], 1);
  EXPECT_EQ(timer->arguments[i], firstName);
  EXPECT_TRUE(timer->active[i]);

  // The first entry comes due: only the first torpedo leaves.
  timer->elapsed[i] = 2.0 + 1e-9;
  timer->Update();
  EXPECT_EQ(TimerIndexOf(first), -1);
  EXPECT_EQ(world.objects.count(firstName), 0u);
  EXPECT_EQ(world.torpedoTimers.count(firstName), 0u);
  const int j = TimerIndexOf(second);
  ASSERT_GE(j, 0);
  EXPECT_EQ(timer->arguments[j], secondName);
  EXPECT_LT(timer->elapsed[j], 0.0);
  EXPECT_EQ(world.objects.count(secondName), 1u);

  timer->elapsed[j] = 2.0 + 1e-9;
  timer->Update();
  EXPECT_TRUE(world.objects.empty());
  EXPECT_TRUE(world.torpedoTimers.empty());
  EXPECT_EQ(timer->count, entriesBefore);
  // The next Space frees the spent callbacks and fires as usual.
  EXPECT_TRUE(SpaceAt(3000));
}

namespace {

std::vector<std::string> updateLog;

// Notes its Update and Collide calls and how many objects each Collide was handed.
class WalkingStub : public WorldObject {
 public:
  void Init() override {}
  void Release() override {}
  void Update() override { updateLog.push_back(std::string("Update ") + name); }
  void Collide(const WorldObjectMap& objects) override {
    updateLog.push_back(std::string("Collide ") + name + " " + std::to_string(objects.size()));
  }
};

}  // namespace

TEST(WorldUpdate, EmitterGoesAheadOfTheCameraThenEachObjectUpdatesAndCollides) {
  World world;
  const char* keys[] = {KEY_BUZZ1, KEY_ASTROIDEMITTER, KEY_ENTERPRISE};
  for (const char* key : keys) {
    WalkingStub* object = new WalkingStub();
    object->name = key;
    world.objects[key] = object;
  }
  const float savedPosition[3] = {cameraPosition[0], cameraPosition[1], cameraPosition[2]};
  const float savedView[3] = {cameraViewDirection[0], cameraViewDirection[1],
                              cameraViewDirection[2]};
  cameraPosition[0] = 5.0f;
  cameraPosition[1] = 0.0f;
  cameraPosition[2] = -100.0f;
  cameraViewDirection[0] = 0.0f;
  cameraViewDirection[1] = 0.0f;
  cameraViewDirection[2] = -2.0f;  // not of unit length: the World normalises a copy

  updateLog.clear();
  world.Update();
  const Vector3 emitter = world.objects[KEY_ASTROIDEMITTER]->position;
  EXPECT_FLOAT_EQ(emitter.x, 5.0f);
  EXPECT_FLOAT_EQ(emitter.z, -2900.0f);
  EXPECT_EQ(cameraViewDirection[2], -2.0f);
  EXPECT_EQ(updateLog, (std::vector<std::string>{
                           "Update Enterprise", "Collide Enterprise 3", "Update AstroidEmitter",
                           "Collide AstroidEmitter 3", "Update Buzz1", "Collide Buzz1 3"}));
  for (int i = 0; i < 3; ++i) {
    cameraPosition[i] = savedPosition[i];
    cameraViewDirection[i] = savedView[i];
  }
}

TEST(WorldCreation, BuildsTheFixedObjectsWiredToTheWorldAndLeavesTheTimerCleanWhenDestroyed) {
  REQUIRE_GL();
  const int savedWidth = windowWidth, savedHeight = windowHeight;
  windowWidth = windowHeight = 256;
  Timer* t = Timer::Instance();
  const int entriesBefore = t->count;
  {
    World world;
    world.CreateObjects();
    ASSERT_NE(world.GetEnterprise(), nullptr);
    for (auto& entry : world.objects) {
      EXPECT_EQ(entry.second->world, &world) << entry.first;
      EXPECT_EQ(entry.second->worldObjects, &world.objects) << entry.first;
      if (entry.first != KEY_ASTROIDEMITTER) {
        EXPECT_EQ(entry.second->name, entry.first);
      }
    }
    WorldObject* emitter = world.objects[KEY_ASTROIDEMITTER];
    EXPECT_STREQ(emitter->name, "AsteroidEmitter");
    EXPECT_FLOAT_EQ(emitter->position.z, -1800.0f);
    EXPECT_NE(world.objects.find(KEY_TARGET), world.objects.end());
    ASSERT_EQ(world.objects.count(KEY_BORGCUBE1), 1u);
    WorldObject* borg = world.objects[KEY_BORGCUBE1];
    EXPECT_FALSE(borg->active);
    EXPECT_FLOAT_EQ(borg->position.x, -800.0f);
    EXPECT_FLOAT_EQ(borg->position.z, -14800.0f);
    EXPECT_NE(world.skybox, nullptr);
    EXPECT_TRUE(glIsTexture(world.cubeMap));
    // The last three entries are the message callbacks: 3 s, without argument, not active.
    ASSERT_GE(t->count, entriesBefore + 3);
    TFunctor* messages[3] = {world.cullingMessageTimer, world.environmentMapMessageTimer,
                             world.vboMessageTimer};
    for (int k = 0; k < 3; ++k) {
      const int i = t->count - 3 + k;
      EXPECT_EQ(t->functors[i], messages[k]);
      EXPECT_EQ(t->periods[i], 3.0);
      EXPECT_EQ(t->callKinds[i], 0);
      EXPECT_FALSE(t->active[i]);
    }
    world.ReleaseAll();
  }
  EXPECT_EQ(t->count, entriesBefore);
  windowWidth = savedWidth;
  windowHeight = savedHeight;
}
