// A cheap, non-recursive look at an FBX file's bytes before the model importer sees them: the
// version, how deeply its scopes nest, array sizes against the bytes that hold them, and how deep
// a node chain its connections build. The importer recurses per level and allocates what a file
// declares, so a file beyond these limits is refused instead of imported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Largest model file read at all (bytes). Our models are well under a megabyte.
constexpr std::size_t kFbxMaxFileBytes = 64u << 20;
// Oldest FBX version the importer reads (7.1).
constexpr unsigned kFbxMinVersion = 7100;
// Deepest nesting of scopes: "{ }" in ASCII files, records inside records in binary ones.
// Ordinary files nest about five levels.
constexpr int kFbxMaxScopeDepth = 64;
// Longest chain of objects hanging below each other through the Connections section (the depth
// of the node tree the importer builds); skeletons of ordinary models stay far below it.
constexpr int kFbxMaxChainDepth = 128;
// Most scene nodes the connections may make: an object below several parents is copied under
// each of them, so the count is taken over every path from the root.
constexpr std::uint64_t kFbxMaxSceneNodes = 100000;
// Largest array one binary record may declare, and all arrays of a file together, counted at
// 8 bytes per element (the most the importer allocates per element).
constexpr std::uint64_t kFbxMaxArrayBytes = 64u << 20;
constexpr std::uint64_t kFbxMaxTotalArrayBytes = 256u << 20;
// Most bytes one byte of deflate data can expand to.
constexpr std::uint64_t kFbxMaxInflateRatio = 1032;

// Returns true when the `size` bytes at `data` may be handed to the importer; otherwise false
// with a one-line `reason` (e.g. "FBX version 6100 is not read (7.1 or later)"). A file that
// passes may still fail to import; the check only rules out what would harm the game.
bool CheckFbx(const unsigned char* data, std::size_t size, std::string* reason);
