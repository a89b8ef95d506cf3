// Text that came from a file, made safe for the player's terminal, and the one line that says
// why a loader left a file out.
#pragma once

#include <string>

// `text` with every byte that a terminal could act on replaced by '?': C0 controls, DEL, the C1
// controls (U+0080 to U+009F), Unicode's invisible format characters (the bidirectional controls
// that reorder what is shown, joiners, separators: each byte of one becomes '?') and bytes that
// are not valid UTF-8. Line feeds and tabs are kept only when keepLineBreaks is set. Printable
// ASCII and other valid UTF-8 text come back unchanged.
std::string PrintableText(const std::string& text, bool keepLineBreaks = false);

// Prints "<kind> <path> refused: <reason>" on standard output and flushes it. Only the reason's
// first line is shown, at most 200 bytes of it; path and reason pass through PrintableText. An
// empty reason reads "unknown error".
void ReportRefused(const char* kind, const char* path, const std::string& reason);

// How many files ReportRefused has named so far.
std::size_t RefusalCount();
