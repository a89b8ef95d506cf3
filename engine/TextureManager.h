// Texture manager: image files to OpenGL 2D textures (decoded by DevIL in helper processes),
// cached by path, within a total of texture memory; blank render-target textures and
// caller-chosen texture names.
#pragma once

#include <GL/glew.h>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "untrusted/Budgets.h"
#include "untrusted/SafeFile.h"
#include "untrusted/TextureCost.h"

class HelperPicture;
class TextureManager;

// The one texture manager; null until the first TextureManager::Instance.
extern TextureManager* textureManager;

class TextureManager {
 public:
  static constexpr int kPathSize = 200;    // bytes of a slot's path buffer (199 characters + terminator)
  static constexpr int kStatusSize = 300;  // bytes of the status line

  char statusText[kStatusSize];  // last status line; never printed
  int capacity;                  // number of slots: 64 after Init, grows by 8
  GLuint* ids;                   // texture name of each slot; (GLuint)-1 marks a free slot
  char** names;                  // path of each slot (kPathSize bytes each); empty when free or blank

  // Returns the manager, creating it (and running Init) on first use.
  static TextureManager* Instance();
  // Frees the slot table and the manager (GL textures stay); textureManager becomes null.
  static void Destroy();

  // 64 free slots, status "Texture Manager Initialized!", and DevIL initialised.
  void Init();
  // GL texture name of the image at path, or -1 when it cannot be loaded. requestedId is -1
  // for any name, or the texture name the caller wants (an old texture of that name is deleted).
  // A path already in a slot returns that slot's name without reading the file again.
  // Only regular files whose bytes are a JPEG, PNG or BMP within kMaxImageSide and
  // kMaxImagePixels (a JPEG also within kMaxJpegScans, untrusted/ImageHeader.h) are decoded, in a
  // helper process, a PNG without its side chunks; a picture whose texture would be over
  // kMaxTextureSide is halved first; one that would take the textures past
  // kTextureMemoryBudget is refused, by its header before it is decoded. Any failure prints one
  // line on standard output, "Image <path> refused: <reason>", once per path and reason. A file
  // refused for what it holds is remembered by its identity (untrusted/SafeFile.h): loaded again
  // unchanged, it is refused at once, without being read or decoded again.
  int LoadTexture(const char* path, int requestedId = -1);
  // New blank RGB texture; both sides must be a power of two of at least 2, else -1.
  int CreateEmptyTexture(int width, int height);
  // Deletes texture id and frees its slot when a slot holds it; otherwise does nothing.
  void FreeTexture(GLuint id);
  // Puts a texture name (fresh when requestedId is -1) into the first free slot, growing the
  // table by 8 when none is free, and returns it. The slot's path is cleared.
  GLuint AllocateId(int requestedId);

  // From now on LoadTexture keeps each decoded picture instead of uploading it: the texture's
  // name, slot and count are settled as before, and its pixels go up with UploadHeld or
  // UploadAllHeld. A start-up shows the main menu once its own pictures are up.
  void HoldUploads();
  // Uploads the held picture of texture `id` now; nothing when none is held for it.
  void UploadHeld(int id);
  // Uploads every held picture, in the order they were loaded, and holds no more. Each picture's
  // pixels are let go as soon as it is up: the driver keeps its own copy.
  void UploadAllHeld();

  // Index of the slot holding texture id, or -1 (for tests and diagnostics).
  int SlotOf(GLuint id) const;
  // Bytes the live textures take in the count of kTextureMemoryBudget.
  std::size_t TextureMemoryBytes() const { return totalTextureBytes_; }

 private:
  TextureManager();
  ~TextureManager();
  TextureManager(const TextureManager&) = delete;
  TextureManager& operator=(const TextureManager&) = delete;
  void Account(GLuint id, std::size_t bytes);
  // Refuses the file at `path` (-1 and its line, as Refuse) and, when its identity is `known`,
  // remembers it so that it is not read or decoded again. Only the file's own verdicts come here:
  // an image left out for a fault of the machine is neither named nor kept.
  int RefuseFile(const char* path, bool known, const FileIdentity& identity, const std::string& reason);
  // Binds texture `id` and sends it `picture` with its mipmaps and the game's filtering.
  static void Upload(GLuint id, const HelperPicture& picture);

  std::map<GLuint, std::size_t> textureBytes_;  // what each live texture counts for
  std::size_t totalTextureBytes_ = 0;
  bool holding_ = false;
  std::vector<std::pair<GLuint, std::unique_ptr<HelperPicture>>> held_;  // in load order
  // Files refused for what they hold (their header or their decode), by identity, with the
  // reason: the objects that load an image for every asteroid would otherwise have the same
  // bytes decoded again each time (a large file that fails at its end costs a second or more of
  // a frame). A file changed or replaced has another identity and is read anew.
  std::map<FileIdentity, std::string> refusedFiles_;
};
