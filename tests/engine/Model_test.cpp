// Model loading and the model cache: which FBX nodes become meshes, how polygons, scale and
// bad files are handled, and how the cache keys models by the file-name string's address.
#include <gtest/gtest.h>

#include <assimp/Exporter.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/Model.h"
#include "engine/ModelCache.h"
#include "support/Scratch.h"

namespace {

// A mesh of separate polygons laid out side by side along x: polygon k has sides[k] corners
// (3 or 4) of a unit triangle or square, each corner with its own vertex and (s, t) = (x, y).
aiMesh* PolygonMesh(const std::vector<unsigned>& sides) {
  static const float kSquare[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  static const float kTriangle[3][2] = {{0, 0}, {1, 0}, {0, 1}};
  aiMesh* mesh = new aiMesh();
  unsigned total = 0;
  for (unsigned n : sides) total += n;
  mesh->mNumVertices = total;
  // The mesh takes ownership of these arrays and its destructor frees them with delete[], so they
  // must come from new[].
  mesh->mVertices = new aiVector3D[total];
  mesh->mTextureCoords[0] = new aiVector3D[total];
  mesh->mNumUVComponents[0] = 2;
  mesh->mNumFaces = static_cast<unsigned>(sides.size());
  mesh->mFaces = new aiFace[sides.size()];
  mesh->mPrimitiveTypes = 0;
  unsigned v = 0;
  for (size_t k = 0; k < sides.size(); ++k) {
    const unsigned n = sides[k];
    // The flags add up: sides {3, 4} sets both the triangle and the polygon bit.
    mesh->mPrimitiveTypes |= n == 3 ? aiPrimitiveType_TRIANGLE : aiPrimitiveType_POLYGON;
    mesh->mFaces[k].mNumIndices = n;
    mesh->mFaces[k].mIndices = new unsigned[n];
    for (unsigned c = 0; c < n; ++c, ++v) {
      const float* corner = n == 3 ? kTriangle[c] : kSquare[c];
      // Polygon k covers x from 2k to 2k + 1, which leaves a gap of one unit before the next.
      // Neighbours therefore never share a position, and vertices of different polygons cannot be
      // merged as identical.
      mesh->mVertices[v] = aiVector3D(2.0f * k + corner[0], corner[1], 0.0f);
      mesh->mTextureCoords[0][v] = aiVector3D(corner[0], corner[1], 0.0f);
      mesh->mFaces[k].mIndices[c] = v;
    }
  }
  return mesh;
}

// A negative mesh index makes a node without a mesh. The children become owned by the new node, so
// one node must not be passed to two parents.
aiNode* Node(const char* name, int mesh = -1, std::vector<aiNode*> children = {}) {
  aiNode* node = new aiNode(name);
  if (mesh >= 0) {
    node->mNumMeshes = 1;
    node->mMeshes = new unsigned[1]{static_cast<unsigned>(mesh)};
  }
  if (!children.empty()) node->addChildren(static_cast<unsigned>(children.size()), children.data());
  return node;
}

// Writes an ASCII FBX of the given meshes and top-level nodes (under Assimp's "RootNode").
// diffuseTexture, when given, is the file name of the one material's diffuse texture.
void WriteFbx(const std::string& path, std::vector<aiMesh*> meshes, std::vector<aiNode*> topLevel,
              const char* diffuseTexture = nullptr) {
  // The scene on the stack frees its materials, meshes and nodes when this function returns.
  // Callers hand over everything they pass in and must not use it again.
  aiScene scene;
  scene.mNumMaterials = 1;
  scene.mMaterials = new aiMaterial*[1]{new aiMaterial()};
  if (diffuseTexture != nullptr) {
    aiString name(diffuseTexture);
    scene.mMaterials[0]->AddProperty(&name, AI_MATKEY_TEXTURE_DIFFUSE(0));
  }
  scene.mNumMeshes = static_cast<unsigned>(meshes.size());
  scene.mMeshes = new aiMesh*[meshes.size()];
  for (size_t i = 0; i < meshes.size(); ++i) scene.mMeshes[i] = meshes[i];
  scene.mRootNode = Node("RootNode", -1, topLevel);
  Assimp::Exporter exporter;
  // A fatal failure in a helper only leaves the helper; the calling test goes on and fails later
  // at its own checks.
  ASSERT_EQ(AI_SUCCESS, exporter.Export(&scene, "fbxa", path)) << exporter.GetErrorString();
}

// Equal names collapse into one, so the number of meshes has to be checked apart from this set.
std::set<std::string> MeshNames(const Model& model) {
  std::set<std::string> unique;
  for (const auto& entry : model.meshes) unique.insert(entry.first);
  return unique;
}

// Vertices lie flat as x, y, z triples, so vertex k has its x at 3 * k.
std::vector<float> Xs(const Mesh& mesh) {
  std::vector<float> xs;
  for (int k = 0; k < mesh.vertexCount; ++k) xs.push_back(mesh.vertices[3 * k]);
  return xs;
}

}  // namespace

TEST(ModelLoading, TakesOnlyTheMeshNodesDirectlyUnderTheFirstTopLevelNode) {
  TempDir dir("model-test");
  const std::string path = dir.File("ship.fbx");
  // Group: Hull (mesh 0), Hull again (mesh 1), Pod without mesh holding Deep (mesh 2).
  // A second top-level node Other carries mesh 3.
  WriteFbx(path, {PolygonMesh({4}), PolygonMesh({3}), PolygonMesh({4, 4}), PolygonMesh({3, 3})},
           {Node("Group", -1,
                 {Node("Hull", 0), Node("Hull", 1), Node("Pod", -1, {Node("Deep", 2)})}),
            Node("Other", 3)});

  Model model;
  ASSERT_TRUE(model.Load(path.c_str(), 1.0f));
  ASSERT_EQ(2u, model.meshes.size()) << "two nodes named Hull, nothing nested or top-level";
  EXPECT_EQ(std::set<std::string>{"Hull"}, MeshNames(model));
  // The index counts tell which meshes were taken: the Hulls have 4 and 3, whereas Deep would add
  // 8 and Other 6. A multiset leaves the order of the two Hulls open.
  std::multiset<int> indexCounts;
  for (const auto& entry : model.meshes) indexCounts.insert(entry.second->indexCount);
  EXPECT_EQ((std::multiset<int>{3, 4}), indexCounts);
}

TEST(ModelLoading, PolygonsDecideTrianglesOrQuads) {
  struct Case {
    const char* what;
    std::vector<unsigned> sides;
    bool triangles;
    int indexCount;
  };
  // Meshes of one kind keep one index per corner, so five quads give 5 * 4 = 20.
  const Case cases[] = {
      {"five quads", {4, 4, 4, 4, 4}, false, 20},
      {"two triangles", {3, 3}, true, 6},
      // Mixed polygons cannot be drawn by one mode: each quad becomes two triangles.
      {"triangle, quad, triangle", {3, 4, 3}, true, 3 + 6 + 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("model-test");
    const std::string path = dir.File("m.fbx");
    WriteFbx(path, {PolygonMesh(c.sides)}, {Node("Group", -1, {Node("Part", 0)})});
    Model model;
    model.Load(path.c_str(), 1.0f);
    ASSERT_EQ(1u, model.meshes.size());
    const Mesh& mesh = *model.meshes.begin()->second;
    EXPECT_EQ(c.triangles, mesh.isTriangleMesh);
    EXPECT_EQ(c.indexCount, mesh.indexCount);
    // FBX marks the last corner of a polygon with a negative index, such as -4 for vertex 3. A
    // marker left undecoded would fail the lower bound here.
    for (int i = 0; i < mesh.indexCount; ++i) {
      ASSERT_GE(mesh.indices[i], 0);
      ASSERT_LT(mesh.indices[i], mesh.vertexCount);
    }
    EXPECT_EQ(mesh.vertexCount, mesh.uvCount) << "one texture coordinate per control point";
  }
}

TEST(ModelLoading, MixedMeshSplitsEachQuadAlongItsFirstCorner) {
  TempDir dir("model-test");
  const std::string path = dir.File("m.fbx");
  WriteFbx(path, {PolygonMesh({3, 4})}, {Node("Group", -1, {Node("Part", 0)})});
  Model model;
  model.Load(path.c_str(), 1.0f);
  ASSERT_EQ(1u, model.meshes.size());
  const Mesh& mesh = *model.meshes.begin()->second;
  ASSERT_EQ(9, mesh.indexCount);
  // The quad's two triangles share its first corner and together use all four corners.
  auto x = [&](int i) { return mesh.vertices[3 * mesh.indices[i]]; };
  auto y = [&](int i) { return mesh.vertices[3 * mesh.indices[i] + 1]; };
  // Indices 0 to 2 are the triangle, 3 to 5 and 6 to 8 the halves of the quad. With corners a, b,
  // c, d the halves are a b c and a c d, so a stands at 3 and 6, and c at 5 and 7.
  EXPECT_EQ(mesh.indices[3], mesh.indices[6]);
  EXPECT_EQ(mesh.indices[5], mesh.indices[7]);
  // The quad is polygon 1, so its x runs from 2 to 3. The set drops the repeated diagonal corners,
  // leaving four of the six.
  std::set<std::pair<float, float>> corners;
  for (int i = 3; i < 9; ++i) corners.insert({x(i), y(i)});
  EXPECT_EQ((std::set<std::pair<float, float>>{{2, 0}, {3, 0}, {3, 1}, {2, 1}}), corners);
}

TEST(ModelLoading, ScaleMultipliesEveryVertexButNotTheTextureCoordinates) {
  TempDir dir("model-test");
  const std::string path = dir.File("m.fbx");
  WriteFbx(path, {PolygonMesh({4, 4})}, {Node("Group", -1, {Node("Part", 0)})});
  Model model;
  model.Load(path.c_str(), 4.0f);
  ASSERT_EQ(1u, model.meshes.size());
  const Mesh& mesh = *model.meshes.begin()->second;
  EXPECT_FLOAT_EQ(4.0f, model.scale);
  EXPECT_FLOAT_EQ(4.0f, mesh.scale);
  ASSERT_EQ(8, mesh.vertexCount);
  const std::vector<float> xv = Xs(mesh);
  // Unscaled, the two quads have x values 0, 1, 1, 0 and 2, 3, 3, 2; times 4 they give this list.
  // Comparing multisets keeps the check independent of vertex order.
  EXPECT_EQ((std::multiset<float>{0, 4, 4, 0, 8, 12, 12, 8}), std::multiset<float>(xv.begin(), xv.end()));
  for (int k = 0; k < mesh.uvCount; ++k) {
    // The coordinates written were 0 or 1, so a scaled one would show up as 4.
    EXPECT_LE(mesh.uvs[2 * k], 1.0f);
    EXPECT_LE(mesh.uvs[2 * k + 1], 1.0f);
  }
}

TEST(ModelLoading, UnreadableFilesGiveAModelWithoutMeshes) {
  TempDir dir("model-test");
  std::ofstream(dir.File("empty.fbx")).close();
  std::ofstream(dir.File("junk.fbx")) << "; FBX 7.5.0 project file\nObjects: { Model: ((( }}}\n";
  std::string truncated = dir.File("truncated.fbx");
  WriteFbx(dir.File("whole.fbx"), {PolygonMesh({4})}, {Node("Group", -1, {Node("Part", 0)})});
  {
    std::ifstream in(dir.File("whole.fbx"));
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(truncated) << text.substr(0, text.size() / 2);
  }
  // This export succeeds, but its root has no child, so there is no first top-level node to take
  // meshes from.
  WriteFbx(dir.File("nogroup.fbx"), {}, {});

  for (const std::string& path : {dir.File("missing.fbx"), dir.File("empty.fbx"), dir.File("junk.fbx"),
                                  truncated, dir.File("nogroup.fbx")}) {
    SCOPED_TRACE(path);
    Model model;
    model.Load(path.c_str(), 1.0f);
    EXPECT_TRUE(model.meshes.empty());
  }
}

TEST(ModelCache, SameStringObjectHitsAndEqualTextInAnotherStringLoadsAgain) {
  TempDir dir("model-test");
  const std::string path = dir.File("rock.fbx");
  WriteFbx(path, {PolygonMesh({4})}, {Node("Group", -1, {Node("Rock", 0)})});
  // The pointer leads into the string's own buffer, so path must stay alive and unchanged while it
  // serves as the cache key. The copy below has equal text at another address.
  const char* constant = path.c_str();
  std::vector<char> sameText(path.begin(), path.end());
  sameText.push_back('\0');

  ModelCache::Create();
  ModelCache* cache = modelCache;
  ASSERT_NE(nullptr, cache);
  ModelCache::Create();
  EXPECT_EQ(cache, modelCache) << "created once";

  Model* first = modelCache->GetModel(constant, 4.0f);
  Model* again = modelCache->GetModel(constant, 0.5f);
  Model* other = modelCache->GetModel(sameText.data(), 0.5f);
  EXPECT_EQ(first, again);
  EXPECT_FLOAT_EQ(4.0f, again->scale) << "the first request's scale holds";
  // Element 3 is the x of the second vertex, 1 in the file and 4 after scaling. Had the second
  // request rescaled the cached model, it would be 0.5.
  EXPECT_FLOAT_EQ(4.0f, again->meshes.begin()->second->vertices[3]);
  EXPECT_NE(first, other);
  EXPECT_FLOAT_EQ(0.5f, other->scale);
  EXPECT_EQ(1u, other->meshes.size());

  // Forgetting drops only the entry: the next request loads a new model.
  EXPECT_EQ(1, modelCache->Forget(constant));
  EXPECT_EQ(0, modelCache->Forget(constant));
  Model* reloaded = modelCache->GetModel(constant, 2.0f);
  // The first model is deleted only after this comparison; freed earlier, its address could be
  // reused for the new one and make the two look equal.
  EXPECT_NE(first, reloaded);
  EXPECT_FLOAT_EQ(2.0f, reloaded->scale);
  delete first;  // forgotten models are no longer the cache's

  ModelCache::ClearAll();
  EXPECT_TRUE(modelCache->models.empty());
  EXPECT_EQ(cache, modelCache) << "the cache object stays";
}

TEST(ModelCache, ReachIsTheFarthestScaledVertexAndGoesWithItsModel) {
  TempDir dir("model-test");
  const std::string path = dir.File("rock.fbx");
  // Two meshes; the farthest vertex from the origin, (3, 0, 0), is in the second.
  WriteFbx(path, {PolygonMesh({4}), PolygonMesh({4, 3})},
           {Node("Group", -1, {Node("Flat", 0), Node("Long", 1)})});
  // The cache object may already exist from an earlier test; creating it again keeps the same one.
  ModelCache::Create();
  Model* model = modelCache->GetModel(path.c_str(), 4.0f);
  ASSERT_EQ(2u, model->meshes.size());
  // In Long the triangle is polygon 1, with corners (2, 0), (3, 0) and (2, 1). The distance 3
  // beats the root of 5 for the last corner and the root of 2 in Flat, and 3 * 4 = 12.
  EXPECT_FLOAT_EQ(12.0f, FarthestVertexDistance(model));
  EXPECT_FLOAT_EQ(12.0f, model->reach);

  // The figure is the model's own: it stays with a forgotten model.
  modelCache->Forget(path.c_str());
  // After forgetting, the pointer is still valid and the test has to delete the model itself.
  EXPECT_FLOAT_EQ(12.0f, model->reach);
  delete model;
  ModelCache::ClearAll();

  // A model that never loaded anything has reach 0, and the distance function accepts a null model
  // and also gives 0.
  Model empty;  // a file that failed to import
  EXPECT_FLOAT_EQ(0.0f, empty.reach);
  EXPECT_FLOAT_EQ(0.0f, FarthestVertexDistance(nullptr));
}

TEST(ModelCache, AFileThatCannotBeReadIsStillCached) {
  // A static array keeps one address, so both requests below use the same key.
  static const char kMissing[] = "./models/none/missing.fbx";
  ModelCache::Create();
  Model* model = modelCache->GetModel(kMissing, 1.0f);
  ASSERT_NE(nullptr, model);
  EXPECT_TRUE(model->meshes.empty());
  // Getting the same pointer back shows that the failed load left an entry, so a missing file is
  // not tried again on each request.
  EXPECT_EQ(model, modelCache->GetModel(kMissing, 1.0f));
  ModelCache::ClearAll();
  // The second call runs on a cache that is already empty and must leave it so.
  ModelCache::ClearAll();
  EXPECT_TRUE(modelCache->models.empty());
}
