// Texture manager: has images decoded in helper processes, uploads them with their mipmaps within
// the texture total, and keeps the slot table of texture names and paths; also blank render
// textures and freeing.
#include "engine/TextureManager.h"

#include <GL/glu.h>
#include <IL/il.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "untrusted/ConsoleText.h"
#include "untrusted/ImageDecode.h"
#include "untrusted/HelperProcess.h"
#include "untrusted/ImageHeader.h"
#include "untrusted/ImageHelpers.h"
#include "untrusted/MipChain.h"
#include "untrusted/SafeFile.h"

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

// What a failed load does to the status line and the result. A refusal names the file; an image
// left out for a fault of the machine is not named (the machine's one line, printed by
// untrusted/HelperProcess.cpp, blames no file).
int Refuse(char* statusText, const char* path, const std::string& reason, bool named = true) {
  if (named) ReportOnce(path, reason);
  std::snprintf(statusText, TextureManager::kStatusSize, "ERROR : Unable to load file [%s]", path);
  return -1;
}

// The identity of the regular file at `path` now; false when it cannot be looked at.
bool IdentityOfPath(const char* path, FileIdentity* identity) {
  struct stat info;
  if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  *identity = IdentityOf(info);
  return true;
}

std::string PastTheTotal() {
  return "it would take texture memory past the game's total of " + std::to_string(kTextureMemoryBudget >> 20) +
         " MB";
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

  // Everything about the file is checked before a decoder sees a byte of it: a regular file
  // (a FIFO would block), of bounded size, whose header names a format, layout and picture size
  // the game decodes safely. Only then is it decoded, from memory and by the decoder of the
  // format its bytes show, so that neither its name nor its contents can choose another.
  // A path that does not fit a slot's path buffer could never be found again; it is refused
  // rather than cut short.
  std::string reason;
  std::vector<unsigned char> bytes;
  ImageHeader header;
  if (std::strlen(path) >= static_cast<size_t>(kPathSize)) return Refuse(statusText, path, "path is too long");
  FileIdentity identity;
  const bool known = IdentityOfPath(path, &identity);
  if (known) {
    auto refused = refusedFiles_.find(identity);
    if (refused != refusedFiles_.end()) return Refuse(statusText, path, refused->second);
  }
  if (StartupTimeRefuses(path, &reason)) return RefuseFile(path, known, identity, reason);
  if (!ReadRegularFile(path, kMaxImageFileBytes, &bytes, &reason)) return Refuse(statusText, path, reason);
  if (!ReadImageHeader(bytes.data(), bytes.size(), &header, &reason)) {
    return RefuseFile(path, known, identity, reason);
  }
  // A texture that would take the total past its bound is left out, by its header before it is
  // decoded (the count is the upload's own, untrusted/TextureCost.h); a texture of the name the
  // caller requests gives its own bytes back first. Not remembered: freed textures make room.
  std::size_t replaced = 0;
  if (requestedId != -1) {
    auto old = textureBytes_.find(static_cast<GLuint>(requestedId));
    if (old != textureBytes_.end() && SlotOf(old->first) >= 0) replaced = old->second;
  }
  if (totalTextureBytes_ - replaced + HeaderTextureBytes(header) > kTextureMemoryBudget) {
    DropImageSentAhead(path);
    return Refuse(statusText, path, PastTheTotal());
  }
  // The decoder runs in a helper process: a file that crashes it or takes too long is refused
  // here like any other bad file.
  auto decoded = std::make_unique<HelperPicture>();
  HelperPicture& picture = *decoded;
  const HelperResult decode = DecodeImageInHelper(path, bytes, &picture, &reason);
  if (!decode) {
    // Left out for a fault of the machine: not named (its one line blames no file) and not
    // remembered, so that a later load tries it again.
    if (decode.MachinesFault()) return Refuse(statusText, path, reason, false);
    return RefuseFile(path, known, identity, reason);
  }
  bytes = std::vector<unsigned char>();  // the file's bytes are no longer needed

  // The header's count is the picture's; checked again on what the decoder handed over.
  const std::size_t cost = TextureBytes(picture.width, picture.height, picture.bytesPerPixel, true);
  if (totalTextureBytes_ - replaced + cost > kTextureMemoryBudget) return Refuse(statusText, path, PastTheTotal());

  GLuint id = AllocateId(requestedId);
  int slot = SlotOf(id);
  std::snprintf(names[slot], kPathSize, "%s", path);
  Account(id, cost);

  if (holding_) {
    held_.emplace_back(id, std::move(decoded));
  } else {
    Upload(id, picture);
  }

  std::snprintf(statusText, sizeof statusText, "Loaded [%s] W/O a hitch!", path);
  return static_cast<int>(id);
}

void TextureManager::Upload(GLuint id, const HelperPicture& picture) {
  glBindTexture(GL_TEXTURE_2D, id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const GLint internalFormat = picture.bytesPerPixel == 4 ? GL_RGBA : GL_RGB;
  const GLenum format = static_cast<GLenum>(picture.format);
  if (picture.levels > 1) {
    // The helper built the mipmaps as GLU would: each level goes up as it came.
    for (int level = 0; level < picture.levels; ++level) {
      glTexImage2D(GL_TEXTURE_2D, level, internalFormat, MipLevelSide(picture.width, level),
                   MipLevelSide(picture.height, level), 0, format, GL_UNSIGNED_BYTE, picture.LevelPixels(level));
    }
  } else {
    // Sides that are not powers of two: GLU scales the picture to its texture first.
    gluBuild2DMipmaps(GL_TEXTURE_2D, internalFormat, picture.width, picture.height, format, GL_UNSIGNED_BYTE,
                      picture.pixels);
  }
}

int TextureManager::RefuseFile(const char* path, bool known, const FileIdentity& identity,
                               const std::string& reason) {
  if (known) refusedFiles_[identity] = reason;
  return Refuse(statusText, path, reason);
}

void TextureManager::HoldUploads() { holding_ = true; }

void TextureManager::UploadHeld(int id) {
  for (auto it = held_.begin(); it != held_.end(); ++it) {
    if (static_cast<int>(it->first) != id) continue;
    Upload(it->first, *it->second);
    held_.erase(it);
    return;
  }
}

void TextureManager::UploadAllHeld() {
  for (auto& entry : held_) {
    Upload(entry.first, *entry.second);
    entry.second.reset();
  }
  held_.clear();
  holding_ = false;
}

void TextureManager::Account(GLuint id, std::size_t bytes) {
  totalTextureBytes_ += bytes;
  textureBytes_[id] = bytes;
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
  // The game's own render targets are counted in the total but never refused.
  Account(id, TextureBytes(width, height, 3, false));
  std::snprintf(statusText, sizeof statusText, "Loaded Some Memory Perfectly!");
  return static_cast<int>(id);
}

void TextureManager::FreeTexture(GLuint id) {
  int slot = SlotOf(id);
  if (slot < 0 || id == kFreeSlot) return;
  ids[slot] = kFreeSlot;
  glDeleteTextures(1, &id);
  held_.erase(std::remove_if(held_.begin(), held_.end(), [id](const auto& entry) { return entry.first == id; }),
              held_.end());
  auto counted = textureBytes_.find(id);
  if (counted != textureBytes_.end()) {
    totalTextureBytes_ -= counted->second;
    textureBytes_.erase(counted);
  }
}
