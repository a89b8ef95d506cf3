// Cloud banks: drawing of the banks, the glow plane and the shaking overlay, and the corridor
// damage with its alarm.
#include "world/Nebel.h"

#include <GL/glew.h>

#include <cmath>

#include "engine/SoundManager.h"
#include "engine/TextureManager.h"
#include "shell/Clock.h"
#include "shell/Counters.h"
#include "shell/Hud.h"
#include "world/SceneryQuad.h"

float Nebel::farZ = 0.0f;
float Nebel::lowerScaleX = 0.0f;
float Nebel::lowerScaleZ = 0.0f;
float Nebel::upperScaleX = 0.0f;
float Nebel::upperScaleZ = 0.0f;
float Nebel::flashStartTime = 0.0f;
float Nebel::flashElapsedMs = 0.0f;
int Nebel::flashAlpha = 0;
float Nebel::flashX = 0.0f;
float Nebel::flashZ = 0.0f;
float Nebel::damageStartTime = 0.0f;
float Nebel::damageElapsedMs = 0.0f;
float Nebel::alarmStartTime = 0.0f;
float Nebel::alarmElapsedMs = 0.0f;
// Starts at 100 so that the first alarm follows soon after entering a bank; Punish then raises it
// to 2000, and since it is static the longer wait also holds for later entries.
int Nebel::alarmInterval = 100;
int Nebel::overlayAlpha = 0;

namespace {

// The ceiling of 200 keeps a plane slightly see-through at its strongest, and the clamp keeps the
// value within the GLubyte that TexturedPlane casts it to.
int ClampAlpha(int a) { return a < 0 ? 0 : (a > 200 ? 200 : a); }

// A textured plane in white at the given opacity, with alpha blending.
void TexturedPlane(GLuint texture, int alpha) {
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4ub(255, 255, 255, static_cast<GLubyte>(alpha));
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture);
  DrawSceneryQuad();
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
}

}  // namespace

Nebel::Nebel(float windowWidth, float windowHeight, Camera cameraCopy, float far)
    : lowerAlpha(200),
      upperAlpha(200),
      height(windowHeight),
      width(windowWidth),
      texture(static_cast<GLuint>(-1)) {
  camera = cameraCopy;
  boundCenter = Vector3(0, 0, 0);
  boundRadius = 200000.0f;
  farZ = far;
}

void Nebel::Init() {
  SoundManager::Instance()->LoadSample("ALARM", "./sounds/alert.wav");
  SoundManager::Instance()->LoadSample("RHUMBLE", "./sounds/rhumble.wav");
  texture = static_cast<GLuint>(TextureManager::Instance()->LoadTexture("./textures/nebel.png", -1));
  Translate(0, 10, 0);
}

bool Nebel::InsideBank(float y) const {
  // The margins of 200 and 100 match the thresholds in LowerBankAlpha and UpperBankAlpha, so
  // damage begins at the height where the bank starts to fade. Change them together.
  return y < lowerLayer.y + 200.0f || y > upperLayer.y - 100.0f;
}

int Nebel::LowerBankAlpha(float y) const {
  if (y >= lowerLayer.y + 200.0f) return 200;
  // Opacity equals the height above the bank: 150 above gives 150, and at or below it the clamp
  // gives 0. At the 200 edge both branches agree, so nothing jumps.
  return ClampAlpha(static_cast<int>(y - lowerLayer.y));
}

int Nebel::UpperBankAlpha(float y) const {
  if (y <= upperLayer.y - 100.0f) return 200;
  // The factor 2 stretches a zone of 100 over the full 0 to 200: 50 below the bank gives 100.
  return ClampAlpha(static_cast<int>(2.0f * (upperLayer.y - y)));
}

int Nebel::GlowAlpha(float elapsedMs) {
  // A triangle wave, one step every 10 ms: 1000 ms gives 100, 2000 ms gives 200, 3000 ms gives 400
  // - 300 = 100, and from 4000 ms on it is 0.
  int tenths = static_cast<int>(std::floor(elapsedMs / 10.0f));
  return ClampAlpha(elapsedMs < 2000.0f ? tenths : 400 - tenths);
}

void Nebel::Punish(float nowMs) {
  if (damageStartTime == 0.0f) damageStartTime = nowMs;
  if (alarmStartTime == 0.0f) alarmStartTime = nowMs;

  damageElapsedMs = nowMs - damageStartTime;
  if (damageElapsedMs > 100.0f) {
    DamageShield(5);
    // Zero makes the next call take a fresh start time. With calls every 16 ms, the eighth sees
    // 112 ms and does the damage and the ninth restarts the clock, so hits come 128 ms apart.
    damageStartTime = 0.0f;
  }

  alarmElapsedMs = nowMs - alarmStartTime;
  if (static_cast<float>(alarmInterval) < alarmElapsedMs) {
    SoundManager::Instance()->PlayByName("ALARM");
    SoundManager::Instance()->PlayByName("RHUMBLE");
    alarmInterval = 2000;
    alarmStartTime = 0.0f;
  }
}

