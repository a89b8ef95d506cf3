// Test support for textures: the shipped pack's image paths, a BMP writer, GLU-built reference
// textures, and mipmap levels read back.
#include "support/Textures.h"

#include <GL/glu.h>
#include <dirent.h>

#include "support/ByteWriter.h"

// The two model pictures are named by hand because they lie outside ./textures. The rest come in
// readdir's order, unsorted, and subfolders are not entered. If ./textures cannot be opened, just
// the two fixed paths come back.
std::vector<std::string> ShippedImages() {
  std::vector<std::string> paths = {"./models/enterprise/enterprise.jpg", "./models/asteroid/asteroid.jpg"};
  if (DIR* dir = opendir("./textures")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') paths.push_back(std::string("./textures/") + entry->d_name);
    }
    closedir(dir);
  }
  return paths;
}

std::vector<unsigned char> Bmp24(int width, int height, const std::vector<std::vector<unsigned char>>& rgbRows) {
  // Rounds a row up to a multiple of 4: width 3 needs 9 bytes, (9 + 3) & ~3 gives 12, so 3 bytes
  // of padding follow.
  const int stride = (width * 3 + 3) & ~3;
  const unsigned dataSize = static_cast<unsigned>(stride * height);
  std::vector<unsigned char> out = {'B', 'M'};
  // Pixels start at byte 54, after the 14-byte file header and the 40-byte info header. A positive
  // height means bottom-up rows, which is why the loop below starts at the last one.
  for (unsigned v : {54 + dataSize, 0u, 54u, 40u, static_cast<unsigned>(width), static_cast<unsigned>(height)}) {
    Le32(out, v);
  }
  Le16(out, 1);
  Le16(out, 24);
  for (unsigned v : {0u, dataSize, 2835u, 2835u, 0u, 0u}) Le32(out, v);
  for (int y = height - 1; y >= 0; --y) {
    const std::vector<unsigned char>& row = rgbRows[y];
    for (int x = 0; x < width; ++x) out.insert(out.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x + 0]});
    out.resize(out.size() + static_cast<std::size_t>(stride - width * 3), 0);
  }
  return out;
}

std::vector<std::vector<unsigned char>> ReadTextureLevels(GLuint id) {
  std::vector<std::vector<unsigned char>> levels;
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  for (GLint level = 0;; ++level) {
    GLint width = 0, height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &height);
    // A level past the end of the chain reports width 0: a full 4x4 chain yields three levels, 4,
    // 2 and 1 wide.
    if (width <= 0 || height <= 0) break;
    levels.emplace_back(static_cast<std::size_t>(width) * height * 4);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, levels.back().data());
  }
  return levels;
}

GLuint GluMipmappedTexture(const unsigned char* pixels, int width, int height, int bytesPerPixel, GLenum format) {
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  // With the default alignment of 4, GL would take each 9-byte row of a 3-pixel RGB picture as 12
  // bytes.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gluBuild2DMipmaps(GL_TEXTURE_2D, bytesPerPixel == 4 ? GL_RGBA : GL_RGB, width, height, format,
                    GL_UNSIGNED_BYTE, pixels);
  return id;
}
