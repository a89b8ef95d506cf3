// The importer runs in a child process: files whose meaning crashes it or floods its memory give
// a model without meshes and one naming line while the game lives on, and the shipped models
// come back exactly as an import in this process gives them.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FbxSamples.h"
#include "engine/Model.h"
#include "engine/ModelImport.h"
#include "engine/SafeFile.h"
#include "support/Scratch.h"

namespace {

// A textured cube as one mesh node under a group node, with `objects` and `connections` added.
std::string AsciiCube(const std::string& objects = "", const std::string& connections = "") {
  return fbxsamples::AsciiHeader() +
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
  using fbxsamples::BinaryWriter;
  const std::uint32_t kCorners = (8u << 20) - 4;  // just under the cap of one array
  BinaryWriter w;
  w.HeaderExtension(7400);
  w.Begin("Objects");
  std::string props;
  BinaryWriter::L(props, 100);
  BinaryWriter::S(props, std::string("Flood\0\1Geometry", 15));
  BinaryWriter::S(props, "Mesh");
  w.Begin("Geometry", props, 3);
  std::uint32_t count = 0;
  props.clear();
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

long PeakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

TEST(ModelImport, FilesThatCrashOrFloodTheImporterGiveNoMeshesAndOneLine) {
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
    Model model;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(model.Load(path.c_str(), 1.0f));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(model.meshes.empty());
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

// What comes back from the child is what the importer gives here, for the game's own models:
// every vertex, texture coordinate, normal, face and texture name.
TEST(ModelImport, TheShippedModelsComeBackAsTheImporterGivesThem) {
  for (const char* path : {"./models/enterprise/enterprise.fbx", "./models/asteroid/asteroid.fbx"}) {
    SCOPED_TRACE(path);
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(ReadRegularFile(path, 64u << 20, &bytes));
    std::vector<ImportedMeshNode> nodes;
    std::string reason;
    ASSERT_TRUE(ImportModelInChild(bytes, &nodes, &reason)) << reason;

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
        ASSERT_LT(n, nodes.size());
        const aiMesh* want = scene->mMeshes[child->mMeshes[m]];
        const aiMesh* got = nodes[n].mesh.get();
        EXPECT_EQ(child->mName.C_Str(), nodes[n].name);
        ASSERT_EQ(want->mNumVertices, got->mNumVertices);
        ASSERT_EQ(want->mNumFaces, got->mNumFaces);
        ASSERT_EQ(want->HasNormals(), got->HasNormals());
        ASSERT_TRUE(got->HasTextureCoords(0));
        for (unsigned k = 0; k < want->mNumVertices; ++k) {
          ASSERT_EQ(want->mVertices[k], got->mVertices[k]);
          ASSERT_EQ(want->mTextureCoords[0][k].x, got->mTextureCoords[0][k].x);
          ASSERT_EQ(want->mTextureCoords[0][k].y, got->mTextureCoords[0][k].y);
          if (want->HasNormals()) {
            ASSERT_EQ(want->mNormals[k], got->mNormals[k]);
          }
        }
        for (unsigned f = 0; f < want->mNumFaces; ++f) {
          ASSERT_EQ(want->mFaces[f].mNumIndices, got->mFaces[f].mNumIndices);
          for (unsigned k = 0; k < want->mFaces[f].mNumIndices; ++k) {
            ASSERT_EQ(want->mFaces[f].mIndices[k], got->mFaces[f].mIndices[k]);
          }
        }
        aiString texture;
        ASSERT_EQ(AI_SUCCESS, scene->mMaterials[want->mMaterialIndex]->GetTexture(
                                  aiTextureType_DIFFUSE, 0, &texture));
        ASSERT_NE(nullptr, nodes[n].material);
        aiString gotTexture;
        ASSERT_EQ(AI_SUCCESS, nodes[n].material->GetTexture(aiTextureType_DIFFUSE, 0, &gotTexture));
        EXPECT_STREQ(texture.C_Str(), gotTexture.C_Str());
      }
    }
    EXPECT_EQ(n, nodes.size());
    EXPECT_GT(n, 0u);
  }
}

}  // namespace
