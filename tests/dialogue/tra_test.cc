// Translation tables and string resolution over an in-memory game record.
#include "dialogue/tra.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "core/failure.h"
#include "resources/load.h"
#include "support/captured_output.h"

namespace tavik::tra {
namespace {

using ::testing::HasSubstr;

using tavik::testing::captured_stdout;

// Sets just text and sound; flags is fixed at 1 and the remaining fields, volume among them, keep
// their defaults. Two entries made here therefore differ in nothing but text and sound.
tlk::tlk_entry entry(std::string text, std::string sound = "") {
  tlk::tlk_entry e;
  e.flags = 1;
  e.text = std::move(text);
  e.sound = std::move(sound);
  return e;
}

// Builds an unresolved string with a male and a female half. Without a female text the male half
// is used for both, sound included: literal("a", "S") gives {a, S, a, S}. A female_sound passed
// with an empty female text is dropped.
dlg::tlk_string literal(std::string male, std::string sound = "", std::string female = "",
                        std::string female_sound = "") {
  if (female.empty())
    female = male, female_sound = sound;
  return dlg::local_string{{male, sound, female, female_sound}};
}

// std::get throws when the variant holds anything but a strref, so a call to number() also checks
// that the string really was resolved to a table number.
std::int32_t number(const dlg::tlk_string& s) { return std::get<dlg::strref>(s).number; }

using tavik::testing::failure_of;

class Translations : public ::testing::Test {
 protected:
  // Thirty filler entries take numbers 0 to 29, which is why the first new string in these tests
  // is expected to get number 30.
  void SetUp() override { use_table(std::vector<tlk::tlk_entry>(30, entry("filler"))); }

  // Puts a new string table in place, with a female one if given. Tests may call it again after
  // SetUp. Of the session it restarts just the pending strings, so bindings added earlier stay.
  void use_table(std::vector<tlk::tlk_entry> entries,
                 std::optional<std::vector<tlk::tlk_entry>> female = std::nullopt) {
    // Assigning a fresh game drops the tables and changed flags of the previous setup. The object
    // keeps its address, so a strings.context that points at it stays usable.
    game = load::game{};
    game.dialog = tlk::tlk_table(std::move(entries));
    if (female)
      game.dialogf = tlk::tlk_table(std::move(*female));
    load::index_tlk(game);
    // New strings are numbered from the end of the table, so this must follow the table
    // assignment: with 30 entries the first pending string becomes 30.
    strings.pending.start(static_cast<std::int32_t>(game.dialog.size()));
  }

