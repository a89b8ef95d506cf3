// The portal and the level's rules: level start, countdown, arrival and the change to the
// showdown with its transition image, the live portal quad and the wormhole behind it.
#include "world/Target.h"

#include <cmath>

#include "engine/ShaderRegistry.h"
#include "engine/SoundManager.h"
#include "engine/TextureManager.h"
#include "world/ImageFiles.h"
#include "shell/Clock.h"
#include "shell/Counters.h"
#include "shell/Hud.h"
#include "shell/Timer.h"
#include "world/AsteroidEmitter.h"
#include "world/ShaderFiles.h"
#include "world/World.h"

namespace {

// Program and uniform names: the registry keys them by address, so each is one constant.
const char* const kPortalShader = "PORTAL_SHADER";
const char* const kTexUniform = "tex";
const char* const kLightPosUniform = "LightPos";
const char* const kTimeUniform = "TIME_FROM_INIT";

// Uses find, so a missing key does not add an entry to the map. The result is null for a missing
// map or object, and DrawLevel tests for that before each use.
WorldObject* Lookup(WorldObjectMap* objects, const char* key) {
  if (objects == nullptr) return nullptr;
  WorldObjectMap::iterator entry = objects->find(key);
  return entry == objects->end() ? nullptr : entry->second;
}

// One quad in the xy plane from -s to s; texture coordinates turned as the portal needs them.
void PortalQuad(float s) {
  glBegin(GL_QUADS);
  glNormal3f(0.0f, 1.0f, 0.0f);
  glTexCoord2f(0.0f, 1.0f);
  glVertex3f(-s, -s, 0.0f);
  glNormal3f(0.0f, 1.0f, 0.0f);
  glTexCoord2f(1.0f, 1.0f);
  glVertex3f(-s, s, 0.0f);
  glNormal3f(0.0f, 1.0f, 0.0f);
  glTexCoord2f(1.0f, 0.0f);
  glVertex3f(s, s, 0.0f);
  glNormal3f(0.0f, 1.0f, 0.0f);
  glTexCoord2f(0.0f, 0.0f);
  glVertex3f(s, -s, 0.0f);
  glEnd();
}

}  // namespace

float Target::distance = 0.0f;
int Target::timeLimit = 0;
float Target::levelElapsedMs = 0.0f;
int Target::wormholeAlpha = 0;
float Target::wormholeAngle = 0.0f;
// True from the start and set again at each level start, so that every arrival can play the
// transition once.
bool Target::transitionPending = true;
bool Target::transitionStarted = false;
float Target::transitionStartTime = 0.0f;
float Target::transitionElapsedMs = 0.0f;
int Target::transitionAlpha = 255;

int CountdownSecondsLeft(int timeLimit, float elapsedMs) {
  // With a limit of 120 and 30500 ms elapsed, 89.5 is cut to 89.
  return static_cast<int>(static_cast<float>(timeLimit) - elapsedMs / 1000.0f);
}

bool InsideArrivalBox(float x, float y, float z, float distance) {
  // With distance 64000 the box covers z between -64300 and -64000, borders excluded. It is
  // centred on the z axis, whereas the portal quad is centred at (-255, -255).
  return z > -distance - 300.0f && z < -distance && x > -755.0f && x < 755.0f && y > -755.0f &&
         y < 755.0f;
}

Target::Target(float width, float height, Camera camera, float distance, int timeLimit)
    : portalTexture(0),
      wormholeTexture(0),
      targetTexture(0),
      height(0.0f),
      width(0.0f),
      transitionTexture(0),
      lightPosition{0.0f, 0.0f, 0.0f} {
  this->camera = camera;
  this->width = width;
  this->height = height;
  boundCenter = Vector3(0.0f, 0.0f, 0.0f);
  boundRadius = 200000.0f;
  lightPosition[0] = 0.8f;
  lightPosition[1] = 0.8f;
  lightPosition[2] = 4.0f;
  // The parameters hide the static members of the same name, so the class name is needed here and
  // for timeLimit.
  Target::distance = distance;
  position = Vector3(-255.0f, -255.0f, -distance);
  Target::timeLimit = timeLimit;
}

