// The game record and resource lookup: search path, override and archives,
// explicit paths, tilesets, missing resources, encrypted text, string changes
// and the numbering of new strings.
#include "resources/load.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/bytes.h"
#include "core/failure.h"
#include "core/xor.h"
#include "support/game_builder.h"
#include "support/tavik_run.h"

namespace tavik::load {
namespace {

using testing::game_spec;
using ::testing::HasSubstr;
using testing::temp_dir;
using testing::tlk_text;

// Tests catch exceptions inside the lambda they pass: one that left f() would skip
// GetCapturedStdout and leave the capture open. Captures cannot be nested, since GoogleTest allows
// one stdout capturer at a time.
std::string captured(const std::function<void()>& f) {
  ::testing::internal::CaptureStdout();
  f();
  return ::testing::internal::GetCapturedStdout();
}

std::string encrypted(const std::string& plain) {
  // Exclusive-or is its own inverse: decrypting the plain text encrypts it.
  return "\xff\xff" + xorcrypt::decrypt_text("\xff\xff" + plain);
}

// Fixture around one small planned game. The plan is only a description until load() writes it to
// disk, so a test adds its own strings before calling load().
class GameRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    // settings() is shared by the whole process, so each test starts from defaults here and
    // TearDown puts them back for whatever runs next.
    settings() = loader_settings{};
    settings().game_dirs = {dir.path()};
    plan.strings({"zero", "one", "two"});
    // The same name goes into the archive and the override with different bytes, so the bytes
    // alone tell which copy was read.
    plan.add("SWORD", "ITM", "archive sword");
    plan.add_override("SWORD", "ITM", "override sword");
    plan.add_tileset("AR01", std::string(2 * 4, 'a'), 4);
    plan.add_tileset("AR02", std::string(3 * 4, 'b'), 4);
    // Both SECRET entries are encrypted the same way; they differ in type, which is what decides
    // whether the loader decrypts.
    plan.add("SECRET", "IDS", encrypted("0 NONE\r\n"));
    plan.add("SECRET", "BCS", encrypted("not text"));
    plan.add("SUBRACE", "IDS", "0 NONE");
  }
  void TearDown() override { settings() = loader_settings{}; }

  // Builds the files first, then loads them; load_game() takes no argument and finds the directory
  // through settings().game_dirs.
  game load() {
    plan.build(dir.path());
    game g;
    captured([&] { g = load_game(); });
    return g;
  }
  // Takes the game by non-const reference because loading can add an opened archive to g.archives.
  // Meant for resources expected to load.
  resource get(game& g, bool loose, const std::string& name, const std::string& ext) {
    resource r;
    captured([&] { r = load_resource(g, loose, name, ext); });
    return r;
  }

  temp_dir dir;
  game_spec plan;
};

TEST_F(GameRecord, LoadsTheRecord) {
  const game g = load();
  EXPECT_EQ(g.directory, dir.path());
  EXPECT_EQ(g.dialog.size(), 3u);
  EXPECT_EQ(g.dialog_path, dir.path() + "/dialog.tlk");
  // The plan has no female table, so its path is a placeholder text and not an empty string.
  EXPECT_EQ(g.dialogf_path, "(none)");
  EXPECT_TRUE(g.has_subrace_ids());
  EXPECT_EQ(settings().search_path, std::vector<std::string>{dir.path() + "/override"});
  // Archives are opened on demand: none is held until a resource is read from one.
  EXPECT_TRUE(g.archives.empty());
}

TEST_F(GameRecord, OverrideFirstOnlyWhenLooseFilesAreSearched) {
  game g = load();
  EXPECT_EQ(get(g, true, "SWORD", "ITM").bytes, "override sword");
  EXPECT_EQ(get(g, true, "SWORD", "ITM").source, dir.path() + "/override/SWORD.ITM");
  const resource archived = get(g, false, "SWORD", "ITM");
  EXPECT_EQ(archived.bytes, "archive sword");
  // The source is the archive's full path, while g.archives is keyed by the path relative to the
  // game directory.
  EXPECT_EQ(archived.source, dir.path() + "/data/DEFAULT.bif");
  EXPECT_EQ(g.archives.count("data/DEFAULT.bif"), 1u);
}

