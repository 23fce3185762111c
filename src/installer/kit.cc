/*
 * Adds a character kit or a music track by building ordinary table and copy actions and running
 * them through the action processor. For a kit, a presence check comes first; then row numbers,
 * string numbers and the column count are worked out, and the action list is built from them and
 * run in order. The numbers must be taken before the first action, because the actions change the
 * very tables they are read from. The variable named after the kit or track is set last, once its
 * actions have all returned.
 */
#include "installer/kit.h"

#include "core/bytes.h"
#include "core/failure.h"
#include "core/log.h"
#include "core/parsing.h"
#include "core/paths.h"
#include "core/var.h"
#include "installer/action.h"
#include "installer/action_support.h"
#include "resources/load.h"

namespace tavik::tp {
namespace {

using util::log_and_print;

// The ADD_KIT values that depend on the game's tables, all worked out
// before the first table changes.
struct kit_values {
  // For the kit file "mod/Foo.2da" the base is FOO.2DA and the stem FOO; the file is copied under
  // the base, and the KITLIST line holds the stem.
  std::string base;  // B: the kit file's base name, upper case
  std::string stem;  // S: B without its extension
  std::vector<std::string> tables;
  std::int32_t lower = 0, mixed = 0, help = 0;
  std::int32_t row = 0;       // R
  std::int32_t weapprof = 0;  // W
  std::string kitlist_line;
  // Entry i belongs to tables[i]; kit_actions pairs the two by index.
  std::vector<std::string> table_lines;  // one per kit table
  std::string luabbr_line;
};

std::vector<std::string> fields_of(std::string_view text) {
  std::vector<std::string> out;
  for (const std::string_view f : detail::line_fields(text))
    out.emplace_back(f);
  return out;
}

kit_values work_out(tp_context& ctx, const KitRecord& k) {
  kit_values v;
  v.base = util::to_upper(util::base_name(k.kit_file));
  v.stem = util::strip_extension(v.base);
  v.tables = fields_of(k.kit_tables);
  v.lower = ctx.services.resolve_string(k.lower);
  v.mixed = ctx.services.resolve_string(k.mixed);
  v.help = ctx.services.resolve_string(k.help);
  v.row = next_2da_row(ctx, "KITLIST.2DA");
  v.weapprof = count_2da_cols(ctx, "WEAPPROF.2DA");
  // The old column count serves as the number of the column about to be added, counted from 0:
  // with 40 data columns in WEAPPROF, numbered 0 to 39, the kit gets 40.
  v.kitlist_line = util::format("%d  %s %d %d %d %s %d %s", v.row, k.name, v.lower, v.mixed, v.help,
                                v.stem, v.weapprof, k.kitlist_extra);
  // Each kit table has its own row numbers, so the line pairs that table's next row with the kit's
  // KITLIST row, as in "12  31".
  for (const std::string& t : v.tables)
    v.table_lines.push_back(util::format("%d  %d", next_2da_row(ctx, t + ".2DA"), v.row));
  v.luabbr_line = util::format("%s     %s", k.name, k.luabbr_value);
  return v;
}

TpAction append(std::string file, std::string text) {
  return {action::Append{.file = std::move(file), .text = std::move(text), .whens = {}}};
}

TpAction plain_copy(std::string from, std::string to) {
  action::Copy c;
  c.files.emplace_back(std::move(from), std::move(to));
  return {std::move(c)};
}

std::vector<TpAction> kit_actions(const KitRecord& k, const kit_values& v) {
  // The first two lines of a 2DA table are its signature and default value, so they get empty
  // items. APPEND_COL wants one item per line, so weapprof_column must hold two fields fewer than
  // the table has lines.
  std::vector<std::string> weapprof_items = {"", ""};
  for (std::string& f : fields_of(k.weapprof_column))
    weapprof_items.push_back(std::move(f));
  // The kit's name becomes the heading on the third line, and the record's items follow, one for
  // each remaining line.
  std::vector<std::string> stweap_items = {"", "", k.name};
  stweap_items.insert(stweap_items.end(), k.stweap_items.begin(), k.stweap_items.end());

  std::vector<TpAction> out;
  out.push_back(append("CLASWEAP.2DA", k.clasweap_row));
  out.push_back({action::AppendCol{.file = "WEAPPROF.2DA", .items = weapprof_items, .whens = {}}});
  out.push_back(append("ABCLASRQ.2DA", k.abclasrq_row));
  out.push_back(append("ABDCDSRQ.2DA", k.abdcdsrq_row));
  out.push_back(append("ABDCSCRQ.2DA", k.abdcscrq_row));
  out.push_back(append("ALIGNMNT.2DA", k.alignmnt_row));
  out.push_back(plain_copy(k.kit_file, "override/" + v.base));
  out.push_back(append("KITLIST.2DA", v.kitlist_line));
  out.push_back(append("LUABBR.2DA", v.luabbr_line));
  // Field 0 of a data row is its label, so with a count of 40 the old columns are fields 1 to 40
  // and the new one is field 41. The count comes from WEAPPROF, not from this table; a row with
  // fewer fields gets the item at its end.
  out.push_back(
      {action::SetCol{.file = "25STWEAP.2DA", .items = stweap_items, .column = v.weapprof + 1}});
  out.push_back(append("ABCLSMOD.2DA", k.abclsmod_row));
  out.push_back(append("DUALCLAS.2DA", k.dualclas_row));
  for (std::size_t i = 0; i < v.tables.size(); ++i)
    out.push_back(append(v.tables[i] + ".2DA", v.table_lines[i]));
  return out;
}

// LUABBR.2DA and 25STWEAP.2DA may be missing while a kit's actions run; the
// list is set back however they end.
class kit_allow_missing {
 public:
  // The old list is saved before the body runs. The body replaces the whole list, so the TP2
  // file's own entries have to be added again next to the two tables.
  explicit kit_allow_missing(const TpFile& file) : saved_(load::settings().allow_missing) {
    std::vector<std::string> list = {"LUABBR.2DA", "25STWEAP.2DA"};
    list.insert(list.end(), file.allow_missing.begin(), file.allow_missing.end());
    load::settings().allow_missing = std::move(list);
  }
  ~kit_allow_missing() { load::settings().allow_missing = std::move(saved_); }
  // A copy would put its own saved list back when destroyed, so copying is barred.
  kit_allow_missing(const kit_allow_missing&) = delete;
  kit_allow_missing& operator=(const kit_allow_missing&) = delete;

