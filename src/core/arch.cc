#include "core/arch.h"

#include <sys/wait.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdlib>

#include "core/bytes.h"
#include "core/files.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tavik::arch {

std::string registry_game_path(std::string_view exe) {
#ifdef _WIN32
  // The buffer holds "." before the call and the status is not examined: a
  // missing key or value leaves ".".
  char buffer[8192] = ".";
  LONG size = sizeof buffer;
  const std::string key =
      "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + std::string(exe);
  RegQueryValueA(HKEY_LOCAL_MACHINE, key.c_str(), buffer, &size);
  buffer[sizeof buffer - 1] = '\0';
  return std::string(buffer);
#else
  (void)exe;
  return ".";
#endif
}

const std::vector<std::string>& registry_game_paths() {
  static const std::vector<std::string> paths = [] {
    std::vector<std::string> p;
    for (const char* exe : kGameExecutables)
      p.push_back(registry_game_path(exe));
    p.emplace_back(kDefaultGamePath);
    return p;
  }();
  return paths;
}

std::string slash_to_backslash(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '/')
      c = '\\';
  return out;
}

namespace {
std::string host_viewer() {
#ifdef _WIN32
  return "notepad";
#else
  const char* pager = std::getenv("PAGER");
  return (pager != nullptr && *pager != '\0') ? pager : "less";
#endif
}
}  // namespace

std::string view_command(std::string_view command) {
  if (command.size() >= 4 && util::iequals(command.substr(0, 4), "VIEW"))
    return host_viewer() + std::string(command.substr(4));
  return std::string(command);
}

std::string host_command(std::string_view command) {
#ifdef _WIN32
  return slash_to_backslash(command);
#else
  return std::string(command);
#endif
}

int run_command(const std::string& command) {
  const int status = std::system(command.c_str());
  util::forget_listings();  // the command may have changed any directory
#ifdef _WIN32
  return status;
#else
  if (status == -1)
    return -1;
  if (WIFEXITED(status))
    return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
#endif
}

namespace {
std::vector<std::string>& exit_command_list() {
  static std::vector<std::string> list;
  return list;
}
}  // namespace

void register_exit_command(std::string command) {
  exit_command_list().push_back(std::move(command));
}
const std::vector<std::string>& exit_commands() { return exit_command_list(); }

// The fast bins are off: the thread caches already serve the churn of small
// blocks, and with fast bins on, freeing a large tree consolidates them again
// and again. Freed memory stays with the process, so that a run's next phase
// reuses it instead of faulting new pages in; the heap grows in steps of
// 16 MB, and only blocks of 64 MB and more are mapped on their own.
void tune_allocator() {
#if defined(__GLIBC__)
  mallopt(M_MXFAST, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_TOP_PAD, 16 << 20);
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
#endif
}

}  // namespace tavik::arch
