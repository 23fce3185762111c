/*
 * Converts the install log between its list of entries in memory and the text of the log file, and
 * answers whether a component is installed. Reading takes the entries that were already parsed,
 * scans the same text again for the checkpoint comment lines, and merges the two by position.
 * Writing goes through one function whose flag decides whether the change under way is written and
 * whether a temporarily uninstalled entry is reported as an error. The list keeps the order of the
 * file, and marking an entry as permanently uninstalled takes the first match in that order.
 */
#include "installer/install_log.h"

#include <charconv>

#include "core/files.h"
#include "core/log.h"

namespace tavik::tp {
namespace {

constexpr std::string_view kHeader =
    "// Log of Currently Installed Tavik Mods\r\n"
    "// The top of the file is the 'oldest' mod\r\n"
    "// ~TP2_File~ #language_number #component_number\r\n";
// The writer and the reader share these prefixes, so changing one makes the checkpoint lines in
// existing log files go unrecognised.
constexpr std::string_view kTemporarily = "// Temporarily Uninstalled: ";
constexpr std::string_view kInProgress = "// In Progress: ";

struct kind_word {
  // Each word keeps its trailing blank, so the entry text follows directly when written and starts
  // at its tilde when read.
  pending_change::kind kind;
  std::string_view word;
};
// Longest first: "Uninstalling" is a suffix of "Temporarily Uninstalling".
constexpr kind_word kKindWords[] = {
    {pending_change::kind::TemporarilyUninstalling, "Temporarily Uninstalling "},
    {pending_change::kind::Uninstalling, "Uninstalling "},
    {pending_change::kind::Installing, "Installing "},
};

const char* state_name(LogState s) {
  switch (s) {
    case LogState::Installed:
      return "Installed";
    case LogState::Temporarily_Uninstalled:
      return "Temporarily_Uninstalled";
    case LogState::Permanently_Uninstalled:
      return "Permanently_Uninstalled";
  }
  return "?";
}

// The name must match byte for byte, so the same path in another case is a different mod here; the
// language plays no part.
bool matches(const LogEntry& e, const std::string& tp2_file, int component) {
  return e.tp2_file == tp2_file && e.component == component;
}

std::string entry_text(const LogEntry& e) {
  return util::format("~%s~ #%d #%d", e.tp2_file, e.language, e.component);
}

// Reads the next "#N" after optional blanks and moves `rest` past it. On failure `rest` may
// already have lost its blanks and the #, so the caller has to give up rather than try again.
std::optional<std::int32_t> number_at(std::string_view& rest) {
  while (!rest.empty() && rest.front() == ' ')
    rest.remove_prefix(1);
  if (rest.empty() || rest.front() != '#')
    return std::nullopt;
  rest.remove_prefix(1);
  std::int32_t n = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  // Rejects a # with no digits after it and a number too large for 32 bits; a minus sign is
  // accepted.
  if (ec != std::errc() || end == rest.data())
    return std::nullopt;
  rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  return n;
}

// "~X~ #L #N" and nothing after it but blanks.
std::optional<LogEntry> read_entry_text(std::string_view text) {
  // The tilde must be the first character, which also keeps comment lines from counting as entry
  // lines in log_from_file.
  if (text.empty() || text.front() != '~')
    return std::nullopt;
  const auto close = text.find('~', 1);
  if (close == std::string_view::npos)
    return std::nullopt;
  // "~a/a.tp2~ #0 #3" gives the file a/a.tp2, language 0 and component 3, and leaves `rest` empty.
  LogEntry e;
  e.tp2_file = std::string(text.substr(1, close - 1));
  std::string_view rest = text.substr(close + 1);
  const auto language = number_at(rest);
  const auto component = language ? number_at(rest) : std::nullopt;
  if (!component || rest.find_first_not_of(" \t") != std::string_view::npos)
    return std::nullopt;
  e.language = *language;
  e.component = *component;
  return e;
}

// Lines split at runs of CR and LF, blank lines dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto end = text.find_first_of("\r\n", at);
    const std::size_t stop = end == std::string_view::npos ? text.size() : end;
    // In a CR LF pair the piece between the two bytes has length zero and is dropped here, as is a
    // blank line.
    if (stop > at)
      lines.push_back(text.substr(at, stop - at));
    at = stop + 1;
  }
  return lines;
}

std::optional<pending_change> read_in_progress(std::string_view rest) {
  for (const kind_word& k : kKindWords) {
    // On a line shorter than the word, substr returns what there is, so the comparison fails
    // without reading past the end.
    if (rest.substr(0, k.word.size()) == k.word) {
      if (auto e = read_entry_text(rest.substr(k.word.size())))
        return pending_change{k.kind, std::move(*e)};
    }
  }
  return std::nullopt;
}

