// Blitz: one lightning flash after the other on a flat quad below the course near the start,
// each with random size, angle, position and image timing.
#include "world/Blitz.h"

#include <GL/glew.h>

#include "engine/TextureManager.h"
#include "engine/Vector3.h"
#include "shell/Clock.h"
#include "shell/Counters.h"
#include "world/SceneryQuad.h"

// The first flash draws its own random values (flashKept starts clear).
Blitz::Blitz(float height)
    : height(height),
      offset(0),
      extraSize(0),
      angle(0),
      flashStartTime(0.0),
      flashElapsedMs(0.0),
      flashKept(false),
      phase1End(100),
      phase2End(200),
      phase3End(300),
      flashEnd(400) {
  for (GLuint& t : textures) t = 0;
  boundCenter = Vector3(0.0f, 0.0f, 0.0f);
  boundRadius = 100000.0f;  // the frustum test always passes
}

void Blitz::Init() {
  static const char* const kFiles[4] = {"./textures/blitz1.png", "./textures/blitz2.png",
                                        "./textures/blitz3.png", "./textures/blitz4.png"};
  for (int i = 0; i < 4; ++i) textures[i] = static_cast<GLuint>(TextureManager::Instance()->LoadTexture(kFiles[i], -1));
  Translate(0.0f, 10.0f, 0.0f);
}

void Blitz::NewFlash() {
  angle = RandomDraw() % 360;
  offset = RandomDraw() % 2000 - 1000;
  extraSize = RandomDraw() % 300;
  phase1End = RandomDraw() % 100 + 100;
  phase2End = RandomDraw() % 100 + 200;
  phase3End = RandomDraw() % 100 + 300;
  flashEnd = RandomDraw() % 150 + 400;
}

int Blitz::ImageAt(double elapsedMs) const {
  if (elapsedMs < phase1End) return 0;
  if (elapsedMs < phase2End) return 1;
  if (elapsedMs < phase3End) return 2;
  return 3;
}

void Blitz::Draw() {
  if (showdown) return;
  WorldObject::Draw();
  const double nowMs = ClockMs();

  if (flashStartTime == 0.0) flashStartTime = nowMs;
  const double e = flashElapsedMs = nowMs - flashStartTime;

  glPushMatrix();
  if (!flashKept) NewFlash();
  glTranslatef(0.0f, height, -4000.0f - static_cast<float>(offset));
  glRotatef(static_cast<float>(angle), 0.0f, 1.0f, 0.0f);
  glScalef(static_cast<float>(extraSize + 500), 0.0f, static_cast<float>(extraSize + 1000));

  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4ub(255, 255, 255, 255);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, textures[ImageAt(e)]);
  DrawSceneryQuad();
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glEnable(GL_CULL_FACE);

  if (flashEnd <= e) {
    flashKept = false;  // the next draw starts a new flash at once
    flashStartTime = 0.0;
  } else {
    flashKept = true;
  }
  glPopMatrix();
}
