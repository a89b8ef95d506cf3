// The image helper's side: decodes the files the game sends, one after another, until the game
// closes the channel, and answers each with its pixels and mipmaps in a sealed memory file.
#include <IL/il.h>

#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "untrusted/Budgets.h"
#include "untrusted/HelperProcess.h"
#include "untrusted/HugePageHeap.h"
#include "untrusted/ImageDecode.h"
#include "untrusted/ImageHeader.h"
#include "untrusted/ImageHelpers.h"
#include "untrusted/ImageProtocol.h"
#include "untrusted/MemoryFile.h"
#include "untrusted/MipChain.h"

using imageprotocol::Answer;
using imageprotocol::Request;

namespace {

// The heap stretch on huge pages for a run of files: a 16-Mpixel picture at 4 bytes a pixel,
// its copy and its converted form, the halved picture and its mipmaps fit. Growth beyond it
// takes this much more each time.
constexpr std::size_t kDecodeHeapStretch = std::size_t{256} << 20;
constexpr std::size_t kDecodeHeapGrowth = std::size_t{16} << 20;

// Tests only: a helper that crashes, never finishes, or claims one mipmap level too few on
// every file.
bool Fault(const char* fault, const char* name) { return fault != nullptr && std::strcmp(fault, name) == 0; }

}  // namespace

int RunImageDecodeChild() {
  // Every block comes from the heap, and what a picture freed stays there for the next. A fresh
  // page costs a fault (on a virtual machine a trip to its host): a 4096-pixel picture's buffers
  // are 28,000 pages, which took 300 of the 400 ms its decode took. So each run of files starts
  // on a stretch of huge pages (90 ms for that picture), and later pictures reuse its memory
  // (50 ms). When no request waits, all of it goes back to the system.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  bool busy = false;
  UseZeroedDecoderMemory();  // before DevIL allocates anything
  ilInit();
  const char* fault = std::getenv("VOIDRUN_TEST_IMAGE_HELPER_FAULT");
  std::vector<unsigned char> mipLevels;  // levels 1 and on of the current picture's chain
  for (;;) {
    if (!ParentHasSent()) {
      malloc_trim(0);
      busy = false;
    }
    Request request;
    int file = -1;
    if (!ReadFromParent(&request, sizeof request, &file)) return 0;
    if (!busy) {
      ReserveHugePageHeap(kDecodeHeapStretch, kDecodeHeapGrowth);
      busy = true;
    }
    if (std::memcmp(request.magic, imageprotocol::kRequestMagic, 4) != 0) return 1;
    // A request without its memory file lost it to a full descriptor table: the machine's.
    if (file < 0) EndChildForError(EMFILE);
    LimitChild(kDecodeCpuSeconds, kDecodeExtraBytes);
    std::vector<unsigned char> bytes;
    const bool read = ReadMemoryFile(file, kMaxImageFileBytes, &bytes);
    close(file);
    if (Fault(fault, "crash")) raise(SIGSEGV);
    if (Fault(fault, "spin")) {
      for (volatile unsigned long spin = 0;; spin = spin + 1) {
      }
    }

    Answer answer{};
    std::memcpy(answer.magic, imageprotocol::kAnswerMagic, 4);
    answer.job = request.job;
    std::string reason = "the image decoder could not read it";
    DecodedPicture picture;
    int pixels = -1;
    if (read && DecodeImageForUpload(std::move(bytes), &picture, &reason)) {
      // The mipmaps are made here, in parallel, rather than on the game's one thread, into a
      // buffer kept from file to file: fresh pages cost more than the halving.
      const int levels = std::max(1, MipLevelCount(picture.width, picture.height));
      const std::size_t levelsBytes =
          MipChainBytes(picture.width, picture.height, picture.bytesPerPixel, levels) - picture.pixels.size();
      if (mipLevels.size() < levelsBytes) mipLevels.resize(levelsBytes);
      BuildMipLevels(picture.pixels.data(), picture.width, picture.height, picture.bytesPerPixel, mipLevels.data());
      pixels = MakeSealedMemoryFile("voidrun-pixels", {{picture.pixels.data(), picture.pixels.size()},
                                                       {mipLevels.data(), levelsBytes}});
      // No memory file for a sound picture: the machine lacks descriptors, memory or file size.
      if (pixels < 0) EndChildForError(errno);
      answer.ok = 1;
      answer.width = picture.width;
      answer.height = picture.height;
      answer.bytesPerPixel = picture.bytesPerPixel;
      answer.format = picture.format;
      answer.levels = Fault(fault, "short-chain") ? levels - 1 : levels;
    } else {
      std::snprintf(answer.reason, sizeof answer.reason, "%s", reason.c_str());
    }
    const bool sent = WriteToParent(&answer, sizeof answer, pixels);
    if (pixels >= 0) close(pixels);
    if (!sent) return 0;
  }
}
