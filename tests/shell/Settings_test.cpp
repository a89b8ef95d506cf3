// The settings file: only its first line, at most 253 characters, becomes the game-mode string;
// a settings file that cannot be read and a working directory without the game's folders are
// named on the console.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "shell/Startup.h"
#include "support/Scratch.h"

namespace {

// Each test puts something at settings.ini in a fresh scratch folder and checks what
// ReadSettingsFrom leaves in the caller's buffer, or what ReadSettings leaves in gameModeString
// and prints. ReadSettings looks in the working directory, so tests of it change into a folder and
// must change back, since the directory and gameModeString are shared by the whole process.
// Results are preset to "stale" or '#', so a reader that leaves them untouched cannot pass. The
// kUnreadable table drives both the direct checks and the checks of the printed line.
class SettingsFile : public ::testing::Test {
 protected:
  // A fatal failure here skips the test body; with an empty Path() the file would otherwise be
  // "/settings.ini", outside the scratch folder.
  void SetUp() override { ASSERT_NE(scratch.Path(), ""); }
  void Write(const std::string& bytes) { scratch.Write("settings.ini", bytes); }
  TempDir scratch{"voidrun-settings"};
  // Members are initialised in declaration order, so scratch has to stay above dir and path, which
  // are built from it.
  const std::string dir = scratch.Path();
  const std::string path = scratch.File("settings.ini");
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
      {"lone carriage return shown as ?", "a\rb\n", "a?b"},
      {"300 characters", longLine + "\nnext\n", std::string(253, 'x')},
      {"several megabytes without line end", huge, std::string(253, 'y')},
      {"binary with a zero byte", std::string("\x01\x02\xff\0abc\n", 8), "???"},
      {"terminal escapes shown as ?", "\x1b]0;x\x07\x1b[2J800x600\n", "?]0;x??[2J800x600"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    Write(c.content);
    // 256 bytes could hold 255 characters, so the 253 seen in the long cases is the reader's own
    // limit and not the buffer's.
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
  // The reader is told 8 although the array has 16: seven characters and the terminator fill bytes
  // 0 to 7, and bytes 8 to 15 must still hold '#'.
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
  // Changes back before the result is checked, so a failed expectation cannot leave later tests in
  // a folder that is about to be removed.
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_STREQ(gameModeString, "800x600:32@60");
  gameModeString[0] = '\0';
}

// Runs ReadSettings with `dir` as the working directory; returns what it printed.
std::string ReadSettingsIn(const std::string& dir) {
  char previous[4096];
  // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
  // returns void.
  EXPECT_NE(getcwd(previous, sizeof previous), nullptr);
  EXPECT_EQ(chdir(dir.c_str()), 0);
  std::strcpy(gameModeString, "stale");
  ::testing::internal::CaptureStdout();
  ReadSettings();
  std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(chdir(previous), 0);
  return printed;
}

// Makes the game's four folders in `dir`, so that only the settings line can be printed.
void MakeGameFolders(const std::string& dir) {
  for (const char* folder : {"textures", "sounds", "models", "shader"}) {
    mkdir((dir + "/" + folder).c_str(), 0755);
  }
}

// make is called with a path where nothing exists yet; reason must match the reader's text
// exactly, including the strerror wording.
struct UnreadableCase {
  const char* what;
  void (*make)(const std::string& path);
  const char* reason;
};

void MakeDirectory(const std::string& path) { mkdir(path.c_str(), 0755); }
// A plain open for reading waits until a writer appears, so a reader that does not guard against
// this hangs here.
void MakeFifo(const std::string& path) { mkfifo(path.c_str(), 0644); }
void MakeSymlinkLoop(const std::string& path) { symlink(path.c_str(), path.c_str()); }
// The content is a valid mode line, so a read that wrongly succeeds shows up as a non-empty
// string.
void MakeUnreadable(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "w");
  std::fputs("1280x720:24@60\n", f);
  std::fclose(f);
  chmod(path.c_str(), 0);
}

const UnreadableCase kUnreadable[] = {
    {"a directory", MakeDirectory, "is a directory"},
    {"a FIFO without a writer (must not block)", MakeFifo, "not a regular file"},
    {"a symlink to itself", MakeSymlinkLoop, std::strerror(ELOOP)},
    {"no read permission", MakeUnreadable, std::strerror(EACCES)},
};

// Reads `path` in a child process that runs as user and group 65534 (nobody), for which
// permissions count even when the tests run as root. Returns the child's exit code: 0 when
// nothing was read and the reason was `expected`, 2 when the user could not be changed.
int ReadAsNobody(const std::string& path, const char* expected) {
  pid_t child = fork();
  if (child == 0) {
    // The group goes first: once the user is no longer root, the process may not change its group.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    char out[256] = "stale";
    std::string reason;
    bool read = ReadSettingsFrom(path.c_str(), out, sizeof out, &reason);
    // _exit ends the child without running exit handlers or flushing output buffers copied from
    // the parent, so nothing is printed twice.
    _exit(!read && out[0] == '\0' && reason == expected ? 0 : 1);
  }
  int status = 0;
  // -1 covers a failed fork, a failed wait and a child killed by a signal; the caller expects 0,
  // so all three fail the test.
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(SettingsFile, UnreadableFileGivesAnEmptyStringAndItsReason) {
  for (const UnreadableCase& c : kUnreadable) {
    SCOPED_TRACE(c.what);
    // The cases leave different kinds of entry under the same name, and mkdir, mkfifo and symlink
    // all fail if the name is taken.
    std::filesystem::remove_all(path);
    c.make(path);
    if (c.make == MakeUnreadable && geteuid() == 0) {
      // Root reads any file: ask as an ordinary user, who may enter the directory.
      chmod(dir.c_str(), 0755);
      EXPECT_EQ(ReadAsNobody(path, c.reason), 0);
      // Restores the owner-only mode that mkdtemp gave the folder.
      chmod(dir.c_str(), 0700);
      continue;
    }
    char out[256] = "stale";
    std::string reason;
    EXPECT_FALSE(ReadSettingsFrom(path.c_str(), out, sizeof out, &reason));
    EXPECT_STREQ(out, "");
    EXPECT_EQ(reason, c.reason);
  }
  std::filesystem::remove_all(path);
}

TEST_F(SettingsFile, ReadSettingsNamesAnUnreadableSettingsFileAndCarriesOn) {
  MakeGameFolders(dir);
  for (const UnreadableCase& c : kUnreadable) {
    SCOPED_TRACE(c.what);
    if (c.make == MakeUnreadable && geteuid() == 0) continue;  // root reads it: see above
    std::filesystem::remove_all(path);
    c.make(path);
    EXPECT_EQ(ReadSettingsIn(dir), std::string("Settings file \"./settings.ini\" cannot be read (") +
                                       c.reason + "); using an empty game-mode string\n");
    EXPECT_STREQ(gameModeString, "");
  }
  // Missing is an ordinary set-up: nothing printed; a readable file prints nothing either.
  std::filesystem::remove_all(path);
  EXPECT_EQ(ReadSettingsIn(dir), "");
  Write("1024x768\n");
  EXPECT_EQ(ReadSettingsIn(dir), "");
  EXPECT_STREQ(gameModeString, "1024x768");
  gameModeString[0] = '\0';
  for (const char* folder : {"textures", "sounds", "models", "shader"}) {
    rmdir((dir + "/" + folder).c_str());
  }
}

TEST_F(SettingsFile, AWorkingDirectoryWithoutTheGamesFoldersIsNamedFirst) {
  struct Case {
    const char* what;
    // Rows with fewer than four names leave the remaining pointers null, and the loop that makes
    // the folders skips those.
    const char* present[4];
    const char* notAFolder;  // made as a FIFO under a folder's name
    const char* verb;
    const char* printed;     // after the directory's name; null: nothing printed
  };
  const Case cases[] = {
      {"none of them", {}, nullptr, "not in",
       "\" (no textures/, sounds/, models/ or shader/ folder)\n"},
      {"all four", {"textures", "sounds", "models", "shader"}, nullptr, "", nullptr},
      {"models missing", {"textures", "sounds", "shader"}, nullptr, "not all in",
       "\" (no models/ folder)\n"},
      {"a FIFO named sounds", {"textures", "models", "shader"}, "sounds", "not all in",
       "\" (no sounds/ folder)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Hides the fixture's folder: each case gets its own empty one, removed at the end of the
    // iteration.
    TempDir scratch("voidrun-cwd");
    const std::string cwd = scratch.Path();
    for (const char* folder : c.present) {
      if (folder != nullptr) mkdir((cwd + "/" + folder).c_str(), 0755);
    }
    if (c.notAFolder != nullptr) mkfifo((cwd + "/" + c.notAFolder).c_str(), 0644);
    // These folders hold no settings.ini, which prints nothing, so the whole output can be
    // compared with the folder line.
    const std::string printed = ReadSettingsIn(cwd);
    if (c.printed == nullptr) {
      EXPECT_EQ(printed, "");
    } else {
      // For "models missing" this builds: The game's files are not all in the working directory
      // "<cwd>" (no models/ folder), with a line end.
      EXPECT_EQ(printed, std::string("The game's files are ") + c.verb +
                             " the working directory \"" + cwd + c.printed);
    }
  }
}

TEST_F(SettingsFile, TheFolderLineComesBeforeTheSettingsLine) {
  // One call must print both lines: dir has none of the game's folders, and its settings.ini is a
  // directory.
  MakeDirectory(path);
  const std::string printed = ReadSettingsIn(dir);
  EXPECT_EQ(printed.find("The game's files are not in the working directory"), 0u) << printed;
  // The leading line feed in the searched text proves that the settings line starts a line of its
  // own after the folder line.
  EXPECT_NE(printed.find("\nSettings file \"./settings.ini\" cannot be read (is a directory)"),
            std::string::npos)
      << printed;
  rmdir(path.c_str());
}

}  // namespace
