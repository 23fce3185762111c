// Entries of the install log: which component of which mod is installed, in
// which language, and its state while components are taken out and put back.
#pragma once

#include <cstdint>
#include <string>

namespace tavik::tp {

// One line of the log file as the parser reads it.
struct LogEntryText {
  std::string tp2_file;
  std::int32_t language = 0;
  std::int32_t component = 0;
};

// The spellings are those the log file uses.
enum class LogState { Installed, Temporarily_Uninstalled, Permanently_Uninstalled };

struct LogEntry {
  std::string tp2_file;  // exactly as the installer was given it
  std::int32_t language = 0;
  std::int32_t component = 0;
  LogState state = LogState::Installed;
};

}  // namespace tavik::tp
