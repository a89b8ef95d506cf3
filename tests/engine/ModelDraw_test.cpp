// Drawing a model's meshes: buffer objects and client arrays give the same picture, quad
// meshes are drawn as quads, and no buffer stays bound for other drawing code.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <IL/il.h>
#include <assimp/Exporter.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/Model.h"
#include "engine/TextureManager.h"
#include "support/GlContext.h"
#include "support/Scratch.h"

namespace {

const int kSize = 64;  // pixels of the drawing area

// Quads (or triangles) laid out along x at height y0; each corner has its own vertex.
aiMesh* Polygons(unsigned count, unsigned sides, float y0) {
  static const float kSquare[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  aiMesh* mesh = new aiMesh();
  mesh->mNumVertices = count * sides;
  mesh->mVertices = new aiVector3D[count * sides];
  mesh->mTextureCoords[0] = new aiVector3D[count * sides];
  mesh->mNumUVComponents[0] = 2;
  mesh->mNumFaces = count;
  mesh->mFaces = new aiFace[count];
  mesh->mPrimitiveTypes = sides == 3 ? aiPrimitiveType_TRIANGLE : aiPrimitiveType_POLYGON;
  for (unsigned k = 0, v = 0; k < count; ++k) {
    mesh->mFaces[k].mNumIndices = sides;
    mesh->mFaces[k].mIndices = new unsigned[sides];
    for (unsigned c = 0; c < sides; ++c, ++v) {
      mesh->mVertices[v] = aiVector3D(2.0f * k + kSquare[c][0], y0 + kSquare[c][1], 0);
      mesh->mTextureCoords[0][v] = aiVector3D(kSquare[c][0], kSquare[c][1], 0);
      mesh->mFaces[k].mIndices[c] = v;
    }
  }
  return mesh;
}

// A model folder with "ship.fbx" (group "Ship": "Quads", five quads at y 0..1, and "Tris",
// five triangles at y 2..3) whose material names "skin.png", a 4 by 4 image of four colours.
class ModelFolder {
 public:
  ModelFolder() {
    WriteImage(dir_.File("skin.png").c_str());
    aiScene scene;
    scene.mNumMaterials = 1;
    scene.mMaterials = new aiMaterial*[1]{new aiMaterial()};
    aiString texture("skin.png");
    scene.mMaterials[0]->AddProperty(&texture, AI_MATKEY_TEXTURE_DIFFUSE(0));
    scene.mNumMeshes = 2;
    scene.mMeshes = new aiMesh*[2]{Polygons(5, 4, 0.0f), Polygons(5, 3, 2.0f)};
    scene.mRootNode = new aiNode("RootNode");
    aiNode* group = new aiNode("Ship");
    aiNode* quads = new aiNode("Quads");
    quads->mNumMeshes = 1;
    quads->mMeshes = new unsigned[1]{0};
    aiNode* tris = new aiNode("Tris");
    tris->mNumMeshes = 1;
    tris->mMeshes = new unsigned[1]{1};
    aiNode* parts[2] = {quads, tris};
    group->addChildren(2, parts);
    scene.mRootNode->addChildren(1, &group);
    Assimp::Exporter exporter;
    ok_ = exporter.Export(&scene, "fbxa", Path()) == AI_SUCCESS;
  }
  bool ok() const { return ok_; }
  std::string Path() const { return dir_.File("ship.fbx"); }

 private:
  static void WriteImage(const char* path) {
    const unsigned char quadrant[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
    unsigned char pixels[4 * 4 * 3];
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        for (int c = 0; c < 3; ++c) pixels[(y * 4 + x) * 3 + c] = quadrant[(y / 2) * 2 + x / 2][c];
    TextureManager::Instance();  // DevIL is initialised there
    ILuint image = 0;
    ilGenImages(1, &image);
    ilBindImage(image);
    ilTexImage(4, 4, 1, 3, IL_RGB, IL_UNSIGNED_BYTE, pixels);
    ilEnable(IL_FILE_OVERWRITE);
    ilSave(IL_PNG, path);
    ilDeleteImages(1, &image);
  }

  TempDir dir_{"model-draw"};
  bool ok_ = false;
};

void SetUpView() {
  glViewport(0, 0, kSize, kSize);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-0.5, 9.5, -0.5, 3.5, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  glColor3f(1, 1, 1);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
}

std::vector<unsigned char> Draw(const Model& model, bool useVBO) {
  SetUpView();
  DrawModelMeshes(&model, useVBO);
  std::vector<unsigned char> pixels(kSize * kSize * 3);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kSize, kSize, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

// True when the pixel at model coordinates (x, y) was drawn.
bool Covered(const std::vector<unsigned char>& pixels, float x, float y) {
  int px = static_cast<int>((x + 0.5f) / 10.0f * kSize);
  int py = static_cast<int>((y + 0.5f) / 4.0f * kSize);
  const unsigned char* p = &pixels[(py * kSize + px) * 3];
  return p[0] + p[1] + p[2] > 0;
}

}  // namespace

TEST(ModelDrawing, BufferObjectsAndClientArraysGiveTheSamePicture) {
  REQUIRE_GL();
  ModelFolder folder;
  ASSERT_TRUE(folder.ok());
  Model model;
  ASSERT_TRUE(model.Load(folder.Path().c_str(), 1.0f));
  ASSERT_EQ(2u, model.meshes.size());
  for (const auto& entry : model.meshes) {
    SCOPED_TRACE(entry.first);
    const Mesh& mesh = *entry.second;
    EXPECT_TRUE(mesh.hasVBO);
    EXPECT_NE(GLuint(-1), mesh.texture) << "texture found beside the model";
    if (std::string(entry.first) == "Quads") {
      EXPECT_FALSE(mesh.isTriangleMesh);
      EXPECT_EQ(20, mesh.indexCount);
    } else {
      EXPECT_TRUE(mesh.isTriangleMesh);
      EXPECT_EQ(15, mesh.indexCount);
    }
  }

  const std::vector<unsigned char> withBuffers = Draw(model, true);
  GLint arrayBuffer = -1, elementBuffer = -1;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elementBuffer);
  EXPECT_EQ(0, arrayBuffer);
  EXPECT_EQ(0, elementBuffer);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));

