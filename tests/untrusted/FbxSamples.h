// Test support: FBX files made in memory, ordinary and hostile: ASCII files with deep scopes or
// long Model chains, and a writer of binary FBX records for deep nesting and bad arrays.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fbxsamples {

// The header every ASCII sample starts with; version as the file states it (7400 is FBX 7.4).
inline std::string AsciiHeader(int version = 7400) {
  return "; FBX " + std::to_string(version / 1000) + "." + std::to_string(version / 100 % 10) +
         ".0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: " +
         std::to_string(version) + "\n}\n";
}

// `depth` scopes inside each other.
inline std::string AsciiDeepScopes(int depth) {
  std::string text = AsciiHeader();
  for (int i = 0; i < depth; ++i) text += "Level: {\n";
  for (int i = 0; i < depth; ++i) text += "}\n";
  return text;
}

// `count` Model objects 1..count, each hung below the one before it (model 1 below the root),
// so that the scene is `count` levels deep although the file is flat.
inline std::string AsciiModelChain(int count) {
  std::string text = AsciiHeader() + "Objects:  {\n";
  for (int i = 1; i <= count; ++i) {
    text += "\tModel: " + std::to_string(i) + ", \"Model::N" + std::to_string(i) +
            "\", \"Null\" {\n\t\tVersion: 232\n\t}\n";
  }
  text += "}\nConnections:  {\n";
  for (int i = 1; i <= count; ++i) {
    text += "\tC: \"OO\"," + std::to_string(i) + "," + std::to_string(i - 1) + "\n";
  }
  return text + "}\n";
}

// Writes binary FBX record by record, without recursion, so that any nesting depth can be made.
// Record words are 32 bits wide below version 7500 and 64 bits from it on.
class BinaryWriter {
 public:
  explicit BinaryWriter(std::uint32_t version = 7400) : wide_(version >= 7500) {
    out_.assign("Kaydara FBX Binary  ", 20);
    out_ += '\0';
    out_ += '\x1a';
    out_ += '\0';
    U32(version);
  }

  // Property encoders: append to a property list passed to Begin.
  static void I(std::string& props, std::int32_t v) {
    props += 'I';
    Raw(props, &v, 4);
  }
  static void L(std::string& props, std::int64_t v) {
    props += 'L';
    Raw(props, &v, 8);
  }
  static void D(std::string& props, double v) {
    props += 'D';
    Raw(props, &v, 8);
  }
  static void S(std::string& props, const std::string& v) {
    props += 'S';
    std::uint32_t n = static_cast<std::uint32_t>(v.size());
    Raw(props, &n, 4);
    props += v;
  }
  // An array property: declared element count, encoding (0 raw, 1 deflate) and its stored bytes.
  static void Array(std::string& props, char type, std::uint32_t count, std::uint32_t encoding,
                    const std::string& bytes) {
    props += type;
    std::uint32_t n = static_cast<std::uint32_t>(bytes.size());
    Raw(props, &count, 4);
    Raw(props, &encoding, 4);
    Raw(props, &n, 4);
    props += bytes;
  }

  // Opens a record with its properties (built with the encoders above, `count` of them).
  void Begin(const std::string& name, const std::string& props = std::string(), int count = 0) {
    if (!open_.empty()) open_.back().hasChildren = true;
    open_.push_back({out_.size(), false});
    Word(0);  // end offset, patched by End
    Word(static_cast<std::uint64_t>(count));
    Word(props.size());
    out_ += static_cast<char>(name.size());
    out_ += name;
    out_ += props;
  }

  void End() {
    if (open_.back().hasChildren) out_.append(NullRecordBytes(), '\0');
    const std::uint64_t end = out_.size();
    std::memcpy(&out_[open_.back().start], &end, wide_ ? 8 : 4);  // little-endian host
    open_.pop_back();
  }

  // A record without children.
  void Leaf(const std::string& name, const std::string& props = std::string(), int count = 0) {
    Begin(name, props, count);
    End();
  }

  // Closes what is open and adds the end-of-records marker and a footer.
  std::string Finish() {
    while (!open_.empty()) End();
    out_.append(NullRecordBytes(), '\0');
    out_.append(160, '\0');
    return out_;
  }

  // A Model object `id` named `name` of the given kind ("Null", "Mesh").
  void Model(std::int64_t id, const std::string& name, const std::string& kind) {
    std::string props;
    L(props, id);
    S(props, name + std::string("\0\1Model", 7));
    S(props, kind);
    Begin("Model", props, 3);
    props.clear();
    I(props, 232);
    Leaf("Version", props, 1);
    End();
  }

  // Opens a mesh Geometry object `id` named `name`; its arrays follow, then End.
  void BeginGeometry(std::int64_t id, const std::string& name) {
    std::string props;
    L(props, id);
    S(props, name + std::string("\0\1Geometry", 10));
    S(props, "Mesh");
    Begin("Geometry", props, 3);
  }

  // The standard header extension naming `version`.
  void HeaderExtension(std::int32_t version) {
    std::string props;
    Begin("FBXHeaderExtension");
    I(props, 1003);
    Leaf("FBXHeaderVersion", props, 1);
    props.clear();
    I(props, version);
    Leaf("FBXVersion", props, 1);
    End();
  }

 private:
  struct Open {
    std::size_t start;
    bool hasChildren;
  };
  static void Raw(std::string& s, const void* p, std::size_t n) {
    s.append(static_cast<const char*>(p), n);
  }
  void U32(std::uint32_t v) { Raw(out_, &v, 4); }
  void Word(std::uint64_t v) { Raw(out_, &v, wide_ ? 8 : 4); }
  std::size_t NullRecordBytes() const { return wide_ ? 25 : 13; }

  bool wide_;

  std::string out_;
  std::vector<Open> open_;
};

// A binary file whose Objects hold `count` Model objects hung below each other (1 below root).
inline std::string BinaryModelChain(int count) {
  BinaryWriter w;
  w.HeaderExtension(7400);
  w.Begin("Objects");
  for (int i = 1; i <= count; ++i) {
    w.Model(i, "N" + std::to_string(i), "Null");
  }
  w.End();
  w.Begin("Connections");
  for (int i = 1; i <= count; ++i) {
    std::string props;
    BinaryWriter::S(props, "OO");
    BinaryWriter::L(props, i);
    BinaryWriter::L(props, i - 1);
    w.Leaf("C", props, 3);
  }
  w.End();
  return w.Finish();
}

// A binary file with `depth` records inside each other.
inline std::string BinaryDeepRecords(int depth, std::uint32_t version = 7400) {
  BinaryWriter w(version);
  w.HeaderExtension(static_cast<std::int32_t>(version));
  for (int i = 0; i < depth; ++i) w.Begin("Level");
  std::string props;
  BinaryWriter::I(props, 1);
  w.Leaf("Value", props, 1);
  return w.Finish();
}

}  // namespace fbxsamples
