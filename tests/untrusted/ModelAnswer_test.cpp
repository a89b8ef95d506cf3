// The model importer's answer is read with every count checked against its bytes: a short,
// lying or flooding answer is refused whole, and what is read holds only meshes the game can draw.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "untrusted/ModelAnswer.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Answer(const std::vector<ImportedMesh>& meshes) {
  Bytes bytes;
  BeginAnswer(&bytes, meshes.size());
  for (const ImportedMesh& mesh : meshes) AppendMesh(&bytes, mesh);
  return bytes;
}

ImportedMesh Triangle() {
  ImportedMesh mesh;
  mesh.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  mesh.indices = {0, 1, 2};
  return mesh;
}

ImportedMesh TexturedQuad() {
  ImportedMesh mesh;
  mesh.name = "Hull";
  mesh.vertices = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  mesh.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  mesh.uvs = {0, 0, 1, 0, 1, 1, 0, 1};
  mesh.indices = {0, 1, 2, 3};
  mesh.quads = true;
  mesh.texture = "hull.jpg";
  return mesh;
}

void SetU32(Bytes* bytes, std::size_t at, std::uint32_t value) {
  std::memcpy(bytes->data() + at, &value, 4);
}

bool Parse(const Bytes& bytes, std::vector<ImportedMesh>* out, std::string* reason) {
  return ParseModelAnswer(bytes.data(), bytes.size(), out, reason);
}

TEST(ModelAnswer, MeshesComeBackAsTheyWereWritten) {
  std::vector<ImportedMesh> out;
  std::string reason;
  ASSERT_TRUE(Parse(Answer({Triangle(), TexturedQuad()}), &out, &reason)) << reason;
  ASSERT_EQ(2u, out.size());
  const ImportedMesh want = TexturedQuad();
  EXPECT_EQ(Triangle().vertices, out[0].vertices);
  EXPECT_TRUE(out[0].normals.empty() && out[0].uvs.empty() && !out[0].quads);
  EXPECT_EQ(want.name, out[1].name);
  EXPECT_EQ(want.vertices, out[1].vertices);
  EXPECT_EQ(want.normals, out[1].normals);
  EXPECT_EQ(want.uvs, out[1].uvs);
  EXPECT_EQ(want.indices, out[1].indices);
  EXPECT_TRUE(out[1].quads);
  EXPECT_EQ(want.texture, out[1].texture);
}

// The smallest record is what the format's fixed fields take, and it is read.
TEST(ModelAnswer, TheSmallestRecordIsItsFixedFields) {
  const Bytes one = Answer({ImportedMesh()});
  EXPECT_EQ(12 + kSmallestMeshRecord, one.size());
  std::vector<ImportedMesh> out;
  std::string reason;
  ASSERT_TRUE(Parse(one, &out, &reason)) << reason;
  ASSERT_EQ(1u, out.size());
  EXPECT_TRUE(out[0].vertices.empty() && out[0].indices.empty());
  // A count of such records one past what the bytes hold is refused at once.
  Bytes many = Answer(std::vector<ImportedMesh>(3));
  SetU32(&many, 8, 4);
  EXPECT_FALSE(Parse(many, &out, &reason));
  EXPECT_TRUE(out.empty());
}

// Every answer cut short is refused, whatever the place of the cut.
TEST(ModelAnswer, ATruncatedAnswerIsRefused) {
  const Bytes whole = Answer({Triangle(), TexturedQuad()});
  for (std::size_t size = 0; size < whole.size(); ++size) {
    SCOPED_TRACE(size);
    std::vector<ImportedMesh> out;
    std::string reason;
    EXPECT_FALSE(ParseModelAnswer(whole.data(), size, &out, &reason));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(reason.empty());
  }
}

// One triangle without a name: count at 8, name length at 12, vertex count at 16, flags at 20,
// vertices from 21, index count at 57, indices from 61, texture name length at 73; 77 bytes.
TEST(ModelAnswer, CountsPastTheBytesAndUndrawableMeshesAreRefused) {
  struct Case {
    const char* what;
    std::size_t at;         // where the 32-bit value (or, for a flag, the byte) goes
    std::uint32_t value;
    bool byte;
  };
  const Case cases[] = {
      {"mesh count past the bytes", 8, 0xffffffffu, false},
      {"one mesh more than written", 8, 2, false},
      {"name length past the bytes", 12, 0xfffffff0u, false},
      {"vertex count past the bytes", 16, 0x40000000u, false},
      {"vertex count one too many", 16, 4, false},
      {"unknown flag", 20, 8, true},
      {"three corners drawn as quads", 20, 4, true},
      {"index count past the bytes", 57, 0x40000000u, false},
      {"a polygon cut short", 57, 2, false},
      {"an index past the vertices", 69, 3, false},
      {"texture name past the bytes", 73, 1, false},
      {"not an answer", 0, 0, false},
  };
  Bytes good = Answer({Triangle()});
  ASSERT_EQ(77u, good.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = good;
    if (c.byte) {
      bytes[c.at] = static_cast<unsigned char>(c.value);
    } else {
      SetU32(&bytes, c.at, c.value);
    }
    std::vector<ImportedMesh> out;
    std::string reason;
    EXPECT_FALSE(Parse(bytes, &out, &reason));
    EXPECT_TRUE(out.empty());
    EXPECT_NE(std::string::npos, reason.find("answer")) << reason;
  }
  good.push_back(0);
  std::vector<ImportedMesh> out;
  std::string reason;
  EXPECT_FALSE(Parse(good, &out, &reason)) << "a byte left over";
}

// A flood of tiny meshes is refused by count, whatever bytes it comes in.
TEST(ModelAnswer, AMeshCountFloodIsRefused) {
  std::vector<ImportedMesh> out;
  std::string reason;
  ASSERT_TRUE(Parse(Answer(std::vector<ImportedMesh>(kMaxModelMeshes, Triangle())), &out, &reason));
  EXPECT_EQ(kMaxModelMeshes, out.size());
  EXPECT_FALSE(Parse(Answer(std::vector<ImportedMesh>(kMaxModelMeshes + 1)), &out, &reason));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ("it has more than " + std::to_string(kMaxModelMeshes) + " meshes", reason);
}

TEST(ModelAnswer, TheImportersRefusalIsPassedOn) {
  Bytes bytes;
  RefusalAnswer(&bytes, "FBX-DOM unsupported");
  std::vector<ImportedMesh> out;
  std::string reason;
  EXPECT_FALSE(Parse(bytes, &out, &reason));
  EXPECT_EQ("FBX-DOM unsupported", reason);
}

}  // namespace
