#include "cli/decompile.h"

#include <memory>

#include "core/backup.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/log.h"
#include "core/paths.h"
#include "dialogue/d_emitter.h"
#include "dialogue/dlg.h"
#include "resources/tlk.h"

namespace tavik::decompile {

using util::log_and_print;

void apply_emit_settings(const cli::run_config& cfg) {
  dlg::settings() = {.emit_from_comments = cfg.emit_from_comments,
                     .emit_comments = cfg.emit_comments,
                     .emit_text = cfg.emit_text,
                     .emit_transref = cfg.emit_transref};
}

namespace {

// One DLG argument between loading and writing. Only the image is kept (it is
// checked, and its origins recorded, when loaded): a run over thousands of
// dialogues would hold far more as parsed records, and reading an image again
// into rows that view it is cheap next to writing its text.
struct dialogue_job {
  std::string name, ext;  // the argument, upper-cased
  std::string base;       // the dialogue's name
  std::string bytes;
  std::string source;  // where load_resource found it
  std::string d_name, tra_name;
};

// The TRA file of a D output name: its extension replaced by ".TRA". A name
// without any "." fails the DLG file. A "." only in the directory part
// ("./x", "v1.2/x") is no extension of the file: cutting there would put the
// TRA file elsewhere (".TRA", "v1.TRA"), so it goes beside the D file as
// "x.TRA".
std::string tra_name_of(const std::string& d_name) {
  const std::string stripped = util::strip_extension(d_name);
  if (util::base_name(d_name).find('.') == std::string::npos)
    return d_name + ".TRA";
  return stripped + ".TRA";
}

// The next --dout name not yet taken (under the output directory unless it
// is an explicit path), else OUT/NAME.D.
std::string d_output_name(const cli::run_config& cfg, std::size_t& next_name,
                          const std::string& base) {
  if (next_name < cfg.d_out_names.size()) {
    const std::string& given = cfg.d_out_names[next_name++];
    return util::is_implicit_path(given) ? cfg.out_dir + "/" + given : given;
  }
  return cfg.out_dir + "/" + base + ".D";
}

dialogue_job load_one(load::game& g, const cli::run_config& cfg,
                      const std::pair<std::string, std::string>& file, std::size_t& next_name) {
  const auto& [name, ext] = file;
  try {
    load::resource r = load::load_resource(g, true, name, ext);
    dialogue_job job{.name = name,
                     .ext = ext,
                     .base = util::base_name(name),
                     .bytes = std::move(r.bytes),
                     .source = std::move(r.source),
                     .d_name = {},
                     .tra_name = {}};
    try {
      dlg::scan_dlg(job.base, job.bytes);
    } catch (const std::exception& e) {
      log_and_print("ERROR: problem loading [%s]: %s\n", name, failure_text(e));
      throw;
    }
    job.d_name = d_output_name(cfg, next_name, job.base);
    job.tra_name = tra_name_of(job.d_name);
    return job;
  } catch (const std::exception& e) {
    log_and_print("ERROR: problem handling [%s]: %s\n", name, failure_text(e));
    throw;
  }
}

// The comment lines that open a D file, joined rather than formatted: a run
// writes one for each of thousands of dialogues.
std::string d_header(const load::game& g, const cli::run_config& cfg, const dialogue_job& job) {
  return "// creator  : " + cfg.argv[0] + " (version " + util::kVersion +
         ")\n// argument : " + job.name + "." + job.ext + "\n// game     : " + g.directory +
         "\n// source   : " + job.source + "\n// dialog   : " + g.dialog_path +
         "\n// dialogF  : " + (g.dialogf ? g.dialogf_path : std::string("(none)")) + "\n\n";
}

void write_one(const load::game& g, const cli::run_config& cfg, const dialogue_job& job,
               const d_emitter::string_lookup& strings, const d_emitter::tlk_strings& tables,
               dlg::dlg_view& rows, d_emitter::text_buffers& buffers, commit::batch& outputs) {
  try {
    util::out_file& d_out = outputs.open(job.d_name);
    util::out_file* tra_out = nullptr;
    if (cfg.trans) {
      log_and_print("[%s] created as translation file\n", job.tra_name);
      tra_out = &outputs.open(job.tra_name);
    }
    const std::string header =
        cfg.d_header && dlg::settings().emit_comments ? d_header(g, cfg, job) : std::string();
    dlg::read_dlg_view(job.base, job.bytes, rows);
    d_emitter::emit_d(rows, job.d_name, strings, d_out, tra_out, header, buffers, &tables);
  } catch (const std::exception& e) {
    log_and_print("ERROR: problem creating [%s] from [%s]: %s\n", job.d_name,
                  job.name + "." + job.ext, failure_text(e));
    throw;
  }
}

}  // namespace

d_emitter::string_lookup game_strings(const load::game& g) {
  return [&g](std::int32_t n, std::string& display, std::string& female) {
    tlk::tlk_display_into(display, g.dialog, n);
    if (g.dialogf)
      tlk::tlk_display_into(female, *g.dialogf, n);
    else
      female.clear();
  };
}

void decompile_dlg_files(load::game& g, const cli::run_config& cfg, commit::batch& outputs) {
  if (cfg.dlg_files.empty())
    return;
  std::vector<dialogue_job> jobs;
  std::size_t next_name = 0;
  for (const auto& file : cfg.dlg_files)
    jobs.push_back(load_one(g, cfg, file, next_name));
  const d_emitter::string_lookup strings = game_strings(g);
  const d_emitter::tlk_strings tables{.male = &g.dialog,
                                      .female = g.dialogf ? &*g.dialogf : nullptr};
  dlg::dlg_view rows;  // like the buffers, kept from one dialogue to the next
  d_emitter::text_buffers buffers;
  for (dialogue_job& job : jobs) {
    write_one(g, cfg, job, strings, tables, rows, buffers, outputs);
    std::string().swap(job.bytes);  // written: its image is no longer needed
  }
}

}  // namespace tavik::decompile
