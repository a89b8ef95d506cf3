// The World's render passes: culling, the dynamic environment cube map, the view from the
// portal, the radial-blur source and overlay, the sky box and the toggle messages.
#include <GL/glew.h>
#include <GL/freeglut.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/Camera.h"
#include "engine/Frustum.h"
#include "engine/Model.h"
#include "engine/ParticleSystem.h"
#include "engine/ShaderRegistry.h"
#include "engine/Skybox.h"
#include "shell/Hud.h"
#include "shell/Startup.h"
#include "world/Asteroid.h"
#include "world/Enterprise.h"
#include "world/ShaderFiles.h"
#include "world/Target.h"
#include "world/World.h"

namespace {

const int kCubeFaceSize = 512;
const int kPortalSize = 1024;
const int kBlurSize = 512;

// The one-pass radial-blur overlay and its uniforms; kBlurLayerLimit matches the shader's arrays.
const char* const kRadialBlurShader = "RADIAL_BLUR_SHADER";
const char* const kBlurSourceUniform = "BlurSource";
const char* const kLayersUniform = "LAYERS";
const char* const kInsetsUniform = "INSETS";
const char* const kAlphasUniform = "ALPHAS";
const int kBlurLayerLimit = 32;
bool radialBlurShaderMade = false;

// Clears the depth buffer only: every pass draws its sky box first, and the box covers each
// pixel of the view, so clearing the colour was work that the next picture overwrote anyway.
// The clear is not scissored to the pass's corner: the software renderer clears a whole buffer
// tile by tile, but draws a scissored clear as a quad through the pixel pipeline, which costs as
// much for a 512 corner and more for the portal's 1024 one (measured: whole-window depth 0.8-1.0
// ms, 512 corner 0.9 ms, 1024 corner 1.4-1.5 ms; colour and depth 2.4-3.4 ms).
// In wireframe (F3) the box is only lines and covers nothing: the colour is cleared as well.
void ClearDepth() {
  GLint mode[2] = {GL_FILL, GL_FILL};
  glGetIntegerv(GL_POLYGON_MODE, mode);
  const bool filled = mode[0] == GL_FILL && mode[1] == GL_FILL;
  glClear(filled ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// The window's projection: 45 degrees, window aspect, near 0.1, far 70000. Matrix mode must be
// the projection; the caller has loaded the identity.
void WindowPerspective() {
  gluPerspective(45.0, static_cast<float>(windowWidth) / static_cast<float>(windowHeight), 0.1,
                 70000.0);
}

// Back to the window's viewport and projection; leaves the modelview matrix mode current.
void RestoreWindowProjection() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glViewport(0, 0, windowWidth, windowHeight);
  WindowPerspective();
  glMatrixMode(GL_MODELVIEW);
}

// One toggle message at the fixed place of the 2D overlay.
void DrawMessage(const char* text) {
  glPushMatrix();
  glLoadIdentity();
  SetOrthoProjection(static_cast<float>(windowWidth), static_cast<float>(windowHeight));
  DrawBitmapString(text, 2.5f, 120.5f, 1.0f);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
}

struct FaceSetup {
  GLenum target;
  Vector3 direction;
  Vector3 up;
};

const FaceSetup kCubeFaces[6] = {
    {GL_TEXTURE_CUBE_MAP_POSITIVE_X, Vector3(1, 0, 0), Vector3(0, -1, 0)},
    {GL_TEXTURE_CUBE_MAP_NEGATIVE_X, Vector3(-1, 0, 0), Vector3(0, -1, 0)},
    {GL_TEXTURE_CUBE_MAP_POSITIVE_Y, Vector3(0, 1, 0), Vector3(0, 0, 1)},
    {GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, Vector3(0, -1, 0), Vector3(0, 0, -1)},
    {GL_TEXTURE_CUBE_MAP_POSITIVE_Z, Vector3(0, 0, 1), Vector3(0, -1, 0)},
    {GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, Vector3(0, 0, -1), Vector3(0, -1, 0)},
};

// The GL state that Asteroid::Draw leaves behind when it draws its model and no explosion: its
// particle pass (depth writes on, blending and texturing off, additive blend function) and its
// meshes (the last mesh's texture bound, client arrays and buffers off).
void LeaveAsteroidDrawState(const Asteroid& asteroid) {
  glBlendFunc(GL_DST_ALPHA, GL_ONE);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  if (!asteroid.model->meshes.empty()) {
    glBindTexture(GL_TEXTURE_2D, asteroid.model->meshes.rbegin()->second->texture);
  }
  if (glBindBufferARB != nullptr) {
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  }
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisable(GL_TEXTURE_2D);
}

// Draws an object in an off-screen pass whose view the GL matrices hold. An asteroid that shows
// only its model (its Draw has no effect beyond the picture) and lies wholly outside the view is
// not drawn; the GL state is left as its Draw would leave it. Everything else draws as always.
// "Wholly outside" is judged by a sphere around the asteroid's position, wide enough for any turn
// of the model about it. The bounding sphere alone is not enough: it holds the model's extreme
// points along the axes, not always every vertex, so the sphere also reaches as far as the
// model's farthest vertex (Asteroid::Draw turns the model about the position but never scales it).
void DrawInPass(WorldObject* object, const Frustum& view, bool forPortal) {
  Asteroid* asteroid = dynamic_cast<Asteroid*>(object);
  if (asteroid != nullptr && asteroid->active && asteroid->model != nullptr &&
      (asteroid->explosion == nullptr || !asteroid->explosion->visible)) {
    const Vector3& p = asteroid->position;
    const float dx = asteroid->boundCenter.x - p.x;
    const float dy = asteroid->boundCenter.y - p.y;
    const float dz = asteroid->boundCenter.z - p.z;
    const float sphereReach =
        std::fabs(asteroid->boundRadius) + std::sqrt(dx * dx + dy * dy + dz * dz);
    const float reach = std::max(sphereReach, asteroid->model->reach);
    if (!view.SphereInFrustum(p.x, p.y, p.z, reach)) {
      LeaveAsteroidDrawState(*asteroid);
      return;
    }
  }
  if (forPortal) {
    object->DrawForPortal();
  } else {
    object->Draw();
  }
}

void MakeRadialBlurProgram() {
  if (radialBlurShaderMade) return;
  radialBlurShaderMade = true;
  ShaderRegistry::Create();
  MakeOptionalShaderProgram(kRadialBlurShader, kRadialBlurShaderFiles,
                            {kBlurSourceUniform, kLayersUniform, kInsetsUniform, kAlphasUniform});
}

// The one-pass blur overlay made current (made now if the World has not made it); null when it
// cannot be used (its sources missing or not compiling): the overlay then blends one quad per
// layer.
ShaderProgram* RadialBlurProgram() {
  MakeRadialBlurProgram();
  return UseShaderProgram(kRadialBlurShader);
}

}  // namespace

void World::DrawSkybox() {
  // The sky turns with the camera and never moves with it, whatever the pass's own view.
  glDepthMask(GL_FALSE);
  glPushMatrix();
  glLoadIdentity();
  float rotation[16];
  std::memcpy(rotation, camera.rotationMatrix, sizeof rotation);
  glMultMatrixf(rotation);
  if (skybox != nullptr) glCallList(skybox->displayList);
  glPopMatrix();
  glDepthMask(GL_TRUE);
}

void World::Draw() {
  // 1. Culling; the ship is always drawn.
  for (objectCursor = objects.begin(); objectCursor != objects.end(); ++objectCursor) {
    WorldObject* object = objectCursor->second;
    if (!cullingEnabled || std::strcmp(objectCursor->first, "Enterprise") == 0 ||
        camera.frustum.SphereInFrustum(object->boundCenter.x, object->boundCenter.y,
                                       object->boundCenter.z, object->boundRadius)) {
      visible[objectCursor->first] = object;
    }
  }

  // 2. The environment map of the first visible object that reflects it.
  for (visibleCursor = visible.begin(); visibleCursor != visible.end(); ++visibleCursor) {
    if (visibleCursor->second->UsesEnvironmentMap()) {
      RenderEnvironmentMap(visibleCursor->first);
      break;
    }
  }

  // 3. The portal's live view, every frame.
  RenderPortalView();

  // 4. The radial blur's source.
  if (BlurRuns(ShipSpeed())) RenderBlurTexture();

  // 5. and 6. The sky, then the visible objects in descending name order.
  DrawSkybox();
  for (visibleCursor = visible.begin(); visibleCursor != visible.end(); ++visibleCursor) {
    WorldObject* object = visibleCursor->second;
    if (object->UsesEnvironmentMap()) {
      object->DrawWithEnvironmentMap(cubeMap);
    } else {
      object->Draw();
    }
  }

  // 7. The radial blur over the frame.
  const float speed = ShipSpeed();
  if (BlurRuns(speed)) DrawRadialBlur(NextBlurPassCount(speed), blurStep);

  // 8. The toggle messages, all at the same place.
  if (showCullingMessage) DrawMessage(cullingEnabled ? "Culling enabled." : "Culling disabled.");
  if (showEnvironmentMapMessage) {
    DrawMessage(dynamicEnvironmentMap ? "Dynamic Environment Map enabled."
                                      : "Dynamic Environment Map disabled.");
  }
  if (showVboMessage) {
    DrawMessage(useVBO ? "Vertex Buffer Objects enabled." : "Vertex Arrays enabled.");
  }

  // 9.
  visible.clear();
}

void World::InitEnvironmentMap() {
  for (int i = 0; i < 6; ++i) {
    cubeFaceTargets[i] = kCubeFaces[i].target;
    cubeFaceViews[i].direction = kCubeFaces[i].direction;
    cubeFaceViews[i].up = kCubeFaces[i].up;
  }
  glEnable(GL_TEXTURE_CUBE_MAP);
  glGenTextures(1, &cubeMap);
  glBindTexture(GL_TEXTURE_CUBE_MAP, cubeMap);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  // The faces are sampled with linear filtering only, so their mipmap levels are never read:
  // the map keeps just its base level, and the driver does not rebuild unused levels after
  // each of the six face copies per frame (a quarter of the frame time on the software renderer).
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, 0);
  for (int i = 0; i < 6; ++i) {
    glTexImage2D(cubeFaceTargets[i], 0, GL_RGB, kCubeFaceSize, kCubeFaceSize, 0, GL_RGB,
                 GL_UNSIGNED_BYTE, nullptr);
  }
  // Mipmap generation is switched on only after the faces exist: a texture that asks for it
  // when its images are given gets storage for a whole mipmap chain from the software renderer
  // (2 MB here) that the single level above never uses.
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_GENERATE_MIPMAP, GL_TRUE);
  glDisable(GL_TEXTURE_CUBE_MAP);
  glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
  glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
  glTexGeni(GL_R, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
}

