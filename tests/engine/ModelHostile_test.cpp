// Hostile model files: every refused or unreadable file leaves a model without meshes and one
// line naming it; the largest files the checks allow import safely; texture names cannot reach
// files outside the model's folder.
#include <assimp/material.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <assimp/Exporter.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FbxSamples.h"
#include "engine/FbxCheck.h"
#include "engine/Model.h"
#include "engine/TextureManager.h"
#include "support/Scratch.h"

namespace {

// Loads path and returns what it printed; the model must come out without meshes.
std::string LoadRefused(const std::string& path, bool* loaded) {
  Model model;
  testing::internal::CaptureStdout();
  *loaded = model.Load(path.c_str(), 1.0f);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(model.meshes.empty());
  return out;
}

// Writes dir/name: one quad mesh under a group node whose material's diffuse texture is
// stored under the given name.
void WriteTexturedModel(const std::string& path, const char* textureName) {
  aiScene scene;
  scene.mNumMaterials = 1;
  scene.mMaterials = new aiMaterial* [1] { new aiMaterial() };
  aiString name(textureName);
  scene.mMaterials[0]->AddProperty(&name, AI_MATKEY_TEXTURE_DIFFUSE(0));
  aiMesh* mesh = new aiMesh();
  mesh->mNumVertices = 4;
  mesh->mVertices = new aiVector3D[4]{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  mesh->mNumFaces = 1;
  mesh->mFaces = new aiFace[1];
  mesh->mFaces[0].mNumIndices = 4;
  mesh->mFaces[0].mIndices = new unsigned[4]{0, 1, 2, 3};
  mesh->mPrimitiveTypes = aiPrimitiveType_POLYGON;
  scene.mNumMeshes = 1;
  scene.mMeshes = new aiMesh* [1] { mesh };
  aiNode* part = new aiNode("Part");
  part->mNumMeshes = 1;
  part->mMeshes = new unsigned[1]{0};
  aiNode* group = new aiNode("Group");
  group->addChildren(1, &part);
  scene.mRootNode = new aiNode("RootNode");
  scene.mRootNode->addChildren(1, &group);
  Assimp::Exporter exporter;
  ASSERT_EQ(AI_SUCCESS, exporter.Export(&scene, "fbxa", path)) << exporter.GetErrorString();
}

}  // namespace

TEST(HostileModels, EachIsRefusedWithOneLineNamingTheFile) {
  using namespace fbxsamples;
  TempDir dir("model-hostile");
  std::string binary = BinaryModelChain(20);
  struct Case {
    const char* what;
    std::string path;
    const char* reason;  // the printed reason, or a part of it
  };
  ASSERT_EQ(0, mkfifo(dir.File("fifo.fbx").c_str(), 0600));
  ASSERT_TRUE(std::filesystem::create_directory(dir.File("folder.fbx")));
  dir.Write("big.fbx", AsciiHeader());
  std::filesystem::resize_file(dir.File("big.fbx"), kFbxMaxFileBytes + 1);  // sparse
  const Case cases[] = {
      {"missing", dir.File("missing.fbx"), "No such file"},
      {"FIFO", dir.File("fifo.fbx"), "not a regular file"},
      {"directory", dir.File("folder.fbx"), "directory"},
      {"empty", dir.Write("empty.fbx", ""), "empty"},
      {"over 64 MB", dir.File("big.fbx"), "file too large"},
      {"junk", dir.Write("junk.fbx", std::string("\x01\x7f junk \xff{{", 12)), ""},
      {"FBX 6.1", dir.Write("old.fbx", AsciiHeader(6100) + "Objects: {\n}\n"),
       "FBX version 6100 is not read (7.1 or later)"},
      {"deep ASCII scopes", dir.Write("scopes.fbx", AsciiDeepScopes(10000)), "nest more than"},
      {"deep binary records", dir.Write("records.fbx", BinaryDeepRecords(10000)), "nest more than"},
      {"deep ASCII chain", dir.Write("achain.fbx", AsciiModelChain(10000)), "levels deep"},
      {"deep binary chain", dir.Write("bchain.fbx", BinaryModelChain(10000)), "levels deep"},
      {"truncated binary", dir.Write("cut.fbx", binary.substr(0, binary.size() / 2)), "truncated"},
      {"huge deflated array",
       dir.Write("huge.fbx",
                 [] {
                   BinaryWriter w;
                   w.HeaderExtension(7400);
                   w.Begin("Objects");
                   std::string props;
                   BinaryWriter::L(props, 7);
                   BinaryWriter::S(props, std::string("G\0\1Geometry", 11));
                   BinaryWriter::S(props, "Mesh");
                   w.Begin("Geometry", props, 3);
                   props.clear();
                   BinaryWriter::Array(props, 'i', 0xffffffffu, 1, std::string(2500, 'x'));
                   w.Leaf("PolygonVertexIndex", props, 1);
                   return w.Finish();
                 }()),
       "more than its bytes can hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool loaded = true;
    const std::string out = LoadRefused(c.path, &loaded);
    EXPECT_FALSE(loaded);
    const std::string start = "Model " + c.path + " refused: ";
    EXPECT_EQ(0u, out.find(start)) << out;
    EXPECT_NE(std::string::npos, out.find(c.reason, start.size())) << out;
    EXPECT_EQ(out.size() - 1, out.find('\n')) << "one line: " << out;
  }
}

// The worst files the checks accept, imported for real (in the importing child) without a word.
TEST(HostileModels, TheDeepestAcceptedFilesImport) {
  using namespace fbxsamples;
  TempDir dir("model-hostile");
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"ASCII chain of 128 models", AsciiModelChain(128)},
      {"binary chain of 128 models", BinaryModelChain(128)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.Write("deep.fbx", c.bytes);
    Model model;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(model.Load(path.c_str(), 1.0f));
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    EXPECT_EQ(nullptr, model.scene) << "no scene stays in the game";
    EXPECT_TRUE(model.meshes.empty()) << "no model carries a mesh";
  }
  // Deep scopes that still pass the check reach the importer, which rejects them for their content.
  for (const std::string& bytes : {AsciiDeepScopes(64), BinaryDeepRecords(64)}) {
    bool loaded = true;
    const std::string out = LoadRefused(dir.Write("scopes.fbx", bytes), &loaded);
    EXPECT_FALSE(loaded);
    EXPECT_NE(std::string::npos, out.find("refused: FBX-DOM")) << out;
  }
}

TEST(HostileModels, TextureNamesStayInTheModelsFolder) {
  struct Case {
    const char* stored;
    const char* file;  // the file looked up in the model's folder; "" for none
  };
  const Case cases[] = {
      {"hull.jpg", "hull.jpg"},
      {"../x.jpg", "x.jpg"},
      {"../../../../etc/x.jpg", "x.jpg"},
      {"/etc/x.jpg", "x.jpg"},
      {"..\\x.jpg", "x.jpg"},
      {"C:\\x\\y.jpg", "y.jpg"},
      {"C:y.jpg", "y.jpg"},
      {"textures/skin.png", "skin.png"},
      {"..", ""},
      {"../", ""},
      {"dir\\..", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(c.file, TextureFileName(c.stored));
  }
}

TEST(HostileModels, ATextureNameWithFoldersLoadsOnlyFromTheModelsFolder) {
  TempDir dir("model-hostile");
  std::filesystem::create_directory(dir.File("ship"));
  std::ofstream(dir.File("x.jpg")) << "outside the model's folder";
  for (const char* stored : {"../x.jpg", "..\\x.jpg", "C:\\x\\x.jpg"}) {
    SCOPED_TRACE(stored);
    const std::string path = dir.File("ship/ship.fbx");
    WriteTexturedModel(path, stored);
    Model model;
    ASSERT_TRUE(model.Load(path.c_str(), 1.0f));
    ASSERT_EQ(1u, model.meshes.size());
    EXPECT_EQ(static_cast<GLuint>(-1), model.meshes.begin()->second->texture);
    // The one file tried is the name inside the model's own folder.
    EXPECT_EQ("ERROR : Unable to load file [" + dir.File("ship/x.jpg") + "]",
              std::string(TextureManager::Instance()->statusText));
  }
}
