// Image decoding in helper processes: long-lived children of the game that decode image files
// handed to them in sealed memory files and hand back the pixels the same way, several at once
// and ahead of need during start-up. DevIL runs only there. The game's side is
// untrusted/ImagePool.cpp, the helper's untrusted/ImageDecodeChild.cpp.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "untrusted/HelperProcess.h"
#include "untrusted/MemoryFile.h"

// Pixels a helper decoded, mapped read-only from the sealed memory file it wrote; the mapping
// ends with the object. Rows in the file's own order, in the layout of DecodedPicture
// (untrusted/ImageDecode.h). A picture whose sides are powers of two comes with its whole mipmap
// chain after it (untrusted/MipChain.h), level 0 first.
class HelperPicture {
 public:
  HelperPicture() = default;
  HelperPicture(const HelperPicture&) = delete;
  HelperPicture& operator=(const HelperPicture&) = delete;

  // Maps the memory file `fd` as a picture of that size and layout holding `levels` levels of its
  // mipmap chain (0 or 1: the picture alone; else the whole chain); false (nothing mapped) when
  // the layout is not one the upload takes, `levels` is neither, or the file is not sealed at
  // exactly the size of those levels.
  bool Map(int fd, int width, int height, int bytesPerPixel, unsigned format, int levels);

  // Level `level` (0 to levels-1) of the chain: MipLevelSide(width, level) x
  // MipLevelSide(height, level) pixels.
  const unsigned char* LevelPixels(int level) const;

  int width = 0;
  int height = 0;
  int bytesPerPixel = 0;
  unsigned format = 0;                    // GL pixel format
  int levels = 0;                         // levels mapped: 1 for the picture alone
  const unsigned char* pixels = nullptr;  // width x height x bytesPerPixel bytes (level 0)

 private:
  MemoryFileMap map_;
};

// Helpers started at once: two to four, by the cores the game may run on.
std::size_t ImageHelperCount();

// Starts the image helpers and hands them the files at `paths`, in order, to decode ahead of
// need. A file that cannot be read or whose header is refused is left to its load to report, and
// so is one whose texture (counted by its header, after `reservedTextureBytes` for the render
// targets and the files before it) would pass kTextureMemoryBudget; the files sent ahead are
// bounded by kMaxAheadImageBytes and by the descriptors they hold (two each, within the
// open-file limit less kDescriptorsKeptFree). From now until EndImageStartup the helpers' CPU time counts
// against kStartupDecodeCpuSeconds: once they have used it up, every one of these files not yet
// decoded is refused ("the folder's images took all ...") without waiting for its decode.
void StartImageDecoding(const char* const* paths, std::size_t count, std::size_t reservedTextureBytes = 0);

// True, with the reason, when `path` is a start-up image that the start-up's CPU budget ran out
// before: it is refused without being read or decoded.
bool StartupTimeRefuses(const char* path, std::string* reason);

// The start-up is over: the helpers' CPU time no longer counts, and a file of the start-up that
// was never loaded is decoded as any other when it is.
void EndImageStartup();

// Forgets what was sent ahead for `path` (its load refused it before decoding).
void DropImageSentAhead(const char* path);

// Files sent to the image helpers in this process so far (for tests).
unsigned ImageDecodesSent();
// Test hook: the start-up's CPU budget in seconds from the next StartImageDecoding on.
void SetStartupDecodeCpuForTesting(double seconds);

// Waits for the answers to the files StartImageDecoding sent that no load has taken yet (they
// stay for their loads). True when it sent every file it was given and each answer so far is a
// picture: false as soon as one file was left out, refused or lost with its helper.
bool StartupImagesDecoded();

// Decodes `bytes`, the file at `path` as the caller just read it and whose header passed, in a
// helper: the picture decoded ahead for that path when it was decoded from these very bytes,
// otherwise a new decode. Refused, with `reason`, when the decoder refused the file, or it
// crashed two fresh helpers or passed its CPU or memory limit; left out for a fault of the
// machine (helpers stopped, killed, out of descriptors or file size, none that could start),
// retried once on a fresh helper first, and then reported in the machine's one line.
HelperResult DecodeImageInHelper(const char* path, const std::vector<unsigned char>& bytes,
                                 HelperPicture* out, std::string* reason);

// Ends every image helper and forgets what was sent ahead; the next decode starts a new one.
void StopImageHelpers();

// The child's side: decodes the files it is sent until the game closes the socket. Returns the
// process's exit code.
int RunImageDecodeChild();

// The name of the image helpers' role (untrusted/HelperRoles.cpp).
constexpr const char* kImageDecodeRole = "image-decode";