void Nebel::Draw() {
  if (showdown) return;
  WorldObject::Draw();
  const float now = static_cast<float>(ClockMs());

  const float x = cameraPosition[0];
  const float y = cameraPosition[1];
  const float z = cameraPosition[2];
  // With farZ 64000 and the camera at z = -70000, s is -6000, so z - s stays at -64000 and the
  // banks stop following. At z = -10000 the sum is positive and is cut to 0.
  float s = farZ + z;
  if (s > 0.0f) s = 0.0f;  // 0 while the camera is within farZ; the banks stay behind beyond

  // Lower bank, fading out as the camera comes down to it.
  glPushMatrix();
  glTranslatef(x + lowerLayer.x, lowerLayer.y, z + lowerLayer.z - s);
  glMultMatrixf(orientation);
  glScalef(lowerScaleX, 0.0f, lowerScaleZ);
  // Culling stays off until the upper bank is drawn, because the planes have to show from above as
  // well as from below.
  glDisable(GL_CULL_FACE);
  if (y < lowerLayer.y + 200.0f) lowerAlpha = LowerBankAlpha(y);
  TexturedPlane(texture, LowerBankAlpha(y));
  glPopMatrix();

  // Glow plane: one 4-second cycle centred where the camera was when the cycle began.
  if (s == 0.0f) {
    glPushMatrix();
    if (flashStartTime == 0.0f) {
      flashAlpha = 0;
      flashStartTime = now;
      flashX = x;
      flashZ = z;
    }
    flashElapsedMs = now - flashStartTime;
    flashAlpha = GlowAlpha(flashElapsedMs);
    // The quad runs from 0 to 1 in x and from -1 to 0 in z, so after scaling by 10000 these
    // offsets of 5000 put its middle at flashX, flashZ.
    glTranslatef(flashX - 5000.0f, -400.0f, flashZ + 5000.0f);
    glScalef(10000.0f, 0.0f, 10000.0f);
    TexturedPlane(texture, flashAlpha);
    // By now GlowAlpha has reached 0, so the glow can move to the camera's new place in the next
    // frame without a visible jump.
    if (flashElapsedMs > 4000.0f) flashStartTime = 0.0f;
    glPopMatrix();
  }

  // Upper bank, fading out as the camera climbs to it.
  glPushMatrix();
  glTranslatef(x + upperLayer.x, upperLayer.y, z + upperLayer.z - s);
  glMultMatrixf(orientation);
  glScalef(upperScaleX, 0.0f, upperScaleZ);
  if (y > upperLayer.y - 100.0f) upperAlpha = UpperBankAlpha(y);
  TexturedPlane(texture, UpperBankAlpha(y));
  glEnable(GL_CULL_FACE);
  glPopMatrix();

  if (!InsideBank(y)) return;
  Punish(now);

  // Shaking copy of the clouds over the whole screen.
  glPushMatrix();
  glLoadIdentity();
  SetOrthoProjection(width, height);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  if (y < lowerLayer.y + 200.0f) overlayAlpha = static_cast<int>(lowerLayer.y + 200.0f - y);
  // This ramp starts 200 below the upper bank, but the code runs only within 100 of it, so here
  // the overlay begins above 100; 50 below the bank gives 150.
  if (y > upperLayer.y - 200.0f) overlayAlpha = static_cast<int>(y - (upperLayer.y - 200.0f));
  // Capped before the cast, since a value above 255 would wrap round in a GLubyte.
  if (overlayAlpha >= 0) glColor4ub(255, 255, 255, static_cast<GLubyte>(overlayAlpha > 200 ? 200 : overlayAlpha));
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture);
  // New offsets of at most 139 are drawn each frame. They move only the left and top edges, so the
  // picture stretches and shakes while the other two edges stay put.
  const float r1 = static_cast<float>(RandomDraw() % 140);
  const float r2 = static_cast<float>(RandomDraw() % 140);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 1);
  glVertex3f(r1 - 1900.0f, r2 + 2000.0f, 0);
  glTexCoord2f(1, 1);
  glVertex3f(1800.0f, r2 + 2000.0f, 0);
  glTexCoord2f(1, 0);
  glVertex3f(1800.0f, -1000.0f, 0);
  glTexCoord2f(0, 0);
  glVertex3f(r1 - 1900.0f, -1000.0f, 0);
  glEnd();
  glDisable(GL_BLEND);  // texturing stays on
  glFlush();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  // The projection matrix needs its own pop; this relies on SetOrthoProjection having pushed it.
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
}
