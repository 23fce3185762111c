// The run's sessions as values: two runs side by side keep their dialogues,
// queued actions and new strings apart, and the installer's snapshot of the
// string session takes back everything a failed component added.
#include "cli/sessions.h"

#include <gtest/gtest.h>

#include <any>

#include "cli/services.h"
#include "support/captured_output.h"
#include "support/install_fixture.h"
#include "support/tavik_run.h"

namespace tavik::cli {
namespace {

using testing::captured_stdout;

load::game game_with_strings(const std::vector<std::string>& texts) {
  std::vector<tlk::tlk_entry> entries;
  for (const std::string& t : texts) {
    tlk::tlk_entry e;
    e.flags = 1;
    e.text = t;
    entries.push_back(e);
  }
  load::game g;
  g.dialog = tlk::tlk_table(std::move(entries));
  load::index_tlk(g);
  return g;
}

std::vector<std::string> pending_texts(const run_sessions& s) {
  std::vector<std::string> out;
  for (const auto& p : s.strings.pending.list())
    out.push_back(std::to_string(p.strref) + "=" + p.pair.male_text);
  return out;
}

// The say texts of a compiled dialogue, as string numbers.
std::vector<std::int32_t> says(const run_sessions& s, const std::string& name) {
  std::vector<std::int32_t> out;
  const dlg::dlg* d = s.compile.dialogues.find(name);
  if (d == nullptr)
    return out;
  for (const auto& state : d->states)
    out.push_back(std::get<dlg::strref>(state->say_text).number);
  return out;
}

TEST(RunSessions, TwoRunsSideBySideKeepTheirWorkApart) {
  testing::temp_dir dir;
  // Both runs BEGIN a dialogue A: with one table between them the second
  // BEGIN would fail.
  dir.write("one.d", "BEGIN ~A~ IF ~~ THEN BEGIN s SAY ~first of one~ = ~chained~ END");
  dir.write("one_more.d", "APPEND ~A~ IF ~~ THEN BEGIN t SAY #1 IF ~~ THEN EXIT END END");
  dir.write("two.d", "BEGIN ~A~ IF ~~ THEN BEGIN s SAY ~first of two~ IF ~~ THEN EXIT END");
  load::game game = game_with_strings({"zero", "one"});
  run_sessions one(game);
  run_sessions two(game);
  captured_stdout out;
  queue_d(one, dir.file("one.d"));
  queue_d(two, dir.file("two.d"));
  queue_d(one, dir.file("one_more.d"));
  EXPECT_EQ(one.compile.queued.size(), 2u);
  EXPECT_EQ(two.compile.queued.size(), 1u);

  ASSERT_TRUE(compile_queued_dialogues(two));
  EXPECT_EQ(one.compile.queued.size(), 2u);  // still waiting for its compile
  EXPECT_EQ(one.compile.dialogues.size(), 0u);
  ASSERT_TRUE(compile_queued_dialogues(one));
  EXPECT_FALSE(compile_queued_dialogues(two));  // its queue is empty, not one's
  const std::string printed = out.take();

  // Each run numbers its new strings from the table's end, on its own.
  EXPECT_EQ(says(two, "A"), (std::vector<std::int32_t>{2}));
  EXPECT_EQ(says(one, "A"), (std::vector<std::int32_t>{2, 3, 1}));
  EXPECT_EQ(pending_texts(two), (std::vector<std::string>{"2=first of two"}));
  EXPECT_EQ(pending_texts(one), (std::vector<std::string>{"2=first of one", "3=chained"}));
  EXPECT_EQ(printed.find("already loaded/created"), std::string::npos) << printed;
}

dlg::tlk_string literal(const std::string& text) { return dlg::local_string{{text, "", text, ""}}; }

// The installer takes the snapshot when a component starts and restores it
// when the component fails.
TEST(StringSnapshot, RestoreTakesBackNewStringsAndTranslations) {
  testing::game_spec shape;
  shape.strings({"zero", "one"});
  testing::install_fixture f(shape);
  const tp::tp_services& services = f.ctx().services;
  tra::string_session& strings = f.sessions().strings;
  tra::add_translations(strings, {{1, dlg::strref{1}}});
  EXPECT_EQ(services.resolve_string(literal("kept")), 2);

  const std::any saved = services.save_string_state();
  services.push_translations();
  tra::add_translations(strings, {{1, literal("component's")}, {7, dlg::strref{0}}});
  EXPECT_EQ(services.resolve_string(dlg::tra_ref{1}), 3);
  EXPECT_EQ(services.resolve_string(literal("also new")), 4);
  services.restore_string_state(saved);

  EXPECT_EQ(strings.translations.size(), 1u);
  EXPECT_EQ(services.translation(1), (std::optional<dlg::tlk_string>{dlg::strref{1}}));
  EXPECT_EQ(services.translation(7), std::nullopt);
  ASSERT_EQ(strings.pending.list().size(), 1u);
  EXPECT_EQ(strings.pending.list()[0].pair.male_text, "kept");
  // The numbering is back where it stood: the next new string gets 3 again.
  EXPECT_EQ(services.resolve_string(literal("next")), 3);
}

}  // namespace
}  // namespace tavik::cli
