// The large-stack helper: the importer, given a scene far deeper than the model checks allow
// (and deep enough to overflow an ordinary 8 MB stack), reads and frees it on the large stack.
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <stdexcept>
#include <string>

#include "untrusted/FbxSamples.h"
#include "untrusted/LargeStack.h"

TEST(LargeStack, ImportsAndFreesAScene20000LevelsDeep) {
  const std::string bytes = fbxsamples::AsciiModelChain(20000);
  Assimp::Importer* importer = new Assimp::Importer();
  importer->SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
  const aiScene* scene = nullptr;
  RunOnLargeStack([&] {
    scene = importer->ReadFileFromMemory(bytes.data(), bytes.size(),
                                         aiProcess_JoinIdenticalVertices, "fbx");
  });
  ASSERT_NE(nullptr, scene) << importer->GetErrorString();
  int depth = 0;
  for (const aiNode* node = scene->mRootNode; node->mNumChildren > 0; node = node->mChildren[0]) {
    ++depth;
  }
  EXPECT_EQ(20000, depth);
  RunOnLargeStack([&] { delete importer; });
}

TEST(LargeStack, AnExceptionStaysOnTheHelperThread) {
  bool after = false;
  RunOnLargeStack([&] {
    after = true;
    throw std::runtime_error("thrown inside");
  });
  EXPECT_TRUE(after);
}
