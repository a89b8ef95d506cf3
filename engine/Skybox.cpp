// Sky box: loads the six face images under their fixed texture names and records the box,
// wound to be seen from inside, into one display list.
#include "engine/Skybox.h"

#include "engine/TextureManager.h"

namespace {

struct FaceImage {
  int textureName;
  const char* file;
};

const FaceImage kFaceImages[6] = {
    {100, "./textures/sky_front.png"}, {101, "./textures/sky_right.png"},
    {102, "./textures/sky_back.png"},  {103, "./textures/sky_left.png"},
    {104, "./textures/sky_top.png"},   {105, "./textures/sky_bottom.png"},
};

// One corner: unit position signs (scaled by the half sizes) and its texture coordinate.
struct Corner {
  float sx, sy, sz, s, t;
};

struct Face {
  GLuint texture;
  Corner corners[4];
};

// Counter-clockwise as seen from the centre, so only the inside survives back-face culling.
const Face kFaces[6] = {
    {102, {{-1, -1, -1, 0, 1}, {1, -1, -1, 1, 1}, {1, 1, -1, 1, 0}, {-1, 1, -1, 0, 0}}},  // back
    {100, {{-1, -1, 1, 1, 0}, {-1, 1, 1, 1, 1}, {1, 1, 1, 0, 1}, {1, -1, 1, 0, 0}}},      // front
    {105, {{-1, -1, -1, 1, 1}, {-1, -1, 1, 1, 0}, {1, -1, 1, 0, 0}, {1, -1, -1, 0, 1}}},  // bottom
    {104, {{1, 1, -1, 0, 0}, {1, 1, 1, 0, 1}, {-1, 1, 1, 1, 1}, {-1, 1, -1, 1, 0}}},      // top
    {103, {{-1, 1, -1, 1, 0}, {-1, 1, 1, 0, 0}, {-1, -1, 1, 0, 1}, {-1, -1, -1, 1, 1}}},  // left
    {101, {{1, -1, -1, 0, 0}, {1, -1, 1, 1, 0}, {1, 1, 1, 1, 1}, {1, 1, -1, 0, 1}}},      // right
};

}  // namespace

Skybox::Skybox(float boxWidth, float boxHeight, float boxDepth)
    : width(boxWidth), height(boxHeight), depth(boxDepth) {
  // The faces bind 100..105 themselves, whether or not their image loaded.
  for (const FaceImage& face : kFaceImages) {
    TextureManager::Instance()->LoadTexture(face.file, face.textureName);
    // Repeating faces would blend each edge with the opposite one: a visible seam at every
    // edge of the box. Clamped, neighbouring faces meet cleanly.
    glBindTexture(GL_TEXTURE_2D, face.textureName);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  glBindTexture(GL_TEXTURE_2D, 0);

  const float x = width / 2.0f;
  const float y = height / 2.0f;
  const float z = depth / 2.0f;
  displayList = glGenLists(1);
  glNewList(displayList, GL_COMPILE);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_CULL_FACE);
  glFrontFace(GL_CCW);
  glCullFace(GL_BACK);
  for (const Face& face : kFaces) {
    glBindTexture(GL_TEXTURE_2D, face.texture);
    glBegin(GL_QUADS);
    for (const Corner& c : face.corners) {
      glTexCoord2f(c.s, c.t);
      glVertex3f(c.sx * x, c.sy * y, c.sz * z);
    }
    glEnd();
  }
  glDisable(GL_TEXTURE_2D);
  glEndList();
}

Skybox::~Skybox() {
  if (displayList != 0) glDeleteLists(displayList, 1);
}