  load::game game;
  string_session strings;
};

TEST_F(Translations, LaterBindingHidesEarlier) {
  // Both bindings arrive in one list, so the order within the list decides: the second one for @5
  // wins and gives 2.
  add_translations(strings, {{5, dlg::strref{1}}, {5, dlg::strref{2}}});
  EXPECT_EQ(number(resolve_string(strings, game, dlg::tra_ref{5})), 2);
}

TEST_F(Translations, ReferenceToReferenceResolvesToTheSameNumber) {
  // @2 leads to @1 and from there to the literal, which no filler entry equals, so it becomes new
  // string 30. Resolving @1 afterwards must find that pending string again and not create 31.
  add_translations(strings, {{1, literal("Hello")}, {2, dlg::tra_ref{1}}});
  const auto first = number(resolve_string(strings, game, dlg::tra_ref{2}));
  EXPECT_EQ(first, 30);
  EXPECT_EQ(number(resolve_string(strings, game, dlg::tra_ref{1})), first);
}

TEST_F(Translations, NewLiteralsAreNumberedInOrderAndReused) {
  EXPECT_EQ(number(resolve_string(strings, game, literal("one"))), 30);
  EXPECT_EQ(number(resolve_string(strings, game, literal("two"))), 31);
  // The second "one" is found among the pending strings, which are searched as well as the table;
  // otherwise it would become 32.
  EXPECT_EQ(number(resolve_string(strings, game, literal("one"))), 30);
  // Same male text, different female text: another string.
  EXPECT_EQ(number(resolve_string(strings, game, literal("one", "", "une"))), 32);
  // Four resolutions leave three pending strings, numbered 30, 31 and 32. The list is in number
  // order, so index 1 is string 31.
  ASSERT_EQ(strings.pending.list().size(), 3u);
  EXPECT_EQ(strings.pending.list()[1].pair.male_text, "two");
}

// Entries 10 and 20 are equal in text and sound, and the higher number is chosen. Entry 25 is
// higher still, but its sound differs, so it is no match for "SND".
TEST_F(Translations, LiteralReusesHighestEqualEntry) {
  std::vector<tlk::tlk_entry> entries(30, entry("filler"));
  entries[10] = entry("Same", "SND");
  entries[20] = entry("Same", "SND");
  entries[25] = entry("Same", "OTHER");
  use_table(entries);
  EXPECT_EQ(number(resolve_string(strings, game, literal("Same", "SND"))), 20);
  // The text alone is not enough: no "Same" entry has the sound "NONE", so a new string is made.
  EXPECT_EQ(number(resolve_string(strings, game, literal("Same", "NONE"))), 30);
}

// With a female table loaded, an entry matches when both halves do. The first literal fits entry
// 10 in both tables. The second has no female text, so its female half is "Hi" too, which differs
// from "Hi there" and leads to new string 30.
TEST_F(Translations, FemaleTableMustMatchToo) {
  std::vector<tlk::tlk_entry> male(30, entry("filler"));
  std::vector<tlk::tlk_entry> female(30, entry("filler"));
  male[10] = entry("Hi");
  female[10] = entry("Hi there");
  use_table(male, female);
  EXPECT_EQ(number(resolve_string(strings, game, literal("Hi", "", "Hi there"))), 10);
  EXPECT_EQ(number(resolve_string(strings, game, literal("Hi"))), 30);
}

TEST_F(Translations, MissingTranslationIsReportedAndFails) {
  // The capture has to start before the call under test. take() is compared as a whole, so the
  // error line must be the single thing printed.
  captured_stdout out;
  EXPECT_EQ(failure_of([&] { resolve_string(strings, game, dlg::tra_ref{7}); }), "Not_found");
  EXPECT_EQ(out.take(), "ERROR: No translation provided for @7\n");
}

TEST_F(Translations, CircularTranslationsFail) {
  // The chain runs from @1 to @2 and back to @1. It must end in a failure that names the problem,
  // not in endless recursion.
  add_translations(strings, {{1, dlg::tra_ref{2}}, {2, dlg::tra_ref{1}}});
  EXPECT_THAT(failure_of([&] { resolve_string(strings, game, dlg::tra_ref{1}); }),
              HasSubstr("refers to itself"));
}

// The copy starts with @1 bound to 11, and rebinding it to 12 touches the copy alone. A plain push
// then adds an empty table above it. Two pops drop both, and the table at the bottom still gives
// 11.
TEST_F(Translations, StackPushCopyAndPop) {
  add_translations(strings, {{1, dlg::strref{11}}});
  push_translation_table_copy(strings);
  add_translations(strings, {{1, dlg::strref{12}}});
  EXPECT_EQ(number(resolve_string(strings, game, dlg::tra_ref{1})), 12);
  push_translation_table(strings);
  EXPECT_TRUE(top_table(strings).empty());
  pop_translation_table(strings);
  pop_translation_table(strings);
  EXPECT_EQ(number(resolve_string(strings, game, dlg::tra_ref{1})), 11);
}

TEST_F(Translations, ResolveIfContextOnlyWithGame) {
  // Without a context the string comes back unchanged, still a literal, so callers must not count
  // on getting a number.
  EXPECT_EQ(resolve_if_context(strings, literal("x")), literal("x"));
  strings.context = &game;
  EXPECT_EQ(number(resolve_if_context(strings, literal("x"))), 30);
}

// Walks through each event that can make a remembered number stale: a forced table entry, a new
// binding and a pushed table. After each, the same reference has to be resolved afresh.
TEST_F(Translations, RememberedReferencesAreForgottenWhenTheyMayChange) {
  std::vector<tlk::tlk_entry> entries(30, entry("filler"));
  entries[5] = entry("five");
  use_table(entries);
  strings.context = &game;
  add_translations(strings, {{1, literal("five")}, {2, literal("new")}});
  // The object needs a name: an unnamed temporary would be destroyed at the end of this statement,
  // before the lookups below.
  const remembered_references remember(strings);
  EXPECT_EQ(number(resolve_if_context(strings, dlg::tra_ref{1})), 5);
  EXPECT_EQ(number(resolve_if_context(strings, dlg::tra_ref{2})), 30);
  // Asking for @2 again gives the same 30, and the pending list still holds one string.
  EXPECT_EQ(number(resolve_if_context(strings, dlg::tra_ref{2})), 30);
  EXPECT_EQ(strings.pending.list().size(), 1u);
  // Entry 5 gets a sound: it no longer equals the text of @1.
  set_forced_string(strings, 5, literal("five", "S9"));
  // Number 30 belongs to the text of @2, so the text of @1, which entry 5 no longer matches,
  // becomes 31.
  EXPECT_EQ(number(resolve_if_context(strings, dlg::tra_ref{1})), 31);
  add_translations(strings, {{2, dlg::strref{7}}});
  EXPECT_EQ(number(resolve_if_context(strings, dlg::tra_ref{2})), 7);
  // The new top table is empty, so @2 is unbound now, and a remembered 7 would be wrong.
  push_translation_table(strings);
  captured_stdout out;
  EXPECT_EQ(failure_of([&] { resolve_if_context(strings, dlg::tra_ref{2}); }), "Not_found");
}

TEST_F(Translations, ForcedStringCopiesAnEntry) {
  std::vector<tlk::tlk_entry> entries(30, entry("filler"));
  entries[5] = entry("five", "S5");
  use_table(entries);
  // Forcing a string writes to the game that strings.context points to, so without a context it
  // fails before anything is changed.
  EXPECT_EQ(failure_of([&] { set_forced_string(strings, 20, dlg::strref{5}); }),
            "Failure(\"cannot set strings at this point: no game loaded\")");
  strings.context = &game;
  // The result is the number that was written, 20, and not the source entry 5.
  EXPECT_EQ(number(set_forced_string(strings, 20, dlg::strref{5})), 20);
  EXPECT_EQ(game.dialog[20].text, "five");
  EXPECT_EQ(game.dialog[20].sound, "S5");
  EXPECT_TRUE(game.dialog_changed);
  // Both flags are set although this game was set up without a female table.
  EXPECT_TRUE(game.dialogf_changed);
  // Entry 20 received a copy of entry 5, not a link to it, so changing 20 again leaves "five" in
  // place.
  set_forced_string(strings, 20, literal("changed"));
  EXPECT_EQ(game.dialog[20].text, "changed");
  EXPECT_EQ(game.dialog[5].text, "five");
}

// @4 is followed to its literal, whose male half goes into dialog and female half into dialogf.
// Just text and sound are replaced: the volume of 9 set beforehand survives.
TEST_F(Translations, ForcedLiteralKeepsOtherFieldsAndSetsFemale) {
  std::vector<tlk::tlk_entry> male(30, entry("filler"));
  std::vector<tlk::tlk_entry> female(30, entry("filler"));
  male[3].volume = 9;
  use_table(male, female);
  strings.context = &game;
  add_translations(strings, {{4, literal("he", "HS", "she", "SS")}});
  set_forced_string(strings, 3, dlg::tra_ref{4});
  EXPECT_EQ(game.dialog[3].text, "he");
  EXPECT_EQ(game.dialog[3].sound, "HS");
  EXPECT_EQ(game.dialog[3].volume, 9);
  EXPECT_EQ((*game.dialogf)[3].text, "she");
  EXPECT_EQ((*game.dialogf)[3].sound, "SS");
}

TEST_F(Translations, ForcedStringOutsideTheTableFails) {
  strings.context = &game;
  // These are the nearest invalid numbers on either side, as the table holds entries 0 to 29.
  for (const std::int32_t n : {-1, 30}) {
    EXPECT_THAT(failure_of([&] { set_forced_string(strings, n, literal("x")); }),
                HasSubstr("not an entry of the string table"))
        << n;
  }
  // Here the target, 1, is valid and the source, 30, is not; the source number has to be checked
  // as well.
  EXPECT_THAT(failure_of([&] { set_forced_string(strings, 1, dlg::strref{30}); }),
              HasSubstr("not an entry of the string table"));
  // None of the failed calls may mark the table as changed.
  EXPECT_FALSE(game.dialog_changed);
}

// A table entry is shown between tildes with its sound in brackets, whether reached by number or
// through @1. A literal is shown bare. Number 99 lies past the 30 entries and gives a placeholder
// text instead of a failure.
TEST_F(Translations, DisplayForms) {
  std::vector<tlk::tlk_entry> entries(30, entry("filler"));
  entries[2] = entry("two", "SND");
  use_table(entries);
  add_translations(strings, {{1, dlg::strref{2}}, {3, literal("lit")}});
  EXPECT_EQ(display_string(strings, game, dlg::strref{2}), "~two~ [SND]");
  EXPECT_EQ(display_string(strings, game, dlg::tra_ref{1}), "~two~ [SND]");
  EXPECT_EQ(display_string(strings, game, dlg::tra_ref{3}), "lit");
  EXPECT_EQ(display_string(strings, game, dlg::strref{99}), "<Invalid Strref 99>");
}

TEST_F(Translations, ResolvesEveryTextOfADialogue) {
  auto t = std::make_shared<dlg::dlg_transition>();
  t->reply_text = literal("reply");
  t->journal_text = dlg::tra_ref{1};
  auto s = std::make_shared<dlg::dlg_state>();
  s->say_text = literal("say");
  s->transitions = {t};
  // The dialogue shares s and t through their pointers, so resolution that rewrites the strings in
  // place is visible through s and t below.
  dlg::dlg d{.name = "D", .states = {s}, .flags = 0};
  add_translations(strings, {{1, literal("journal")}});
  resolve_dialogue_strings(strings, game, d);
  // The numbers show the order of resolution: the state's own text first, then the reply, then the
  // journal text. Another order would give the same strings other numbers.
  EXPECT_EQ(number(s->say_text), 30);
  EXPECT_EQ(number(*t->reply_text), 31);
  EXPECT_EQ(number(*t->journal_text), 32);

  // The other two texts are numbers by now, so @9 is the one string that can fail. The output has
  // the cause first and then the name of the dialogue.
  s->say_text = dlg::tra_ref{9};
  captured_stdout out;
  EXPECT_EQ(failure_of([&] { resolve_dialogue_strings(strings, game, d); }), "Not_found");
  EXPECT_EQ(out.take(),
            "ERROR: No translation provided for @9\nERROR: cannot resolve strings in D\n");
}

TEST_F(Translations, TestTranslationsListsKnownEntriesOnly) {
  std::vector<tlk::tlk_entry> entries(30, entry("filler"));
  entries[4] = entry("known");
  use_table(entries);
  // The bindings are added as 9, 2, 1 but listed by rising number. @2 is left out because its text
  // is in no table entry.
  add_translations(strings, {{9, literal("known")}, {2, literal("new text")}, {1, dlg::strref{7}}});
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  test_translations(strings, f, game);
  // The same stream was just written to, and C requires a repositioning call such as this before
  // reading from it.
  std::rewind(f);
  char buffer[200] = {};
  const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buffer, n), "@1 is #7\n@9 is #4\n");
  // "new text" is missing from the listing but was still resolved, which left it as a pending
  // string.
  EXPECT_EQ(strings.pending.list().size(), 1u);
}

}  // namespace
}  // namespace tavik::tra