void World::RenderEnvironmentMap(const char* excludedKey) {
  glPushMatrix();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glViewport(0, 0, kCubeFaceSize, kCubeFaceSize);
  WindowPerspective();
  glMatrixMode(GL_MODELVIEW);
  glEnable(GL_TEXTURE_2D);

  for (int i = 0; i < 6; ++i) {
    glPushMatrix();
    ClearDepth();
    glLoadIdentity();
    const Vector3& view = cubeFaceViews[i].direction;
    const Vector3& up = cubeFaceViews[i].up;
    gluLookAt(cameraPosition[0], cameraPosition[1], cameraPosition[2],
              cameraPosition[0] + view.x, cameraPosition[1] + view.y, cameraPosition[2] + view.z,
              up.x, up.y, up.z);
    DrawSkybox();
    Frustum faceView;
    faceView.Update();
    for (objectCursor = objects.begin(); objectCursor != objects.end(); ++objectCursor) {
      if (std::strcmp(objectCursor->first, excludedKey) != 0 &&
          std::strcmp(objectCursor->first, "Target") != 0) {
        DrawInPass(objectCursor->second, faceView, false);
      }
    }
    glEnable(GL_TEXTURE_CUBE_MAP);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cubeMap);
    glCopyTexSubImage2D(cubeFaceTargets[i], 0, 0, 0, 0, 0, kCubeFaceSize, kCubeFaceSize);
    glDisable(GL_TEXTURE_CUBE_MAP);
    glPopMatrix();
  }

  RestoreWindowProjection();
  ClearDepth();
  glDisable(GL_TEXTURE_2D);
  glPopMatrix();
}

