// Pre-import checks of FBX files: an iterative walk of ASCII tokens or binary records that reads
// the version, scope depth, array sizes, token count and the Model connections, then measures
// the node chains those connections build. Nothing here recurses or allocates what a file declares.
#include "engine/FbxCheck.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// The importer makes one token object per ASCII word or binary property (tens of bytes each).
constexpr std::uint64_t kMaxTokens = 4000000;

constexpr char kBinaryMagic[] = "Kaydara FBX Binary";  // the importer's test for a binary file
constexpr std::size_t kBinaryHeaderBytes = 27;         // magic, padding, version word

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// What both file kinds feed to the connection check: the ids declared as Model objects and the
// (child, parent) pairs of the Connections section.
struct Findings {
  unsigned version = 0;  // 0 when the file names none
  std::vector<std::uint64_t> models;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> links;
};

bool Fail(std::string* reason, const std::string& text) {
  if (reason != nullptr) *reason = text;
  return false;
}

// ---- Connections -------------------------------------------------------------------------------

// The importer builds its node tree from the root (id 0) downwards along the connections whose
// child is a Model, one node per path, recursing per level. Refuses loops, chains deeper than
// kFbxMaxChainDepth and more than kFbxMaxSceneNodes nodes. Iterative, memory linear in the links.
bool CheckNodeChains(Findings& f, std::string* reason) {
  std::vector<std::uint64_t>& models = f.models;
  std::sort(models.begin(), models.end());
  models.erase(std::unique(models.begin(), models.end()), models.end());
  if (!models.empty() && models.front() == 0) models.erase(models.begin());  // 0 is the root
  auto indexOf = [&](std::uint64_t id) -> long {
    auto it = std::lower_bound(models.begin(), models.end(), id);
    return it != models.end() && *it == id ? it - models.begin() : -1;
  };
  // Links by child index; only Model children take part.
  std::vector<std::pair<long, std::uint64_t>> links;
  for (const auto& link : f.links) {
    long child = indexOf(link.first);
    if (child >= 0) links.emplace_back(child, link.second);
  }
  std::sort(links.begin(), links.end());
  auto firstLink = [&](long node) {
    return std::lower_bound(links.begin(), links.end(), std::make_pair(node, std::uint64_t{0})) -
           links.begin();
  };

  const std::size_t n = models.size();
  std::vector<unsigned char> state(n, 0);  // 0 not seen, 1 on the walk, 2 done
  std::vector<int> depth(n, 1);            // levels from this model up to its farthest top
  std::vector<std::uint64_t> paths(n, 0);  // paths from this model up to the root
  std::uint64_t nodes = 0;
  struct Step {
    long node;
    std::size_t link;
  };
  std::vector<Step> walk;
  for (std::size_t start = 0; start < n; ++start) {
    if (state[start] != 0) continue;
    state[start] = 1;
    walk.push_back({static_cast<long>(start), static_cast<std::size_t>(firstLink(start))});
    while (!walk.empty()) {
      Step& top = walk.back();
      if (top.link < links.size() && links[top.link].first == top.node) {
        const std::uint64_t parentId = links[top.link++].second;
        const long parent = indexOf(parentId);
        if (parent < 0) {
          if (parentId == 0) paths[top.node] = SaturatingAdd(paths[top.node], 1);
          continue;
        }
        if (state[parent] == 1) return Fail(reason, "its connections form a loop");
        if (state[parent] == 0) {
          state[parent] = 1;
          walk.push_back({parent, static_cast<std::size_t>(firstLink(parent))});
          continue;
        }
        depth[top.node] = std::max(depth[top.node], depth[parent] + 1);
        paths[top.node] = SaturatingAdd(paths[top.node], paths[parent]);
        continue;
      }
      // Every parent of this model is done: fold it into the model that reached it.
      const long done = top.node;
      walk.pop_back();
      state[done] = 2;
      if (depth[done] > kFbxMaxChainDepth) {
        return Fail(reason, "its nodes hang more than " + std::to_string(kFbxMaxChainDepth) +
                                " levels deep");
      }
      nodes = SaturatingAdd(nodes, paths[done]);
      if (nodes > kFbxMaxSceneNodes) {
        return Fail(reason, "it makes more than " + std::to_string(kFbxMaxSceneNodes) + " nodes");
      }
      if (!walk.empty()) {
        const long child = walk.back().node;
        depth[child] = std::max(depth[child], depth[done] + 1);
        paths[child] = SaturatingAdd(paths[child], paths[done]);
      }
    }
  }
  return true;
}