TEST_F(GameRecord, ExplicitAndImplicitPaths) {
  // The same relative name exists in the game directory and under the override. The absolute name
  // must reach the first, the relative name the second.
  dir.write("mymod/foo.ITM", "explicit");
  dir.write("override/mymod/foo.ITM", "implicit");
  game g = load();
  const std::string explicit_name = dir.path() + "/mymod/foo";
  EXPECT_EQ(get(g, true, explicit_name, "ITM").bytes, "explicit");
  EXPECT_EQ(get(g, true, explicit_name, "ITM").source, explicit_name + ".ITM");
  EXPECT_EQ(get(g, true, "mymod/foo", "ITM").bytes, "implicit");
}

// The tilesets differ in letter and length (2 * 4 = 8 and 3 * 4 = 12 bytes), so picking the
// neighbouring one would show.
TEST_F(GameRecord, TilesetIndexCountsFromOne) {
  game g = load();
  EXPECT_EQ(get(g, false, "AR01", "TIS").bytes, std::string(8, 'a'));
  EXPECT_EQ(get(g, false, "AR02", "TIS").bytes, std::string(12, 'b'));
}

TEST_F(GameRecord, DecryptsOnlyIdsAnd2da) {
  game g = load();
  EXPECT_EQ(get(g, false, "SECRET", "IDS").bytes, "0 NONE\r\n");
  // A BCS comes back as stored, still encrypted and with its two leading 0xFF bytes.
  EXPECT_EQ(get(g, false, "SECRET", "BCS").bytes, encrypted("not text"));
}

TEST_F(GameRecord, MissingResources) {
  game g = load();
  std::string out = captured([&] {
    try {
      load_resource(g, true, "NOPE", "ITM");
      ADD_FAILURE();
    } catch (const Missing& e) {
      EXPECT_STREQ(e.what(), "resource NOPE.ITM not found");
    }
  });
  // With loose files searched, both failed places are reported in the order tried: the override
  // path, then the KEY file.
  EXPECT_EQ(out, "\nERROR locating resource:\nCannot read [" + dir.path() +
                     "/override/NOPE.ITM]\nResource [NOPE] [ITM] not found in KEY file:\n\t[" +
                     dir.path() + "/chitin.key]\n");
  // quiet_missing silences the message but not the exception, and it lasts for one miss: the
  // loader has cleared it afterwards.
  settings().quiet_missing = true;
  out = captured([&] { EXPECT_THROW(load_resource(g, true, "NOPE", "ITM"), Missing); });
  EXPECT_EQ(out, "");
  EXPECT_FALSE(settings().quiet_missing);
  // The allowed name is in lower case and still matches NOPE.ITM. The load then yields empty bytes
  // and a placeholder source and does not throw.
  settings().allow_missing = {"nope.itm"};
  const resource r = get(g, true, "NOPE", "ITM");
  EXPECT_EQ(r.bytes, "");
  EXPECT_EQ(r.source, "(resource not found)");
}

// An archive that cannot be opened is reported once; every later resource
// of it fails at once with the same failure, without another attempt.
TEST_F(GameRecord, AFailedArchiveFailsAtOnceForTheRestOfTheRun) {
  game g = load();
  using namespace std::string_literals;
  // The archive is overwritten after load(), which would otherwise build it again, and before any
  // resource is read from it. The s suffix keeps the zero bytes in the string.
  dir.write("data/DEFAULT.bif", "BIFCV1.0\x10\x00\x00\x00\x10\x00\x00\x00\x04\x00\x00\x00junk"s);
  std::vector<std::string> outs, failures;
  // The second request is for another resource of the archive and the third repeats the first, so
  // the remembered failure must belong to the archive, not to one name.
  for (const auto& [name, ext] : std::vector<std::pair<std::string, std::string>>{
           {"SWORD", "ITM"}, {"SECRET", "IDS"}, {"SWORD", "ITM"}}) {
    outs.push_back(captured([&] {
      try {
        load_resource(g, false, name, ext);
      } catch (const error& e) {
        failures.push_back(failure_text(e));
      }
    }));
  }
  ASSERT_EQ(failures.size(), 3u);
  EXPECT_EQ(failures[0], "Failure(\"uncompress\")");
  EXPECT_EQ(failures[1], failures[0]);
  EXPECT_EQ(failures[2], failures[0]);
  EXPECT_THAT(outs[0], HasSubstr("cannot be loaded"));
  EXPECT_EQ(outs[1], "");
  EXPECT_EQ(outs[2], "");
  EXPECT_TRUE(g.archives.empty());
}

