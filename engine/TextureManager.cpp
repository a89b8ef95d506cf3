// Texture manager: loads images with DevIL, uploads them with GLU mipmaps and keeps the slot
// table of texture names and paths; also blank render textures and freeing.
#include "engine/TextureManager.h"

#include <GL/glu.h>
#include <IL/il.h>

#include <cstdio>
#include <cstring>

TextureManager* textureManager = nullptr;

namespace {

const GLuint kFreeSlot = static_cast<GLuint>(-1);

// True for 2, 4, 8, ... (1, 0 and negative sides fail).
bool IsPowerOfTwo(int side) { return side >= 2 && (side & (side - 1)) == 0; }

// The path exists and holds at least one byte. DevIL's own reports cover the rest.
bool FileHasBytes(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  bool hasBytes = std::fgetc(f) != EOF;
  std::fclose(f);
  return hasBytes;
}

// DevIL's PNG reader spins forever on a file cut off inside a chunk, so a file that starts
// like a PNG must be a whole chain of chunks (length, type, data, CRC) before DevIL sees it.
// Other files pass; DevIL reports their faults itself.
bool PngChunksComplete(const char* path) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  unsigned char head[8];
  size_t got = std::fread(head, 1, sizeof head, f);
  if (got < sizeof head || std::memcmp(head, kSignature, sizeof head) != 0) {
    std::fclose(f);
    return true;  // not a PNG by its contents
  }
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  long pos = 8;
  bool complete = false;
  while (pos < size) {
    unsigned char chunk[8];
    std::fseek(f, pos, SEEK_SET);
    if (std::fread(chunk, 1, sizeof chunk, f) != sizeof chunk) break;
    unsigned long length = (static_cast<unsigned long>(chunk[0]) << 24) | (chunk[1] << 16) |
                           (chunk[2] << 8) | chunk[3];
    if (length > 0x7fffffffUL || static_cast<unsigned long>(size - pos) < 12 + length) break;
    pos += 12 + static_cast<long>(length);
    if (std::memcmp(chunk + 4, "IEND", 4) == 0 || pos == size) {
      complete = true;
      break;
    }
  }
  std::fclose(f);
  return complete;
}

// Empties DevIL's error stack so that an old failure cannot fail the next load.
void ClearImageErrors() {
  for (int i = 0; i < 64 && ilGetError() != IL_NO_ERROR; ++i) {
  }
}

// 16-bit-per-channel and palette images come out of DevIL in layouts that an upload with
// unsigned bytes turns into a wrong picture; those two kinds become 8-bit RGB or RGBA here.
// Every other image keeps the file's own layout.
void ConvertUnuploadableLayouts() {
  ILint format = ilGetInteger(IL_IMAGE_FORMAT);
  ILint type = ilGetInteger(IL_IMAGE_TYPE);
  if (format == IL_COLOUR_INDEX) {
    ILint palette = ilGetInteger(IL_PALETTE_TYPE);
    bool alpha = palette == IL_PAL_RGBA32 || palette == IL_PAL_BGRA32;
    ilConvertImage(alpha ? IL_RGBA : IL_RGB, IL_UNSIGNED_BYTE);
  } else if (type != IL_UNSIGNED_BYTE && type != IL_BYTE) {
    ilConvertImage(format, IL_UNSIGNED_BYTE);
  }
}

}  // namespace

TextureManager::TextureManager() : capacity(0), ids(nullptr), names(nullptr) { statusText[0] = '\0'; }

TextureManager::~TextureManager() {
  for (int i = 0; i < capacity; ++i) delete[] names[i];
  delete[] names;
  delete[] ids;
}

TextureManager* TextureManager::Instance() {
  if (!textureManager) {
    textureManager = new TextureManager();
    textureManager->Init();
  }
  return textureManager;
}

void TextureManager::Destroy() {
  delete textureManager;  // GL textures stay; the process or the GL context owns them now
  textureManager = nullptr;
}

void TextureManager::Init() {
  std::snprintf(statusText, sizeof statusText, "Texture Manager Initialized!");
  for (int i = 0; i < capacity; ++i) delete[] names[i];
  delete[] names;
  delete[] ids;
  capacity = 64;
  ids = new GLuint[capacity];
  names = new char*[capacity];
  for (int i = 0; i < capacity; ++i) {
    ids[i] = kFreeSlot;
    names[i] = new char[kPathSize];
    names[i][0] = '\0';
  }
  ilInit();
}

int TextureManager::SlotOf(GLuint id) const {
  for (int i = 0; i < capacity; ++i) {
    if (ids[i] == id) return i;
  }
  return -1;
}

