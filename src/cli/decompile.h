// DLG file arguments decompiled into D text (and coupled TRA files): every
// DLG is loaded first, so that the "// from:" comments of each dialogue list
// the transitions of all the others, then each is written out. The driver
// runs it after the query tools.
#pragma once

#include "cli/config.h"
#include "core/commit.h"
#include "dialogue/d_emitter.h"
#include "resources/load.h"

namespace tavik::decompile {

// The dialogue tools' settings (origin comments, comments, string texts,
// string numbers in TRA files) from the command line.
void apply_emit_settings(const cli::run_config& cfg);

// Loads every DLG file argument (in list order: the reverse of the command
// line) through the game, names its D output (the next --dout name, else
// OUT/NAME.D) and its TRA file, then writes each D file with its header and,
// with --trans, its TRA file, into `outputs`. The first failure is reported
// naming the file and passed on.
void decompile_dlg_files(load::game& g, const cli::run_config& cfg, commit::batch& outputs);

// What the emitter shows for a string number, from the game's tables. The
// lookup refers to `g`, which must outlive it.
d_emitter::string_lookup game_strings(const load::game& g);

}  // namespace tavik::decompile
