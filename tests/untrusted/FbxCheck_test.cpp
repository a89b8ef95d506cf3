// Pre-import checks of FBX files: hostile files (deep scopes and records, long or looping node
// chains, arrays larger than their bytes, truncated records, old versions) are refused with a
// reason, and the largest files the limits still let through are accepted.
#include "untrusted/FbxCheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "untrusted/FbxSamples.h"

using fbxsamples::AsciiDeepScopes;
using fbxsamples::AsciiHeader;
using fbxsamples::AsciiModelChain;
using fbxsamples::BinaryDeepRecords;
using fbxsamples::BinaryModelChain;
using fbxsamples::BinaryWriter;

namespace {

// The length travels separately, so zero bytes inside a sample do not end it early.
bool Check(const std::string& bytes, std::string* reason) {
  return CheckFbx(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), reason);
}

// A binary file whose one Geometry record holds the given array property.
std::string BinaryWithArray(char type, std::uint32_t count, std::uint32_t encoding,
                            const std::string& stored, int copies = 1) {
  // The declared count and the stored bytes are independent, so a caller can make them disagree.
  // Encoding 0 means raw values and 1 deflated ones.
  BinaryWriter w;
  w.HeaderExtension(7400);
  w.Begin("Objects");
  for (int i = 0; i < copies; ++i) {
    std::string props;
    // Each copy gets its own object id, starting at 100.
    BinaryWriter::L(props, 100 + i);
    // The name contains a zero byte, so its length of 11 must be given: "G", the two separator
    // bytes and "Geometry".
    BinaryWriter::S(props, std::string("G\0\1Geometry", 11));
    BinaryWriter::S(props, "Mesh");
    w.Begin("Geometry", props, 3);
    props.clear();
    BinaryWriter::Array(props, type, count, encoding, stored);
    w.Leaf("Vertices", props, 1);
    w.End();
  }
  return w.Finish();
}

// `layers` layers of two models; each model hangs below both models of the layer above, so
// the importer would make 2^layers nodes for the last layer alone.
std::string AsciiDiamonds(int layers) {
  std::string text = AsciiHeader() + "Objects:  {\n";
  // Layer k holds models 2k - 1 and 2k, so layer 1 is models 1 and 2, which the connections below
  // hang under the root, id 0.
  for (int i = 1; i <= 2 * layers; ++i) {
    text += "\tModel: " + std::to_string(i) + ", \"Model::M\", \"Null\" {\n\t}\n";
  }
  text += "}\nConnections:  {\n\tC: \"OO\",1,0\n\tC: \"OO\",2,0\n";
  for (int layer = 1; layer < layers; ++layer) {
    for (int a = 0; a < 2; ++a) {
      for (int b = 0; b < 2; ++b) {
        // For layer 1 this ties models 3 and 4 to both 1 and 2. The paths to a model double with
        // each layer: 15 layers make 2 + 4 + ... + 2^15 = 65534 nodes, under the limit of 100000,
        // and 16 would make 131070.
        text += "\tC: \"OO\"," + std::to_string(2 * layer + 1 + a) + "," +
                std::to_string(2 * layer - 1 + b) + "\n";
      }
    }
  }
  return text + "}\n";
}

// Models 1 and 2 below each other in a loop, model 1 also below the root.
const char kLoop[] =
    "Objects:  {\n\tModel: 1, \"Model::A\", \"Null\" {\n\t}\n\tModel: 2, \"Model::B\", \"Null\" "
    "{\n\t}\n}\nConnections:  {\n\tC: \"OO\",1,0\n\tC: \"OO\",2,1\n\tC: \"OO\",1,2\n}\n";

}  // namespace

