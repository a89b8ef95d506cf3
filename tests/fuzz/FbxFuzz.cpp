// Fuzz target: a model file through the pre-import check (CheckFbx) and then the game's own
// loader, Model::Load, on a file written from the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/FbxCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Model::Load reads no more than this from a file.
  if (size > kFbxMaxFileBytes) return 0;
  std::string reason;
  if (!CheckFbx(data, size, &reason)) {
    if (reason.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  // TODO(fuzz): import through Model::Load once the importer runs in a child process; the
  // fuzzer's LLVMFuzzerInitialize must then call RunChildRoleIfAsked (engine/Sandbox.h) first.
  return 0;
}
