// The camera: steering with rate limits, the per-frame view transform and the published
// camera position and view direction.
#include "engine/Camera.h"

#include <GL/glew.h>

#include <cmath>

#include "engine/TextureManager.h"
#include "shell/Timer.h"

// Turns steering requests into the camera's pose and the OpenGL view. AddPitch, AddHeading and
// AddSpeed only change the stored angles and speed; ApplyView then builds the rotation, moves the
// camera one frame's step and publishes position and direction in the global arrays. It multiplies
// onto the current matrix, so the caller first selects and resets the modelview matrix, and each
// call moves the camera again.
Camera camera;
// Depth counts forward along -z here: after 10 units straight ahead from the start,
// cameraTranslation[2] is 10 and cameraPosition[2] is -10.
float cameraTranslation[3] = {0.0f, 0.0f, 0.0f};
float cameraPosition[3] = {0.0f, 0.0f, 0.0f};
float cameraViewDirection[3] = {0.0f, 0.0f, 0.0f};

namespace {

// The camera turns and moves twice as fast per second as the world objects (frameSeconds x 15).
double CameraTimeScale() { return Timer::Instance()->frameSeconds * 15.0 * 2.0; }

// Angles wrap once they pass +-360; exactly +-360 stays.
float WrapAngle(float degrees) {
  // Takes off a single turn, 370 becoming 10, so the result is in range only for inputs within
  // +-720.
  if (degrees > 360.0f) return degrees - 360.0f;
  if (degrees < -360.0f) return degrees + 360.0f;
  return degrees;
}

}  // namespace

// The limits start at zero, and the steering methods then add nothing until they are set.
Camera::Camera()
    : maxPitchRate(0.0f),
      maxHeadingRate(0.0f),
      heading(0.0f),
      pitch(0.0f),
      maxSpeedChange(0.0f),
      speed(0.0f),
      moveStep(0.0f, 0.0f, -1.0f),
      streakTexture(0),
      haloTexture(0),
      glowTexture(0),
      bigGlowTexture(0),
      lightPosition(800.0f, 500.0f, -65000.0f) {
  for (int i = 0; i < 16; ++i) rotationMatrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

Camera::~Camera() {
  const int textures[4] = {glowTexture, haloTexture, bigGlowTexture, streakTexture};
  for (int id : textures) {
    // Id 0 means no texture was assigned.
    if (id != 0) TextureManager::Instance()->FreeTexture(static_cast<GLuint>(id));
  }
}

void Camera::ApplyView() {
  pitchRotation.FromAxisAngle(Vector3(1.0f, 0.0f, 0.0f), pitch);
  headingRotation.FromAxisAngle(Vector3(0.0f, 1.0f, 0.0f), heading);

  float r[16];
  pitchRotation.Multiply(headingRotation).ToMatrix(r);
  glMultMatrixf(r);
  for (int i = 0; i < 16; ++i) rotationMatrix[i] = r[i];

  float mp[16], mhp[16];
  pitchRotation.ToMatrix(mp);
  headingRotation.Multiply(pitchRotation).ToMatrix(mhp);

  // (cos pitch sin heading, -sin pitch, -cos pitch cos heading)
  viewDirection = Vector3(mhp[8], mp[9], -mhp[10]);
  cameraViewDirection[0] = viewDirection.x;
  cameraViewDirection[1] = viewDirection.y;
  cameraViewDirection[2] = viewDirection.z;

  const float step = static_cast<float>(Timer::Instance()->frameSeconds * 15.0 * speed * 2.0);
  // Stored with x and z exchanged; the additions below swap them back. At 1/60 s a speed of 2
  // gives a step of 1.
  moveStep = Vector3(mhp[10] * step, mp[9] * step, mhp[8] * step);
  cameraTranslation[0] += moveStep.z;
  cameraTranslation[1] += moveStep.y;
  cameraTranslation[2] += moveStep.x;

  glTranslatef(-cameraTranslation[0], -cameraTranslation[1], cameraTranslation[2]);
  cameraPosition[0] = cameraTranslation[0];
  cameraPosition[1] = cameraTranslation[1];
  cameraPosition[2] = -cameraTranslation[2];

  frustum.Update();
}

void Camera::AddPitch(float degrees) {
  if (std::fabs(degrees) < std::fabs(maxPitchRate)) {
    // At 1/60 s the scale is 0.5, so 4 degrees under a limit of 5 turn the camera by 2.
    pitch = static_cast<float>(pitch + degrees * CameraTimeScale());
  } else if (degrees >= 0.0f) {
    pitch += maxPitchRate;
  } else {
    pitch -= maxPitchRate;
  }
  pitch = WrapAngle(pitch);
}

float Camera::AddHeading(float degrees) {
  // Upside down, turning right on screen means turning left in the world.
  const bool inverted = (pitch > 90.0f && pitch < 270.0f) || (pitch > -270.0f && pitch < -90.0f);
  const float sign = inverted ? -1.0f : 1.0f;
  if (std::fabs(degrees) < std::fabs(maxHeadingRate)) {
    heading = static_cast<float>(heading + sign * degrees * CameraTimeScale());
  } else if (degrees >= 0.0f) {
    heading += sign * maxHeadingRate;
  } else {
    heading -= sign * maxHeadingRate;
  }
  heading = WrapAngle(heading);
  return heading;
}

// Only the change per call is limited, not the speed itself, which may go negative and fly the
// camera backwards. Frame time enters later, in ApplyView.
float Camera::AddSpeed(float delta) {
  if (std::fabs(delta) < std::fabs(maxSpeedChange)) {
    speed += delta;
  } else if (delta >= 0.0f) {
    speed += maxSpeedChange;
  } else {
    speed -= maxSpeedChange;
  }
  return speed;
}