void World::RenderPortalView() {
  WorldObjectMap::iterator entry = objects.find(KEY_TARGET);
  if (entry == objects.end()) return;
  Target* target = static_cast<Target*>(entry->second);

  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glViewport(0, 0, kPortalSize, kPortalSize);
  WindowPerspective();
  glMatrixMode(GL_MODELVIEW);
  glEnable(GL_TEXTURE_2D);
  ClearDepth();

  // The portal looks back at the camera. With the camera straight along z from the portal the
  // usual up vector (0, 0, -1) is parallel to the view; then y is up instead.
  const Vector3 eye = target->position;
  const float dx = cameraPosition[0] - eye.x;
  const float dy = cameraPosition[1] - eye.y;
  const float dz = cameraPosition[2] - eye.z;
  const bool alongZ = dx * dx + dy * dy <= 1e-6f * (dx * dx + dy * dy + dz * dz);
  gluLookAt(eye.x, eye.y, eye.z, cameraPosition[0], cameraPosition[1], cameraPosition[2], 0.0,
            alongZ ? 1.0 : 0.0, alongZ ? 0.0 : -1.0);
  DrawSkybox();
  Frustum portalView;
  portalView.Update();
  for (objectCursor = objects.begin(); objectCursor != objects.end(); ++objectCursor) {
    if (std::strcmp(objectCursor->first, "Target") != 0) {
      DrawInPass(objectCursor->second, portalView, true);
    }
  }
  glBindTexture(GL_TEXTURE_2D, target->portalTexture);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, kPortalSize, kPortalSize);

  RestoreWindowProjection();
  ClearDepth();
  glDisable(GL_TEXTURE_2D);
  glPopMatrix();
}

