// Head-up display (speed, shield, torpedoes, level time, enemy energy), the frame-rate text,
// and the pixel projection and bitmap text used by every overlay.
#include "shell/Hud.h"

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <cstdio>

#include "engine/SoundManager.h"
#include "engine/TextureManager.h"
#include "shell/Clock.h"
#include "shell/Counters.h"
#include "shell/Startup.h"

// Turns the ship's speed and the game counters into textured quads and draws them over the game
// frame, together with the level time and the frame rate as bitmap text. HudQuads works out the
// layout without touching GL, and DrawHud draws the result in a pixel projection. LoadHud has to
// run first, since it fills the texture names used here. SetOrthoProjection leaves a projection
// matrix pushed, which DrawHud and DrawFps each pop at their end.
int speedFullTexture = -1;
int negativeSpeedFullTexture = -1;
int shieldFullTexture = -1;
int warpCoreTexture = -1;
int speedBackgroundTexture = -1;
int shieldIconTexture = -1;
int borgLogoTexture = -1;
int borgEnergyTexture = -1;
int torpedoIconTexture = -1;

int fpsFrameCount = 0;
int fpsLastTime = 0;
char fpsText[64] = "";

// Overlay y lands at height - 20 - y, counted from the bottom: in a window 600 high, y = 0 is at
// 580 and y = 100 at 480. The modelview matrix still applies, so callers here load the identity
// first; it is the current matrix on return.
void SetOrthoProjection(float width, float height) {
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  gluOrtho2D(0, width, 0, height);
  glScalef(1.0f, -1.0f, 1.0f);
  glTranslatef(0.0f, 20.0f - height, 0.0f);
  glMatrixMode(GL_MODELVIEW);
}

// The raster position goes through the current matrices, and if it is clipped GL draws none of the
// string.
void DrawBitmapString(const char* text, float x, float y, float z) {
  glRasterPos3f(x, y, z);
  for (const char* c = text; *c != '\0'; ++c) {
    glutBitmapCharacter(GLUT_BITMAP_HELVETICA_18, static_cast<unsigned char>(*c));
  }
}

void LoadHud() {
  TextureManager* textures = TextureManager::Instance();
  speedFullTexture = textures->LoadTexture("./textures/speed_full.jpg", -1);
  negativeSpeedFullTexture = textures->LoadTexture("./textures/negativ_speed_full.jpg", -1);
  shieldFullTexture = textures->LoadTexture("./textures/shield_full.jpg", -1);
  warpCoreTexture = textures->LoadTexture("./textures/warpcore.jpg", -1);
  speedBackgroundTexture = textures->LoadTexture("./textures/speed_background.jpg", -1);
  shieldIconTexture = textures->LoadTexture("./textures/shield.jpg", -1);

  SoundManager* sounds = SoundManager::Instance();
  sounds->LoadSample("SHIELD_LOW", "./sounds/shield_low.wav");
  sounds->LoadSample("COLLAPSE", "./sounds/collapse.wav");
  sounds->LoadSample("BORGVOICE", "./sounds/borgvoice.wav");
  sounds->LoadSample("BORGVOICE2", "./sounds/borgvoice2.wav");

  borgLogoTexture = TextureManager::Instance()->LoadTexture("./textures/borgLogo.jpg", -1);
  borgEnergyTexture = TextureManager::Instance()->LoadTexture("./textures/borgEnergie.jpg", -1);
  torpedoIconTexture = TextureManager::Instance()->LoadTexture("./textures/torp.jpg", -1);
  showdown = false;
}

