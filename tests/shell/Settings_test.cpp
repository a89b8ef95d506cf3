// The settings file: only its first line, at most 253 characters, becomes the game-mode string.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "shell/Startup.h"

namespace {

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/voidrun-settings-XXXXXX";
    dir = mkdtemp(pattern);
    path = dir + "/settings.ini";
  }
  void TearDown() override {
    std::remove(path.c_str());
    rmdir(dir.c_str());
  }
  void Write(const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  std::string dir;
  std::string path;
};

struct LineCase {
  const char* what;
  std::string content;
  std::string expected;
};

TEST_F(SettingsFile, KeepsTheFirstLineUpTo253Characters) {
  const std::string longLine(300, 'x');
  const std::string huge(5 * 1024 * 1024, 'y');
  const LineCase cases[] = {
      {"first line only", "1280x720:24@60\n800x600:16@60\n", "1280x720:24@60"},
      {"carriage return and line feed", "1024x768:32@75\r\nsecond\r\n", "1024x768:32@75"},
      {"no line end", "640x480", "640x480"},
      {"empty file", "", ""},
      {"empty first line", "\n1280x720\n", ""},
      {"taken verbatim", "  1280x720 ; comment \n", "  1280x720 ; comment "},
      {"lone carriage return stays", "a\rb\n", "a\rb"},
      {"300 characters", longLine + "\nnext\n", std::string(253, 'x')},
      {"several megabytes without line end", huge, std::string(253, 'y')},
      {"binary with a zero byte", std::string("\x01\x02\xff\0abc\n", 8), "\x01\x02\xff"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    Write(c.content);
    char out[256];
    std::memset(out, '#', sizeof out);
    EXPECT_TRUE(ReadSettingsFrom(path.c_str(), out, sizeof out));
    EXPECT_EQ(std::string(out), c.expected);
  }
}

TEST_F(SettingsFile, NeverWritesPastASmallBuffer) {
  Write(std::string(1000, 'z'));
  char guarded[16];
  std::memset(guarded, '#', sizeof guarded);
  EXPECT_TRUE(ReadSettingsFrom(path.c_str(), guarded, 8));
  EXPECT_EQ(std::string(guarded), std::string(7, 'z'));
  for (int i = 8; i < 16; ++i) EXPECT_EQ(guarded[i], '#') << "byte " << i;
}

TEST_F(SettingsFile, MissingFileGivesAnEmptyString) {
  char out[256] = "stale";
  EXPECT_FALSE(ReadSettingsFrom(path.c_str(), out, sizeof out));
  EXPECT_STREQ(out, "");
}

TEST_F(SettingsFile, ReadSettingsReadsSettingsIniInTheWorkingDirectory) {
  Write("800x600:32@60\r\n");
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  std::strcpy(gameModeString, "stale");
  ReadSettings();
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_STREQ(gameModeString, "800x600:32@60");
  gameModeString[0] = '\0';
}

}  // namespace
