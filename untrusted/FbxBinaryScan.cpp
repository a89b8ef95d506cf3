// The binary FBX scan: a bounds-checked walk over nested records with an explicit stack,
// checking array sizes against their stored bytes and noting Model ids and connections.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "untrusted/FbxCheck.h"
#include "untrusted/FbxScan.h"

namespace fbxscan {
namespace {

// Walks binary records as the importer's tokenizer does (record end offset, property count,
// property bytes, name, properties, nested records closed by a zero record), with an explicit
// stack instead of recursion, checking every offset and length against the bytes that exist.
class BinaryScan {
 public:
  BinaryScan(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

  bool Run(Findings* f, std::string* reason) {
    reason_ = reason;
    // The version is the last four of the 27 header bytes; CheckFbx has made sure they exist
    // before the scan starts.
    f->version = static_cast<unsigned>(Le(data_ + 23, 4));
    if (f->version < kFbxMinVersion) return true;  // refused by the caller with its version
    const bool wide = f->version >= 7500;
    const std::size_t word = wide ? 8 : 4;
    // The closing zero record is three words and a name length byte, all zero: 13 bytes with
    // 4-byte words, 25 with the 8-byte words used from version 7500 on.
    const std::size_t sentinel = 3 * word + 1;

    struct Scope {
      std::uint64_t recordEnd;
      std::uint64_t childrenEnd;  // recordEnd less the closing zero record
      std::string name;
    };
    // One entry per record whose nested list is being read, innermost last. It takes the place of
    // recursion, so nesting in the file costs heap memory, not call stack.
    std::vector<Scope> open;
    std::uint64_t pos = kBinaryHeaderBytes;
    while (true) {
      std::uint64_t limit = size_;
      if (!open.empty()) {
        Scope& scope = open.back();
        // The nested records have used up their space, so what follows must be the closing zero
        // record, and the walk must land exactly on the end that the record declared.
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
      // At top level the limit is the file size, so an overrun means missing bytes; inside a scope
      // it means that the record does not fit its parent.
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
      // The parent's name is passed on only for direct children of a top-level record; at other
      // depths nothing is wanted and the element stores no values.
      Element element(open.size() == 1 ? open[0].name : std::string(), open.size(), name);
      // A huge propertyCount cannot keep this loop running: each property takes at least its type
      // byte, and Property fails once propertiesEnd is reached.
      for (std::uint64_t k = 0; k < propertyCount; ++k) {
        if (!Property(pos, propertiesEnd, &element)) return false;
      }
      // Count and byte length are separate claims and must agree: two 'I' properties take 2 * (1 +
      // 4) = 10 bytes, so a declared 11 is refused.
      if (pos != propertiesEnd) return Bad("a record's property length does not match");
      // One for the name and two per property, plus two below for a nested list: a record with
      // three properties and children counts 1 + 6 + 2 = 9.
      tokens_ = SaturatingAdd(tokens_, 1 + 2 * propertyCount);
      element.Commit(f);
      if (pos < recordEnd) {
        // Bytes left after the properties are a nested list, which needs room for at least its
        // closing record; otherwise childrenEnd would fall before pos.
        if (recordEnd - pos < sentinel) return Bad("a nested record list is not closed");
        if (open.size() + 1 > static_cast<std::size_t>(kFbxMaxScopeDepth)) {
          return Bad("its records nest more than " + std::to_string(kFbxMaxScopeDepth) +
                     " levels deep");
        }
        tokens_ = SaturatingAdd(tokens_, 2);
        open.push_back({recordEnd, recordEnd - sentinel, name});
      }
    }
    // The sum saturates and so cannot wrap back under the limit, which makes one test after the
    // walk enough.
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
      // The three vectors grow together, so one index means one property in all of them. Arrays
      // are not added and take up no index.
      if (!wanted || types.size() >= 4) return;
      types.push_back(type);
      numbers.push_back(number);
      texts.push_back(std::move(text));
    }
    void Commit(Findings* f) const {
      if (!wanted) return;
      // A connection holds a kind, the child id and the parent id: "OO", 5, 0 gives the link (5,
      // 0), which CheckNodeChains counts as a path to the root when 5 is a Model.
      if (key == "C" && types.size() >= 3 && types[0] == 'S' && texts[0] != "PP" &&
          types[1] == 'L' && types[2] == 'L') {
        f->links.emplace_back(numbers[1], numbers[2]);
      } else if (key == "Model" && !types.empty() && types[0] == 'L') {
        f->models.push_back(numbers[0]);
      } else if (key == "FBXVersion" && !types.empty() && types[0] == 'I') {
        // The element can only lower the header's version: 7400 with an element of 7300 becomes
        // 7300, and 6100 makes CheckFbx refuse the file. The word size was already fixed from the
        // header.
        f->version = std::min(f->version, static_cast<unsigned>(numbers[0]));
      }
    }
    // Must stay declared before top and key: members are initialised in this order, and wanted
    // reads both names before they are moved away.
    bool wanted;
    std::string top;
    std::string key;
    std::vector<char> types;
    std::vector<std::uint64_t> numbers;
    std::vector<std::string> texts;
  };

  static std::uint64_t Le(const unsigned char* p, std::size_t bytes) {
    std::uint64_t v = 0;
    // Goes from the last byte to the first, so E8 1C 00 00 gives 0x1CE8, which is 7400.
    for (std::size_t k = bytes; k-- > 0;) v = (v << 8) | p[k];
    return v;
  }

  bool Bad(const std::string& text) { return Fail(reason_, text); }

  // Reads a little-endian word of `bytes` bytes at pos (advancing it) within limit.
  bool Word(std::uint64_t& pos, std::uint64_t limit, std::size_t bytes, std::uint64_t* out) {
    // pos is compared first because the unsigned subtraction would wrap if it were past limit.
    if (pos > limit || limit - pos < bytes) return Bad("the file is truncated");
    *out = Le(data_ + pos, bytes);
    pos += bytes;
    return true;
  }

  // Reads one property and leaves pos just after it. Strings and arrays return from inside the
  // switch; the fixed-size types only set their size there and are read below it.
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
        // At most 64 bytes are copied, so a very long string costs little; the full length is
        // still skipped. A shortened text cannot be mistaken for "PP".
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
        // Without a known type the property's size is unknown, so the walk could not find the next
        // one. An unprintable type byte is not put into the message.
        return Bad(std::string("a property has the unknown type ") +
                   (type >= 0x20 && type < 0x7f ? std::string(1, type) : std::string("code")));
    }
    if (end - pos < fixed) return Bad("a property overruns its record");
    std::uint64_t value = Le(data_ + pos, static_cast<std::size_t>(fixed));
    // Widens with the sign, so FF FF FF FF becomes -1 in 64 bits. 'F' and 'D' values stay raw
    // bits, which Commit never uses.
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
    // Bytes per element once unpacked, used to compare the declared count with the stored bytes.
    const std::uint64_t stride = (type == 'f' || type == 'i')   ? 4
                                 : (type == 'd' || type == 'l') ? 8
                                                                : 1;
    const std::uint64_t bytes = count * stride;  // counts are 32-bit: no overflow in 64
    if (encoding == 0 && bytes != stored) return Bad("an array's length does not match its bytes");
    // Tests the claim without inflating anything: 1000 floats are 4000 bytes, so 4 stored bytes
    // could hold them (4 * 1032 = 4128) but 3 could not (3096).
    if (encoding == 1 && bytes > stored * kFbxMaxInflateRatio) {
      return Bad("a compressed array declares more than its bytes can hold");
    }
    if (encoding > 1) return Bad("an array has an unknown encoding");
    // Counted at 8 bytes for any type, so 8388608 elements just fit the 64 MiB limit, even for
    // one-byte types.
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
  // Runs over all arrays of the file, so many arrays that each pass their own limit are still
  // refused together.
  std::uint64_t arrayBytes_ = 0;
};

}  // namespace

// A new BinaryScan for each call starts both running totals at zero.
bool ScanBinary(const unsigned char* data, std::size_t size, Findings* f, std::string* reason) {
  return BinaryScan(data, size).Run(f, reason);
}

}  // namespace fbxscan
