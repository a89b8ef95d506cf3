// Display: the guide panel ahead of the camera at the portal's x and y, over everything drawn
// before it, until the camera nears the portal plane.
#include "world/Display.h"

#include <GL/glew.h>

#include "engine/Camera.h"
#include "engine/TextureManager.h"
#include "shell/Counters.h"
#include "world/SceneryQuad.h"

Display::Display() : texture(0), distance(64000.0f) {
  boundCenter = Vector3(0.0f, 0.0f, 0.0f);
  boundRadius = 200000.0f;  // the frustum test always passes
}

void Display::Init() {
  texture = static_cast<GLuint>(TextureManager::Instance()->LoadTexture("./textures/display.png", -1));
}

bool Display::VisibleAt(float z) const { return z > 14000.0f - distance; }

void Display::Draw() {
  const float z = cameraPosition[2];
  if (showdown || !VisibleAt(z)) return;

  // A 500 by 500 panel standing upright 5000 ahead, facing along z. The axis (90, 0, 1) is
  // normalised by GL: nearly, not exactly, the x axis.
  glPushMatrix();
  glTranslatef(-255.0f, -255.0f, z - 5000.0f);
  glRotatef(90.0f, 90.0f, 0.0f, 1.0f);
  glScalef(500.0f, 0.0f, 500.0f);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4ub(255, 255, 255, 150);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture);
  DrawSceneryQuad();
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glEnable(GL_CULL_FACE);
  glEnable(GL_DEPTH_TEST);
  glPopMatrix();
}
