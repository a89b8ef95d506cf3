// The camera's lens flare: a light far ahead of the camera with glows, streaks and a chain of
// halos, added over the finished picture unless something drawn covers the light.
#include <GL/glew.h>
#include <GL/glu.h>

#include "engine/Camera.h"
#include "engine/TextureManager.h"

namespace {

enum Drawer { kBigGlow, kStreaks, kGlow, kHalo };

struct FlareElement {
  Drawer drawer;
  float r, g, b, a;
  float fraction;  // position along the chain; < 0 means at the light itself
  float size;      // half side of the quad in world units
};

// Drawn in this order; the chain's fractions are deliberately not sorted.
const FlareElement kElements[16] = {
    {kBigGlow, 0.6f, 0.6f, 0.8f, 1.0f, -1.0f, 1600.0f},
    {kStreaks, 0.6f, 0.6f, 0.8f, 1.0f, -1.0f, 1600.0f},
    {kGlow, 0.8f, 0.8f, 1.0f, 0.5f, -1.0f, 300.5f},
    {kGlow, 0.9f, 0.6f, 0.4f, 0.5f, 0.1f, 60.0f},
    {kHalo, 0.8f, 0.5f, 0.6f, 0.5f, 0.15f, 170.0f},
    {kHalo, 0.9f, 0.2f, 0.1f, 0.5f, 0.175f, 83.0f},
    {kHalo, 0.7f, 0.7f, 0.4f, 0.5f, 0.285f, 160.0f},
    {kGlow, 0.9f, 0.9f, 0.2f, 0.5f, 0.2755f, 80.0f},
    {kGlow, 0.93f, 0.82f, 0.73f, 0.5f, 0.4775f, 100.0f},
    {kHalo, 0.7f, 0.6f, 0.5f, 0.5f, 0.49f, 140.0f},
    {kGlow, 0.7f, 0.8f, 0.3f, 0.5f, 0.65f, 180.0f},
    {kGlow, 0.4f, 0.3f, 0.2f, 0.5f, 0.63f, 140.0f},
    {kHalo, 0.7f, 0.5f, 0.5f, 0.5f, 0.8f, 140.0f},
    {kGlow, 0.8f, 0.5f, 0.1f, 0.5f, 0.7825f, 60.0f},
    {kHalo, 0.5f, 0.5f, 0.7f, 0.5f, 1.0f, 170.0f},
    {kGlow, 0.4f, 0.1f, 0.9f, 0.5f, 0.975f, 200.0f},
};

}  // namespace

void Camera::LoadFlareTextures() {
  TextureManager* manager = TextureManager::Instance();
  glowTexture = manager->LoadTexture("./textures/HardGlow.bmp", -1);
  haloTexture = manager->LoadTexture("./textures/Halo.bmp", -1);
  bigGlowTexture = manager->LoadTexture("./textures/BigGlow.bmp", -1);
  streakTexture = manager->LoadTexture("./textures/Streak.bmp", -1);
}