  const std::vector<unsigned char> fromArrays = Draw(model, false);
  EXPECT_TRUE(withBuffers == fromArrays);
  EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());

  // Every quad is whole (drawn as quads, not as triangles of 20 indices); each triangle is
  // there and its empty upper-left half is not; the picture is textured, not plain white.
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(Covered(withBuffers, 2.0f * k + 0.25f, 0.75f));
    EXPECT_TRUE(Covered(withBuffers, 2.0f * k + 0.75f, 0.25f));
    EXPECT_TRUE(Covered(withBuffers, 2.0f * k + 0.75f, 2.25f));
    EXPECT_FALSE(Covered(withBuffers, 2.0f * k + 0.2f, 2.8f));
    EXPECT_FALSE(Covered(withBuffers, 2.0f * k + 1.5f, 0.5f));
  }
  int white = 0;
  for (size_t i = 0; i < withBuffers.size(); i += 3)
    white += withBuffers[i] == 255 && withBuffers[i + 1] == 255 && withBuffers[i + 2] == 255;
  EXPECT_EQ(0, white);
}

TEST(ModelDrawing, ModelWithoutMeshesDrawsNothing) {
  REQUIRE_GL();
  Model model;
  model.Load("/nonexistent/ship.fbx", 1.0f);
  const std::vector<unsigned char> pixels = Draw(model, true);
  for (unsigned char p : pixels) ASSERT_EQ(0, p);
  DrawModelMeshes(nullptr, true);
  EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}
