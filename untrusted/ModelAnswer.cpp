// The model importer's answer format: "VRMI", a status, then either the importer's reason or the
// meshes. Numbers are in native order (parent and child are the same executable).
//   mesh: name, vertex count, flags (1 normals, 2 texture coordinates, 4 quads), vertices,
//   normals, texture coordinates, index count, indices, texture name.
//   Texts are a 32-bit length and the bytes.
#include "untrusted/ModelAnswer.h"

#include <cstring>

namespace {

// Writes imported meshes or a refusal into one byte buffer and parses that buffer back. The
// writing side starts with BeginAnswer and then takes one AppendMesh for each mesh announced, or
// uses RefusalAnswer alone. ParseModelAnswer checks the magic and status, then lets ReadMesh take
// each mesh through a Reader that refuses to pass the end. The two sides must change together, as
// fields carry no tags and are known by their order alone.
constexpr char kMagic[4] = {'V', 'R', 'M', 'I'};
constexpr std::uint8_t kHasNormals = 1;
constexpr std::uint8_t kHasUVs = 2;
constexpr std::uint8_t kQuads = 4;

void Raw(std::vector<unsigned char>* out, const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  out->insert(out->end(), p, p + size);
}

void U32(std::vector<unsigned char>* out, std::uint32_t value) { Raw(out, &value, 4); }

void Text(std::vector<unsigned char>* out, const std::string& text) {
  U32(out, static_cast<std::uint32_t>(text.size()));
  Raw(out, text.data(), text.size());
}

// A cursor over bytes it does not own, which must outlive it. Reads keep pos_ at or below size_,
// so Left cannot wrap. A failed read is not rewound: Text may already have consumed its length, so
// callers give up at the first false.
class Reader {
 public:
  Reader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  bool Raw(void* out, std::size_t size) {
    if (size > Left()) return false;
    // An empty vector may give a null pointer, which memcpy must not get even for zero bytes.
    if (size > 0) std::memcpy(out, data_ + pos_, size);
    pos_ += size;
    return true;
  }
  bool U8(std::uint8_t* v) { return Raw(v, 1); }
  bool U32(std::uint32_t* v) { return Raw(v, 4); }
  bool Text(std::string* text) {
    std::uint32_t size = 0;
    if (!U32(&size) || size > Left()) return false;
    text->assign(reinterpret_cast<const char*>(data_ + pos_), size);
    pos_ += size;
    return true;
  }
  // Fills `out` with `count` items of type T; false when they do not fit what is left.
  template <typename T>
  bool Array(std::uint64_t count, std::vector<T>* out) {
    // Dividing avoids an overflowing product, and testing before the resize keeps a false count
    // from claiming memory. With 40 bytes left, 10 floats fit and 12 are refused.
    if (count > Left() / sizeof(T)) return false;
    out->resize(static_cast<std::size_t>(count));
    return Raw(out->data(), out->size() * sizeof(T));
  }
  std::size_t Left() const { return size_ - pos_; }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

bool ReadMesh(Reader* r, ImportedMesh* mesh) {
  std::uint32_t vertices = 0;
  std::uint8_t flags = 0;
  if (!r->Text(&mesh->name) || !r->U32(&vertices) || !r->U8(&flags)) return false;
  // An unknown flag, such as 8, could mean fields this reader would misplace, so the mesh is
  // refused.
  if ((flags & ~(kHasNormals | kHasUVs | kQuads)) != 0) return false;
  // The product is taken in 64 bits: 2,000,000,000 vertices make 6,000,000,000 floats, which would
  // wrap in 32.
  if (!r->Array(std::uint64_t{vertices} * 3, &mesh->vertices)) return false;
  if ((flags & kHasNormals) && !r->Array(std::uint64_t{vertices} * 3, &mesh->normals)) return false;
  if ((flags & kHasUVs) && !r->Array(std::uint64_t{vertices} * 2, &mesh->uvs)) return false;
  mesh->quads = (flags & kQuads) != 0;
  std::uint32_t indexCount = 0;
  if (!r->U32(&indexCount) || !r->Array(indexCount, &mesh->indices)) return false;
  // Whole polygons only, each corner one of the mesh's own vertices.
  if (indexCount % (mesh->quads ? 4 : 3) != 0) return false;
  for (std::uint32_t index : mesh->indices) {
    // A mesh without vertices can therefore have no indices either.
    if (index >= vertices) return false;
  }
  return r->Text(&mesh->texture);
}

}  // namespace

// The count goes out before the meshes, so exactly that many AppendMesh calls must follow;
// otherwise the parser finds bytes missing or left over.
void BeginAnswer(std::vector<unsigned char>* out, std::size_t meshCount) {
  Raw(out, kMagic, 4);
  U32(out, 0);
  U32(out, static_cast<std::uint32_t>(meshCount));
}

void AppendMesh(std::vector<unsigned char>* out, const ImportedMesh& mesh) {
  // Floats beyond the last whole vertex are dropped: 10 floats give 3 vertices, and 9 floats are
  // written.
  const std::size_t vertexCount = mesh.vertices.size() / 3;
  Text(out, mesh.name);
  U32(out, static_cast<std::uint32_t>(vertexCount));
  // Normals that do not match the vertex count are left out and their flag stays clear, so the
  // reader does not look for them.
  const bool normals = mesh.normals.size() == 3 * vertexCount && vertexCount > 0;
  const bool uvs = mesh.uvs.size() == 2 * vertexCount && vertexCount > 0;
  const std::uint8_t flags = static_cast<std::uint8_t>((normals ? kHasNormals : 0) |
                                                       (uvs ? kHasUVs : 0) | (mesh.quads ? kQuads : 0));
  out->push_back(flags);
  Raw(out, mesh.vertices.data(), 3 * vertexCount * sizeof(float));
  if (normals) Raw(out, mesh.normals.data(), mesh.normals.size() * sizeof(float));
  if (uvs) Raw(out, mesh.uvs.data(), mesh.uvs.size() * sizeof(float));
  U32(out, static_cast<std::uint32_t>(mesh.indices.size()));
  Raw(out, mesh.indices.data(), mesh.indices.size() * sizeof(std::uint32_t));
  Text(out, mesh.texture);
}

void RefusalAnswer(std::vector<unsigned char>* out, const std::string& reason) {
  Raw(out, kMagic, 4);
  U32(out, 1);
  Text(out, reason);
}

bool ParseModelAnswer(const unsigned char* data, std::size_t size, std::vector<ImportedMesh>* out,
                      std::string* reason) {
  out->clear();
  Reader r(data, size);
  char magic[4];
  std::uint32_t status = 0;
  if (!r.Raw(magic, 4) || std::memcmp(magic, kMagic, 4) != 0 || !r.U32(&status)) {
    *reason = "the importer gave no answer";
    return false;
  }
  if (status != 0) {
    // Covers both a reason that cannot be read and an empty one, so a refusal always has a text.
    if (!r.Text(reason) || reason->empty()) *reason = "the importer refused it";
    return false;
  }
  std::uint32_t count = 0;
  // Bounds the count by the bytes left before the resize below allocates that many meshes.
  if (!r.U32(&count) || count > r.Left() / kSmallestMeshRecord) {
    *reason = "the importer's answer is malformed";
    return false;
  }
  if (count > kMaxModelMeshes) {
    *reason = "it has more than " + std::to_string(kMaxModelMeshes) + " meshes";
    return false;
  }
  out->resize(count);
  for (ImportedMesh& mesh : *out) {
    if (!ReadMesh(&r, &mesh)) break;
    // Counts down the meshes still owed: if the second of 3 fails, 2 remain and the answer is
    // refused.
    --count;
  }
  if (count != 0 || r.Left() != 0) {
    // No partly read meshes reach the caller.
    out->clear();
    *reason = "the importer's answer is malformed";
    return false;
  }
  return true;
}
