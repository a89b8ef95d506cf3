// Sky box: seen from its centre each view direction shows its own face image, bound under the
// fixed texture names 100 to 105, and a face whose image is missing is drawn untextured.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/glu.h>
#include <IL/il.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>

#include "engine/Skybox.h"
#include "engine/TextureManager.h"
#include "support/GlContext.h"
#include "support/Scratch.h"

namespace {

struct FaceColour {
  const char* file;
  unsigned rgb;
};

const FaceColour kFaces[6] = {
    {"sky_front.png", 0xff0000}, {"sky_right.png", 0x00ff00}, {"sky_back.png", 0x0000ff},
    {"sky_left.png", 0xffff00},  {"sky_top.png", 0x00ffff},   {"sky_bottom.png", 0xff00ff},
};

void WriteSolidPng(const std::string& path, unsigned rgb) {
  unsigned char pixels[8 * 8 * 3];
  for (int i = 0; i < 64; ++i) {
    pixels[3 * i] = rgb >> 16;
    pixels[3 * i + 1] = (rgb >> 8) & 0xff;
    pixels[3 * i + 2] = rgb & 0xff;
  }
  ILuint image = 0;
  ilGenImages(1, &image);
  ilBindImage(image);
  ilTexImage(8, 8, 1, 3, IL_RGB, IL_UNSIGNED_BYTE, pixels);
  ilEnable(IL_FILE_OVERWRITE);
  ilSave(IL_PNG, path.c_str());
  ilDeleteImages(1, &image);
}

// Runs the test inside a fresh folder holding "textures/", with a fresh texture manager.
class SkyFolder {
 public:
  SkyFolder() {
    std::filesystem::create_directory(dir_.File("textures"));
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.Path());
    TextureManager::Destroy();
    TextureManager::Instance();
  }
  ~SkyFolder() {
    TextureManager::Destroy();
    std::filesystem::current_path(old_);
  }
  void Write(const FaceColour& face) { WriteSolidPng("textures/" + std::string(face.file), face.rgb); }

 private:
  TempDir dir_{"skybox-test"};  // removed after the destructor has left it
  std::filesystem::path old_;
};

// Centre pixel of the box drawn from the origin after turning the view by (angle, axis).
unsigned Look(const Skybox& box, float angle, float ax, float ay, float az) {
  glViewport(0, 0, 64, 64);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(60.0, 1.0, 1.0, 1000.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glRotatef(angle, ax, ay, az);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glColor3f(1, 1, 1);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glCallList(box.displayList);
  unsigned char p[3] = {0, 0, 0};
  glReadBuffer(GL_BACK);
  glReadPixels(32, 32, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, p);
  return (p[0] << 16) | (p[1] << 8) | p[2];
}

struct View {
  const char* what;
  float angle, ax, ay, az;
};

// Straight ahead is -z; the rotation turns the view onto the named face.
const View kViews[6] = {
    {"behind (+z)", 180, 0, 1, 0}, {"right (+x)", 90, 0, 1, 0}, {"ahead (-z)", 0, 0, 1, 0},
    {"left (-x)", -90, 0, 1, 0},   {"up (+y)", -90, 1, 0, 0},   {"down (-y)", 90, 1, 0, 0},
};

}  // namespace

TEST(Skybox, FromTheOriginEachDirectionShowsItsFaceImage) {
  REQUIRE_GL();
  SkyFolder folder;
  for (const FaceColour& face : kFaces) folder.Write(face);
  Skybox box(190, 190, 190);
  EXPECT_FLOAT_EQ(190, box.width);
  ASSERT_NE(0u, box.displayList);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(kViews[i].what);
    EXPECT_EQ(kFaces[i].rgb, Look(box, kViews[i].angle, kViews[i].ax, kViews[i].ay, kViews[i].az));
    EXPECT_EQ(100 + i, textureManager->LoadTexture(
                           ("./textures/" + std::string(kFaces[i].file)).c_str(), -1))
        << "face loaded under its fixed name";
    GLint wrapS = 0, wrapT = 0;
    glBindTexture(GL_TEXTURE_2D, 100 + i);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
    EXPECT_EQ(GL_CLAMP_TO_EDGE, wrapS) << "clamped, so the box shows no seams";
    EXPECT_EQ(GL_CLAMP_TO_EDGE, wrapT);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  // The list leaves texturing off and back faces culled.
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  GLint cull = 0;
  glGetIntegerv(GL_CULL_FACE_MODE, &cull);
  EXPECT_EQ(GL_BACK, cull);
  glDisable(GL_CULL_FACE);
  EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST(Skybox, AFaceWithoutItsImageIsDrawnUntextured) {
  REQUIRE_GL();
  SkyFolder folder;
  glDeleteTextures(1, std::array<GLuint, 1>{105}.data());  // no image left from an earlier box
  for (int i = 0; i < 5; ++i) folder.Write(kFaces[i]);  // sky_bottom.png is missing
  Skybox box(190, 190, 190);
  EXPECT_EQ(kFaces[2].rgb, Look(box, 0, 0, 1, 0)) << "the others still show";
  EXPECT_EQ(0xffffffu, Look(box, 90, 1, 0, 0)) << "bottom in the plain drawing colour";
  glDisable(GL_CULL_FACE);
}
