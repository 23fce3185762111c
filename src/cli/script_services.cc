#include "cli/script_services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/parsing.h"
#include "core/stats.h"
#include "core/util.h"
#include "scripts/baflexer.h"
#include "scripts/bafparser.h"
#include "scripts/bcslexer.h"
#include "scripts/bcsparser.h"

namespace tavik::script_services {
namespace {

using util::log_and_print;

ids::script_game* current_game = nullptr;

// The whole file as it is; a file that cannot be opened fails at once.
std::string read_text_file(const std::string& path) {
  const std::string real = util::resolve_case(path);
  const int fd = ::open(real.c_str(), O_RDONLY);
  if (fd < 0)
    throw Sys_error(path + ": No such file or directory");
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > util::kMaxFileSize) {
    ::close(fd);
    throw Sys_error(path + ": cannot be read");
  }
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  try {
    util::read_exactly(fd, bytes.data(), bytes.size(), path);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  return bytes;
}

// The parse-file frame: a session named `name`, the parser under its
// timing label, the extra report and message on failure.
bcs::Script parse_in_frame(const std::string& name, std::string_view text, bool baf) {
  const char* label = baf ? "parsing .baf files" : "parsing .bcs files";
  bcs::Script script;
  {
    parsing::context_guard session(name, nullptr);
    try {
      if (baf) {
        baflexer::Lexer lexer(text, baflexer::Start::script);
        script = stats::stats_time(label, [&] { return bafparser::parse_baf(lexer); });
      } else {
        bcslexer::Lexer lexer(text);
        script = stats::stats_time(label, [&] { return bcsparser::parse_bcs(lexer); });
      }
    } catch (const std::exception& e) {
      const std::string text_of_failure = failure_text(e);
      try {
        parsing::report_parse_error("", text_of_failure);
      } catch (const parsing::Parse_error&) {
      }
      session.pop();
      log_and_print("ERROR: parsing [%s]: %s\n", name, text_of_failure);
      throw;
    }
  }
  util::log_or_print("[%s] parsed\n", name);
  return script;
}

// The output name of a script argument: its base name up to the last ".".
std::string output_base(const std::string& file) {
  const std::string base = util::base_name(file);
  const auto dot = base.rfind('.');
  return dot == std::string::npos ? base : base.substr(0, dot);
}

ids::script_game& game_for_writing() {
  if (current_game == nullptr)
    throw Failure("no game loaded");
  return *current_game;
}

}  // namespace

void set_game(ids::script_game* g) {
  current_game = g;
  bafparser::set_baf_game(g);
}
ids::script_game* game() { return current_game; }

bcs::Script parse_script_file(const std::string& file, bool baf) {
  const std::string text = read_text_file(file);
  return parse_in_frame(file, text, baf);
}

bcs::Script parse_script_string(const std::string& name, std::string_view text, bool baf) {
  return parse_in_frame(name, text, baf);
}

void compile_baf_argument(const std::string& file, const std::string& out_dir) {
  try {
    const bcs::Script script = parse_script_file(file, true);
    const std::string bytes = bcs::write_bcs(game_for_writing(), script);
    util::write_file_atomic(out_dir + "/" + output_base(file) + ".bcs", bytes);
  } catch (const std::exception& e) {
    log_and_print("ERROR: problem loading [%s]: %s\n", file, failure_text(e));
    throw;
  }
}

void decompile_bcs_argument(const std::string& file, const std::string& out_dir) {
  try {
    const bcs::Script script = parse_script_file(file, false);
    std::string text;
    bcs::print_baf(game_for_writing(), text, script);
    util::write_file_atomic(out_dir + "/" + output_base(file) + ".baf", text);
  } catch (const std::exception& e) {
    log_and_print("ERROR: problem loading [%s]: %s\n", file, failure_text(e));
    throw;
  }
}

void compile_baf(const std::string& file) {
  try {
    const bcs::Script script = parse_script_file(file, true);
    const std::string bytes = bcs::write_bcs(game_for_writing(), script);
    auto out = util::open_for_writing("override/" + output_base(file) + ".bcs", true);
    out->write(bytes);
    out->close();
  } catch (const std::exception& e) {
    log_and_print("ERROR: error compiling [%s]: %s\n", file, failure_text(e));
    throw;
  }
}

bcs::Script load_script(const std::string& name, std::string_view bytes) {
  const bool baf = util::to_upper(util::split_resource_name(name).second) == "BAF";
  return parse_script_string(name, bytes, baf);
}

}  // namespace tavik::script_services
