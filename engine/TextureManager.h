// Texture manager: image files to OpenGL 2D textures through DevIL, cached by path,
// blank render-target textures and caller-chosen texture names.
#pragma once

#include <GL/glew.h>

#include <cstddef>
#include <string>

struct ImageHeader;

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
  // kMaxImagePixels (a JPEG also within kMaxJpegScans, engine/ImageHeader.h) are decoded, a PNG
  // without its side chunks; any failure prints one line on standard output,
  // "Image <path> refused: <reason>", once per path and reason.
  int LoadTexture(const char* path, int requestedId = -1);
  // New blank RGB texture; both sides must be a power of two of at least 2, else -1.
  int CreateEmptyTexture(int width, int height);
  // Deletes texture id and frees its slot when a slot holds it; otherwise does nothing.
  void FreeTexture(GLuint id);
  // Puts a texture name (fresh when requestedId is -1) into the first free slot, growing the
  // table by 8 when none is free, and returns it. The slot's path is cleared.
  GLuint AllocateId(int requestedId);

  // Index of the slot holding texture id, or -1 (for tests and diagnostics).
  int SlotOf(GLuint id) const;

 private:
  TextureManager();
  ~TextureManager();
  TextureManager(const TextureManager&) = delete;
  TextureManager& operator=(const TextureManager&) = delete;
};

// Decodes from memory the bytes of an image file whose header ReadImageHeader passed
// (engine/ImageHeader.h) into a new DevIL image, left bound, in the layout LoadTexture uploads;
// needs no GL context. True with *image set (the caller deletes it with ilDeleteImages); false
// with *reason (when given), the image deleted.
bool DecodeCheckedImage(const unsigned char* bytes, std::size_t size, const ImageHeader& header,
                        unsigned* image, std::string* reason);
