// The game world: every object under its key, creation of the fixed objects, the per-frame
// update and collision walk, player torpedoes, the display toggles and the render passes.
#pragma once

#include <GL/glew.h>

#include <map>
#include <vector>

#include "engine/Vector3.h"
#include "world/CollisionGrid.h"
#include "world/WorldObject.h"

class Skybox;
class TFunctor;

// The fixed keys of World::objects. The map compares keys by ADDRESS, so every lookup must pass
// these very pointers, never a literal of the same text. They live in one block, so that a walk
// over the map meets the fixed objects in this order: Enterprise, BorgCube1, AstroidEmitter,
// ZBlitz1, Blitz2, Target, Earth, DaNebel1, FDisplay, Buzz1.
inline constexpr char worldKeyBlock[] =
    "Enterprise\0BorgCube1\0AstroidEmitter\0ZBlitz1\0Blitz2\0Target\0Earth\0DaNebel1\0FDisplay\0"
    "Buzz1";

// The n-th string of worldKeyBlock (n from 0).
constexpr const char* WorldKeyAt(int n) {
  const char* p = worldKeyBlock;
  while (n-- > 0) {
    while (*p != '\0') ++p;
    ++p;
  }
  return p;
}

inline constexpr const char* KEY_ENTERPRISE = WorldKeyAt(0);       // "Enterprise"
inline constexpr const char* KEY_BORGCUBE1 = WorldKeyAt(1);        // "BorgCube1"
inline constexpr const char* KEY_ASTROIDEMITTER = WorldKeyAt(2);   // "AstroidEmitter"
inline constexpr const char* KEY_ZBLITZ1 = WorldKeyAt(3);          // "ZBlitz1"
inline constexpr const char* KEY_BLITZ2 = WorldKeyAt(4);           // "Blitz2"
inline constexpr const char* KEY_TARGET = WorldKeyAt(5);           // "Target"
inline constexpr const char* KEY_EARTH = WorldKeyAt(6);            // "Earth"
inline constexpr const char* KEY_DANEBEL1 = WorldKeyAt(7);         // "DaNebel1"
inline constexpr const char* KEY_FDISPLAY = WorldKeyAt(8);         // "FDisplay"
inline constexpr const char* KEY_BUZZ1 = WorldKeyAt(9);            // "Buzz1"
// The asteroid emitter's own name (the prefix of its asteroids' names); its key is
// KEY_ASTROIDEMITTER.
inline constexpr const char* NAME_ASTEROIDEMITTER = "AsteroidEmitter";

// Orders keys by descending text: the draw order of the visible objects.
struct DescendingText {
  bool operator()(const char* a, const char* b) const;
};

typedef std::map<const char*, WorldObject*, DescendingText> VisibleObjectMap;

// One face of the environment cube map: where the face looks and its up vector.
struct CubeFaceView {
  Vector3 direction;
  Vector3 up;
};

class World {
 public:
  World();
  ~World();  // destroys every object still in the map, the sky box and the callbacks it owns

  // Builds the ten fixed objects, inits them in map order, the cube map, the sky box, the three
  // message callbacks and the blur texture. Once, right after construction, with a GL context.
  void CreateObjects();
  // One frame of play: the emitter 2800 ahead of the camera; Update then Collide for each object.
  void Update();
  // One frame of drawing: culling, environment map, portal view, blur, sky box, objects, messages.
  void Draw();
  // Fires a player torpedo on ' ' (at most one per 200 ms, while torpedoes > 0); other keys: none.
  void OnKey(unsigned char key);
  // Timer callback (call kind 1): takes the player torpedo of that name out and destroys it.
  void RemoveTorpedo(const char* name);
  // The object under KEY_ENTERPRISE.
  WorldObject* GetEnterprise();
  void SetCulling();                // copies cullingToggle, shows its message
  void SetDynamicEnvironmentMap();  // copies environmentMapToggle, shows its message
  void SetUseVBO();                 // copies vboToggle into the World and every object
  void HideCullingMessage();        // Timer callbacks (call kind 0)
  void HideEnvironmentMapMessage();
  void HideVboMessage();
  // WorldObject::Release on every object (shut-down, before the destructor).
  void ReleaseAll();

  // Render passes (WorldRender.cpp).
  void InitEnvironmentMap();
  // Renders the six cube faces around the camera; the object under excludedKey is left out.
  void RenderEnvironmentMap(const char* excludedKey);
  void RenderPortalView();
  void RenderBlurTexture();
  // Makes the one-pass blur overlay's shader program (once; at start-up, not in the first
  // blurred frame). Without it the overlay blends one quad per layer.
  void InitRadialBlur();
  void DrawRadialBlur(int passes, float step);
  void DrawSkybox();
  // The speed of the ship under KEY_ENTERPRISE (0 when there is none).
  float ShipSpeed();
  // True when the radial blur runs at this ship speed (enabled and strictly above 40).
  bool BlurRuns(float speed) const;
  // Blur passes of this frame: the player's plus the speed-dependent ones, which are
  // recomputed only up to speed 50 and keep their last value above it.
  int NextBlurPassCount(float speed);

  // Owns the objects, and of the keys only the spawned name buffers (see SpawnedName.h);
  // keyed by address.
  WorldObjectMap objects;
  WorldObjectMap::iterator objectCursor;
  VisibleObjectMap visible;               // this frame's objects to draw; owns nothing
  VisibleObjectMap::iterator visibleCursor;
  std::map<const char*, TFunctor*> torpedoTimers;  // player torpedo name buffer -> its callback
  TFunctor* lastTorpedoTimer;
  char* lastTorpedoName;
  int torpedoCount;  // player torpedoes fired since the World was made
  float skyboxSize[3];
  GLuint cubeMap;
  GLenum cubeFaceTargets[6];
  CubeFaceView cubeFaceViews[6];
  Skybox* skybox;  // owned
  bool cullingEnabled;
  bool dynamicEnvironmentMap;
  bool showCullingMessage;
  bool useVBO;
  bool showVboMessage;
  TFunctor* vboMessageTimer;
  TFunctor* cullingMessageTimer;
  bool showEnvironmentMapMessage;
  TFunctor* environmentMapMessageTimer;
  bool radialBlurEnabled;
  GLuint blurTexture;
  int blurExtraPasses;
  float blurStep;  // texture-coordinate inset per blur pass
  int blurPasses;  // chosen with '+' and '-', 0 to 21

 private:
  // The asteroids' broad phase, filled for each Update walk.
  CollisionGrid collisionGrid;
  // Removal callbacks whose own call may still be running; freed at the next OnKey or with the World.
  std::vector<TFunctor*> retiredTorpedoTimers;
  void FreeRetiredTimers();
};

// GLUT elapsed time in milliseconds of the last player shot; 0 at start-up.
extern float lastShotTime;
