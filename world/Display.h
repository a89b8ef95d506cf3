// Display: the translucent guide panel kept 5000 units ahead of the camera, drawn without the
// depth test until the camera comes within 14000 of the portal plane.
#pragma once

#include <GL/glew.h>

#include "world/WorldObject.h"

class Display : public WorldObject {
 public:
  Display();

  // Loads "./textures/display.png".
  void Init() override;
  // The panel ahead of the camera; nothing in the showdown or near the portal.
  void Draw() override;
  void Release() override { EmptyRelease(); }

  // True when the panel is drawn for a camera at z (world units), showdown aside.
  bool VisibleAt(float z) const;

  GLuint texture;  // "./textures/display.png"; -1 when the load failed
  float distance;  // the portal plane's distance along -z (64000)
};
