// Sky box: six face images (texture names 100 to 105) on a box centred on the origin,
// compiled into one display list that the World calls with only the camera's rotation.
#pragma once

#include <GL/glew.h>

class Skybox {
 public:
  // Stores the sizes, loads the six faces under names 100..105 and compiles displayList.
  // Needs the GL context. A face that fails to load is drawn untextured.
  Skybox(float width, float height, float depth);
  ~Skybox();  // deletes the display list
  Skybox(const Skybox&) = delete;
  Skybox& operator=(const Skybox&) = delete;

  float width;
  float height;
  float depth;
  GLuint displayList = 0;
};
