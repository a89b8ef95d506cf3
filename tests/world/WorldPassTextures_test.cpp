// The textures of the off-screen passes: the blur source holds the latest pass as a 512 luminance
// image whatever the texture held before, and the cube map has its six 512 faces.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <vector>

#include "shell/Startup.h"
#include "support/GlContext.h"
#include "world/World.h"

namespace {

// The texel at the lower-left corner of the bound 2D texture's base level, as luminance 0..255.
int CornerLuminance() {
  GLint width = 0, height = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
  std::vector<unsigned char> texels(static_cast<size_t>(width) * height);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, texels.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  return texels.empty() ? -1 : texels[0];
}

}  // namespace

TEST(WorldPassTextures, BlurSourceHoldsTheLatestPassAsA512LuminanceImage) {
  REQUIRE_GL();
  const int savedWidth = windowWidth, savedHeight = windowHeight;
  windowWidth = windowHeight = 256;
  // What the blur texture may hold before its first pass: nothing yet, the blank RGB render
  // texture the World makes, or a luminance image of another size.
  const struct {
    const char* before;
    GLenum format;
    int size;
  } cases[] = {{"a fresh name", 0, 0}, {"a blank RGB 512", GL_RGB, 512},
               {"a luminance 256", GL_LUMINANCE, 256}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    World world;
    glGenTextures(1, &world.blurTexture);
    if (c.format != 0) {
      glBindTexture(GL_TEXTURE_2D, world.blurTexture);
      glTexImage2D(GL_TEXTURE_2D, 0, c.format, c.size, c.size, 0, c.format, GL_UNSIGNED_BYTE,
                   nullptr);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    }
    // No sky box and no objects: each pass copies the colour the buffer was cleared to.
    const float greys[] = {0.2f, 0.6f, 0.8f};
    for (float grey : greys) {
      glClearColor(grey, grey, grey, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      world.RenderBlurTexture();
      glBindTexture(GL_TEXTURE_2D, world.blurTexture);
      GLint format = 0, width = 0, height = 0;
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
      EXPECT_EQ(format, GL_LUMINANCE);
      EXPECT_EQ(width, 512);
      EXPECT_EQ(height, 512);
      EXPECT_NEAR(CornerLuminance(), grey * 255.0f, 1.0f) << "grey " << grey;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &world.blurTexture);
    world.blurTexture = 0;
  }
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  windowWidth = savedWidth;
  windowHeight = savedHeight;
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(WorldPassTextures, CubeMapHasSixLinearFacesOf512AndAsksForMipmaps) {
  REQUIRE_GL();
  World world;
  world.InitEnvironmentMap();
  glBindTexture(GL_TEXTURE_CUBE_MAP, world.cubeMap);
  for (int i = 0; i < 6; ++i) {
    GLint width = 0, height = 0;
    glGetTexLevelParameteriv(world.cubeFaceTargets[i], 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(world.cubeFaceTargets[i], 0, GL_TEXTURE_HEIGHT, &height);
    EXPECT_EQ(width, 512) << "face " << i;
    EXPECT_EQ(height, 512) << "face " << i;
  }
  GLint generate = GL_FALSE, minFilter = 0, magFilter = 0;
  glGetTexParameteriv(GL_TEXTURE_CUBE_MAP, GL_GENERATE_MIPMAP, &generate);
  glGetTexParameteriv(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, &minFilter);
  glGetTexParameteriv(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, &magFilter);
  EXPECT_EQ(generate, GL_TRUE);
  EXPECT_EQ(minFilter, GL_LINEAR);
  EXPECT_EQ(magFilter, GL_LINEAR);
  glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
  glDeleteTextures(1, &world.cubeMap);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