TEST_F(GameRecord, SetStringReplacesBothTablesWithinRange) {
  // Two female entries against three male ones make number 2 valid in one table only.
  plan.dialogf = std::vector<tlk::tlk_entry>{tlk_text("f0"), tlk_text("f1")};
  game g = load();
  set_string(g, 1, tlk_text("male"), tlk_text("female"));
  EXPECT_EQ(g.dialog.text(1), "male");
  EXPECT_EQ(g.dialogf->text(1), "female");
  EXPECT_TRUE(g.dialog_changed && g.dialogf_changed);
  // Entry 2 exists only in DIALOG.TLK: the female part is skipped.
  set_string(g, 2, tlk_text("m2"), tlk_text("f2"));
  EXPECT_EQ(g.dialogf->size(), 2u);
  const std::string out =
      captured([&] { EXPECT_THROW(set_string(g, 3, tlk_text("x"), tlk_text("y")), Failure); });
  EXPECT_EQ(out, "SET_STRING 3 out of range 0 -- 3\n");
}

TEST_F(GameRecord, NewStringsAreNumberedAfterTheTable) {
  game g = load();
  pending_strings p;
  // Numbering starts at the table's size, 3, the first free number.
  p.start(static_cast<std::int32_t>(g.dialog.size()));
  // A string already in the table gets its existing number and is not queued, so the next new one
  // is still 3.
  EXPECT_EQ(p.number_of(g, {"one", "", "", ""}), 1);
  EXPECT_EQ(p.number_of(g, {"new a", "", "", ""}), 3);
  EXPECT_EQ(p.number_of(g, {"new b", "SND", "", ""}), 4);
  EXPECT_EQ(p.number_of(g, {"new a", "", "", ""}), 3);
  EXPECT_EQ(p.number_of(g, {"one", "SND", "", ""}), 5);  // same text, other sound
  const std::string out = captured([&] { p.append_to(g); });
  // Counts the texts without their sounds: "new a" 5, "new b" 5 and "one" 3 make 13.
  EXPECT_EQ(out, "13 characters added to DIALOG.TLK\n");
  EXPECT_TRUE(p.empty());
  ASSERT_EQ(g.dialog.size(), 6u);
  EXPECT_EQ(g.dialog[3],
            (tlk::tlk_entry{.flags = 7, .sound = "", .volume = 0, .pitch = 0, .text = "new a"}));
  EXPECT_EQ(g.dialog.sound(4), "SND");
  EXPECT_TRUE(g.dialog_changed);
  // The index was rebuilt: the new text is found now.
  EXPECT_EQ(
      tlk::find_tlk_string_indexed({"new b", "SND", "", ""}, g.dialog, g.dialogf, g.text_index),
      4u);
}

TEST_F(GameRecord, AppendingPadsAShorterFemaleTable) {
  plan.dialogf = std::vector<tlk::tlk_entry>{tlk_text("f0")};
  game g = load();
  // Number 3 is past the end of the one-entry female table, so the gap is filled first; entry 1
  // takes the male text "one".
  captured([&] { append_strings(g, {{{"m", "", "f", ""}, 3}}); });
  ASSERT_EQ(g.dialogf->size(), 4u);
  EXPECT_EQ(g.dialogf->text(1), "one");
  EXPECT_EQ(g.dialogf->text(3), "f");
  EXPECT_TRUE(g.dialogf_changed);
}

}  // namespace
}  // namespace tavik::load