 private:
  std::vector<std::string> saved_;
};

bool kit_present(tp_context& ctx, const std::string& name) {
  const std::string kitlist = "override/kitlist.2da";
  TpPredicate exists{pred::FileExists{kitlist}};
  TpPredicate contains{pred::FileContains{kitlist, name}};
  // The content test runs only when the file exists; without the file the kit counts as not
  // present.
  return eval_predicate(ctx, exists) && eval_predicate(ctx, contains);
}

}  // namespace

std::int32_t next_2da_row(tp_context& ctx, const std::string& table) {
  const std::string bytes = detail::game_resource(ctx, table);
  std::size_t digit = std::string::npos;
  // Walks backwards to the last digit that directly follows a line end. Each candidate needs a
  // byte before it, so a digit at the very start of the table does not count. If the last lines
  // are "9 A" and "10 B", this finds the 1 of 10 and the function returns 11.
  for (std::size_t i = bytes.size(); i-- > 1;) {
    const char before = bytes[i - 1];
    if ((before == '\r' || before == '\n') && bytes[i] >= '0' && bytes[i] <= '9') {
      digit = i;
      break;
    }
  }
  std::optional<std::int64_t> number;
  if (digit != std::string::npos) {
    // The slice runs to the end of the table, but only its first field is used; there is one,
    // because the slice starts with a digit.
    const auto fields = detail::line_fields(std::string_view(bytes).substr(digit));
    number = parsing::integer_of_text(fields.front());
  }
  if (!number) {
    log_and_print("ERROR: cannot find line numbers in %s\n", table);
    throw Failure("cannot find line numbers in " + table);
  }
  // The sum is unsigned, so 2147483647 wraps to the lowest negative value instead of overflowing a
  // signed type.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(*number) + 1u);
}

std::int32_t count_2da_cols(tp_context& ctx, const std::string& table) {
  const std::string bytes = detail::game_resource(ctx, table);
  const auto lines = detail::table_lines(bytes);
  if (lines.size() < 6) {
    log_and_print("ERROR: cannot find col numbers in %s\n", table);
    throw Failure("cannot find col numbers in " + table);
  }
  // The first field is the row label, so 41 fields mean 40 columns. Other rows are not compared
  // with this one.
  return static_cast<std::int32_t>(detail::line_fields(lines[5]).size()) - 1;
}

void add_kit(tp_context& ctx, const TpFile& file, const KitRecord& kit) {
  log_and_print("Adding %s Kit ...\n", kit.name);
  if (kit_present(ctx, kit.name)) {
    log_and_print("\n\nERROR: Kit [%s] already present! Skipping!\n\n", kit.name);
    return;
  }
  // Stands outside the block below, so the wider allowance for missing tables does not cover the
  // reads made here.
  const kit_values v = work_out(ctx, kit);
  {
    const kit_allow_missing allowed(file);
    // An exception from an action leaves the block, which restores the list, and skips setting the
    // variable.
    for (const TpAction& a : kit_actions(kit, v))
      process_action(ctx, file, a);
  }
  var::set_variable(kit.name, std::to_string(v.row));
  log_and_print("Added %s Kit\n", kit.name);
}

void add_music(tp_context& ctx, const TpFile& file, const action::AddMusic& music) {
  log_and_print("Adding %s Music ...\n", music.name);
  // Has to be read before the append below, which puts this number into the table.
  const std::int32_t row = next_2da_row(ctx, "SONGLIST.2DA");
  // The base name keeps its case here, unlike the kit file's, and is used both in the table line
  // and as the name under music/.
  const std::string base = util::base_name(music.file);
  process_action(ctx, file,
                 append("SONGLIST.2DA", util::format("%d %s %s", row, music.name, base)));
  process_action(ctx, file, plain_copy(music.file, "music/" + base));
  var::set_variable(music.name, std::to_string(row));
  log_and_print("Added %s Music\n", music.name);
}

}  // namespace tavik::tp
