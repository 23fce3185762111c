// The string and resource query tools: show strings by number or pattern,
// list the KEY's archives and resources, list chosen archives, search archive
// resources for a pattern, and extract resources into the output directory.
// The driver runs them after loading the game, in the order of run_queries.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

#include "cli/config.h"
#include "core/commit.h"
#include "resources/load.h"

namespace tavik::queries {

// --string: "String #N is ~text~" (or the MALE/FEMALE pair), to standard output.
void show_strings(const load::game& g, const std::deque<std::int64_t>& numbers);
// --strfind: every DIALOG.TLK entry in which any pattern (case-insensitive
// search) is found, once, in number order, to standard output.
void find_strings(const load::game& g, const std::deque<std::string>& patterns);
// --biff-type with --biff-str: "NAME.EXT in [BIFF] matches" per archive
// resource of a listed type holding a pattern; with `name_offset`, also the
// text of the string number read at that offset.
void search_biff_resources(load::game& g, std::FILE* channel, const std::deque<std::string>& types,
                           const std::deque<std::string>& patterns,
                           std::optional<std::int64_t> name_offset);
// --biff-get: every KEY name that a pattern matches at its start (case-
// insensitive), else the pattern itself, written to out_dir/NAME.
void extract_resources(load::game& g, const std::string& out_dir,
                       const std::deque<std::string>& patterns);

// The query steps the options ask for, in the fixed order: --string,
// --strfind, --list-biffs, --list-files, --biff, --biff-type/--biff-str,
// --biff-get. (--strapp runs after them, through the string resolution.)
void run_queries(load::game& g, const cli::run_config& cfg);

// Fills the loader's settings from the command line (game directories after
// their defaults, search path, input tables, --biff-name) and loads the game:
// the empty game with --nogame.
load::game load_configured_game(const cli::run_config& cfg);

// The end of a run's string work: --tlkmerge files merged into DIALOG.TLK,
// then the changed tables written to --tlkout / --ftlkout into `outputs`
// (the old files backed up first under --backup).
void merge_and_write_tables(load::game& g, const cli::run_config& cfg, commit::batch& outputs);

// The literal upper-cased ASCII prefix that every text a dialect pattern
// matches at its start must begin with (case-insensitively); "" when unknown.
std::string literal_prefix(std::string_view pattern);

}  // namespace tavik::queries
