// The run configuration: everything the command line (and Setup mode) asks
// of one run. Built with its defaults, filled by the option handlers, then
// read by the driver's steps.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavik::cli {

struct run_config {
  std::vector<std::string> argv;  // as given, argument 0 first

  // Game loading.
  bool no_game = false;
  std::vector<std::string> game_dirs;  // --game puts its directory at the front
  std::vector<std::string> search_path;
  std::optional<std::string> tlk_in, ftlk_in;
  std::optional<std::int64_t> biff_name_offset;
  std::vector<std::string> tlk_merge;

  // Output.
  std::string out_dir = ".";
  std::optional<std::string> tlk_out, ftlk_out;
  std::optional<std::string> backup_dir;
  std::FILE* text_out = stdout;  // the text output channel

  // Installer answers.
  bool answer_yes = false;
  bool answer_uninstall = false;

  // Dialogues and translations. Translation files keep command-line order.
  std::vector<std::string> tra_files;
  bool test_trans = false;
  bool d_header = true;
  bool emit_from_comments = true;
  bool emit_comments = true;
  bool emit_text = false;
  bool emit_transref = false;
  std::vector<std::string> d_out_names;
  std::optional<std::string> traify_file, forceify_file;
  std::int64_t traify_start = 0;
  bool trans = false;
  bool graph = false;      // --graph: DLG and D file arguments drawn as .dot graphs instead
  bool graph_svg = false;  // --graph-svg: the same, and rendered as .svg with dot

  // Query tools. Prepended lists (std::deque, front = last given) are
  // walked front to back, i.e. in the reverse of command-line order.
  std::deque<std::int64_t> strings;
  std::deque<std::string> strfind, strapp;
  bool list_biffs = false, list_files = false;
  std::deque<std::string> biffs, biff_types, biff_patterns, biff_get;

  std::deque<std::string> automate_dirs;
  std::int64_t automate_min = 62169;
  std::deque<std::string> effect_files;  // --list-eff at the front, file arguments at the back

  std::optional<std::string> cmp_from, cmp_to, dcmp_from, dcmp_to, tcmp_from, tcmp_to, tlkcmp_from,
      tlkcmp_to;

  // File arguments by extension.
  std::deque<std::string> d_files;
  std::deque<std::pair<std::string, std::string>> dlg_files;  // upper-cased (name, extension)
  std::vector<std::string> baf_files, bcs_files, tp2_files;
};

}  // namespace tavik::cli
