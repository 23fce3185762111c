/*
 * Sends text to standard output, to an open log file or to both, through one function that writes
 * and then flushes. The open log is a single pointer shared by all the functions here, and null
 * means that there is none: set_log_file fills it and close_log clears it. The formatting
 * templates in the header build the text first and then call in here.
 */
#include "core/log.h"

#include <cerrno>
#include <cstring>

#include "core/failure.h"
#include "core/files.h"

namespace tavik::util {
namespace {

std::FILE* g_log = nullptr;
std::string g_log_name;

}  // namespace

void write_channel(std::FILE* channel, std::string_view text) {
  // An empty text skips the write but still flushes the channel.
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), channel) != text.size())
    throw_errno("write");
  if (std::fflush(channel) != 0)
    throw_errno("flush");
}

void log_and_print_text(std::string_view text) {
  write_channel(stdout, text);
  if (g_log != nullptr)
    write_channel(g_log, text);
}

void log_or_print_text(std::string_view text) { write_channel(g_log ? g_log : stdout, text); }

void log_only_text(std::string_view text) {
  if (g_log != nullptr)
    write_channel(g_log, text);
}

void set_log_file(const std::string& name, const std::vector<std::string>& args) {
  std::FILE* f = std::fopen(resolve_case(name).c_str(), "w");
  if (f == nullptr) {
    write_channel(stdout, format("WARNING: unable to open log file [%s]: %s", name,
                                 Sys_error(name + ": " + std::strerror(errno)).text()));
    return;
  }
  g_log = f;
  g_log_name = name;
  log_only("Tavik v %s Log\n\n", kVersion);
  for (const auto& a : args)
    log_only(" %s", a);
  log_only("\n");
}

std::FILE* log_channel() { return g_log; }
const std::string& log_file_name() { return g_log_name; }

void close_log() {
  if (g_log != nullptr)
    std::fclose(g_log);
  // The name is left alone, so log_file_name still returns the last log's name after closing.
  g_log = nullptr;
}

}  // namespace tavik::util
