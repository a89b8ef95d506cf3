// Text from files on the console: what reaches the terminal, and the one "refused" line.
#include "untrusted/ConsoleText.h"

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
      // Bidirectional controls would reorder what the terminal shows: each byte becomes '?'.
      {"a\xe2\x80\xaetxt.exe", false, "a???txt.exe"},      // U+202E right-to-left override
      {"\xe2\x80\xaa" "x" "\xe2\x80\xac", false, "???x???"},  // U+202A embedding, U+202C pop
      {"\xe2\x81\xa6" "x" "\xe2\x81\xa9", false, "???x???"},  // U+2066 isolate, U+2069 pop
      {"\xe2\x81\xa7\xe2\x81\xa8", false, "??????"},        // U+2067, U+2068 isolates
      {"\xe2\x80\x8e\xe2\x80\x8f", false, "??????"},        // U+200E, U+200F marks
      {"\xd8\x9c", false, "??"},                                 // U+061C Arabic letter mark
      // The rest of the class: other invisible format characters and separators.
      {"a\xe2\x80\x8b" "b\xe2\x80\xa8" "c", false, "a???b???c"},  // U+200B, U+2028
      {"\xef\xbb\xbf" "x\xe2\x81\xaf", false, "???x???"},        // U+FEFF, U+206F
      {"\xf3\xa0\x80\x81", false, "????"},                         // U+E0001 language tag
      // Neighbours of the class stay: U+2010 hyphen, U+2030 per mille, U+061B Arabic semicolon.
      {"\xe2\x80\x90\xe2\x80\xb0\xd8\x9b", false, "\xe2\x80\x90\xe2\x80\xb0\xd8\x9b"},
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
