// The player's point of view: heading, pitch and speed with their rate limits, the view
// rotation and frustum, and the lens flare; the global camera and its published position.
#pragma once

#include "engine/Frustum.h"
#include "engine/Quaternion.h"
#include "engine/Vector3.h"

class Camera {
 public:
  Camera();
  // Copies share the flare textures; note that a destroyed copy frees every non-zero flare
  // texture id it holds, so copies must be made before LoadFlareTextures.
  Camera(const Camera& other) = default;
  Camera& operator=(const Camera& other) = default;
  // Hands every non-zero flare texture id back to the TextureManager.
  virtual ~Camera();

  // Builds this frame's view on top of the modelview (expected to be the identity): rotates,
  // moves by speed x frameSeconds x 30 along the view direction, publishes cameraPosition,
  // cameraViewDirection and cameraTranslation, and refreshes the frustum.
  void ApplyView();
  // Changes the pitch by degrees x frameSeconds x 30, or by exactly maxPitchRate when
  // |degrees| >= |maxPitchRate|; wraps beyond +-360.
  void AddPitch(float degrees);
  // As AddPitch on the heading; the change is inverted while the camera is upside down.
  // Returns the new heading.
  float AddHeading(float degrees);
  // Adds delta (unscaled), limited to +-maxSpeedChange per call. Returns the new speed.
  float AddSpeed(float delta);

  // Lens flare (LensFlare.cpp).
  void LoadFlareTextures();
  // Draws the flare over the finished picture unless something in the depth buffer covers the
  // light; always leaves blending off, depth test on, 2D texturing off and the colour white.
  void DrawLensFlare();
  // True when the depth buffer holds something in front of the world point (x, y, z). A point
  // that projects outside the viewport counts as not covered.
  bool IsOccluded(float x, float y, float z);
  // Camera-facing textured quads: colour, world position, half side in world units.
  void DrawHalo(float r, float g, float b, float a, float x, float y, float z, float size);
  void DrawGlow(float r, float g, float b, float a, float x, float y, float z, float size);
  void DrawBigGlow(float r, float g, float b, float a, float x, float y, float z, float size);
  void DrawStreaks(float r, float g, float b, float a, float x, float y, float z, float size);

  float maxPitchRate;       // degrees; 5 once the game is initialised
  float maxHeadingRate;     // degrees; 5 once the game is initialised
  float heading;            // degrees about y, kept within -360..360
  float pitch;              // degrees about x, kept within -360..360
  float maxSpeedChange;     // largest speed change per AddSpeed call (not a speed limit)
  float speed;              // units per (frameSeconds x 30); negative flies backwards
  Quaternion headingRotation;
  Quaternion pitchRotation;
  Vector3 moveStep;         // last frame's movement with x and z exchanged
  Vector3 viewDirection;    // unit view direction, same as cameraViewDirection
  Vector3 lightToCamera;    // lens-flare working vectors
  Vector3 flareDirection;
  Vector3 flareEnd;
  Vector3 flarePosition;
  int streakTexture;        // texture ids: 0 = none loaded, -1 = load failed
  int haloTexture;
  int glowTexture;
  int bigGlowTexture;
  Vector3 lightPosition;    // flare light in world coordinates; z follows the camera
  float rotationMatrix[16]; // view rotation without translation, column-major
  Frustum frustum;

 private:
  void DrawQuad(int texture, float r, float g, float b, float a, float x, float y, float z,
                float size);
};

// The one camera the game steers and draws through.
extern Camera camera;
// Camera position with z negated: (x, y, -z). Set to zero to put the camera back at the origin.
extern float cameraTranslation[3];
// Camera position in world coordinates, written by every ApplyView after the frame's movement.
extern float cameraPosition[3];
// Unit view direction of the current frame.
extern float cameraViewDirection[3];
