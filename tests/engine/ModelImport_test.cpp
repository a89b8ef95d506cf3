// The importer runs in a child process: the shipped models come back exactly as an import in
// this process gives them.
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <string>
#include <vector>

#include "engine/ModelImport.h"
#include "engine/SafeFile.h"

namespace {

// What comes back from the child is what the importer gives here, for the game's own models:
// every vertex, texture coordinate, normal, face and texture name.
TEST(ModelImport, TheShippedModelsComeBackAsTheImporterGivesThem) {
  // The paths are relative, so the test needs a working directory that holds the models folder.
  for (const char* path : {"./models/enterprise/enterprise.fbx", "./models/asteroid/asteroid.fbx"}) {
    SCOPED_TRACE(path);
    std::vector<unsigned char> bytes;
    // Both imports below read this one buffer, so a difference between them cannot come from the
    // file. The size limit is 64 shifted left by 20, 67108864 bytes.
    ASSERT_TRUE(ReadRegularFile(path, 64u << 20, &bytes));
    std::vector<ImportedMeshNode> nodes;
    std::string reason;
    ASSERT_TRUE(ImportModelInChild(bytes, &nodes, &reason)) << reason;

    Assimp::Importer importer;
    // With pivots preserved, Assimp can put extra helper nodes between the group and its meshes,
    // and the walk over direct children would then miss them.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
    // Joining identical vertices changes the vertex count and the indices, so the flag matters to
    // an exact comparison. The "fbx" hint stands in for the extension a memory buffer lacks. The
    // importer owns the scene, so it must outlive every use of it.
    const aiScene* scene = importer.ReadFileFromMemory(bytes.data(), bytes.size(),
                                                       aiProcess_JoinIdenticalVertices, "fbx");
    ASSERT_NE(nullptr, scene);
    const aiNode* group = scene->mRootNode->mChildren[0];
    // Counts across children and never restarts: children with one and two meshes take nodes[0],
    // then nodes[1] and nodes[2].
    std::size_t n = 0;
    for (unsigned i = 0; i < group->mNumChildren; ++i) {
      const aiNode* child = group->mChildren[i];
      for (unsigned m = 0; m < child->mNumMeshes; ++m, ++n) {
        ASSERT_LT(n, nodes.size());
        const aiMesh* want = scene->mMeshes[child->mMeshes[m]];
        const aiMesh* got = nodes[n].mesh.get();
        EXPECT_EQ(child->mName.C_Str(), nodes[n].name);
        // Fatal checks, because the loops below index both meshes by the counts of this one.
        ASSERT_EQ(want->mNumVertices, got->mNumVertices);
        ASSERT_EQ(want->mNumFaces, got->mNumFaces);
        ASSERT_EQ(want->HasNormals(), got->HasNormals());
        ASSERT_TRUE(got->HasTextureCoords(0));
        for (unsigned k = 0; k < want->mNumVertices; ++k) {
          // Exact comparison without a tolerance: a coordinate rounded on its way back from the
          // child fails.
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
        // The scene finds a material by index, while each returned node carries its own material
        // pointer.
        ASSERT_EQ(AI_SUCCESS, scene->mMaterials[want->mMaterialIndex]->GetTexture(
                                  aiTextureType_DIFFUSE, 0, &texture));
        ASSERT_NE(nullptr, nodes[n].material);
        aiString gotTexture;
        ASSERT_EQ(AI_SUCCESS, nodes[n].material->GetTexture(aiTextureType_DIFFUSE, 0, &gotTexture));
        EXPECT_STREQ(texture.C_Str(), gotTexture.C_Str());
      }
    }
    // Too few nodes already stop the test inside the loop; this catches surplus ones. The next
    // check keeps a group without meshes from passing unnoticed.
    EXPECT_EQ(n, nodes.size());
    EXPECT_GT(n, 0u);
  }
}

}  // namespace
