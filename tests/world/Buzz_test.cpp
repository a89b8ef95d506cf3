// Scenery rules: where the play area ends, how the interference panel changes its images and
// costs shield, the lightning's image timing and flash values, and where the guide panel shows.
#include <GL/glew.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/Camera.h"
#include "engine/SoundManager.h"
#include "engine/TextureManager.h"
#include "engine/Vector3.h"
#include "shell/Counters.h"
#include "support/ClockedDraw.h"
#include "support/GlContext.h"
#include "support/Scratch.h"
#include "world/Blitz.h"
#include "world/Buzz.h"
#include "world/Display.h"

namespace {

void ResetBuzzState() {
  Buzz::currentTexture = 1;
  Buzz::previousTexture = 0;
  Buzz::switchStartTime = Buzz::switchElapsedMs = 0.0;
  Buzz::switchCount = 0;
  Buzz::angle = 0;
  Buzz::soundArmed = true;
}

void PlaceCamera(float x, float z) {
  cameraPosition[0] = x;
  cameraPosition[1] = 0.0f;
  cameraPosition[2] = z;
  cameraViewDirection[0] = 0.0f;
  cameraViewDirection[1] = 0.0f;
  cameraViewDirection[2] = -1.0f;
}

// A Buzz as the World makes it, with four distinct (fake) images, the counters at their start.
class BuzzTest : public ::testing::Test {
 protected:
  BuzzTest() : buzz(2000.0f, 1000.0f, Camera(), 62000.0f) {
    for (int i = 0; i < 4; ++i) buzz.textures[i] = static_cast<GLuint>(i + 1);
    ResetBuzzState();
    shield = 200;
    invulnerable = false;
    showdown = false;
    PlaceCamera(0.0f, 0.0f);
  }
  ~BuzzTest() override {
    ResetBuzzState();
    ResetGame();
    PlaceCamera(0.0f, 0.0f);
  }

