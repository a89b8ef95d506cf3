// Texture manager: loads images with DevIL, uploads them with GLU mipmaps and keeps the slot
// table of texture names and paths; also blank render textures and freeing.
#include "engine/TextureManager.h"

#include <GL/glu.h>
#include <IL/il.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/ConsoleText.h"
#include "engine/ImageHeader.h"
#include "engine/SafeFile.h"

TextureManager* textureManager = nullptr;

namespace {

const GLuint kFreeSlot = static_cast<GLuint>(-1);

// True for 2, 4, 8, ... (1, 0 and negative sides fail).
bool IsPowerOfTwo(int side) { return side >= 2 && (side & (side - 1)) == 0; }

// The one line on standard output that names an image which could not be loaded, and why.
// A path is named once per reason: the objects that load a texture for every asteroid or
// torpedo would otherwise repeat the same line all through the game.
void ReportOnce(const char* path, const std::string& reason) {
  static std::set<std::string> reported;
  if (!reported.insert(std::string(path) + '\n' + reason).second) return;
  ::ReportRefused("Image", path, reason);
}

ILenum DevilType(ImageKind kind) {
  switch (kind) {
    case ImageKind::Jpeg: return IL_JPG;
    case ImageKind::Png: return IL_PNG;
    case ImageKind::Bmp: return IL_BMP;
    default: return IL_TYPE_UNKNOWN;
  }
}

// Empties DevIL's error stack so that an old failure cannot fail the next load.
void ClearImageErrors() {
  for (int i = 0; i < 64 && ilGetError() != IL_NO_ERROR; ++i) {
  }
}

// 16-bit-per-channel and palette images come out of DevIL in layouts that an upload with
// unsigned bytes turns into a wrong picture; those two kinds become 8-bit RGB or RGBA here.
// Every other image keeps the file's own layout.
// Returns false when a palette image cannot be converted safely: DevIL's conversion looks every
// index up in the palette without checking it, so a damaged file whose pixels name colours beyond
// its palette would be read out of bounds.
bool ConvertUnuploadableLayouts() {
  ILint format = ilGetInteger(IL_IMAGE_FORMAT);
  ILint type = ilGetInteger(IL_IMAGE_TYPE);
  if (format == IL_COLOUR_INDEX) {
    ILint colours = ilGetInteger(IL_PALETTE_NUM_COLS);
    const ILubyte* index = ilGetData();
    if (ilGetInteger(IL_IMAGE_BYTES_PER_PIXEL) != 1 || colours <= 0 || !index || !ilGetPalette()) {
      return false;
    }
    size_t pixels = static_cast<size_t>(ilGetInteger(IL_IMAGE_WIDTH)) *
                    static_cast<size_t>(ilGetInteger(IL_IMAGE_HEIGHT)) *
                    static_cast<size_t>(ilGetInteger(IL_IMAGE_DEPTH));
    for (size_t i = 0; i < pixels; ++i) {
      if (index[i] >= colours) return false;
    }
    ILint palette = ilGetInteger(IL_PALETTE_TYPE);
    bool alpha = palette == IL_PAL_RGBA32 || palette == IL_PAL_BGRA32;
    ilConvertImage(alpha ? IL_RGBA : IL_RGB, IL_UNSIGNED_BYTE);
  } else if (type != IL_UNSIGNED_BYTE && type != IL_BYTE) {
    ilConvertImage(format, IL_UNSIGNED_BYTE);
  }
  return true;
}

// The decoder hands a four-component (CMYK or YCCK) JPEG over as its raw ink values, C, M, Y, K
// in the four bytes of an RGBA pixel, which would be drawn in false colours. They become RGB
// here. Files with an Adobe mark (what image editors write) store the inks inverted, 255 meaning
// no ink; files without one store them as they are.
void ConvertCmykToRgb(bool invertedInks) {
  ILint width = ilGetInteger(IL_IMAGE_WIDTH);
  ILint height = ilGetInteger(IL_IMAGE_HEIGHT);
  const ILubyte* cmyk = ilGetData();
  if (ilGetInteger(IL_IMAGE_BYTES_PER_PIXEL) != 4 || !cmyk || width <= 0 || height <= 0) return;
  size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<ILubyte> rgb(pixels * 3);
  for (size_t i = 0; i < pixels; ++i) {
    unsigned ink[4];
    for (int k = 0; k < 4; ++k) ink[k] = invertedInks ? cmyk[4 * i + k] : 255u - cmyk[4 * i + k];
    // Now 255 is no ink: each colour is its channel's share of the black channel's light.
    for (int k = 0; k < 3; ++k) rgb[3 * i + k] = static_cast<ILubyte>((ink[k] * ink[3] + 127) / 255);
  }
  ilTexImage(width, height, 1, 3, IL_RGB, IL_UNSIGNED_BYTE, rgb.data());
}

// The decoder keeps a BMP's rows in the order the file stores them. Most BMPs are stored from
// the bottom row up; a top-down one is turned over here so that every BMP reaches GL in the same
// row order and draws the same way up.
void FlipRows() {
  ILubyte* data = ilGetData();
  size_t row = static_cast<size_t>(ilGetInteger(IL_IMAGE_WIDTH)) *
               static_cast<size_t>(ilGetInteger(IL_IMAGE_BYTES_PER_PIXEL));
  ILint height = ilGetInteger(IL_IMAGE_HEIGHT);
  if (!data || row == 0 || height < 2) return;
  std::vector<ILubyte> swap(row);
  for (ILint top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    ILubyte* a = data + static_cast<size_t>(top) * row;
    ILubyte* b = data + static_cast<size_t>(bottom) * row;
    std::memcpy(swap.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, swap.data(), row);
  }
}

}  // namespace

