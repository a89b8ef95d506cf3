// Head-up display over the game frame, the frame-rate text, and the 2D overlay helpers
// (pixel projection and bitmap text) shared by every screen overlay.
#pragma once

// HUD textures (GL texture names; -1 when an image failed to load).
extern int speedFullTexture;
extern int negativeSpeedFullTexture;
extern int shieldFullTexture;
extern int warpCoreTexture;
extern int speedBackgroundTexture;
extern int shieldIconTexture;
extern int borgLogoTexture;
extern int borgEnergyTexture;
extern int torpedoIconTexture;

// Frame-rate counter state kept between DrawFps calls.
extern int fpsFrameCount;
extern int fpsLastTime;  // milliseconds of GLUT elapsed time
extern char fpsText[64];

// Pushes the projection matrix and loads a pixel projection: origin 20 px below the top-left
// corner, y downwards. The caller pops the projection matrix afterwards.
void SetOrthoProjection(float width, float height);
// Draws text at raster position (x, y, z) with GLUT's 18-point Helvetica.
void DrawBitmapString(const char* text, float x, float y, float z);
// Loads the HUD textures and the warning sounds; clears showdown.
void LoadHud();
// Draws the HUD for the ship's speed (units of maxSpeed) into a window of width x height pixels.
void DrawHud(float speed, float maxSpeed, float width, float height);
// Counts a frame and draws the frame rate (updated at most once a second).
void DrawFps();

// One textured quad of the HUD in overlay pixels: x0..x1, y0 (upper edge) .. y1.
struct HudQuad {
  int texture;
  float x0, x1, y0, y1;
  bool barMapping;  // bar texture mapping; false = icon mapping
};

// The HUD's quads in drawing order for the given state (pure; no GL). Writes at most
// `capacity` quads into out and returns how many it wrote.
int HudQuads(float speed, float maxSpeed, int shieldPoints, int torpedoCount, bool inShowdown,
             int borgEnergyPoints, HudQuad* out, int capacity);