  Buzz buzz;
};

TEST_F(BuzzTest, PlayAreaNarrowsBeyondTheZLimit) {
  EXPECT_EQ(Buzz::zLimit, 62000);
  const struct {
    float x, z;
    bool out;
  } cases[] = {
      {600, -61000, false},  {600, -62500, true},  {-600, -62500, true},  {500, -62500, false},
      {-500, -70000, false}, {600, -62000, false}, {5001, 0, true},       {-5001, -100, true},
      {5000, 0, false},      {-5000, 0, false},    {4999, -61999, false}, {5001, -63000, true},
      {0, -200000, false},   {0, 10000, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, Buzz::OutOfBounds(c.x, c.z)) << c.x << ", " << c.z;
}

TEST_F(BuzzTest, ImageChangesPickAnotherImageEvenWhenTheyAreAllTheSame) {
  for (int i = 0; i < 200; ++i) {
    GLuint shown = Buzz::currentTexture;
    buzz.ChangeImage();
    EXPECT_NE(Buzz::currentTexture, shown);
    EXPECT_EQ(Buzz::previousTexture, shown);
    EXPECT_EQ(Buzz::switchStartTime, 0.0);
  }
  EXPECT_EQ(Buzz::switchCount, 200);

  // Four failed loads leave four equal names: the change still ends.
  for (GLuint& t : buzz.textures) t = static_cast<GLuint>(-1);
  Buzz::currentTexture = static_cast<GLuint>(-1);
  buzz.ChangeImage();
  EXPECT_EQ(Buzz::currentTexture, static_cast<GLuint>(-1));
  EXPECT_EQ(Buzz::switchCount, 201);
}

// Drawing needs a GL context from here on.
class BuzzDrawTest : public BuzzTest {
 protected:
  void SetUp() override { REQUIRE_GL(); }
};

TEST_F(BuzzDrawTest, OutOfBoundsImagesChangeEvery100MsAndEveryFifthCostsShield) {
  PlaceCamera(6000.0f, -1000.0f);
  std::vector<double> changeTimes;
  std::vector<int> shieldAtChange;
  GLuint shown = Buzz::currentTexture;
  for (double now = 1000.0; now <= 2500.0; now += 10.0) {
    DrawAt(buzz, now);
    if (Buzz::currentTexture != shown) {
      changeTimes.push_back(now);
      shieldAtChange.push_back(shield);
      shown = Buzz::currentTexture;
    }
  }
  ASSERT_GE(changeTimes.size(), 10u);
  for (size_t i = 1; i < changeTimes.size(); ++i) EXPECT_GE(changeTimes[i] - changeTimes[i - 1], 100.0);
  // The first change is at 1100 (100 ms after the first out-of-bounds draw).
  EXPECT_EQ(changeTimes[0], 1100.0);
  for (size_t i = 0; i < shieldAtChange.size(); ++i) {
    EXPECT_EQ(shieldAtChange[i], 200 - 40 * static_cast<int>((i + 1) / 5)) << "change " << i + 1;
  }
}

TEST_F(BuzzDrawTest, CountAndClockSurviveAReturnIntoBounds) {
  PlaceCamera(6000.0f, -1000.0f);
  DrawAt(buzz, 1000.0);
  Buzz::switchCount = 4;  // four changes already made
  DrawAt(buzz, 1050.0);

  PlaceCamera(0.0f, -1000.0f);
  DrawAt(buzz, 1060.0);
  EXPECT_EQ(Buzz::switchCount, 4);
  EXPECT_EQ(Buzz::switchStartTime, 1000.0);

  // Back out much later: the first draw of the new excursion changes the image and damages.
  PlaceCamera(-6000.0f, -1000.0f);
  DrawAt(buzz, 5000.0);
  EXPECT_EQ(Buzz::switchCount, 0);
  EXPECT_EQ(shield, 160);
  EXPECT_GE(Buzz::angle, 0);
  EXPECT_LT(Buzz::angle, 360);
}

TEST_F(BuzzDrawTest, InterferenceSoundPlaysOncePerExcursion) {
  TempDir dir("voidrun-buzz");
  ASSERT_NE(dir.Path(), "");
  std::string wav = dir.File("buzz.wav");
  {
    // A 2-second silent mono WAV.
    const unsigned int rate = 22050, bytes = rate * 2 * 2;
    unsigned char header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                16,  0,   0,   0,   1, 0, 1, 0, 0,   0,   0,   0,   0,   0,   0,   0,
                                2,   0,   16,  0,   'd', 'a', 't', 'a', 0, 0, 0, 0};
    auto put32 = [&header](int at, unsigned int v) {
      for (int i = 0; i < 4; ++i) header[at + i] = (v >> (8 * i)) & 0xff;
    };
    put32(4, 36 + bytes);
    put32(24, rate);
    put32(28, rate * 2);
    put32(40, bytes);
    FILE* f = std::fopen(wav.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(header, 1, sizeof header, f);
    std::vector<unsigned char> silence(bytes, 0);
    std::fwrite(silence.data(), 1, silence.size(), f);
    std::fclose(f);
  }
  SoundManager::Release();
  SoundManager* sounds = nullptr;
  {
    ScopedEnv mute("SDL_AUDIODRIVER", "dummy");  // a device that works everywhere, heard nowhere
    testing::internal::CaptureStdout();
    sounds = SoundManager::Instance();
    sounds->LoadSample("BUZZSOUND", wav.c_str());
    testing::internal::GetCapturedStdout();
  }
  int index = sounds->IndexOf("BUZZSOUND");
  if (index < 0) {
    SoundManager::Release();
    FAIL() << "no audio output from SDL's dummy driver";
  }

  PlaceCamera(0.0f, -1000.0f);
  DrawAt(buzz, 1000.0);
  EXPECT_FALSE(sounds->channels[index]);  // in bounds: silent

  PlaceCamera(600.0f, -63000.0f);
  DrawAt(buzz, 1010.0);
  snd::Channel first = sounds->channels[index];
  EXPECT_TRUE(first);
  EXPECT_FALSE(Buzz::soundArmed);
  DrawAt(buzz, 1020.0);
  DrawAt(buzz, 1500.0);
  EXPECT_EQ(sounds->channels[index], first);  // still the one play

  PlaceCamera(0.0f, -63000.0f);
  DrawAt(buzz, 1510.0);
  EXPECT_TRUE(Buzz::soundArmed);
  PlaceCamera(6000.0f, -63000.0f);
  DrawAt(buzz, 1520.0);
  EXPECT_NE(sounds->channels[index], first);  // a new excursion plays it again

  SoundManager::Release();
}

TEST_F(BuzzDrawTest, ShowdownSilencesEverything) {
  showdown = true;
  PlaceCamera(6000.0f, -1000.0f);
  for (double now = 1000.0; now < 2000.0; now += 10.0) DrawAt(buzz, now);
  EXPECT_TRUE(Buzz::soundArmed);
  EXPECT_EQ(Buzz::switchCount, 0);
  EXPECT_EQ(Buzz::switchStartTime, 0.0);
  EXPECT_EQ(shield, 200);
}

TEST(BlitzTest, ImagesFollowThePhaseEndsInclusively) {
  Blitz blitz(-520.0f);
  blitz.phase1End = 150;
  blitz.phase2End = 250;
  blitz.phase3End = 350;
  const struct {
    double e;
    int image;
  } cases[] = {{0, 0}, {149.9, 0}, {150, 1}, {249, 1}, {250, 2}, {349.5, 2}, {350, 3}, {600, 3}};
  for (const auto& c : cases) EXPECT_EQ(c.image, blitz.ImageAt(c.e)) << "e = " << c.e;
}

TEST(BlitzTest, EveryFlashDrawsValuesInItsRanges) {
  Blitz blitz(-530.0f);
  for (int i = 0; i < 2000; ++i) {
    blitz.NewFlash();
    EXPECT_TRUE(blitz.angle >= 0 && blitz.angle < 360);
    EXPECT_TRUE(blitz.offset >= -1000 && blitz.offset < 1000);
    EXPECT_TRUE(blitz.extraSize >= 0 && blitz.extraSize < 300);
    EXPECT_TRUE(blitz.phase1End >= 100 && blitz.phase1End < 200);
    EXPECT_TRUE(blitz.phase2End >= 200 && blitz.phase2End < 300);
    EXPECT_TRUE(blitz.phase3End >= 300 && blitz.phase3End < 400);
    EXPECT_TRUE(blitz.flashEnd >= 400 && blitz.flashEnd < 550);
  }
}

// The same seed gives the same flash as the game's own draws (0..32767) in this order; the C
// library's wider draws would give other values.
TEST(BlitzTest, AFlashIsDrawnFromTheGamesRandomSource) {
  Blitz blitz(-530.0f);
  for (unsigned seed : {1u, 7u, 2024u}) {
    SCOPED_TRACE(seed);
    SeedRandomDraw(seed);
    // A braced list is evaluated left to right: the draws in the flash's order.
    const std::vector<int> expected = {
        RandomDraw() % 360,       RandomDraw() % 2000 - 1000, RandomDraw() % 300,
        RandomDraw() % 100 + 100, RandomDraw() % 100 + 200,   RandomDraw() % 100 + 300,
        RandomDraw() % 150 + 400};
    SeedRandomDraw(seed);
    blitz.NewFlash();
    const std::vector<int> drawn = {blitz.angle,     blitz.offset,    blitz.extraSize,
                                    blitz.phase1End, blitz.phase2End, blitz.phase3End,
                                    blitz.flashEnd};
    EXPECT_EQ(expected, drawn) << "angle, offset, size, three phase ends, flash end";
  }
}

TEST(BlitzTest, FlashKeepsItsValuesUntilItEndsThenTheNextStartsAtOnce) {
  REQUIRE_GL();
  showdown = false;
  Blitz blitz(-520.0f);
  DrawAt(blitz, 1000.0);
  ASSERT_TRUE(blitz.flashKept);
  const int angle = blitz.angle, offset = blitz.offset, end = blitz.flashEnd;
  double now = 1000.0;
  while (now - 1000.0 < end - 1) {
    now += 1.0;
    DrawAt(blitz, now);
    ASSERT_EQ(blitz.angle, angle);
    ASSERT_EQ(blitz.offset, offset);
  }
  DrawAt(blitz, 1000.0 + end);  // e reaches the flash end
  EXPECT_FALSE(blitz.flashKept);
  EXPECT_EQ(blitz.flashStartTime, 0.0);
  DrawAt(blitz, 1000.0 + end + 5);  // the next flash starts with this draw
  EXPECT_EQ(blitz.flashStartTime, 1000.0 + end + 5);
  EXPECT_TRUE(blitz.flashKept);
}

TEST(DisplayTest, PanelShowsUntilTheCameraIsWithin14000OfThePortal) {
  Display display;
  EXPECT_EQ(display.distance, 64000.0f);
  const struct {
    float z;
    bool visible;
  } cases[] = {{0, true}, {-49999, true}, {-50000, false}, {-60000, false}, {1000, true}};
  for (const auto& c : cases) EXPECT_EQ(c.visible, display.VisibleAt(c.z)) << "z = " << c.z;
}

// White wall close to the camera, then the panel: the panel still darkens the middle of the
// picture because it ignores the depth buffer; near the portal it is not drawn at all.
TEST(DisplayTest, PanelCoversWhatWasDrawnBeforeIt) {
  REQUIRE_GL();
  showdown = false;
  Display display;
  display.texture = static_cast<GLuint>(TextureManager::Instance()->CreateEmptyTexture(2, 2));  // black
  auto middleAfterDrawing = [&display](float cameraZ) {
    PlaceCamera(0.0f, cameraZ);
    glViewport(0, 0, 256, 256);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, 1.0, 1.0, 100000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -cameraZ);  // the view from the camera's position
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glColor3ub(255, 255, 255);
    glBegin(GL_QUADS);  // a wall 10 units ahead
    glVertex3f(-100, -100, cameraZ - 10);
    glVertex3f(100, -100, cameraZ - 10);
    glVertex3f(100, 100, cameraZ - 10);
    glVertex3f(-100, 100, cameraZ - 10);
    glEnd();
    display.Draw();
    unsigned char pixel[4] = {0, 0, 0, 0};
    glReadPixels(128, 128, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    return static_cast<int>(pixel[0]);
  };
  int covered = middleAfterDrawing(-1000.0f);
  EXPECT_LT(covered, 200);
  EXPECT_GT(covered, 50);  // translucent: the wall shows through
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_EQ(middleAfterDrawing(-50000.0f), 255);
  showdown = true;
  EXPECT_EQ(middleAfterDrawing(-1000.0f), 255);
  showdown = false;
  PlaceCamera(0.0f, 0.0f);
  TextureManager::Instance()->FreeTexture(display.texture);
}

}  // namespace
