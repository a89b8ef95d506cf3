// Buzz: the play-area bounds and the interference panel with its image changes and shield
// damage.
#include "world/Buzz.h"

#include <GL/glew.h>

#include "engine/SoundManager.h"
#include "engine/TextureManager.h"
#include "engine/Vector3.h"
#include "shell/Clock.h"
#include "shell/Counters.h"
#include "world/SceneryQuad.h"

// Penalizes the camera for leaving the play area. Draw tests the camera position: inside it only
// rearms the sound, outside it places the panel and runs the change clock, which leads through
// ChangeImage to shield damage. Init must run before Draw to supply the textures and the first
// image. The progress is static, so all instances share it and a new object continues where the
// last one stopped.
int Buzz::zLimit = 0;
GLuint Buzz::currentTexture = 0;
GLuint Buzz::previousTexture = 0;
double Buzz::switchStartTime = 0.0;
double Buzz::switchElapsedMs = 0.0;
int Buzz::switchCount = 0;
int Buzz::angle = 0;
bool Buzz::soundArmed = true;
int Buzz::unusedA = 0;
int Buzz::unusedB = 0;

Buzz::Buzz(float a, float b, Camera camera, float zLimit) {
  for (GLuint& t : textures) t = 0;
  this->camera = camera;
  boundCenter = Vector3(0.0f, 0.0f, 0.0f);
  boundRadius = 200000.0f;  // the frustum test always passes
  // The parameter hides the static member, hence the qualified name. The fraction is cut off, and
  // the newest object's limit applies to all.
  Buzz::zLimit = static_cast<int>(zLimit);
  unusedA = static_cast<int>(a);
  unusedB = static_cast<int>(b);
}

void Buzz::Init() {
  static const char* const kFiles[4] = {"./textures/buzz1.png", "./textures/buzz2.png",
                                        "./textures/buzz3.png", "./textures/buzz4.png"};
  for (int i = 0; i < 4; ++i) textures[i] = static_cast<GLuint>(TextureManager::Instance()->LoadTexture(kFiles[i], -1));
  currentTexture = textures[0];
  SoundManager::Instance()->LoadSample("BUZZSOUND", "./sounds/buzz.wav");
  Translate(0.0f, 10.0f, 0.0f);
}

bool Buzz::OutOfBounds(float x, float z) {
  // With zLimit 3000, x = 600 is inside at z = -2000 but outside at z = -3500. The borders
  // themselves, such as x = 5000, count as inside.
  return (z < -zLimit && (x > 500.0f || x < -500.0f)) || x < -5000.0f || x > 5000.0f;
}

void Buzz::ChangeImage() {
  previousTexture = currentTexture;
  // When every image is the one shown (all four loads failed alike) it stays.
  bool another = false;
  for (GLuint t : textures) another = another || t != previousTexture;
  // Without this test the loop below would never end when all images are equal.
  if (another) {
    do {
      currentTexture = textures[RandomDraw() % 4];
    } while (currentTexture == previousTexture);
  }
  ++switchCount;
  // Zero makes the next out-of-bounds draw take a fresh start time.
  switchStartTime = 0.0;
}

void Buzz::Draw() {
  if (showdown) return;
  WorldObject::Draw();
  const double nowMs = ClockMs();

  const float x = cameraPosition[0], z = cameraPosition[2];
  const float dx = cameraViewDirection[0], dz = cameraViewDirection[2];
  // Clock and count are kept on return, so the next excursion continues them.
  if (!OutOfBounds(x, z)) {
    soundArmed = true;
    return;
  }
  if (soundArmed) {
    SoundManager::Instance()->PlayByName("BUZZSOUND");
    soundArmed = false;
  }
  if (switchStartTime == 0.0) switchStartTime = nowMs;
  switchElapsedMs = nowMs - switchStartTime;

  // An upright panel 990 high and 500 wide in front of the camera, at the fixed height -500.
  glPushMatrix();
  glTranslatef(x + 1000.0f * dx, -500.0f, z + 1200.0f * dz);
  // Stands the flat quad up: its local x axis becomes vertical, so 990 is the height and the angle
  // turns it about the vertical.
  glRotatef(90.0f, 0.0f, 0.0f, 1.0f);
  glRotatef(static_cast<float>(angle), 1.0f, 0.0f, 0.0f);
  glMultMatrixf(orientation);
  glScalef(990.0f, 0.0f, 500.0f);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4ub(255, 255, 255, 150);
  glEnable(GL_TEXTURE_2D);

  // Done before the texture is bound, so a new image shows in this same draw.
  if (switchElapsedMs >= 100.0) ChangeImage();
  // The fifth change triggers this, so damage comes at most once per 500 ms or so of changes.
  if (switchCount > 4) {
    angle = RandomDraw() % 360;
    switchCount = 0;
    DamageShield(40);
  }

  // The panel can stand at any angle, so its back must be visible too.
  glDisable(GL_CULL_FACE);
  glBindTexture(GL_TEXTURE_2D, currentTexture);
  DrawSceneryQuad();
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glEnable(GL_CULL_FACE);
  glPopMatrix();
}
