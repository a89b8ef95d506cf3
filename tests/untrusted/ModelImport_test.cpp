// The importer runs in a child process: the shipped models come back exactly as an import in
// this process gives them.
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <unistd.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/Model.h"
#include "untrusted/ModelImport.h"
#include "untrusted/SafeFile.h"
#include "support/Processes.h"
#include "support/Scratch.h"

namespace {

// What comes back from the child is what the importer gives here, for the game's own models:
// every vertex, texture coordinate, normal, face and texture name.
TEST(ModelImport, TheShippedModelsComeBackAsTheImporterGivesThem) {
  for (const char* path : {"./models/enterprise/enterprise.fbx", "./models/asteroid/asteroid.fbx"}) {
    SCOPED_TRACE(path);
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(ReadRegularFile(path, 64u << 20, &bytes));
    std::vector<ImportedMesh> meshes;
    std::string reason;
    ASSERT_TRUE(ImportModelInChild(bytes, &meshes, &reason)) << reason;

    Assimp::Importer importer;
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
    const aiScene* scene = importer.ReadFileFromMemory(bytes.data(), bytes.size(),
                                                       aiProcess_JoinIdenticalVertices, "fbx");
    ASSERT_NE(nullptr, scene);
    const aiNode* group = scene->mRootNode->mChildren[0];
    std::size_t n = 0;
    for (unsigned i = 0; i < group->mNumChildren; ++i) {
      const aiNode* child = group->mChildren[i];
      for (unsigned m = 0; m < child->mNumMeshes; ++m, ++n) {
        ASSERT_LT(n, meshes.size());
        const aiMesh* want = scene->mMeshes[child->mMeshes[m]];
        const ImportedMesh& got = meshes[n];
        EXPECT_EQ(child->mName.C_Str(), got.name);
        ASSERT_EQ(3u * want->mNumVertices, got.vertices.size());
        ASSERT_EQ(want->HasNormals() ? 3u * want->mNumVertices : 0u, got.normals.size());
        ASSERT_EQ(2u * want->mNumVertices, got.uvs.size());
        for (unsigned k = 0; k < want->mNumVertices; ++k) {
          ASSERT_EQ(want->mVertices[k], aiVector3D(got.vertices[3 * k], got.vertices[3 * k + 1],
                                                   got.vertices[3 * k + 2]));
          ASSERT_EQ(want->mTextureCoords[0][k].x, got.uvs[2 * k]);
          ASSERT_EQ(want->mTextureCoords[0][k].y, got.uvs[2 * k + 1]);
          if (want->HasNormals()) {
            ASSERT_EQ(want->mNormals[k], aiVector3D(got.normals[3 * k], got.normals[3 * k + 1],
                                                    got.normals[3 * k + 2]));
          }
        }
        // The shipped meshes are all triangles or all quads: their corners come back in order.
        std::vector<std::uint32_t> corners;
        for (unsigned f = 0; f < want->mNumFaces; ++f) {
          ASSERT_EQ(got.quads ? 4u : 3u, want->mFaces[f].mNumIndices);
          corners.insert(corners.end(), want->mFaces[f].mIndices,
                         want->mFaces[f].mIndices + want->mFaces[f].mNumIndices);
        }
        EXPECT_EQ(corners, got.indices);
        aiString texture;
        ASSERT_EQ(AI_SUCCESS, scene->mMaterials[want->mMaterialIndex]->GetTexture(
                                  aiTextureType_DIFFUSE, 0, &texture));
        EXPECT_EQ(texture.C_Str(), got.texture);
      }
    }
    EXPECT_EQ(n, meshes.size());
    EXPECT_GT(n, 0u);
  }
}

// An import started ahead is used only for the very bytes it was given: a file changed since
// is imported afresh.
TEST(ModelImport, AnImportStartedAheadServesOnlyTheSameBytes) {
  TempDir dir("model-ahead");
  std::vector<unsigned char> ship;
  ASSERT_TRUE(ReadRegularFile("./models/enterprise/enterprise.fbx", 64u << 20, &ship));
  std::vector<unsigned char> rock;
  ASSERT_TRUE(ReadRegularFile("./models/asteroid/asteroid.fbx", 64u << 20, &rock));
  const std::string path = dir.Write("model.fbx", ship);
  const char* const paths[] = {path.c_str()};
  StartModelImports(paths, 1);
  dir.Write("model.fbx", rock);  // replaced before the game reads it

  Model model;
  ASSERT_TRUE(model.Load(path.c_str(), 1.0f));
  std::vector<ImportedMesh> rockMeshes;
  std::string reason;
  ASSERT_TRUE(ImportModelInChild(rock, &rockMeshes, &reason)) << reason;
  ASSERT_EQ(rockMeshes.size(), model.meshes.size());
  EXPECT_EQ(static_cast<int>(rockMeshes[0].vertices.size() / 3),
            model.meshes.begin()->second->vertexCount);
  // The ship's import started ahead is still there for the ship's bytes.
  std::vector<ImportedMesh> shipMeshes;
  ASSERT_TRUE(ImportModelInChild(ship, &shipMeshes, &reason)) << reason;
  EXPECT_GT(shipMeshes.size(), 0u);
}

// The import started ahead is collected while the game runs its frames: its helper is reaped
// as soon as it ends, and its answer still serves the load.
TEST(ModelImport, AFinishedImportStartedAheadLeavesNoZombie) {
  const std::set<int> before = Children(0);
  const char* const paths[] = {"./models/asteroid/asteroid.fbx"};
  StartModelImports(paths, 1);
  std::set<int> started;
  for (int pid : Children(0)) {
    if (before.count(pid) == 0) started.insert(pid);
  }
  ASSERT_EQ(1u, started.size());
  const int helper = *started.begin();
  EXPECT_TRUE(WaitFor([&] {
    CollectModelImports();  // once a frame in the game
    return access(("/proc/" + std::to_string(helper)).c_str(), F_OK) != 0;
  })) << "helper " << helper << " is still there, as a zombie: " << Children('Z').count(helper);

  std::vector<unsigned char> bytes;
  ASSERT_TRUE(ReadRegularFile(paths[0], 64u << 20, &bytes));
  std::vector<ImportedMesh> meshes;
  std::string reason;
  ASSERT_TRUE(ImportModelInChild(bytes, &meshes, &reason)) << reason;
  EXPECT_FALSE(meshes.empty());
  EXPECT_EQ(before, Children(0)) << "no new helper was needed";
}

// The start-up's models are importable once each file was started ahead and every import of them
// has ended well: a missing file says no at once, and the answer for a file waits for its import
// to end (a model the importer refuses says no then).
TEST(ModelImport, StartupModelsAreImportableUntilOneIsMissingOrFails) {
  TempDir dir("model-startup");
  std::vector<unsigned char> ship;
  ASSERT_TRUE(ReadRegularFile("./models/enterprise/enterprise.fbx", 64u << 20, &ship));
  const std::string text = "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXVersion: 7400\n}\n";
  const std::vector<unsigned char> empty(text.begin(), text.end());  // a scene with no node
  struct Case {
    const char* what;
    const std::vector<unsigned char>* file;  // none: no file at the path
    bool importable;
  };
  const Case cases[] = {
      {"the ship", &ship, true},
      {"no file", nullptr, false},
      {"a scene the importer refuses", &empty, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.File(std::string(c.what) + ".fbx");
    if (c.file != nullptr) dir.Write(std::string(c.what) + ".fbx", *c.file);
    const char* const paths[] = {path.c_str()};
    StartModelImports(paths, 1);
    // An import that is still running may yet be refused: the answer waits for its end.
    EXPECT_EQ(StartupModelsImportable(), c.importable);
    if (c.file == nullptr) continue;
    std::vector<ImportedMesh> meshes;
    std::string reason;
    EXPECT_EQ(c.importable, static_cast<bool>(ImportModelInChild(*c.file, &meshes, &reason))) << reason;
  }
}

}  // namespace

