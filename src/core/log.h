// The program's output: the screen (standard output), the log file that
// --log opens, and the three ways a message goes to them (log_and_print,
// log_or_print, log_only). Messages are formatted printf-style; every write
// is flushed and a failed write throws Sys_error.
#pragma once

#include <fmt/printf.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::util {

// Writes `text` to the file and flushes it; throws Sys_error on a write error.
void write_channel(std::FILE* channel, std::string_view text);

// Formats printf-style with fmt's printf family; %s of a std::string writes
// every byte, NUL included.
template <typename... Args>
std::string format(std::string_view fmt_text, const Args&... args) {
  return fmt::sprintf(fmt_text, args...);
}

void log_and_print_text(std::string_view text);
void log_or_print_text(std::string_view text);
void log_only_text(std::string_view text);

// Screen (standard output), then the log when one is open; flushes both.
template <typename... Args>
void log_and_print(std::string_view fmt_text, const Args&... args) {
  log_and_print_text(format(fmt_text, args...));
}
// The log when one is open, otherwise the screen.
template <typename... Args>
void log_or_print(std::string_view fmt_text, const Args&... args) {
  log_or_print_text(format(fmt_text, args...));
}
// The log only; nothing when no log is open.
template <typename... Args>
void log_only(std::string_view fmt_text, const Args&... args) {
  log_only_text(format(fmt_text, args...));
}
// printf-style write to any channel (the text output channel, a D file...).
template <typename... Args>
void channel_printf(std::FILE* channel, std::string_view fmt_text, const Args&... args) {
  write_channel(channel, format(fmt_text, args...));
}

// Opens the log (created or truncated) and writes its header with the version
// and `args` (argument 0 first). On failure prints a warning and keeps the old
// log state. The previous log, if any, stays open but receives nothing more.
void set_log_file(const std::string& name, const std::vector<std::string>& args);
// The open log, or nullptr.
std::FILE* log_channel();
const std::string& log_file_name();
// Closes the log; from here on no log is open.
void close_log();

inline constexpr const char* kVersion = "105";
inline constexpr const char* kVersionLabel = "multi-compile";

}  // namespace tavik::util