// ---- ASCII files -------------------------------------------------------------------------------

// The leading decimal digits of a token as one number, as the importer reads ids and array
// sizes (no digits: 0); saturates instead of wrapping.
std::uint64_t LeadingNumber(const std::string& text, std::size_t from = 0) {
  std::uint64_t value = 0;
  for (std::size_t i = from; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
  }
  return value;
}

std::string Unquoted(const std::string& text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

// Splits ASCII FBX into tokens the way the importer does (strings in double quotes without
// escapes, ';' comments to the end of the line, the text ending at the first NUL) and follows
// the scopes. Remembers the few elements the checks need.
class AsciiScan {
 public:
  AsciiScan(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

  bool Run(Findings* f, std::string* reason) {
    findings_ = f;
    bool comment = false;
    bool quoted = false;
    std::size_t begin = kNone;
    std::size_t i = 0;
    for (; i < size_ && data_[i] != '\0'; ++i) {
      const char c = static_cast<char>(data_[i]);
      if (c == '\n' || c == '\r' || c == '\f') comment = false;  // and on as a space
      if (comment) continue;
      if (quoted) {
        if (c == '"') {
          Data(begin, i + 1);
          begin = kNone;
          quoted = false;
        }
        continue;
      }
      switch (c) {
        case '"':
          if (begin != kNone) Word(begin, i, false);
          begin = i;
          quoted = true;
          continue;
        case ';':
          if (begin != kNone) Word(begin, i, false);
          begin = kNone;
          comment = true;
          continue;
        case '{':
        case '}':
        case ',':
        case ':':
          if (begin != kNone) Word(begin, i, c == ':');
          begin = kNone;
          if (c == '{') Open();
          if (c == '}') Close();
          if (c != ':') ++tokens_;
          continue;
        case ' ':
        case '\t':
        case '\n':
        case '\r':
        case '\f':
          if (begin != kNone) {
            // A word followed by white space and a colon is taken as a key too.
            std::size_t peek = i;
            while (peek < size_ && IsSpace(data_[peek])) ++peek;
            const bool key = peek < size_ && data_[peek] == ':';
            Word(begin, i, key);
            if (key) i = peek;
          }
          begin = kNone;
          continue;
        default:
          if (begin == kNone) begin = i;
      }
    }
    if (begin != kNone && !quoted) Word(begin, i, false);
    Commit();
    if (maxDepth_ > kFbxMaxScopeDepth) {
      return Fail(reason, "its scopes nest more than " + std::to_string(kFbxMaxScopeDepth) +
                              " levels deep");
    }
    if (tokens_ > kMaxTokens) {
      return Fail(reason, "it holds more than " + std::to_string(kMaxTokens) + " values");
    }
    if (declared_ > size_) {
      return Fail(reason, "its arrays declare more values than the file holds");
    }
    if (f->version == 0) f->version = CommentVersion();
    return true;
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  static bool IsSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
  }

  void Word(std::size_t begin, std::size_t end, bool key) {
    if (!key) {
      Data(begin, end);
      return;
    }
    Commit();
    ++tokens_;
    key_.assign(reinterpret_cast<const char*>(data_) + begin, end - begin);
    if (depth_ == 0) top_ = key_;
  }

  void Data(std::size_t begin, std::size_t end) {
    ++tokens_;
    const char* text = reinterpret_cast<const char*>(data_) + begin;
    if (text[0] == '*') {  // an array's declared size
      declared_ = SaturatingAdd(declared_, LeadingNumber(std::string(text, end - begin), 1));
    }
    if (depth_ == 1 && values_.size() < 4) values_.emplace_back(text, end - begin);
  }

  void Open() {
    if (depth_ == 0) top_ = key_;
    Commit();
    ++depth_;
    maxDepth_ = std::max(maxDepth_, depth_);
    key_.clear();
  }

  void Close() {
    Commit();
    if (depth_ > 0) --depth_;
    key_.clear();
  }

  // Finishes the element whose key and first values were collected.
  void Commit() {
    if (depth_ == 1 && !key_.empty()) {
      if (top_ == "Connections" && key_ == "C" && values_.size() >= 3 &&
          Unquoted(values_[0]) != "PP") {
        findings_->links.emplace_back(LeadingNumber(values_[1]), LeadingNumber(values_[2]));
      } else if (top_ == "Objects" && key_ == "Model" && !values_.empty()) {
        findings_->models.push_back(LeadingNumber(values_[0]));
      } else if (top_ == "FBXHeaderExtension" && key_ == "FBXVersion" && !values_.empty()) {
        findings_->version =
            static_cast<unsigned>(std::min<std::uint64_t>(LeadingNumber(values_[0]), 1u << 30));
      }
    }
    key_.clear();
    values_.clear();
  }

  // The version in a first line such as "; FBX 6.1.0 project file", or 0.
  unsigned CommentVersion() const {
    static const char kPrefix[] = "; FBX ";
    const std::size_t n = sizeof(kPrefix) - 1;
    if (size_ < n + 3 || std::memcmp(data_, kPrefix, n) != 0) return 0;
    const unsigned char* p = data_ + n;
    if (p[0] < '0' || p[0] > '9' || p[1] != '.' || p[2] < '0' || p[2] > '9') return 0;
    return (p[0] - '0') * 1000u + (p[2] - '0') * 100u;
  }

  const unsigned char* data_;
  std::size_t size_;
  Findings* findings_ = nullptr;
  int depth_ = 0;
  int maxDepth_ = 0;
  std::uint64_t tokens_ = 0;
  std::uint64_t declared_ = 0;       // sum of the "*N" array sizes
  std::string top_;                  // key of the top-level element being read
  std::string key_;                  // key of the element being read
  std::vector<std::string> values_;  // its first values, at depth 1 only
};

// ---- Binary files ------------------------------------------------------------------------------

// Walks binary records as the importer's tokenizer does (record end offset, property count,
// property bytes, name, properties, nested records closed by a zero record), with an explicit
// stack instead of recursion, checking every offset and length against the bytes that exist.
class BinaryScan {
 public:
  BinaryScan(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

  bool Run(Findings* f, std::string* reason) {
    reason_ = reason;
    f->version = static_cast<unsigned>(Le(data_ + 23, 4));
    if (f->version < kFbxMinVersion) return true;  // refused by the caller with its version
    const bool wide = f->version >= 7500;
    const std::size_t word = wide ? 8 : 4;
    const std::size_t sentinel = 3 * word + 1;

    struct Scope {
      std::uint64_t recordEnd;
      std::uint64_t childrenEnd;  // recordEnd less the closing zero record
      std::string name;
    };
    std::vector<Scope> open;
    std::uint64_t pos = kBinaryHeaderBytes;
    while (true) {
      std::uint64_t limit = size_;
      if (!open.empty()) {
        Scope& scope = open.back();
        if (pos >= scope.childrenEnd) {
          for (std::size_t k = 0; k < sentinel; ++k) {
            if (data_[pos + k] != 0) return Bad("a nested record list is not closed");
          }
          pos += sentinel;
          if (pos != scope.recordEnd) return Bad("a record's length does not match its content");
          open.pop_back();
          continue;
        }
        limit = scope.childrenEnd;
      } else if (pos >= size_) {
        break;
      }
      std::uint64_t recordEnd = 0;
      if (!Word(pos, limit, word, &recordEnd)) return false;
      if (recordEnd == 0) {
        if (open.empty()) break;  // the footer
        continue;
      }
      if (recordEnd > limit && open.empty())
        return Bad("the file is truncated (a record ends past it)");
      if (recordEnd > limit || recordEnd < pos)
        return Bad("a record's end lies outside its parent");
      std::uint64_t propertyCount = 0;
      std::uint64_t propertyBytes = 0;
      if (!Word(pos, limit, word, &propertyCount) || !Word(pos, limit, word, &propertyBytes)) {
        return false;
      }
      if (pos >= limit) return Bad("the file is truncated");
      const std::size_t nameLength = data_[pos++];
      if (limit - pos < nameLength) return Bad("the file is truncated");
      const std::string name(reinterpret_cast<const char*>(data_) + pos, nameLength);
      pos += nameLength;
      if (propertyBytes > recordEnd - pos) return Bad("a record's properties overrun it");
      const std::uint64_t propertiesEnd = pos + propertyBytes;
      Element element(open.size() == 1 ? open[0].name : std::string(), open.size(), name);
      for (std::uint64_t k = 0; k < propertyCount; ++k) {
        if (!Property(pos, propertiesEnd, &element)) return false;
      }
      if (pos != propertiesEnd) return Bad("a record's property length does not match");
      tokens_ = SaturatingAdd(tokens_, 1 + 2 * propertyCount);
      element.Commit(f);
      if (pos < recordEnd) {
        if (recordEnd - pos < sentinel) return Bad("a nested record list is not closed");
        if (open.size() + 1 > static_cast<std::size_t>(kFbxMaxScopeDepth)) {
          return Bad("its records nest more than " + std::to_string(kFbxMaxScopeDepth) +
                     " levels deep");
        }
        tokens_ = SaturatingAdd(tokens_, 2);
        open.push_back({recordEnd, recordEnd - sentinel, name});
      }
    }
    if (tokens_ > kMaxTokens)
      return Bad("it holds more than " + std::to_string(kMaxTokens) + " values");
    return true;
  }

 private:
  // The first values of one record, kept when it is one the connection check needs.
  struct Element {
    Element(std::string topName, std::size_t depth, std::string name)
        : wanted(depth == 1 && ((topName == "Connections" && name == "C") ||
                                (topName == "Objects" && name == "Model") ||
                                (topName == "FBXHeaderExtension" && name == "FBXVersion"))),
          top(std::move(topName)),
          key(std::move(name)) {}
    void Add(char type, std::uint64_t number, std::string text) {
      if (!wanted || types.size() >= 4) return;
      types.push_back(type);
      numbers.push_back(number);
      texts.push_back(std::move(text));
    }
    void Commit(Findings* f) const {
      if (!wanted) return;
      if (key == "C" && types.size() >= 3 && types[0] == 'S' && texts[0] != "PP" &&
          types[1] == 'L' && types[2] == 'L') {
        f->links.emplace_back(numbers[1], numbers[2]);
      } else if (key == "Model" && !types.empty() && types[0] == 'L') {
        f->models.push_back(numbers[0]);
      } else if (key == "FBXVersion" && !types.empty() && types[0] == 'I') {
        f->version = std::min(f->version, static_cast<unsigned>(numbers[0]));
      }
    }
    bool wanted;
    std::string top;
    std::string key;
    std::vector<char> types;
    std::vector<std::uint64_t> numbers;
    std::vector<std::string> texts;
  };

  static std::uint64_t Le(const unsigned char* p, std::size_t bytes) {
    std::uint64_t v = 0;
    for (std::size_t k = bytes; k-- > 0;) v = (v << 8) | p[k];
    return v;
  }

  bool Bad(const std::string& text) { return Fail(reason_, text); }

  // Reads a little-endian word of `bytes` bytes at pos (advancing it) within limit.
  bool Word(std::uint64_t& pos, std::uint64_t limit, std::size_t bytes, std::uint64_t* out) {
    if (pos > limit || limit - pos < bytes) return Bad("the file is truncated");
    *out = Le(data_ + pos, bytes);
    pos += bytes;
    return true;
  }

  bool Property(std::uint64_t& pos, std::uint64_t end, Element* element) {
    if (pos >= end) return Bad("a record's properties overrun it");
    const char type = static_cast<char>(data_[pos++]);
    std::uint64_t fixed = 0;
    switch (type) {
      case 'C':
        fixed = 1;
        break;
      case 'Y':
        fixed = 2;
        break;
      case 'I':
      case 'F':
        fixed = 4;
        break;
      case 'D':
      case 'L':
        fixed = 8;
        break;
      case 'S':
      case 'R': {
        std::uint64_t length = 0;
        if (!Word(pos, end, 4, &length)) return false;
        if (end - pos < length) return Bad("a string overruns its record");
        element->Add(type, 0,
                     std::string(reinterpret_cast<const char*>(data_) + pos,
                                 static_cast<std::size_t>(std::min<std::uint64_t>(length, 64))));
        pos += length;
        return true;
      }
      case 'f':
      case 'd':
      case 'l':
      case 'i':
      case 'b':
      case 'c':
        return Array(type, pos, end);
      default:
        return Bad(std::string("a property has the unknown type ") +
                   (type >= 0x20 && type < 0x7f ? std::string(1, type) : std::string("code")));
    }
    if (end - pos < fixed) return Bad("a property overruns its record");
    std::uint64_t value = Le(data_ + pos, static_cast<std::size_t>(fixed));
    if (type == 'I')
      value =
          static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(value)));
    element->Add(type, value, std::string());
    pos += fixed;
    return true;
  }

  // An array: element count, encoding (0 raw, 1 deflate) and stored byte count, then the bytes.
  bool Array(char type, std::uint64_t& pos, std::uint64_t end) {
    std::uint64_t count = 0, encoding = 0, stored = 0;
    if (!Word(pos, end, 4, &count) || !Word(pos, end, 4, &encoding) ||
        !Word(pos, end, 4, &stored)) {
      return false;
    }
    if (end - pos < stored) return Bad("an array overruns its record");
    const std::uint64_t stride = (type == 'f' || type == 'i')   ? 4
                                 : (type == 'd' || type == 'l') ? 8
                                                                : 1;
    const std::uint64_t bytes = count * stride;  // counts are 32-bit: no overflow in 64
    if (encoding == 0 && bytes != stored) return Bad("an array's length does not match its bytes");
    if (encoding == 1 && bytes > stored * kFbxMaxInflateRatio) {
      return Bad("a compressed array declares more than its bytes can hold");
    }
    if (encoding > 1) return Bad("an array has an unknown encoding");
    const std::uint64_t allocated = count * 8;
    if (allocated > kFbxMaxArrayBytes)
      return Bad("an array declares " + std::to_string(count) + " elements");
    arrayBytes_ = SaturatingAdd(arrayBytes_, allocated);
    if (arrayBytes_ > kFbxMaxTotalArrayBytes) return Bad("its arrays together are too large");
    pos += stored;
    return true;
  }

  const unsigned char* data_;
  std::size_t size_;
  std::string* reason_ = nullptr;
  std::uint64_t tokens_ = 0;
  std::uint64_t arrayBytes_ = 0;
};

}  // namespace

bool CheckFbx(const unsigned char* data, std::size_t size, std::string* reason) {
  if (data == nullptr || size == 0) return Fail(reason, "the file is empty");
  if (size > kFbxMaxFileBytes) return Fail(reason, "file too large");
  Findings findings;
  const bool binary = size >= sizeof(kBinaryMagic) - 1 &&
                      std::memcmp(data, kBinaryMagic, sizeof(kBinaryMagic) - 1) == 0;
  if (binary) {
    if (size < kBinaryHeaderBytes) return Fail(reason, "the file is truncated");
    if (!BinaryScan(data, size).Run(&findings, reason)) return false;
  } else if (!AsciiScan(data, size).Run(&findings, reason)) {
    return false;
  }
  if (findings.version != 0 && findings.version < kFbxMinVersion) {
    return Fail(reason,
                "FBX version " + std::to_string(findings.version) + " is not read (7.1 or later)");
  }
  return CheckNodeChains(findings, reason);
}