void Camera::DrawLensFlare() {
  // The light stays 40000 units beyond the camera along -z.
  lightPosition.z = cameraPosition[2] - 40000.0f;

  float mv[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, mv);

  lightToCamera = Vector3(cameraTranslation[0] - lightPosition.x,
                          cameraTranslation[1] - lightPosition.y,
                          cameraTranslation[2] - lightPosition.z);
  const float d1 = Sqrt(lightToCamera.x * lightToCamera.x + lightToCamera.y * lightToCamera.y +
                        lightToCamera.z * lightToCamera.z);

  flareEnd = Vector3(cameraTranslation[0] + mv[8] * d1, cameraTranslation[1] + mv[9] * d1,
                     cameraTranslation[2] - mv[10] * d1);

  flareDirection = Vector3(flareEnd.x - lightPosition.x, flareEnd.y - lightPosition.y,
                           flareEnd.z - lightPosition.z);
  const float d2 = Sqrt(flareDirection.x * flareDirection.x +
                        flareDirection.y * flareDirection.y +
                        flareDirection.z * flareDirection.z);
  Normalize(flareDirection);

  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_TEXTURE_2D);

  if (!IsOccluded(lightPosition.x, lightPosition.y, lightPosition.z)) {
    for (const FlareElement& e : kElements) {
      Vector3 at = lightPosition;
      if (e.fraction >= 0.0f) {
        const float along = e.fraction * d2;
        flarePosition = Vector3(lightPosition.x + flareDirection.x * along,
                                lightPosition.y + flareDirection.y * along,
                                lightPosition.z + flareDirection.z * along);
        at = flarePosition;
      }
      switch (e.drawer) {
        case kBigGlow: DrawBigGlow(e.r, e.g, e.b, e.a, at.x, at.y, at.z, e.size); break;
        case kStreaks: DrawStreaks(e.r, e.g, e.b, e.a, at.x, at.y, at.z, e.size); break;
        case kGlow: DrawGlow(e.r, e.g, e.b, e.a, at.x, at.y, at.z, e.size); break;
        case kHalo: DrawHalo(e.r, e.g, e.b, e.a, at.x, at.y, at.z, e.size); break;
      }
    }
  }

  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_TEXTURE_2D);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

bool Camera::IsOccluded(float x, float y, float z) {
  GLint viewport[4];
  GLdouble modelview[16], projection[16];
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
  glGetDoublev(GL_PROJECTION_MATRIX, projection);

  GLdouble wx = 0.0, wy = 0.0, wz = 0.0;
  if (gluProject(x, y, z, modelview, projection, viewport, &wx, &wy, &wz) != GL_TRUE) {
    return false;
  }
  // Outside the window the frame buffer holds nothing of this frame and the value read back is
  // undefined, so a light that projects off screen is taken as uncovered. (The comparisons
  // are written so that a NaN also lands here.)
  if (!(wx >= viewport[0] && wx < viewport[0] + viewport[2] && wy >= viewport[1] &&
        wy < viewport[1] + viewport[3])) {
    return false;
  }

  GLfloat depth = 1.0f;
  glReadPixels(static_cast<GLint>(wx), static_cast<GLint>(wy), 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT,
               &depth);
  return depth < wz;
}

void Camera::DrawQuad(int texture, float r, float g, float b, float a, float x, float y, float z,
                      float size) {
  glFrontFace(GL_CW);
  glPushMatrix();
  glTranslatef(x, y, z);
  glRotatef(-heading, 0.0f, 1.0f, 0.0f);
  glRotatef(-pitch, 1.0f, 0.0f, 0.0f);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
  glColor4f(r, g, b, a);
  // The corners repeat x and y although the frame already sits at (x, y, z), so the quad's
  // centre is offset by (x, y) in the camera-facing frame; the flare's look depends on it.
  glBegin(GL_TRIANGLE_STRIP);
  glTexCoord2f(0.0f, 0.0f);
  glVertex2f(x - size, y - size);
  glTexCoord2f(0.0f, 1.0f);
  glVertex2f(x - size, y + size);
  glTexCoord2f(1.0f, 0.0f);
  glVertex2f(x + size, y - size);
  glTexCoord2f(1.0f, 1.0f);
  glVertex2f(x + size, y + size);
  glEnd();
  glPopMatrix();
  glFrontFace(GL_CCW);
}

void Camera::DrawHalo(float r, float g, float b, float a, float x, float y, float z, float size) {
  DrawQuad(haloTexture, r, g, b, a, x, y, z, size);
}

void Camera::DrawGlow(float r, float g, float b, float a, float x, float y, float z, float size) {
  DrawQuad(glowTexture, r, g, b, a, x, y, z, size);
}

void Camera::DrawBigGlow(float r, float g, float b, float a, float x, float y, float z,
                         float size) {
  DrawQuad(bigGlowTexture, r, g, b, a, x, y, z, size);
}

void Camera::DrawStreaks(float r, float g, float b, float a, float x, float y, float z,
                         float size) {
  DrawQuad(streakTexture, r, g, b, a, x, y, z, size);
}