void Target::Init() {
  SoundManager* sound = SoundManager::Instance();
  sound->LoadSample("ZUSCH", "./sounds/zusch.wav");
  sound->LoadStream("BACKGROUND_MUSIC2", "./sounds/showdown.mp3", true);
  // The stream must be loaded first, as it is looked up by the name given there.
  sound->SetLoopForever("BACKGROUND_MUSIC2");

  TextureManager* textures = TextureManager::Instance();
  targetTexture = static_cast<GLuint>(textures->LoadTexture("./textures/target.png", -1));
  wormholeTexture = static_cast<GLuint>(textures->LoadTexture("./textures/wurmloch.png", -1));
  portalTexture = static_cast<GLuint>(textures->CreateEmptyTexture(kPortalTargetSide, kPortalTargetSide));
  transitionTexture = static_cast<GLuint>(textures->LoadTexture("./textures/zusch.jpg", -1));

  // The uniform names passed here must be the same constants that DrawLevel passes to
  // ShaderUniform; an equal text at another address would not match.
  MakeShaderProgram(kPortalShader, kPortalShaderFiles,
                    {kTexUniform, kLightPosUniform, kTimeUniform}, &vertexShader,
                    &fragmentShader);
}

void Target::Draw() {
  WorldObject::Draw();
  const float now = static_cast<float>(ClockMs());
  // DrawLevel may set showdown on arrival. That frame still finishes drawing the level, and the
  // transition begins with the next call.
  if (!showdown) {
    DrawLevel(now);
  } else {
    DrawTransition(now);
  }
}

void Target::DrawLevel(float now) {
  WorldObject* emitterObject = Lookup(worldObjects, KEY_ASTROIDEMITTER);
  AsteroidEmitter* emitter = static_cast<AsteroidEmitter*>(emitterObject);
  WorldObject* borg = Lookup(worldObjects, KEY_BORGCUBE1);

  // Level start.
  if (levelStartPending) {
    // Runs once per level start. The transition flags are static and outlive a game, so they are
    // armed again here, while the cube stays inactive until arrival.
    levelStartPending = false;
    transitionPending = true;
    transitionStarted = false;
    if (emitter != nullptr) emitter->spawning = true;
    if (borg != nullptr) borg->active = false;
  }

  glPushMatrix();

  // Countdown; the drawing below still happens in the frame that runs out of time.
  if (levelStartTime == 0.0f) levelStartTime = now;
  levelElapsedMs = now - levelStartTime;
  const int remaining = CountdownSecondsLeft(timeLimit, levelElapsedMs);
  timeLeft = remaining;
  // Because the seconds are truncated, this holds as soon as less than one full second is left:
  // with a limit of 120, just after 119 seconds. Clearing levelStartTime makes the next frame take
  // a new start time.
  if (remaining < 1) {
    levelStartTime = 0.0f;
    timeExpired = true;
  }

  // Arrival: the showdown begins at the origin.
  if (InsideArrivalBox(cameraPosition[0], cameraPosition[1], cameraPosition[2], distance)) {
    // Only the translation is reset here; the wormhole test further down still reads
    // cameraPosition as it was for this frame.
    cameraTranslation[0] = cameraTranslation[1] = cameraTranslation[2] = 0.0f;
    showdown = true;
    if (emitter != nullptr) {
      emitter->spawning = false;
      emitter->ClearLifetimes();
    }
    if (world != nullptr) world->radialBlurEnabled = false;
    if (borg != nullptr) borg->active = true;
  }

  // The portal: the live view from its position, shimmering through its shader.
  glTranslatef(-255.0f, -255.0f, -distance);
  glMultMatrixf(orientation);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4ub(255, 255, 255, 170);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, portalTexture);
  ShaderProgram* program = UseShaderProgram(kPortalShader);
  // Without a program only the uniforms are skipped; the quad is still drawn with the texture and
  // the colour set above.
  if (program != nullptr) {
    glUniform1i(ShaderUniform(program, kTexUniform), 0);
    glUniform3fv(ShaderUniform(program, kLightPosUniform), 1, lightPosition);
    glUniform1i(ShaderUniform(program, kTimeUniform), static_cast<int>(now));
  }
  PortalQuad(400.0f);
  // Ended before the wormhole, which is drawn with its own texture and fading alpha and must not
  // go through the portal's shader.
  EndShaderProgram();
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glEnable(GL_CULL_FACE);

  // The wormhole fades in once the camera is within 15000 of the portal plane.
  if (cameraPosition[2] < 15000.0f - distance) {
    const double frameSeconds = Timer::Instance()->frameSeconds;
    // Rises by up to 150 a second, scaled by frame time. The fraction is dropped on each frame:
    // from 10, a frame of 30 ms gives 14.5, stored as 14.
    int alpha = static_cast<int>(wormholeAlpha + frameSeconds * 15.0 * 10.0);
    if (alpha < 0) alpha = 0;
    if (alpha > 255) alpha = 255;
    wormholeAlpha = alpha;

    // The portal's matrix is still in force, so the wormhole shares its centre and orientation and
    // is shifted 100 along the portal's own z axis.
    glTranslatef(0.0f, 0.0f, 100.0f);
    glRotatef(wormholeAngle, 0.0f, 0.0f, 1.0f);
    // Turns by 7.5 degrees a second, whatever the frame rate.
    wormholeAngle += static_cast<float>(frameSeconds * 15.0 * 0.5);
    glScalef(1200.0f, 1200.0f, 0.0f);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    // Without the depth test, neither the portal quad just drawn nor anything else already in the
    // depth buffer can hide the wormhole. It is switched on again below for the objects drawn
    // later.
    glDisable(GL_DEPTH_TEST);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4ub(255, 255, 255, static_cast<GLubyte>(wormholeAlpha));
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, wormholeTexture);
    PortalQuad(1.0f);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
  }

  glPopMatrix();
}