TEST(FbxCheck, RefusesHostileFilesWithAReason) {
  const std::string chain = BinaryModelChain(20);
  std::string pastEnd = chain;  // the first record's end offset points past the file
  // The binary header takes 27 bytes, so these are the two low bytes of the first end offset. They
  // raise it to at least 65535, which works as long as the sample file is shorter than that.
  pastEnd[27] = '\xff';
  pastEnd[28] = '\xff';
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;  // a part of the reason given
  };
  // Many cases lie one step past a limit and have a partner on the limit in the accepting test: 65
  // and 64 levels, 129 and 128 models, five and four large arrays. A limit that changes has to be
  // changed in both tests.
  const Case cases[] = {
      {"empty", "", "empty"},
      {"ASCII scopes 65 deep", AsciiDeepScopes(65), "nest more than 64 levels"},
      {"ASCII scopes 10000 deep", AsciiDeepScopes(10000), "nest more than 64 levels"},
      {"braces in strings and comments do not count, real ones do",
       AsciiHeader() + "A: \"{{{{\" ; {{{{\n" + AsciiDeepScopes(65), "nest more than"},
      {"binary records 65 deep", BinaryDeepRecords(65), "nest more than 64 levels"},
      {"binary records 10000 deep", BinaryDeepRecords(10000), "nest more than 64 levels"},
      {"binary 7.5 records 65 deep", BinaryDeepRecords(65, 7500), "nest more than 64 levels"},
      {"ASCII chain of 129 models", AsciiModelChain(129), "more than 128 levels"},
      {"ASCII chain of 10000 models", AsciiModelChain(10000), "more than 128 levels"},
      {"binary chain of 129 models", BinaryModelChain(129), "more than 128 levels"},
      {"binary chain of 10000 models", BinaryModelChain(10000), "more than 128 levels"},
      {"models hanging in a loop", AsciiHeader() + kLoop, "loop"},
      {"models below several parents, 2^24 paths", AsciiDiamonds(24), "more than 100000 nodes"},
      {"ASCII array declaring 2^32-1 values",
       AsciiHeader() + "Objects: {\n Geometry: 1, \"G\", \"Mesh\" {\n  Vertices: *4294967295 {\n"
                       "   a: 0,0,0\n  }\n }\n}\n",
       "more values than the file holds"},
      {"raw array longer than its bytes",
       BinaryWithArray('d', 0xffffffffu, 0, std::string(16, '\0')), "does not match"},
      {"raw array whose byte count wraps at 32 bits", BinaryWithArray('i', 1u << 30, 0, ""),
       "does not match"},
      {"deflated array declaring 2^32-1 values",
       BinaryWithArray('i', 0xffffffffu, 1, std::string(2500, 'x')),
       "more than its bytes can hold"},
      {"deflated array within the ratio but over 64 MB",
       BinaryWithArray('d', 16u << 20, 1, std::string(200000, 'x')), "declares 16777216 elements"},
      {"five deflated arrays of 64 MB each",
       BinaryWithArray('d', 8u << 20, 1, std::string(70000, 'x'), 5), "together are too large"},
      {"array of an unknown encoding", BinaryWithArray('d', 2, 2, std::string(16, '\0')),
       "encoding"},
      {"property of an unknown type",
       [] {
         // Q is not an FBX property type, so the size of what follows cannot be known.
         BinaryWriter w;
         w.Leaf("Odd", "Q1234", 1);
         return w.Finish();
       }(),
       "unknown type"},
      {"binary truncated after the header", chain.substr(0, 30), "truncated"},
      {"binary truncated in the middle", chain.substr(0, chain.size() / 2), "truncated"},
      {"binary with only its magic", std::string("Kaydara FBX Binary  "), "truncated"},
      {"record ending past the file", pastEnd, "a record ends past it"},
      {"record ending outside its parent",
       [] {
         std::string bytes = BinaryDeepRecords(3);
         // The second "Level" (inside the first) claims to end 64 KB further on.
         const std::size_t name = bytes.find("Level", bytes.find("Level") + 1);
         // In this version 13 bytes precede a record's name: three 32-bit fields and the name's
         // length. So name - 13 is the start of the end offset, and its third byte counts in steps
         // of 65536.
         bytes[name - 13 + 2] = '\x01';
         return bytes;
       }(),
       "outside its parent"},
      {"ASCII FBX 6.1", AsciiHeader(6100) + "Objects: {\n}\n",
       "FBX version 6100 is not read (7.1 or later)"},
      {"ASCII FBX 6.1 named only in the first line", "; FBX 6.1.0 project file\nObjects: {\n}\n",
       "FBX version 6100 is not read (7.1 or later)"},
      {"binary FBX 6.1",
       [] {
         BinaryWriter w(6100);
         w.HeaderExtension(6100);
         return w.Finish();
       }(),
       "FBX version 6100 is not read (7.1 or later)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string reason;
    EXPECT_FALSE(Check(c.bytes, &reason));
    // Matching a part of the reason proves that the intended check refused the file, and not an
    // earlier one.
    EXPECT_NE(std::string::npos, reason.find(c.reason)) << "reason: " << reason;
  }
}

