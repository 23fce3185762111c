#include "cli/services.h"

#include "dialogue/dlexer.h"
#include "dialogue/dparser.h"

namespace tavik::cli {

namespace detail {

void report_failed_parse(parsing::context_guard& guard, const std::string& name,
                         const std::exception& failure) {
  const std::string text = failure_text(failure);
  parsing::print_parse_error("", text);
  guard.pop();
  util::log_and_print("ERROR: parsing [%s]: %s\n", name, text);
}

void report_parsed(const std::string& name) { util::log_or_print("[%s] parsed\n", name); }

}  // namespace detail

tp::TpFile parse_tp2(const std::string& file) {
  return parse_file<dlexer::d_lexer>(file, "parsing .tp2 files", dparser::parse_tp2_file);
}

std::vector<tp::LogEntryText> parse_log(const std::string& file) {
  return parse_file<dlexer::d_lexer>(file, "parsing .log files", dparser::parse_log_file);
}

std::vector<dparser::d_action> parse_d(const std::string& file) {
  return parse_file<dlexer::d_lexer>(file, "parsing .d files", dparser::parse_d_file);
}

dialogue_services& dialogue_hooks() {
  static dialogue_services services;
  return services;
}

int load_tra(const std::string& file) {
  if (util::file_size(file) == 0)
    return 0;
  auto entries =
      parse_file<dlexer::d_lexer>(file, "parsing .tra files", dparser::parse_tra_file);
  const int count = static_cast<int>(entries.size());
  util::log_or_print("[%s] has %d translation strings\n", file, count);
  if (dialogue_hooks().add_translations)
    dialogue_hooks().add_translations(std::move(entries));
  return count;
}

void queue_d(const std::string& file) {
  try {
    auto actions = parse_d(file);
    if (dialogue_hooks().queue_actions)
      dialogue_hooks().queue_actions(std::move(actions));
  } catch (...) {
    if (dialogue_hooks().reset_compiler)
      dialogue_hooks().reset_compiler();
    throw;
  }
}

}  // namespace tavik::cli