void Target::DrawTransition(float now) {
  if (!transitionPending) return;  // after the transition the portal draws nothing more

  // Done only in the first frame of the transition, so that the sound and the change of music are
  // not started again on every frame.
  if (!transitionStarted) {
    SoundManager* sound = SoundManager::Instance();
    sound->PlayByName("ZUSCH");
    transitionStarted = true;
    transitionStartTime = 0.0f;
    transitionAlpha = 255;
    sound->Pause("BACKGROUND_MUSIC");
    sound->PlayByName("BACKGROUND_MUSIC2");
  }
  if (transitionStartTime == 0.0f) transitionStartTime = now;
  transitionElapsedMs = now - transitionStartTime;

  glPushMatrix();
  glLoadIdentity();
  SetOrthoProjection(width, height);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

  // One alpha step every 10 ms.
  transitionAlpha = 255 - static_cast<int>(std::floor(transitionElapsedMs / 10.0f));
  // A long frame can carry the alpha below 0; it is then drawn as 0 instead of wrapping to a high
  // value in the cast.
  const int a = (transitionAlpha >= 0 && transitionAlpha <= 255) ? transitionAlpha : 0;
  glColor4ub(255, 255, 255, static_cast<GLubyte>(a));
  // Reached at 2060 ms, where 255 - 206 = 49. The colour is already set, so this last frame is
  // still drawn with it; the resets prepare the next showdown, and the cleared transitionPending
  // ends the drawing from the next call on.
  if (transitionAlpha < 50) {
    transitionPending = false;
    transitionStartTime = 0.0f;
    wormholeAlpha = 0;
    transitionAlpha = 255;
    transitionStarted = false;
  }

  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, transitionTexture);
  glBegin(GL_QUADS);
  glTexCoord2f(0.0f, 1.0f);
  glVertex3f(-1900.0f, 2000.0f, 0.0f);
  glTexCoord2f(1.0f, 1.0f);
  glVertex3f(1800.0f, 2000.0f, 0.0f);
  glTexCoord2f(1.0f, 0.0f);
  glVertex3f(1800.0f, -1000.0f, 0.0f);
  glTexCoord2f(0.0f, 0.0f);
  glVertex3f(-1900.0f, -1000.0f, 0.0f);
  glEnd();

  glDisable(GL_BLEND);
  glFlush();
  glPopMatrix();
  // SetOrthoProjection is expected to have pushed the projection matrix. It is popped here, and
  // the mode returns to modelview, which the matrix calls of Draw work on.
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
}
