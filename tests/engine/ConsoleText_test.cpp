// Text from files on the console: what reaches the terminal, and the one "refused" line.
#include "engine/ConsoleText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PrintableText, ReplacesWhatATerminalWouldActOnAndKeepsText) {
  struct Case {
    std::string in;
    bool keepLineBreaks;
    std::string out;
  };
  const Case cases[] = {
      {"1280x720:24@60", false, "1280x720:24@60"},
      {"\x1b]0;pwned\x07title", false, "?]0;pwned?title"},  // window title
      {"\x1b[2J\x1b[H", false, "?[2J?[H"},                  // clear screen
      {"a\tb\nc\r", false, "a?b?c?"},
      {"a\tb\nc\r", true, "a\tb\nc?"},
      {"del\x7f", false, "del?"},
      {"\xc2\x9b" "31m", false, "??31m"},    // C1 CSI written as UTF-8
      {"\x9b" "31m", false, "?31m"},         // C1 CSI as a raw byte
      {"\xc3\xa9t\xc3\xa9 \xe2\x98\x85", false, "\xc3\xa9t\xc3\xa9 \xe2\x98\x85"},  // UTF-8 kept
      {"\xc0\x9b", false, "??"},             // overlong
      {"\xed\xa0\x80", false, "???"},        // surrogate
      {"\xe2\x98", false, "??"},             // cut short
      {std::string("a\0b", 3), false, "a?b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrintableText(c.in, c.keepLineBreaks), c.out) << c.in;
  }
}

TEST(ReportRefused, PrintsOneCleanLine) {
  testing::internal::CaptureStdout();
  ReportRefused("Model", "./models/\x1b[2Jx.fbx", "bad\x07 thing\nsecond line");
  ReportRefused("Image", "a.png", "");
  ReportRefused("Sound", "b.wav", std::string(500, 'r'));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "Model ./models/?[2Jx.fbx refused: bad? thing\n"
            "Image a.png refused: unknown error\n"
            "Sound b.wav refused: " + std::string(200, 'r') + "\n");
}

}  // namespace