bool DecodeCheckedImage(const unsigned char* bytes, std::size_t size, const ImageHeader& header,
                        unsigned* image, std::string* reason) {
  ClearImageErrors();
  ILuint name = 0;
  ilGenImages(1, &name);
  ilBindImage(name);
  ilLoadL(DevilType(header.kind), bytes, static_cast<ILuint>(size));
  std::string why;
  ILenum error = ilGetError();
  if (error == IL_NO_ERROR) {
    if (header.kind == ImageKind::Jpeg && header.components == 4) ConvertCmykToRgb(header.colorType >= 0);
    if (ilGetInteger(IL_IMAGE_WIDTH) != header.width || ilGetInteger(IL_IMAGE_HEIGHT) != header.height) {
      why = "the decoded picture's size differs from its header";
    } else if (!ConvertUnuploadableLayouts()) {
      why = "its pixels name colours beyond its palette";
    } else if (header.kind == ImageKind::Bmp && header.topDown) {
      FlipRows();
    }
    error = ilGetError();
  }
  if (error != IL_NO_ERROR || ilGetInteger(IL_IMAGE_WIDTH) <= 0 ||
      ilGetInteger(IL_IMAGE_HEIGHT) <= 0 || !ilGetData() || !why.empty()) {
    ClearImageErrors();
    ilDeleteImages(1, &name);
    if (why.empty()) {
      char text[80];
      std::snprintf(text, sizeof text, "the %s decoder failed (IL error 0x%X)",
                    ImageKindName(header.kind), static_cast<unsigned>(error));
      why = text;
    }
    if (reason) *reason = why;
    return false;
  }
  *image = name;
  return true;
}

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

  // Everything about the file is checked before a decoder sees a byte of it: a regular file
  // (a FIFO would block), of bounded size, whose header names a format, layout and picture size
  // the game decodes safely. Only then is it decoded, from memory and by the decoder of the
  // format its bytes show, so that neither its name nor its contents can choose another.
  // A path that does not fit a slot's path buffer could never be found again; it is refused
  // rather than cut short.
  std::string reason;
  std::vector<unsigned char> bytes;
  ImageHeader header;
  bool ok = true;
  if (std::strlen(path) >= static_cast<size_t>(kPathSize)) {
    reason = "path is too long";
    ok = false;
  }
  if (ok && !ReadRegularFile(path, kMaxImageFileBytes, &bytes, &reason)) ok = false;
  if (ok && !ReadImageHeader(bytes.data(), bytes.size(), &header, &reason)) ok = false;
  if (!ok) {
    ReportOnce(path, reason);
    std::snprintf(statusText, sizeof statusText, "ERROR : Unable to load file [%s]", path);
    return -1;
  }

  // The PNG decoder keeps every side chunk it meets (text, profiles), inflated: the file's bytes
  // are cut down, in place, to the chunks that make the picture before it sees them.
  if (header.kind == ImageKind::Png) bytes.resize(KeepPngPictureChunks(bytes.data(), bytes.size()));

  ILuint image = 0;
  if (!DecodeCheckedImage(bytes.data(), bytes.size(), header, &image, &reason)) {
    ReportOnce(path, reason);
    std::snprintf(statusText, sizeof statusText, "ERROR : Unable to load file [%s]", path);
    return -1;
  }
  ILint width = ilGetInteger(IL_IMAGE_WIDTH);
  ILint height = ilGetInteger(IL_IMAGE_HEIGHT);
  ILint bytesPerPixel = ilGetInteger(IL_IMAGE_BYTES_PER_PIXEL);
  ILint format = ilGetInteger(IL_IMAGE_FORMAT);
  ILubyte* data = ilGetData();
  bytes = std::vector<unsigned char>();  // the file's bytes are no longer needed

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
