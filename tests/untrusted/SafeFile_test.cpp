// Only regular files are opened, and whole-file reads are bounded.
#include "untrusted/SafeFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// Only builds a name and creates nothing; the process id keeps test processes running at the same
// time off each other's files.
std::string TempPath(const char* name) {
  return std::string(::testing::TempDir()) + "safefile_" + std::to_string(::getpid()) + "_" + name;
}

TEST(SafeFile, RefusesEveryKindOfNonRegularFileWithoutBlocking) {
  std::string fifo = TempPath("fifo");
  std::string dir = TempPath("dir");
  ::unlink(fifo.c_str());
  ::rmdir(dir.c_str());
  // Nobody opens the other end, so a plain blocking open for reading would hang here instead of
  // failing. A leftover of the same name would make mkfifo fail, hence the removal above.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  struct Case { std::string path; const char* reason; } cases[] = {
      {fifo, "not a regular file"},
      {dir, "is a directory"},
      {"/dev/null", "not a regular file"},
      {TempPath("missing"), "No such file or directory"},
      {"", "no file name"},
  };
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_EQ(OpenRegularFile(c.path.c_str(), &reason), nullptr) << c.path;
    EXPECT_EQ(reason, c.reason) << c.path;
    std::vector<unsigned char> bytes;
    // The reason is not compared again here, only that the bounded read refuses the same paths.
    EXPECT_FALSE(ReadRegularFile(c.path.c_str(), 1024, &bytes, &reason)) << c.path;
  }
  ::unlink(fifo.c_str());
  ::rmdir(dir.c_str());
}

TEST(SafeFile, ReadsWholeFilesUpToTheBound) {
  std::string path = TempPath("data");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("0123456789", f);
  std::fclose(f);
  std::vector<unsigned char> bytes;
  std::string reason;
  // The bound is inclusive: ten bytes pass at 10 and are refused at 9.
  EXPECT_TRUE(ReadRegularFile(path.c_str(), 10, &bytes, &reason));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789");
  EXPECT_FALSE(ReadRegularFile(path.c_str(), 9, &bytes, &reason));
  EXPECT_EQ(reason, "file too large");
  // The vector still held the ten bytes of the earlier read, so this shows that a refused read
  // empties it.
  EXPECT_TRUE(bytes.empty());
  FILE* opened = OpenRegularFile(path.c_str(), &reason);
  ASSERT_NE(opened, nullptr);
  // The stream comes back at the file's first byte, and the caller must close it.
  EXPECT_EQ(std::fgetc(opened), '0');
  std::fclose(opened);
  ::unlink(path.c_str());
}

}  // namespace