std::string log_text(const install_log& log, bool checkpoint) {
  std::string out(kHeader);
  for (const LogEntry& e : log.entries) {
    switch (e.state) {
      case LogState::Installed:
        out += entry_text(e);
        break;
      case LogState::Temporarily_Uninstalled:
        if (!checkpoint)
          util::log_and_print(
              "Internal Error: saving a log with temporarily uninstalled module [%s] %d %d\n",
              e.tp2_file, e.language, e.component);
        out += std::string(kTemporarily) + entry_text(e);
        break;
      case LogState::Permanently_Uninstalled:
        // log_from_file does not turn this line back into an entry, so it drops out the next time
        // a freshly read log is saved.
        out += "// Recently Uninstalled: " + entry_text(e);
        break;
    }
    out += "\r\n";
  }
  // The plain form leaves the change out even when one is pending, so a plain log tells the next
  // run that nothing is left to undo or finish.
  if (checkpoint && log.pending) {
    for (const kind_word& k : kKindWords)
      if (k.kind == log.pending->what)
        out += std::string(kInProgress) + std::string(k.word) + entry_text(log.pending->entry) +
               "\r\n";
  }
  return out;
}

}  // namespace

// `parsed` and `text` must come from the same file, since positions found in the text are applied
// to the parsed list.
install_log log_from_file(std::vector<LogEntryText> parsed, std::string_view text) {
  // Where each Temporarily Uninstalled line stands: after how many entry lines.
  std::vector<std::pair<std::size_t, LogEntry>> taken_out;
  std::optional<pending_change> pending;
  std::size_t entry_lines = 0;
  for (std::string_view line : lines_of(text)) {
    if (read_entry_text(line)) {
      ++entry_lines;
    } else if (line.substr(0, kTemporarily.size()) == kTemporarily) {
      if (auto e = read_entry_text(line.substr(kTemporarily.size()))) {
        e->state = LogState::Temporarily_Uninstalled;
        taken_out.emplace_back(entry_lines, std::move(*e));
      }
    } else if (line.substr(0, kInProgress.size()) == kInProgress) {
      // A later In Progress line replaces an earlier one, and an unreadable one clears it.
      pending = read_in_progress(line.substr(kInProgress.size()));
    }
  }
  // A log written by hand may spread entries over lines differently; its
  // taken-out entries then go after all the others.
  const bool places_known = entry_lines == parsed.size();
  install_log log;
  log.pending = std::move(pending);
  std::size_t next = 0;
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    // The counts in taken_out never decrease, so one running index is enough. For the lines A,
    // Temporarily Uninstalled T, B, the count stored with T is 1: A goes in at i = 0, then T just
    // before B at i = 1.
    while (places_known && next < taken_out.size() && taken_out[next].first <= i)
      log.entries.push_back(std::move(taken_out[next++].second));
    log.entries.push_back({std::move(parsed[i].tp2_file), parsed[i].language, parsed[i].component,
                           LogState::Installed});
  }
  // Adds the entries that stood after the last installed one, or all of them when the places are
  // not known.
  while (next < taken_out.size())
    log.entries.push_back(std::move(taken_out[next++].second));
  return log;
}

bool already_installed(const install_log& log, const std::string& tp2_file, int component) {
  // A component may have several entries, so a permanently uninstalled one does not end the
  // search.
  for (const LogEntry& e : log.entries)
    if (matches(e, tp2_file, component) && e.state != LogState::Permanently_Uninstalled)
      return true;
  return false;
}

bool temporarily_uninstalled(const install_log& log, const std::string& tp2_file, int component) {
  for (const LogEntry& e : log.entries)
    if (matches(e, tp2_file, component) && e.state == LogState::Temporarily_Uninstalled)
      return true;
  return false;
}

void mark_permanently_uninstalled(install_log& log, const std::string& tp2_file, int component) {
  for (LogEntry& e : log.entries) {
    if (matches(e, tp2_file, component) && e.state == LogState::Temporarily_Uninstalled) {
      e.state = LogState::Permanently_Uninstalled;
      // A second entry for the same component stays as it is until another call. When none
      // matches, the log is unchanged.
      return;
    }
  }
}

void print_log(const install_log& log) {
  for (const LogEntry& e : log.entries)
    util::log_or_print("%s %d %d %s\n", e.tp2_file, e.language, e.component, state_name(e.state));
}

std::string plain_log_text(const install_log& log) { return log_text(log, false); }
std::string checkpoint_text(const install_log& log) { return log_text(log, true); }

// Both forms go to the same file, so this save replaces a checkpoint and removes its In Progress
// line.
void save_install_log(const install_log& log) {
  util::write_file_atomic(log.file, plain_log_text(log));
}

// Writes `pending` as it stands, so the caller has to set or clear it before the call.
void save_checkpoint(const install_log& log) {
  util::write_file_atomic(log.file, checkpoint_text(log));
}

}  // namespace tavik::tp
