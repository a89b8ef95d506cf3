// Text that came from a file, made safe for the player's terminal, and the "refused" line.
#include "untrusted/ConsoleText.h"

#include <algorithm>
#include <cstdio>

namespace {

// Unicode's format characters (general category Cf, Unicode 15) and the line and paragraph
// separators: invisible characters that reorder (the bidirectional embeddings, overrides,
// isolates and marks), join, hide or break the text around them. Sorted, inclusive ranges.
const unsigned long kFormatRanges[][2] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F},   {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F},
    {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
};

bool IsFormatCharacter(unsigned long code) {
  for (const auto& range : kFormatRanges) {
    if (code < range[0]) return false;
    if (code <= range[1]) return true;
  }
  return false;
}

// Length of the valid UTF-8 sequence at text[i] that encodes a printable character (no C1
// control, no format character), or 0 when the bytes there are not one.
std::size_t PrintableSequenceLength(const std::string& text, std::size_t i) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  std::size_t length = 0;
  unsigned long code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates, code points past U+10FFFF and the C1 controls are refused.
  static const unsigned long kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  if ((code >= 0x80 && code <= 0x9F) || IsFormatCharacter(code)) return 0;
  return length;
}

}  // namespace

std::string PrintableText(const std::string& text, bool keepLineBreaks) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      const bool kept = (c >= 0x20 && c != 0x7F) || (keepLineBreaks && (c == '\n' || c == '\t'));
      out += kept ? static_cast<char>(c) : '?';
      ++i;
      continue;
    }
    const std::size_t length = PrintableSequenceLength(text, i);
    if (length == 0) {
      out += '?';
      ++i;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  return out;
}

namespace {
std::size_t refusals = 0;
}  // namespace

std::size_t RefusalCount() { return refusals; }

void ReportRefused(const char* kind, const char* path, const std::string& reason) {
  ++refusals;
  const std::size_t end = std::min(reason.find('\n'), std::size_t{200});
  const std::string shown = PrintableText(reason.substr(0, end));
  std::printf("%s %s refused: %s\n", kind, PrintableText(path != nullptr ? path : "(null)").c_str(),
              shown.empty() ? "unknown error" : shown.c_str());
  std::fflush(stdout);
}
