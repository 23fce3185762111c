#include "cli/setup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include "cli/driver.h"
#include "core/backup.h"
#include "core/bytes.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/log.h"
#include "core/regex.h"

namespace tavik::setup {

using util::log_and_print;
using util::log_or_print;

namespace {

// A copy this much older than the program is replaced by it.
constexpr double kUpdateThreshold = 60.0;

double seconds_of(const struct timespec& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct stat stat_or_throw(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    throw Sys_error(path + ": " + std::strerror(errno));
  return st;
}

// The file of the running program: argument 0 as given. A POSIX shell gives
// a program found through PATH without its directory, so a bare name that
// is not in the current directory is the running executable's own path.
std::string program_file(const std::string& program) {
  struct stat st;
  if (program.find('/') != std::string::npos || ::stat(program.c_str(), &st) == 0)
    return program;
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : program;
}

// The update of one copy: the program's bytes through an atomic replace that
// keeps the copy's permission bits (an updated copy must still run), then
// the program's access and modification time.
void replace_copy(const std::string& entry, const std::string& bytes, const struct timespec& time) {
  const struct stat old = stat_or_throw(entry);
  if (!S_ISREG(old.st_mode))
    throw Failure("[" + entry + "] is not a regular file");
  auto out = util::open_for_writing(entry, true);
  out->write(bytes);
  if (::fchmod(out->descriptor(), old.st_mode & 07777) != 0)
    throw Sys_error(entry + ": " + std::strerror(errno));
  out->close();
  const struct timespec times[2] = {time, time};
  if (::utimensat(AT_FDCWD, entry.c_str(), times, 0) != 0)
    throw Sys_error(entry + ": " + std::strerror(errno));
}

}  // namespace

bool is_setup_name(const std::string& base) { return util::icontains(base, "SETUP"); }

std::optional<std::string> choose_tp2(const std::string& base) {
  const std::string own = base + ".TP2";
  if (util::file_size(own) > 0)
    return own;
  std::vector<std::string> pieces;
  std::size_t at = 0;
  for (std::size_t dash = base.find('-'); dash != std::string::npos;
       at = dash + 1, dash = base.find('-', at))
    pieces.push_back(base.substr(at, dash - at));
  pieces.push_back(base.substr(at));
  if (pieces.size() >= 2 && util::file_size(pieces[1] + ".TP2") > 0)
    return pieces[1] + ".TP2";
  return std::nullopt;
}

bool is_setup_copy(const std::string& name, const std::string& path) {
  static const regex::pattern copy = regex::pattern::compile("setup-.*exe", true);
  if (copy.match_at(name, 0))
    return true;
  if (name.size() <= 6 || !util::iequals(name.substr(0, 6), "setup-") ||
      name.find('.') != std::string::npos)
    return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

void update_setup_copies(const std::string& program) {
  const std::string own_file = program_file(program);
  const struct stat own = stat_or_throw(own_file);
  const double own_time = seconds_of(own.st_mtim);
  log_or_print("[%s] this file time = %g\n", program, own_time);
  std::vector<std::string> entries;
  try {
    entries = util::list_directory(".");
  } catch (const std::exception&) {
    return;  // nothing to update
  }
  std::optional<std::string> bytes;
  int updated = 0;
  for (const std::string& entry : entries) {
    if (!is_setup_copy(entry, entry))
      continue;
    try {
      const double time = seconds_of(stat_or_throw(entry).st_mtim);
      log_or_print("[%s] file time = %g\n", entry, time);
      if (own_time - time <= kUpdateThreshold)
        continue;
      // Read without load_file's size limit, which is meant for game files:
      // a program built with debugging information is far larger.
      if (!bytes)
        bytes = util::read_source_file(own_file);
      replace_copy(entry, *bytes, own.st_mtim);
      log_or_print("\tUpdated [%s]\n", entry);
      ++updated;
    } catch (const std::exception& e) {
      log_and_print("WARNING: could not update [%s]: %s\n", entry, failure_text(e));
    }
  }
  if (updated > 0)
    log_and_print("(Updated %d other Setup files to this version of Tavik)\n", updated);
}

bool setup_mode(cli::run_config& cfg, const std::string& base) {
  cli::press_enter_at_exit = true;
  cfg.tlk_out = cfg.tlk_in = "dialog.tlk";
  cfg.ftlk_out = cfg.ftlk_in = "dialogf.tlk";
  util::set_log_file(base + ".DEBUG", cfg.argv);
  try {
    update_setup_copies(cfg.argv[0]);
  } catch (const std::exception& e) {
    log_and_print("WARNING: Setup mode: cannot examine [%s]: %s\n", cfg.argv[0], failure_text(e));
    return false;
  }
  if (const std::optional<std::string> tp2 = choose_tp2(base))
    cfg.tp2_files.insert(cfg.tp2_files.begin(), *tp2);
  else
    log_and_print(
        "\n\n** ERROR ** [%s] not found.\nMake sure that you have unpacked the archive correctly "
        "and\nthat you are not trying to run this file from inside an archive.",
        base + ".TP2");
  return true;
}

void press_enter_to_exit() {
  util::write_channel(stdout, "\nPress ENTER to exit.\n");
  if (::isatty(STDIN_FILENO) == 0)
    return;
  std::string line;
  std::getline(std::cin, line);
}

}  // namespace tavik::setup
