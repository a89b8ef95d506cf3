// The unit quad that the scenery planes are drawn from.
#include "world/SceneryQuad.h"

#include <GL/glew.h>

void DrawSceneryQuad() {
  glBegin(GL_QUADS);
  glNormal3f(0, 1, 0);
  glTexCoord2f(0, 1);
  glVertex3f(0, 1, 0);
  glNormal3f(0, 1, 0);
  glTexCoord2f(1, 1);
  glVertex3f(1, 1, 0);
  glNormal3f(0, 1, 0);
  glTexCoord2f(1, 0);
  glVertex3f(1, 1, -1);
  glNormal3f(0, 1, 0);
  glTexCoord2f(0, 0);
  glVertex3f(0, 1, -1);
  glEnd();
}