int TextureManager::LoadTexture(const char* path, int requestedId) {
  if (!path) path = "";
  std::snprintf(statusText, sizeof statusText, "Beginning to Loading [%s]", path);

  // A freed slot keeps its path but no texture: such a path is loaded anew.
  for (int i = 0; i < capacity; ++i) {
    if (ids[i] != kFreeSlot && names[i][0] != '\0' && std::strcmp(names[i], path) == 0) {
      return static_cast<int>(ids[i]);
    }
  }

  // A path that does not fit a slot's path buffer could never be found again; it is refused
  // rather than cut short. Missing, empty and cut-off PNG files are refused before DevIL sees them.
  if (std::strlen(path) >= static_cast<size_t>(kPathSize) || !FileHasBytes(path) ||
      !PngChunksComplete(path)) {
    std::snprintf(statusText, sizeof statusText, "ERROR : Unable to load file [%s]", path);
    return -1;
  }

  ClearImageErrors();
  ILuint image = 0;
  ilGenImages(1, &image);
  ilBindImage(image);
  ilLoadImage(path);
  ILenum error = ilGetError();
  if (error == IL_NO_ERROR) {
    ConvertUnuploadableLayouts();
    error = ilGetError();
  }
  ILint width = ilGetInteger(IL_IMAGE_WIDTH);
  ILint height = ilGetInteger(IL_IMAGE_HEIGHT);
  ILint bytesPerPixel = ilGetInteger(IL_IMAGE_BYTES_PER_PIXEL);
  ILint format = ilGetInteger(IL_IMAGE_FORMAT);
  ILubyte* data = ilGetData();
  if (error != IL_NO_ERROR || width <= 0 || height <= 0 || !data) {
    ClearImageErrors();
    ilDeleteImages(1, &image);
    std::snprintf(statusText, sizeof statusText, "ERROR : Unable to load file [%s]", path);
    return -1;
  }

  GLuint id = AllocateId(requestedId);
  int slot = SlotOf(id);
  std::snprintf(names[slot], kPathSize, "%s", path);

  glBindTexture(GL_TEXTURE_2D, id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gluBuild2DMipmaps(GL_TEXTURE_2D, bytesPerPixel == 4 ? GL_RGBA : GL_RGB, width, height,
                    static_cast<GLenum>(format), GL_UNSIGNED_BYTE, data);

  std::snprintf(statusText, sizeof statusText, "Loaded [%s] W/O a hitch!", path);
  ilDeleteImages(1, &image);
  return static_cast<int>(id);
}

GLuint TextureManager::AllocateId(int requestedId) {
  GLuint id;
  if (requestedId == -1) {
    glGenTextures(1, &id);
  } else {
    id = static_cast<GLuint>(requestedId);
    FreeTexture(id);  // a slot holding the requested name gives it up first
  }

  for (int i = 0; i < capacity; ++i) {
    if (ids[i] == kFreeSlot) {
      ids[i] = id;
      names[i][0] = '\0';
      return id;
    }
  }

  // No free slot: grow both arrays by 8; the name goes into the first new slot.
  int grown = capacity + 8;
  GLuint* newIds = new GLuint[grown];
  char** newNames = new char*[grown];
  for (int i = 0; i < capacity; ++i) {
    newIds[i] = ids[i];
    newNames[i] = names[i];
  }
  for (int i = capacity; i < grown; ++i) {
    newIds[i] = kFreeSlot;
    newNames[i] = new char[kPathSize];
    newNames[i][0] = '\0';
  }
  newIds[capacity] = id;
  delete[] ids;
  delete[] names;
  ids = newIds;
  names = newNames;
  capacity = grown;
  return id;
}

int TextureManager::CreateEmptyTexture(int width, int height) {
  if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height)) {
    std::snprintf(statusText, sizeof statusText, "ERROR : Improper Dimension");
    return -1;
  }
  unsigned char* zeros = new unsigned char[static_cast<size_t>(width) * height * 3]();

  GLuint id = AllocateId(-1);
  glBindTexture(GL_TEXTURE_2D, id);
  glTexImage2D(GL_TEXTURE_2D, 0, 3, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, zeros);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);

  delete[] zeros;
  std::snprintf(statusText, sizeof statusText, "Loaded Some Memory Perfectly!");
  return static_cast<int>(id);
}

void TextureManager::FreeTexture(GLuint id) {
  int slot = SlotOf(id);
  if (slot < 0 || id == kFreeSlot) return;
  ids[slot] = kFreeSlot;
  glDeleteTextures(1, &id);
}