int HudQuads(float speed, float maxSpeed, int shieldPoints, int torpedoCount, bool inShowdown,
             int borgEnergyPoints, HudQuad* out, int capacity) {
  int n = 0;
  auto add = [&](int texture, float x0, float x1, float y0, float y1, bool bar) {
    if (n < capacity) out[n++] = HudQuad{texture, x0, x1, y0, y1, bar};
  };
  // maxSpeed must not be 0. Full speed gives 190 pixels, so half speed fills 45 to 140.
  const float barLength = 190.0f / maxSpeed * speed;  // negative when flying backwards
  if (inShowdown) {
    add(borgLogoTexture, 20, 70, 60, 110, false);
    add(borgEnergyTexture, 75, 75.0f + borgEnergyPoints, 70, 100, true);
  }
  add(warpCoreTexture, 10, 42, 0, 40, false);
  add(speedBackgroundTexture, 45, 245, 5, 30, true);
  if (barLength > 0) {
    add(speedFullTexture, 45, 45 + barLength, 10, 25, true);
  } else if (barLength < 0) {
    // Subtracting the negative length makes the reverse bar grow to the right too: half speed
    // backwards gives -95 and again 45 to 140.
    add(negativeSpeedFullTexture, 45, 45 - barLength, 10, 25, true);
  }
  add(shieldIconTexture, 340, 382, 0, 48, false);
  add(shieldFullTexture, 390, 390.0f + shieldPoints, 5, 30, true);
  // Icons are 45 wide at a step of 50, so the second spans 750 to 795; a sixth torpedo would not
  // be shown.
  for (int k = 1; k <= 5; ++k) {
    if (torpedoCount >= k) {
      add(torpedoIconTexture, 700.0f + 50 * (k - 1), 745.0f + 50 * (k - 1), 0, 48, false);
    }
  }
  return n;
}

// Corners from the lower left, anticlockwise on screen: (x0, y1), (x1, y1), (x1, y0), (x0, y0).
static void DrawHudQuad(const HudQuad& q) {
  // The lower edge takes v = 1 for icons but v = 0 for bars, so the two kinds of image are mapped
  // upside down to each other.
  static const float iconUV[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  static const float barUV[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const float(*uv)[2] = q.barMapping ? barUV : iconUV;
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(q.texture));
  glBegin(GL_QUADS);
  glTexCoord2f(uv[0][0], uv[0][1]);
  glVertex2f(q.x0, q.y1);
  glTexCoord2f(uv[1][0], uv[1][1]);
  glVertex2f(q.x1, q.y1);
  glTexCoord2f(uv[2][0], uv[2][1]);
  glVertex2f(q.x1, q.y0);
  glTexCoord2f(uv[3][0], uv[3][1]);
  glVertex2f(q.x0, q.y0);
  glEnd();
}

void DrawHud(float speed, float maxSpeed, float width, float height) {
  glPushMatrix();
  glLoadIdentity();
  SetOrthoProjection(width, height);

  if (!showdown) {
    char text[32];
    snprintf(text, sizeof text, "TIME %i", timeLeft);
    DrawBitmapString(text, 1, 100, 1);
  } else if (borgVoicePending) {
    // The voice sounds once, a little over 2 s after the first HUD of the showdown.
    float nowMs = static_cast<float>(ClockMs());
    // Zero doubles as "not taken yet". If the first showdown HUD is drawn at 5000 ms, the voice
    // plays with the first one after 7000 ms.
    if (borgVoiceStartTime == 0.0f) borgVoiceStartTime = nowMs;
    if (nowMs - borgVoiceStartTime > 2000.0f) {
      borgVoicePending = false;
      SoundManager::Instance()->PlayByName("BORGVOICE");
    }
  }

  // Twelve is the most HudQuads can add: two for the enemy energy, two fixed ones, one speed bar,
  // two for the shield and five torpedoes.
  HudQuad quads[12];
  int n = HudQuads(speed, maxSpeed, shield, torpedoes, showdown, borgEnergy, quads, 12);
  glEnable(GL_TEXTURE_2D);
  for (int i = 0; i < n; ++i) DrawHudQuad(quads[i]);

  glFlush();
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
}

// The first value after the display is switched on is too low: fpsLastTime starts at 0.
void DrawFps() {
  ++fpsFrameCount;
  int t = ClockMs();
  if (t - fpsLastTime > 1000) {
    // 61 frames in 1010 ms give "FPS:60.40". The text is redrawn unchanged until more than a
    // second has passed again.
    snprintf(fpsText, sizeof fpsText, "FPS:%4.2f", fpsFrameCount * 1000.0 / (t - fpsLastTime));
    fpsLastTime = t;
    fpsFrameCount = 0;
  }
  glPushMatrix();
  glLoadIdentity();
  glDisable(GL_TEXTURE_2D);
  SetOrthoProjection(static_cast<float>(windowWidth), static_cast<float>(windowHeight));
  DrawBitmapString(fpsText, 5.5f, 60.5f, 1.0f);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
}
