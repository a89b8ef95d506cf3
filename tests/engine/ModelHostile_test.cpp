// Hostile model files: every refused or unreadable file leaves a model without meshes and one
// line naming it, also when its meaning crashes the importer or floods its memory (the import
// runs in a child process); the largest files the checks allow import safely; texture names
// cannot reach files outside the model's folder.
#include <assimp/material.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <assimp/Exporter.hpp>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "untrusted/FbxSamples.h"
#include "untrusted/FbxCheck.h"
#include "engine/Model.h"
#include "untrusted/ModelAnswer.h"
#include "engine/TextureManager.h"
#include "support/PeakMemory.h"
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

using fbxsamples::AsciiHeader;
using fbxsamples::BinaryWriter;

// A cube as one mesh node under a group node, with `objects` and `connections` added.
std::string AsciiCube(const std::string& objects = "", const std::string& connections = "") {
  return AsciiHeader() +
         "Objects:  {\n"
         "\tGeometry: 100, \"Geometry::Cube\", \"Mesh\" {\n"
         "\t\tVertices: *24 { a: -1,-1,-1,1,-1,-1,1,1,-1,-1,1,-1,-1,-1,1,1,-1,1,1,1,1,-1,1,1 }\n"
         "\t\tPolygonVertexIndex: *24 { a: 0,1,2,-4,4,7,6,-6,0,4,5,-2,1,5,6,-3,2,6,7,-4,3,7,4,-1 }\n"
         "\t\tGeometryVersion: 124\n"
         "\t}\n"
         "\tModel: 200, \"Model::Group\", \"Null\" { Version: 232 }\n"
         "\tModel: 201, \"Model::Cube\", \"Mesh\" { Version: 232 }\n" +
         objects +
         "}\n"
         "Connections:  {\n"
         "\tC: \"OO\", 200, 0\n"
         "\tC: \"OO\", 201, 200\n"
         "\tC: \"OO\", 100, 201\n" +
         connections + "}\n";
}

// An animation on the cube's translation whose one curve has the given keys.
std::string AnimatedCube(const std::string& stackProperties, const std::string& keyTimes,
                         const std::string& keyValues, int keys) {
  const std::string n = std::to_string(keys);
  return AsciiCube(
      "\tAnimationStack: 300, \"AnimStack::Take\", \"\" { Properties70:  { " + stackProperties +
          " } }\n"
          "\tAnimationLayer: 301, \"AnimLayer::Base\", \"\" { }\n"
          "\tAnimationCurveNode: 302, \"AnimCurveNode::T\", \"\" {\n"
          "\t\tProperties70:  { P: \"d|X\", \"Number\", \"\", \"A\",0 }\n\t}\n"
          "\tAnimationCurve: 303, \"AnimCurve::\", \"\" {\n\t\tDefault: 0\n\t\tKeyVer: 4008\n"
          "\t\tKeyTime: *" + n + " { a: " + keyTimes + " }\n"
          "\t\tKeyValueFloat: *" + n + " { a: " + keyValues + " }\n\t}\n",
      "\tC: \"OO\", 301, 300\n\tC: \"OO\", 302, 301\n"
      "\tC: \"OP\", 302, 201, \"Lcl Translation\"\n\tC: \"OP\", 303, 302, \"d|X\"\n");
}

// A skin whose one cluster names vertex `index` of the eight-vertex cube.
std::string SkinnedCube(const std::string& index) {
  const std::string identity = "*16 { a: 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1 }";
  return AsciiCube(
      "\tDeformer: 400, \"Deformer::Skin\", \"Skin\" { Version: 101 }\n"
      "\tDeformer: 401, \"SubDeformer::Cluster\", \"Cluster\" {\n\t\tVersion: 100\n"
      "\t\tIndexes: *1 { a: " + index + " }\n\t\tWeights: *1 { a: 1 }\n"
      "\t\tTransform: " + identity + "\n\t\tTransformLink: " + identity + "\n\t}\n"
      "\tModel: 202, \"Model::Bone\", \"LimbNode\" { Version: 232 }\n",
      "\tC: \"OO\", 400, 100\n\tC: \"OO\", 401, 400\n\tC: \"OO\", 202, 401\n"
      "\tC: \"OO\", 202, 200\n");
}

// A deflated binary array of `count` 32-bit words repeating `pattern`.
std::string DeflatedInts(std::uint32_t count, const std::vector<std::int32_t>& pattern,
                         std::uint32_t* stored) {
  std::vector<std::int32_t> values(count);
  for (std::uint32_t i = 0; i < count; ++i) values[i] = pattern[i % pattern.size()];
  uLongf size = compressBound(count * 4);
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(&out[0]), &size,
            reinterpret_cast<const Bytef*>(values.data()), count * 4, 1);
  out.resize(size);
  *stored = count;
  return out;
}

