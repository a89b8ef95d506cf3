// Helper processes fail safe: every way a helper can misbehave ends in a short text and a game
// that goes on; one rule tells the file's own verdict from a fault of the machine, each fault of
// the machine is one line naming no file; stopped helpers are found out by one wait, starved ones
// are waited for up to their CPU limit; helpers leave no core files; they work with the game as
// process 1 and after the game's file was replaced on disk.
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/Model.h"
#include "engine/TextureManager.h"
#include "untrusted/ImageHelpers.h"
#include "untrusted/SafeFile.h"
#include "untrusted/ModelAnswer.h"
#include "untrusted/HelperProcess.h"
#include "untrusted/ShaderVetting.h"
#include "support/GlContext.h"
#include "support/Scratch.h"
#include "support/TestRoles.h"

namespace {

enum class Exchange { kReceive, kSend };

// Under the address sanitizer helpers are always started anew (untrusted/HelperProcess.cpp).
#ifdef __SANITIZE_ADDRESS__
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// Starts a "test-junk" helper and returns its whole answer (a malformed model answer); the
// helper must start and end cleanly.
std::vector<unsigned char> JunkAnswer() {
  ChildProcess junk;
  std::string reason;
  EXPECT_TRUE(junk.Start("test-junk", &reason)) << reason;
  std::vector<unsigned char> answer;
  EXPECT_TRUE(junk.ReceiveAll(&answer, 1u << 20, 10000));
  EXPECT_EQ("", junk.Finish().text);
  return answer;
}

// Set in a fresh process of this executable, which is still one thread: its helpers are forks.
bool ExpectFork() { return std::getenv("VOIDRUN_EXPECT_FORK") != nullptr; }

// Helpers are made by fork while the process is one thread, and started anew otherwise: each way
// is run (the second in a fresh process of this executable, by the test after this one).
TEST(HelperProcess, EachMisbehavingHelperEndsWithItsOwnText) {
  if (ExpectFork()) {
    ASSERT_TRUE(HelpersStartByFork());
  } else {
    SetSpawnFunctionForTesting(posix_spawn);
  }
  struct Case {
    const char* role;
    Exchange exchange;
    std::size_t maxBytes;  // most bytes received, or bytes sent
    int stallMs;          // the no-progress bound of the exchange
    bool exchanged;       // what the exchange itself returns
    const char* ending;   // what Finish says
    MachineFault machine;  // kNone: the file's verdict (or a clean end)
  };
  const Case cases[] = {
      {"test-sleep", Exchange::kReceive, 1u << 20, 300, false,
       "it made no progress (stopped or starved)", MachineFault::kStopped},
      {"test-flood", Exchange::kReceive, 64u << 10, 10000, false,
       "its answer was larger than allowed", MachineFault::kNone},
      {"test-junk", Exchange::kReceive, 1u << 20, 10000, true, "", MachineFault::kNone},
      {"test-stop", Exchange::kSend, 8u << 20, 300, false,
       "it made no progress (stopped or starved)", MachineFault::kStopped},
      {"test-crash", Exchange::kReceive, 1u << 20, 10000, true, "it crashed (signal 6)",
       MachineFault::kNone},
      {"test-killed", Exchange::kReceive, 1u << 20, 10000, true,
       "it was killed from outside the game", MachineFault::kKilled},
      {"no-such-role", Exchange::kReceive, 1u << 20, 10000, true, "it failed (exit code 2)",
       MachineFault::kOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role);
    ChildProcess child;
    std::string reason;
    ASSERT_TRUE(child.Start(c.role, &reason)) << reason;
    std::vector<unsigned char> bytes;
    if (c.exchange == Exchange::kReceive) {
      EXPECT_EQ(c.exchanged, child.ReceiveAll(&bytes, c.maxBytes, c.stallMs));
    } else {
      bytes.assign(c.maxBytes, 'x');
      EXPECT_EQ(c.exchanged, child.Send(bytes.data(), bytes.size(), -1, c.stallMs));
    }
    const HelperEnding ending = child.Finish();
    EXPECT_EQ(c.ending, ending.text);
    EXPECT_EQ(c.machine, ending.machine);
    EXPECT_FALSE(child.Running());
  }
  SetSpawnFunctionForTesting(nullptr);
}

// Runs this executable's tests matching `filter` in a fresh process, with `prefix` before it
// (environment settings, a wrapper); its exit status.
int RunFresh(const std::string& prefix, const std::string& exe, const std::string& filter) {
  const std::string command = prefix + " " + exe + " --gtest_filter=" + filter +
                              " --gtest_brief=1 >/dev/null 2>&1";
  return std::system(command.c_str());
}

std::string SelfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

TEST(HelperProcess, HelpersMadeByForkEndTheSameWayAndKeepNothingOfTheGames) {
  if (kAddressSanitizer) GTEST_SKIP() << "no helper is forked under the address sanitizer";
  EXPECT_EQ(0, RunFresh("env VOIDRUN_EXPECT_FORK=1", SelfPath(),
                        "HelperProcess.EachMisbehavingHelperEndsWithItsOwnText:HelperProcessForked.*"));
}

// A fork of the game keeps none of the game's output waiting in its buffers, and none of its
// descriptors: a helper forked after another must not hold the game's end of the other's socket,
// or that one never sees the game close it. Run by the test above.
TEST(HelperProcessForked, NoBufferedOutputAndNoOtherHelpersSocket) {
  if (!ExpectFork()) GTEST_SKIP() << "run in a fresh process by the test above";
  ASSERT_TRUE(HelpersStartByFork());
  std::printf("the game's own words, not yet written out");  // stdout is a file: buffered
  EXPECT_EQ(12u, JunkAnswer().size()) << "the model answer alone";
  std::string reason;
  ChildProcess first;
  ChildProcess second;
  ASSERT_TRUE(first.Start("test-drain", &reason)) << reason;
  ASSERT_TRUE(second.Start("test-drain", &reason)) << reason;
  EXPECT_EQ("", first.Finish().text) << "the first saw the game close its end";
  EXPECT_EQ("", second.Finish().text);
}

TEST(HelperProcess, AMalformedModelAnswerIsRefusedAsSuch) {
  const std::vector<unsigned char> answer = JunkAnswer();
  std::string reason;
  std::vector<ImportedMesh> meshes;
  EXPECT_FALSE(ParseModelAnswer(answer.data(), answer.size(), &meshes, &reason));
  EXPECT_EQ("the importer's answer is malformed", reason);
}

// Work sent ahead of need shares one budget: a stopped child takes all of it without the game
// waiting, and what passes it is not sent.
TEST(HelperProcess, WorkSentAheadStaysWithinOneBudget) {
  RestoreAheadBudgetForTesting();
  ChildProcess child;
  std::string reason;
  ASSERT_TRUE(child.Start("test-stop", &reason)) << reason;
  const std::vector<char> bytes(kAheadSendBudget / 4, 'x');
  int sent = 0;
  while (child.SendAhead(bytes.data(), bytes.size())) ++sent;
  EXPECT_EQ(4, sent);
  EXPECT_TRUE(child.Running()) << "the game waited on a stopped child";
  EXPECT_FALSE(child.SendAhead("x", 1));
}

int spawnCalls = 0;
int FailingSpawn(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                 char* const*, char* const*) {
  ++spawnCalls;
  return EAGAIN;
}

// No helper can start: tried twice each time, one line for the whole run, and the model is not
// named as a bad file.
TEST(HelperProcess, NoHelperThatCanStartGivesOneLineAndBlamesNoFile) {
  REQUIRE_GL();  // for the model's texture
  SetSpawnFunctionForTesting(FailingSpawn);
  spawnCalls = 0;
  testing::internal::CaptureStdout();
  ChildProcess child;
  std::string reason;
  EXPECT_FALSE(child.Start("test-junk", &reason));
  EXPECT_EQ(2, spawnCalls) << "one retry";
  EXPECT_EQ(kNoHelperReason, reason);
  Model model;
  EXPECT_FALSE(model.Load("./models/asteroid/asteroid.fbx", 1.0f));
  EXPECT_TRUE(model.meshes.empty());
  EXPECT_EQ(4, spawnCalls);
  // An image whose decoder cannot start is left out without being named either.
  StopImageHelpers();
  TempDir dir("no-helper");
  std::vector<unsigned char> picture;
  ASSERT_TRUE(ReadRegularFile("./textures/HardGlow.bmp", 1u << 24, &picture));
  const std::string image = dir.Write("glow.bmp", picture);
  EXPECT_EQ(-1, TextureManager::Instance()->LoadTexture(image.c_str()));
  const std::string out = testing::internal::GetCapturedStdout();
  SetSpawnFunctionForTesting(nullptr);
  EXPECT_EQ(0u, out.find("No helper process could start (Resource temporarily unavailable): "))
      << out;
  EXPECT_EQ(out.size() - 1, out.find('\n')) << "one line: " << out;
  EXPECT_EQ(std::string::npos, out.find("refused")) << out;
  // Once the machine recovers, the same model and image load.
  EXPECT_TRUE(model.Load("./models/asteroid/asteroid.fbx", 1.0f));
  EXPECT_NE(-1, TextureManager::Instance()->LoadTexture(image.c_str()));
}

// Sets a resource limit for a scope.
class ScopedLimit {
 public:
  ScopedLimit(int resource, rlim_t soft) : resource_(resource) {
    getrlimit(resource_, &old_);
    rlimit now = old_;
    now.rlim_cur = soft == RLIM_INFINITY ? old_.rlim_max : soft;
    setrlimit(resource_, &now);
  }
  ~ScopedLimit() { setrlimit(resource_, &old_); }

