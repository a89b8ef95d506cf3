// Importing an FBX model in a child process: the importer runs there under limits, and only
// the mesh nodes the game draws come back, as flat arrays (untrusted/ModelAnswer.h).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "untrusted/HelperProcess.h"
#include "untrusted/ModelAnswer.h"

// The name of the importing child's role (untrusted/HelperRoles.cpp).
constexpr const char* kModelImportRole = "model-import";

// Most bytes a child may hand back for one model (the meshes' arrays).
constexpr std::size_t kMaxImportedModelBytes = 64u << 20;

// Most bytes of model files imported ahead of need at once: files beyond it are imported when
// the game loads them (the shipped ones take a few hundred kilobytes).
constexpr std::size_t kMaxAheadImportBytes = 16u << 20;

// Imports the FBX file held in `bytes` (already read and checked) in a child process: one entry
// per mesh of every node directly under the scene's first top-level node, in node order.
// Refused, with `reason`, when the importer refused the file, crashed two fresh children, ran out
// of its CPU time or memory, or handed back something malformed; left out for a fault of the
// machine (retried once on a fresh child, then reported in the machine's one line).
HelperResult ImportModelInChild(const std::vector<unsigned char>& bytes,
                                std::vector<ImportedMesh>* out, std::string* reason);

// Starts importing the model files at `paths` ahead of need, each in a child of its own, so that
// the work overlaps the game's start-up; ImportModelInChild later takes the result for the same
// bytes. Files that cannot be read or fail the checks are skipped. Optional.
void StartModelImports(const char* const* paths, std::size_t count);

// True when StartModelImports started an import for every file it was given and every one of
// them has ended well and been read back whole. Waits for an import still running to end (at
// most the importer's time limit): one still running may yet fail.
bool StartupModelsImportable();

// Never waits: takes in what the imports started ahead have answered so far and reaps their
// children as soon as they end. Called once a frame by the game's loop.
void CollectModelImports();

// The child's side: reads one file from descriptor 3, imports it and writes the meshes (or the
// importer's error) to standard output. Returns the process's exit code.
int RunModelImportChild();