// A binary file of well under the file cap whose deflated vertex and index arrays stay under
// the array caps but make the importer build gigabytes of per-corner data.
std::string MemoryFloodingModel() {
  const std::uint32_t kCorners = (8u << 20) - 4;  // just under the cap of one array
  BinaryWriter w;
  w.HeaderExtension(7400);
  w.Begin("Objects");
  w.BeginGeometry(100, "Flood");
  std::uint32_t count = 0;
  std::string props;
  const std::string vertices = DeflatedInts(3u << 20, {0, 1065353216}, &count);  // floats 0, 1
  BinaryWriter::Array(props, 'f', count, 1, vertices);
  w.Leaf("Vertices", props, 1);
  props.clear();
  const std::string corners = DeflatedInts(kCorners, {0, 7, 700000, -90001}, &count);
  BinaryWriter::Array(props, 'i', count, 1, corners);
  w.Leaf("PolygonVertexIndex", props, 1);
  w.End();
  w.Model(200, "Group", "Null");
  w.Model(201, "Flood", "Mesh");
  w.End();
  w.Begin("Connections");
  for (auto link : {std::pair<int, int>{200, 0}, {201, 200}, {100, 201}}) {
    props.clear();
    BinaryWriter::S(props, "OO");
    BinaryWriter::L(props, link.first);
    BinaryWriter::L(props, link.second);
    w.Leaf("C", props, 3);
  }
  w.End();
  return w.Finish();
}

TEST(HostileModels, FilesThatCrashOrFloodTheImporterGiveNoMeshesAndOneLine) {
  TempDir dir("model-import");
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"an animation curve with empty key arrays", AnimatedCube("", "", "", 0)},
      {"an animation stack that stops near the largest time",
       AnimatedCube("P: \"LocalStop\", \"KTime\", \"Time\", \"\",9223372036854775000",
                    "0,9223372036854775000", "0,1", 2)},
      {"a skin cluster index far past the vertices", SkinnedCube("99999999")},
      {"deflated arrays that flood the importer's memory", MemoryFloodingModel()},
  };
  const long peakBefore = PeakResidentMegabytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.Write("hostile.fbx", c.bytes);
    bool loaded = true;
    const std::string out = LoadRefused(path, &loaded);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(0u, out.find("Model " + path + " refused: the importer failed on it: it ")) << out;
    EXPECT_EQ(1, std::count(out.begin(), out.end(), '\n')) << out;
  }
  EXPECT_LT(PeakResidentMegabytes() - peakBefore, 300) << "the game's own memory stays bounded";
  // The same cube without the damage loads as one mesh.
  Model cube;
  EXPECT_TRUE(cube.Load(dir.Write("cube.fbx", AsciiCube()).c_str(), 1.0f));
  EXPECT_EQ(1u, cube.meshes.size());
  EXPECT_TRUE(cube.Load(dir.Write("skin.fbx", SkinnedCube("7")).c_str(), 1.0f));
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
                   w.BeginGeometry(7, "G");
                   std::string props;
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

// `count` mesh nodes under the group node, all sharing one triangle.
std::string SharedTriangleNodes(int count) {
  std::string objects =
      "Objects:  {\n"
      "\tGeometry: 100, \"Geometry::Tri\", \"Mesh\" {\n"
      "\t\tVertices: *9 { a: 0,0,0,1,0,0,0,1,0 }\n"
      "\t\tPolygonVertexIndex: *3 { a: 0,1,-3 }\n"
      "\t\tGeometryVersion: 124\n"
      "\t}\n"
      "\tModel: 200, \"Model::Group\", \"Null\" { Version: 232 }\n";
  std::string connections = "Connections:  {\n\tC: \"OO\",200,0\n";
  for (int i = 0; i < count; ++i) {
    const std::string id = std::to_string(1000 + i);
    objects += "\tModel: " + id + ", \"Model::Part" + std::to_string(i) + "\", \"Mesh\" { Version: 232 }\n";
    connections += "\tC: \"OO\",100," + id + "\n\tC: \"OO\"," + id + ",200\n";
  }
  return fbxsamples::AsciiHeader() + objects + "}\n" + connections + "}\n";
}

// Many mesh nodes sharing one triangle cost the file little and the game a draw call and three
// buffer objects each: past the mesh bound the model is refused.
TEST(HostileModels, AFloodOfMeshNodesIsRefused) {
  TempDir dir("model-hostile");
  Model most;
  EXPECT_TRUE(most.Load(dir.Write("most.fbx", SharedTriangleNodes(kMaxModelMeshes)).c_str(), 1.0f));
  EXPECT_EQ(kMaxModelMeshes, most.meshes.size());
  bool loaded = true;
  const std::string path = dir.Write("flood.fbx", SharedTriangleNodes(20000));
  const std::string out = LoadRefused(path, &loaded);
  EXPECT_FALSE(loaded);
  EXPECT_EQ("Model " + path + " refused: it has more than " + std::to_string(kMaxModelMeshes) +
                " meshes\n",
            out);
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
