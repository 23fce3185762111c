#include "cli/script_services.h"

#include "cli/services.h"
#include "core/backup.h"
#include "core/bytes.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/log.h"
#include "core/paths.h"
#include "dialogue/tra.h"
#include "resources/tlk.h"
#include "scripts/baf_printer.h"
#include "scripts/baflexer.h"
#include "scripts/bafparser.h"
#include "scripts/bcslexer.h"
#include "scripts/bcsparser.h"

namespace tavik::script_services {
namespace {

using util::log_and_print;

bcs::Script parse_baf_file(const bafparser::BafEnv& env, const std::string& file) {
  return cli::parse_file<baflexer::Lexer>(
      file, "parsing .baf files",
      [&env](baflexer::Lexer& lexer) { return bafparser::parse_baf(env, lexer); });
}

bcs::Script parse_bcs_file(const std::string& file) {
  return cli::parse_file<bcslexer::Lexer>(file, "parsing .bcs files", bcsparser::parse_bcs);
}

}  // namespace

ids::script_game script_game_of(load::game& g) {
  ids::script_game s;
  s.extended_objects = ids::lazy_flag([&g] { return g.has_subrace_ids(); });
  s.load_resource = [&g](const std::string& name, const std::string& ext, bool quiet) {
    load::settings().quiet_missing = quiet;
    try {
      std::string bytes = load::load_resource(g, true, name, ext).bytes;
      load::settings().quiet_missing = false;
      return bytes;
    } catch (...) {
      load::settings().quiet_missing = false;
      throw;
    }
  };
  // Comments name resources that mostly do not exist: ask cheaply first.
  s.find_resource = [&g](const std::string& name,
                         const std::string& ext) -> std::optional<std::string> {
    if (!load::resource_exists(g, true, name, ext))
      return std::nullopt;
    return load::load_resource(g, true, name, ext).bytes;
  };
  s.string_display = [&g](std::int32_t n) { return tlk::tlk_display(g.dialog, n); };
  return s;
}

script_session::script_session(load::game& g, tra::string_session& strings)
    : game_(script_game_of(g)) {
  baf_.game = &game_;
  // Every string form resolves as in dialogues while the driver or the
  // installer has made a game the string context: #N as written, a literal
  // to an equal existing entry or a new one, @N through the translation
  // tables. Without a context, or for an @N no table binds (reported as a
  // missing translation first), the compiler reports the string it could
  // not resolve.
  baf_.resolve = [&strings](const dlg::tlk_string& s) -> std::optional<std::int32_t> {
    try {
      const dlg::tlk_string r = tra::resolve_if_context(strings, s);
      if (const auto* n = std::get_if<dlg::strref>(&r))
        return n->number;
    } catch (const Not_found&) {
    }
    return std::nullopt;
  };
}

bafparser::text_checker& script_session::checker() {
  if (!checker_)
    checker_ = std::make_unique<bafparser::text_checker>(baf_);
  return *checker_;
}

void compile_baf_argument(script_session& s, const std::string& file, const std::string& out_dir,
                          commit::batch& outputs) {
  try {
    const bcs::Script script = parse_baf_file(s.baf(), file);
    const std::string bytes = bcs::write_bcs(s.game(), script);
    util::out_file& out =
        outputs.open(out_dir + "/" + util::base_name_without_extension(file) + ".bcs");
    out.write(bytes);
    out.close();
  } catch (const std::exception& e) {
    log_and_print("ERROR: problem loading [%s]: %s\n", file, failure_text(e));
    throw;
  }
}

void decompile_bcs_argument(script_session& s, const std::string& file, const std::string& out_dir,
                            commit::batch& outputs) {
  try {
    const bcs::Script script = parse_bcs_file(file);
    const std::string path = out_dir + "/" + util::base_name_without_extension(file) + ".baf";
    std::string text;
    try {
      // The comments name resources that are mostly in no loose folder,
      // and nothing changes the folders while one script is printed.
      const util::steady_listings steady;
      bcs::print_baf(s.game(), text, script);
    } catch (...) {
      // The file was opened before printing began, so what was printed up
      // to the failing instruction is the file: it shows where it stopped.
      // It is the report of the failure, written at once.
      util::write_file_atomic(path, text);
      throw;
    }
    util::out_file& out = outputs.open(path);
    out.write(text);
    out.close();
  } catch (const std::exception& e) {
    log_and_print("ERROR: problem loading [%s]: %s\n", file, failure_text(e));
    throw;
  }
}

void compile_baf(script_session& s, const std::string& file) {
  try {
    const bcs::Script script = parse_baf_file(s.baf(), file);
    const std::string bytes = bcs::write_bcs(s.game(), script);
    auto out = util::open_for_writing(
        "override/" + util::base_name_without_extension(file) + ".bcs", true);
    out->write(bytes);
    out->close();
  } catch (const std::exception& e) {
    log_and_print("ERROR: error compiling [%s]: %s\n", file, failure_text(e));
    throw;
  }
}

bcs::Script load_script(const script_session& s, const std::string& name, std::string_view bytes) {
  if (util::to_upper(util::split_resource_name(name).second) == "BAF")
    return cli::parse_string<baflexer::Lexer>(
        name, bytes, "parsing .baf files",
        [&s](baflexer::Lexer& lexer) { return bafparser::parse_baf(s.baf(), lexer); });
  return cli::parse_string<bcslexer::Lexer>(name, bytes, "parsing .bcs files",
                                            bcsparser::parse_bcs);
}

}  // namespace tavik::script_services
