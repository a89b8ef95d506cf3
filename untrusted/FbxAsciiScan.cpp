// The ASCII FBX scan: the importer's tokenizing rules, followed without recursion, counting
// scope depth, values and declared array sizes, and noting Model ids and connections.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "untrusted/FbxCheck.h"
#include "untrusted/FbxScan.h"

namespace fbxscan {
namespace {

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

}  // namespace

bool ScanAscii(const unsigned char* data, std::size_t size, Findings* f, std::string* reason) {
  return AsciiScan(data, size).Run(f, reason);
}

}  // namespace fbxscan