 private:
  int resource_;
  rlimit old_{};
};

// Changes the working directory for a scope.
class ScopedDirectory {
 public:
  explicit ScopedDirectory(const std::string& path) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~ScopedDirectory() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

// Helpers leave no core file, and the out-of-memory killer takes one of them before the game.
TEST(HelperProcess, HelpersWriteNoCoreFiles) {
  ScopedLimit core(RLIMIT_CORE, RLIM_INFINITY);  // as with "ulimit -c unlimited"
  {
    ChildProcess child;
    std::string reason;
    ASSERT_TRUE(child.Start("test-limits", &reason)) << reason;
    ChildLimitsReport report{1, 1, 0};
    ASSERT_TRUE(child.Receive(&report, sizeof report, 10000));
    EXPECT_EQ(0u, report.coreLimit);
    EXPECT_EQ(0, report.dumpable);
    EXPECT_EQ(1000, report.oomScoreAdjust) << "the out-of-memory killer takes a helper first";
    EXPECT_EQ("", child.Finish().text);
  }
  TempDir dir("sandbox-core");
  {
    ScopedDirectory inside(dir.Path());
    ChildProcess child;
    std::string reason;
    ASSERT_TRUE(child.Start("test-crash", &reason)) << reason;
    EXPECT_EQ("it crashed (signal 6)", child.Finish().text);
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    ADD_FAILURE() << "left behind: " << entry.path();
  }
}

// The inner half of the tests below, run in a separate process of this executable: a model
// import and a shader check work (the model, with its texture, and the check need a display).
// Skipped unless asked for.
TEST(HelperProcessInner, AModelImportAndAShaderCheckWork) {
  if (std::getenv("VOIDRUN_INNER_TEST") == nullptr) {
    GTEST_SKIP() << "run by the tests below";
  }
  if (std::getenv("VOIDRUN_EXPECT_PID1") != nullptr) {
    ASSERT_EQ(1, getpid());
    // Made by fork (the process is one thread until its GL context), the helper too knows the
    // game by its number.
    ASSERT_TRUE(HelpersStartByFork() || kAddressSanitizer);
    EXPECT_FALSE(JunkAnswer().empty());
  }
  if (const char* self = std::getenv("VOIDRUN_DELETE_SELF")) {
    ASSERT_EQ(0, unlink(self));
    char link[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", link, sizeof link - 1), 0);
    EXPECT_NE(nullptr, std::strstr(link, " (deleted)")) << link;
    SetSpawnFunctionForTesting(posix_spawn);  // the executable is started again, by its link
  }
  REQUIRE_GL();  // for the model's texture
  Model model;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(model.Load("./models/asteroid/asteroid.fbx", 1.0f));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_FALSE(model.meshes.empty());
  std::string reason;
  EXPECT_TRUE(VetShaderSources("void main() { gl_Position = ftransform(); }\n",
                               "void main() { gl_FragColor = vec4(1.0); }\n", nullptr,
                               &reason))
      << reason;
  StopShaderVetting();
}

// A game started as a container's entry process is process 1 in its PID namespace.
TEST(HelperProcess, HelpersWorkWhenTheGameIsProcessOne) {
  if (std::system("unshare --pid --fork --mount-proc true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "this machine allows no PID namespace (unshare --pid needs privileges)";
  }
  EXPECT_EQ(0, RunFresh("unshare --pid --fork --mount-proc env VOIDRUN_INNER_TEST=1 VOIDRUN_EXPECT_PID1=1",
                        SelfPath(), "HelperProcessInner.*"));
}

// A game whose file was replaced on disk (an update while it runs) still starts its helpers.
TEST(HelperProcess, HelpersStartAfterTheGamesFileWasReplaced) {
  TempDir dir("sandbox-exe");
  const std::string copy = dir.File("voidrun-copy");
  std::filesystem::copy_file(SelfPath(), copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  EXPECT_EQ(0, RunFresh("env VOIDRUN_INNER_TEST=1 VOIDRUN_DELETE_SELF=" + copy, copy,
                        "HelperProcessInner.*"));
}

// The one rule for how a helper ended: the file is at fault only on its own verdict (a crash of
// the library, its CPU or memory limit, an answer too large); everything else is the machine's.
TEST(HelperEnding, OnlyTheFilesOwnVerdictBlamesTheFile) {
  constexpr MachineFault kFile = MachineFault::kNone;
  struct Case {
    const char* what;
    int status;  // as waitpid gives it
    KillCause cause;
    MachineFault machine;
    bool crashed;
  };
  const Case cases[] = {
      {"clean exit", W_EXITCODE(0, 0), KillCause::kNone, kFile, false},
      {"SIGSEGV", SIGSEGV, KillCause::kNone, kFile, true},
      {"SIGABRT", SIGABRT, KillCause::kNone, kFile, true},
      {"SIGBUS", SIGBUS, KillCause::kNone, kFile, true},
      {"SIGFPE", SIGFPE, KillCause::kNone, kFile, true},
      {"SIGILL", SIGILL, KillCause::kNone, kFile, true},
      {"a sanitizer's report", W_EXITCODE(kChildLibraryFailedExit, 0), KillCause::kNone, kFile, true},
      {"its CPU limit", SIGXCPU, KillCause::kNone, kFile, false},
      {"its memory limit", W_EXITCODE(kChildOutOfMemoryExit, 0), KillCause::kNone, kFile, false},
      {"its answer too large", SIGKILL, KillCause::kAnswerTooLarge, kFile, false},
      {"stopped or starved", SIGKILL, KillCause::kNoProgress, MachineFault::kStopped, false},
      {"SIGKILL from outside", SIGKILL, KillCause::kNone, MachineFault::kKilled, false},
      {"out of descriptors", W_EXITCODE(kChildNoDescriptorsExit, 0), KillCause::kNone,
       MachineFault::kNoDescriptors, false},
      {"a file-size limit (EFBIG)", W_EXITCODE(kChildFileSizeExit, 0), KillCause::kNone,
       MachineFault::kFileSizeLimit, false},
      {"a file-size limit (SIGXFSZ)", SIGXFSZ, KillCause::kNone, MachineFault::kFileSizeLimit, false},
      {"SIGTERM", SIGTERM, KillCause::kNone, MachineFault::kOther, false},
      {"an unknown role", W_EXITCODE(2, 0), KillCause::kNone, MachineFault::kOther, false},
      {"exit code 1", W_EXITCODE(1, 0), KillCause::kNone, MachineFault::kOther, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HelperEnding ending = ReadEnding(c.status, c.cause);
    EXPECT_EQ(c.machine, ending.machine) << ending.text;
    EXPECT_EQ(c.crashed, ending.crashed) << ending.text;
    EXPECT_EQ(c.status == 0 && c.cause == KillCause::kNone, ending.Clean()) << ending.text;
  }
  const struct {
    int error;
    MachineFault fault;
  } errors[] = {{EMFILE, MachineFault::kNoDescriptors}, {ENFILE, MachineFault::kNoDescriptors},
                {EFBIG, MachineFault::kFileSizeLimit},  {EAGAIN, MachineFault::kCannotStart},
                {ENOMEM, MachineFault::kCannotStart},   {EIO, MachineFault::kOther}};
  for (const auto& e : errors) EXPECT_EQ(e.fault, MachineFaultOf(e.error)) << std::strerror(e.error);
}

// Each fault of the machine is one line for the whole run, naming no file.
TEST(HelperEnding, EachMachineFaultIsOneLineOncePerRun) {
  SetSpawnFunctionForTesting(nullptr);  // lets the lines be printed again
  testing::internal::CaptureStdout();
  for (int round = 0; round < 2; ++round) {
    for (MachineFault fault : {MachineFault::kStopped, MachineFault::kKilled,
                               MachineFault::kNoDescriptors, MachineFault::kFileSizeLimit}) {
      EXPECT_TRUE(ReportMachineFault(fault).MachinesFault());
    }
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(4, std::count(out.begin(), out.end(), '\n')) << out;
  EXPECT_EQ(std::string::npos, out.find("refused")) << out;
  EXPECT_NE(std::string::npos, out.find("stopped or starved")) << out;
  EXPECT_NE(std::string::npos, out.find("killed from outside")) << out;
  EXPECT_NE(std::string::npos, out.find("ran out of open files")) << out;
  EXPECT_NE(std::string::npos, out.find("file-size limit")) << out;
}

// Helpers stopped together are waited on side by side, in one wait over all of them, and each is
// found out as stopped (the machine's fault), whichever order they stopped in.
TEST(HelperProcess, HelpersStoppedTogetherAreFoundOutByOneWait) {
  constexpr int kStopped = 3;
  std::vector<std::unique_ptr<ChildProcess>> children;
  std::vector<ChildProcess*> waited;
  std::string reason;
  for (int i = 0; i < kStopped; ++i) {
    children.emplace_back(new ChildProcess());
    ASSERT_TRUE(children.back()->Start("test-stop", &reason)) << reason;
    waited.push_back(children.back().get());
  }
  while (!waited.empty()) {
    const int ready = AwaitAnyReadable(waited, 500);
    ASSERT_LE(0, ready);
    const HelperEnding ending = waited[static_cast<std::size_t>(ready)]->Finish();
    EXPECT_EQ(MachineFault::kStopped, ending.machine) << ending.text;
    waited.erase(waited.begin() + ready);
  }
}

// Starts `count` processes that spin at nice 0 until the object goes.
class CpuHogs {
 public:
  explicit CpuHogs(int count) {
    for (int i = 0; i < count; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        for (volatile unsigned long spin = 0;; spin = spin + 1) {
        }
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~CpuHogs() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }

 private:
  std::vector<pid_t> pids_;
};

// A helper at nice 10 starved by busy processes at nice 0 still makes progress: the game waits
// for it, however long the wall clock takes, and it ends by its own CPU limit, the file's verdict.
TEST(HelperProcess, AStarvedHelperStillGetsItsCpuLimitVerdict) {
  cpu_set_t cpus;
  ASSERT_EQ(0, sched_getaffinity(0, sizeof cpus, &cpus));
  CpuHogs hogs(CPU_COUNT(&cpus) + 4);  // more than the cores this test may run on
  ChildProcess child;
  std::string reason;
  ASSERT_TRUE(child.Start("test-spin", &reason)) << reason;
  std::vector<unsigned char> answer;
  child.ReceiveAll(&answer, 1024, kNoProgressMs);  // ends when the child does
  const HelperEnding ending = child.Finish();
  EXPECT_EQ("it took too long", ending.text);
  EXPECT_TRUE(ending.FilesFault());
}

}  // namespace
