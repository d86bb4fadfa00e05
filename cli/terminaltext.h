// Names and reasons as vantelle-clean prints them. A file name is outside
// input: written out as it is, its control characters would move the cursor,
// recolour or retitle the terminal, or start a line that looks like another
// report. So every path and reason is escaped on its way out:
//
//   \n  newline         \t  tab          \e  escape (ESC)
//   \xNN  any other control character (C0, DEL, the C1 range U+0080-U+009F,
//         one \xNN per byte of its UTF-8) and every byte that is not part of
//         valid UTF-8 (on Windows: each byte of an unpaired surrogate's
//         generalised UTF-8)
//   \\  a backslash, doubled only where it would otherwise read as the start
//       of one of these (before another backslash or before n, t, e or x)
//
// Valid UTF-8 prints as itself, and a backslash followed by anything else is
// itself, so C:\Photos\a.jpg prints unchanged while C:\new\a.jpg prints as
// C:\\new\a.jpg. Reading a line back, the escapes give the exact bytes.
#ifndef VANTELLE_TERMINALTEXT_H
#define VANTELLE_TERMINALTEXT_H

#include <filesystem>
#include <string>
#include <string_view>

// text (UTF-8, or any bytes) escaped as above.
std::string terminalSafe(std::string_view text);

// A path as console::textOf gives it, escaped.
std::string shownPath(const std::filesystem::path &path);

#endif