void World::RenderBlurTexture() {
  glViewport(0, 0, kBlurSize, kBlurSize);
  ClearDepth();
  DrawSkybox();
  Frustum blurView;
  blurView.Update();
  // Only what moves fast past the camera: the ship, its torpedoes and the asteroids.
  for (objectCursor = objects.begin(); objectCursor != objects.end(); ++objectCursor) {
    if (std::strstr(objectCursor->first, "Enterprise") != nullptr ||
        std::strstr(objectCursor->first, "AsteroidEmitter-Asteroid") != nullptr) {
      DrawInPass(objectCursor->second, blurView, false);
    }
  }
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, blurTexture);
  // The first copy makes the texture a 512 luminance image; later copies overwrite its texels
  // in place instead of giving the texture new storage in every blurred frame.
  GLint format = 0;
  GLint size[2] = {0, 0};
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &size[0]);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &size[1]);
  if (format == GL_LUMINANCE && size[0] == kBlurSize && size[1] == kBlurSize) {
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, kBlurSize, kBlurSize);
  } else {
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 0, 0, kBlurSize, kBlurSize, 0);
  }
  ClearDepth();
  glDisable(GL_TEXTURE_2D);
  glViewport(0, 0, windowWidth, windowHeight);
}

void World::InitRadialBlur() { MakeRadialBlurProgram(); }

void World::DrawRadialBlur(int passes, float step) {
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
  glEnable(GL_TEXTURE_2D);
  glDisable(GL_DEPTH_TEST);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  glEnable(GL_BLEND);
  glBindTexture(GL_TEXTURE_2D, blurTexture);

  const float width = static_cast<float>(windowWidth);
  const float height = static_cast<float>(windowHeight);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0.0, width, height, 0.0, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();

  // Each pass stretches a smaller middle part of the texture over the window, fainter each time.
  float insets[kBlurLayerLimit];
  float alphas[kBlurLayerLimit];
  float alpha = 0.05f;
  float inset = 0.0f;
  const float alphaStep = passes > 0 ? 0.05f / static_cast<float>(passes) : 0.0f;
  ShaderProgram* program = passes > 0 && passes <= kBlurLayerLimit ? RadialBlurProgram() : nullptr;
  if (program != nullptr) {
    // All layers summed in one window-sized quad instead of one blended quad per layer.
    for (int pass = 0; pass < passes; ++pass) {
      insets[pass] = inset;
      alphas[pass] = alpha;
      inset += step;
      alpha -= alphaStep;
    }
    glUniform1i(ShaderUniform(program, kBlurSourceUniform), 0);
    glUniform1i(ShaderUniform(program, kLayersUniform), passes);
    glUniform1fv(ShaderUniform(program, kInsetsUniform), passes, insets);
    glUniform1fv(ShaderUniform(program, kAlphasUniform), passes, alphas);
    glBlendFunc(GL_ONE, GL_ONE);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(0.0f, 0.0f);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(0.0f, height);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(width, height);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(width, 0.0f);
    glEnd();
    EndShaderProgram();
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    // The current colour as the per-layer quads leave it.
    glColor4f(1.0f, 1.0f, 1.0f, alphas[passes - 1]);
  } else {
    glBegin(GL_QUADS);
    for (int pass = 0; pass < passes; ++pass) {
      glColor4f(1.0f, 1.0f, 1.0f, alpha);
      glTexCoord2f(inset, 1.0f - inset);
      glVertex2f(0.0f, 0.0f);
      glTexCoord2f(inset, inset);
      glVertex2f(0.0f, height);
      glTexCoord2f(1.0f - inset, inset);
      glVertex2f(width, height);
      glTexCoord2f(1.0f - inset, 1.0f - inset);
      glVertex2f(width, 0.0f);
      inset += step;
      alpha -= alphaStep;
    }
    glEnd();
  }

  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
}