TEST(FbxCheck, AcceptsTheLargestFilesTheLimitsAllow) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The deflate cases sit on two limits. 25800 floats are 103200 bytes, exactly 1032 times the 100
  // stored. 8 << 20 doubles are 64 MB, within 1032 times 70000 bytes, and four of them reach 256
  // MB. The stored x's are no real deflate stream: the check goes by sizes alone.
  const Case cases[] = {
      {"ASCII scopes 64 deep", AsciiDeepScopes(64)},
      {"binary records 64 deep", BinaryDeepRecords(64)},
      {"binary 7.5 records 64 deep", BinaryDeepRecords(64, 7500)},
      {"ASCII chain of 128 models", AsciiModelChain(128)},
      {"binary chain of 128 models", BinaryModelChain(128)},
      {"models below two parents, 2^15 paths", AsciiDiamonds(15)},
      {"raw array matching its bytes", BinaryWithArray('d', 3, 0, std::string(24, '\0'))},
      {"deflated array at the deflate limit",
       BinaryWithArray('f', 1032 * 100 / 4, 1, std::string(100, 'x'))},
      {"deflated arrays of 256 MB together",
       BinaryWithArray('d', 8u << 20, 1, std::string(70000, 'x'), 4)},
      {"ASCII array declaring what the file can hold",
       AsciiHeader() +
           "Objects: {\n Geometry: 1, \"G\", \"Mesh\" {\n  Vertices: *3 {\n   a: 0,0,0\n"
           "  }\n }\n}\n"},
      {"ASCII FBX 7.1", AsciiHeader(7100) + "Objects: {\n}\n"},
      {"junk is left to the importer", std::string("\x01\x02 not a model \xff", 17)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string reason;
    EXPECT_TRUE(Check(c.bytes, &reason)) << reason;
  }
}

// Cut and damaged copies of good files, each in a buffer of exactly its size: the check must
// neither crash nor read past the end (the address sanitizer build shows any overread).
TEST(FbxCheck, DamagedFilesAreReadOnlyWithinTheirBytes) {
  const std::string sources[] = {BinaryModelChain(6), BinaryDeepRecords(4, 7500),
                                 BinaryWithArray('d', 3, 0, std::string(24, '\0')),
                                 AsciiModelChain(6)};
  // A fixed seed and 32-bit wraparound give the same damage on every run, so a failure can be
  // repeated.
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  int refused = 0;
  for (const std::string& source : sources) {
    std::vector<std::string> damaged;
    // Every cut length from 0 up to one byte short of the whole file.
    for (std::size_t n = 0; n < source.size(); ++n) damaged.push_back(source.substr(0, n));
    for (int k = 0; k < 500; ++k) {
      std::string copy = source;
      // One to three bytes are overwritten per copy. The new value comes from the generator's top
      // bits, as the low bits of such a generator repeat quickly.
      for (int flips = 1 + next() % 3; flips > 0; --flips) {
        copy[next() % copy.size()] = static_cast<char>(next() >> 24);
      }
      damaged.push_back(copy);
    }
    for (const std::string& bytes : damaged) {
      // A std::string keeps a terminator behind its last byte, which would hide an overread by
      // one; the vector has no such spare byte.
      std::vector<unsigned char> exact(bytes.begin(), bytes.end());
      std::string reason;
      if (!CheckFbx(exact.empty() ? nullptr : exact.data(), exact.size(), &reason)) ++refused;
    }
  }
  // Damage in a name or a value can leave a file acceptable, so refusal is not demanded of each
  // copy. The count only shows that the check was at work; the main result is that the loop ends
  // without a crash.
  EXPECT_GT(refused, 0);
}
