// The authoring tools end to end: --cmp, --dcmp, --tlkcmp, --tcmp,
// --traify, --forceify, --automate and --list-eff run by the real binary on
// small game folders, and the round trips that make their output usable.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "resources/tlk.h"
#include "support/dlg_builder.h"
#include "support/game_builder.h"
#include "support/mod_builder.h"
#include "support/resource_builder.h"
#include "support/script_builder.h"
#include "support/tavik_run.h"

namespace tavik::testing {
namespace {

using namespace std::string_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// The expected outputs below depend on the positions in this table: "Hello" is string 1, "Bye" is
// string 2 and the only one with a sound, and "three" is string 3. Changing the order or the texts
// breaks tests that spell out these numbers.
game_spec tools_game() {
  game_spec g;
  g.dialog = {tlk_text("zero"), tlk_text("Hello"), tlk_text("Bye", "BYE01"), tlk_text("three")};
  add_script_tables(g, false);
  return g;
}

// What a run wrote to its --textout file.
std::string text_out(const temp_dir& dir, const std::vector<std::string>& args) {
  // The run must end with exit code 0 and print no "ERROR", so tests of failing runs, or of what
  // appears on the screen, call run_tavik themselves. The common options come first and the
  // caller's arguments follow.
  std::vector<std::string> all = {"--game", ".", "--textout", "out.txt"};
  all.insert(all.end(), args.begin(), args.end());
  const run_result r = run_tavik(dir.path(), all);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, Not(HasSubstr("ERROR"))) << r.out;
  return dir.read("out.txt");
}

// Offsets and values are decimal, with the hex value and the character in a trailing comment: 'A'
// is 65, or 0x41. The newline is written as an escape, since a real one would end the // comment
// and leave the closing quote on a line of its own. Byte 0xff is copied raw and must come out as
// 255, not as a negative char.
TEST(ToolsCmp, WritesOnePatchLinePerChangedByte) {
  temp_dir dir;
  tools_game().build(dir.path());
  std::string a(64, 'a');
  std::string b = a;
  b[16] = 'A';
  b[17] = '\n';
  b[63] = '\xff';
  dir.write("a.bin", a);
  dir.write("b.bin", b);
  EXPECT_EQ(text_out(dir, {"--cmp-from", "a.bin", "--cmp-to", "b.bin"}),
            "\t// patches to turn [a.bin] into [b.bin]\n"
            "\tWRITE_BYTE 16 65 // 0x41 == 'A'\n"
            "\tWRITE_BYTE 17 10 // 0xa == '\\n'\n"
            "\tWRITE_BYTE 63 255 // 0xff == '\xff'\n");
}

// The files agree in their first 10 bytes, and the length alone stops the comparison. The output
// file is still created, but it stays empty.
TEST(ToolsCmp, DifferentLengthsOnlyOnTheScreen) {
  temp_dir dir;
  tools_game().build(dir.path());
  dir.write("a.bin", std::string(10, 'a'));
  dir.write("b.bin", std::string(11, 'a'));
  const run_result r = run_tavik(dir.path(), {"--game", ".", "--textout", "out.txt", "--cmp-from",
                                              "a.bin", "--cmp-to", "b.bin"});
  EXPECT_THAT(r.out, HasSubstr("[a.bin] is 10 bytes while [b.bin] is 11 bytes\n"));
  EXPECT_EQ(dir.read("out.txt"), "");
}

// The two options are halves of different pairs, so neither comparison has both of its files. That
// is no error: text_out also checks the exit code.
TEST(ToolsCmp, OnlyOneOptionOfAPairDoesNothing) {
  temp_dir dir;
  tools_game().build(dir.path());
  dir.write("a.bin", "x");
  EXPECT_EQ(text_out(dir, {"--cmp-from", "a.bin", "--tlkcmp-to", "dialog.tlk"}), "");
}

// The round trip of --cmp: its output is pasted into a component as the patches of a COPY of the
// file onto itself. Both items must have the same length, or no patch lines would be written.
TEST(ToolsCmp, PatchesInstalledTurnTheFirstFileIntoTheSecond) {
  temp_dir dir;
  game_spec g = tools_game();
  const std::string first = itm_bytes({.name1 = 1, .price = 10});
  g.add_override("A", "ITM", first);
  g.build(dir.path());
  // Stored with the low byte first, the price 10 is 0A 00 and 0x0A0D is 0D 0A, so both bytes
  // change. Together with the quote and the 0xff below, this puts awkward characters into the
  // comments of the patch lines, which the TP2 parser must then skip correctly.
  std::string second = itm_bytes({.name1 = 2, .price = 0x0A0D});  // a CR LF inside
  second[0x3A] = '\xff';
  second[0x3B] = '\'';
  dir.write("b.itm", second);
  const std::string patches = text_out(dir, {"--cmp-from", "override/A.ITM", "--cmp-to", "b.itm"});
  mod_spec mod;
  mod.component("Patched", "COPY ~override/A.ITM~ ~override/A.ITM~\n" + patches);
  mod.write(dir);
  const run_result r = run_tavik(dir.path(), {"--yes", mod.tp2_path()});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(dir.read("override/A.ITM"), second);
}

// Two states; the second differs in the changed copy.
std::string first_dialogue() {
  // State 0 is the same in both dialogues, while state 1 changes its text, its reply and its
  // number of transitions. The string numbers used, 1 to 3, all exist in the table of tools_game.
  return dlg_bytes(dialogue("A", {{.say = 1, .transitions = {{.next = dlg::exit_target{}}}},
                                  {.say = 2, .transitions = {{.reply = 1}}}}));
}
std::string second_dialogue() {
  return dlg_bytes(dialogue(
      "A", {{.say = 1, .transitions = {{.next = dlg::exit_target{}}}},
            {.say = 3,
             .transitions = {{.reply = 2, .trigger = "True()"}, {.next = dlg::exit_target{}}}}}));
}

// Only the state that differs is written, so the output starts with state 1 and has no state 0.
// Compiling it must take state 0 from the game's A.DLG, and the bytes must then equal the second
// dialogue as a whole.
TEST(ToolsDcmp, ReplaceCompiledOntoTheFirstGivesTheSecond) {
  temp_dir dir;
  game_spec g = tools_game();
  g.add_override("A", "DLG", first_dialogue());
  g.build(dir.path());
  dir.write("changed/a.dlg", second_dialogue());
  // A.DLG is found by name in the game's override folder, while the leading ./ names the changed
  // copy by its path.
  const std::string d = text_out(dir, {"--dcmp-from", "A.DLG", "--dcmp-to", "./changed/a.dlg"});
  EXPECT_THAT(d, ::testing::StartsWith("REPLACE ~A~\n\n\nIF ~~ THEN BEGIN 1"));
  EXPECT_THAT(d, Not(HasSubstr("BEGIN 0")));
  dir.write("replace.d", d);
  // The placeholder file creates the directory that --out writes into.
  dir.write("compiled/.keep", "");
  const run_result r = run_tavik(dir.path(), {"--game", ".", "--out", "compiled", "replace.d"});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, Not(HasSubstr("ERROR"))) << r.out;
  EXPECT_EQ(dir.read("compiled/A.DLG"), second_dialogue());
}

// A.DLG has two states and b.dlg has one. States are compared in pairs, so unequal counts end the
// run with exit code 1.
TEST(ToolsDcmp, DifferentStateCountsFail) {
  temp_dir dir;
  game_spec g = tools_game();
  g.add_override("A", "DLG", first_dialogue());
  g.build(dir.path());
  dir.write("b.dlg", dlg_bytes(dialogue("B", {{.say = 1}})));
  const run_result r =
      run_tavik(dir.path(), {"--game", ".", "--dcmp-from", "A.DLG", "--dcmp-to", "./b.dlg"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out, HasSubstr("\nERROR: Failure(\"different number of states\")\n"));
}

// Entry 0 differs only in its sound and gets no line. Entry 2 contains tildes, so its text is put
// between double quotes, and its missing sound is written as []. Entry 3 exists only in the second
// table and shows up just in the warning, which goes to the screen and not into the output file.
TEST(ToolsTlkcmp, StringSetLinesAndTheirTraFile) {
  temp_dir dir;
  tools_game().build(dir.path());
  dir.write("a.tlk", tlk_file_bytes({tlk_text("a"), tlk_text("b"), tlk_text("c")}));
  dir.write("b.tlk", tlk_file_bytes({tlk_text("a", "SND"), tlk_text("B~\"", "X"),
                                     tlk_text("say ~hi~"), tlk_text("extra")}));
  const run_result r = run_tavik(dir.path(), {"--game", ".", "--textout", "out.txt",
                                              "--tlkcmp-from", "a.tlk", "--tlkcmp-to", "b.tlk"});
  EXPECT_THAT(r.out, HasSubstr("WARNING: a.tlk has 3 entries, b.tlk has 4 entries\n"));
  EXPECT_EQ(dir.read("out.txt"),
            "// TP2 File\n\tSTRING_SET 1 @1000001\n\tSTRING_SET 2 @1000002\n\n// TRA File\n"
            "@1000001 = ~B~\"~ [X]\n@1000002 = \"say ~hi~\" []\n");
}

// Only the texts are compared at the end, because --tlkcmp passes over entry 2, where nothing but
// the sound differs. Entry 3 checks that a line break inside a text survives being written to the
// TRA file and read back.
TEST(ToolsTlkcmp, InstalledItGivesTheSecondTablesTexts) {
  temp_dir dir;
  game_spec g = tools_game();
  g.build(dir.path());
  const std::vector<tlk::tlk_entry> second = {tlk_text("zero"), tlk_text("Hi ~there~"),
                                              tlk_text("Bye", "OTHER"), tlk_text("3\r\nlines")};
  dir.write("b.tlk", tlk_file_bytes(second));
  const std::string out = text_out(dir, {"--tlkcmp-from", "dialog.tlk", "--tlkcmp-to", "b.tlk"});
  // The one output holds two files: the part before this marker becomes the component, and the
  // rest becomes its TRA file.
  const auto tra_at = out.find("\n// TRA File\n");
  ASSERT_NE(tra_at, std::string::npos) << out;
  mod_spec mod;
  // The component refers to its strings by @ numbers, which are resolved through this language's
  // TRA file. Because a language is declared, the run is given "0" on standard input to choose it.
  mod.header = "LANGUAGE ~English~ ~english~ ~mymod/english.tra~\n";
  mod.file("english.tra", out.substr(tra_at));
  mod.component("Strings", out.substr(0, tra_at));
  mod.write(dir);
  const run_result r =
      run_tavik(dir.path(), {"--yes", "--tlkout", "dialog.tlk", mod.tp2_path()}, with_stdin("0\n"));
  EXPECT_EQ(r.exit_code, 0) << r.out;
  const tlk::tlk_table table = tlk::load_tlk("dialog.tlk", dir.read("dialog.tlk"));
  ASSERT_EQ(table.size(), second.size());
  for (std::size_t i = 0; i < second.size(); ++i)
    EXPECT_EQ(table.text(i), second[i].text) << i;
}

// The first file has no string table header, so loading it must report an error instead of
// comparing garbage.
TEST(ToolsTlkcmp, NotAStringTableFails) {
  temp_dir dir;
  tools_game().build(dir.path());
  dir.write("a.tlk", "not a table at all");
  const run_result r =
      run_tavik(dir.path(), {"--game", ".", "--tlkcmp-from", "a.tlk", "--tlkcmp-to", "dialog.tlk"});
  EXPECT_THAT(r.out, HasSubstr("\nERROR: "));
}

// Only the string numbers count, not the texts: @1 is in both files with different texts and is
// not listed. The missing numbers come out in ascending order, each padded to eight columns.
TEST(ToolsTcmp, FilesAndDirectories) {
  temp_dir dir;
  tools_game().build(dir.path());
  dir.write("a.tra", "@3 = ~c~ @1 = ~a~ @20 = ~t~");
  dir.write("b.tra", "@1 = ~other text~");
  EXPECT_EQ(text_out(dir, {"--tcmp-from", "a.tra", "--tcmp-to", "b.tra"}),
            "\nStrings in [a.tra] that are not in [b.tra]:\n       3      20\n\n");
  dir.write("one/x.tra", "@1 = ~a~");
  dir.write("two/x.tra", "@1 = ~b~");
  // y.tra has no partner in the second directory. The pair is skipped with a message on the
  // screen, and the output file tells only of x.tra.
  dir.write("one/y.tra", "@1 = ~a~");
  const run_result r = run_tavik(dir.path(), {"--game", ".", "--textout", "out.txt", "--tcmp-from",
                                              "one", "--tcmp-to", "two"});
  EXPECT_THAT(r.out, HasSubstr("Skipping [one/y.tra] and [two/y.tra] : "));
  EXPECT_EQ(dir.read("out.txt"), "\nAll Strings in [one/x.tra] are also in [two/x.tra]\n");
}

// "Hello" appears here in a comment, in a SAY with a sound, in a plain reply and inside an action,
// and only the SAY and the reply may be converted. The SAY with two texts and the reply given by
// string number test the remaining forms.
const char* kDialogue = R"(// ~Hello~ in a comment
BEGIN ~NEWDLG~
IF ~True()~ THEN BEGIN 0
  SAY ~Hello~ [HI1]
  IF ~~ THEN REPLY ~He said "Hello"~ GOTO 1
  IF ~~ THEN REPLY "Hello" DO ~SetGlobal("Hello","GLOBAL",1)~ EXIT
END
IF ~~ THEN BEGIN 1
  SAY ~A new line~ ~A new line, lady~
  IF ~~ THEN REPLY #2 EXIT
END
)";

// The original and the converted source are compiled into separate folders and tables, and both
// results must agree in the dialogue's bytes and in the text and sound of each string.
TEST(ToolsTraify, CompiledWithItsTraFileGivesTheSameDialogueAndStrings) {
  temp_dir dir;
  tools_game().build(dir.path());
  dir.write("mod/new.d", kDialogue);
  dir.write("one/.keep", "");
  dir.write("two/.keep", "");
  // --traify# sets the first number, so the four strings become @10 to @13. The TRA file takes its
  // name from --dout, with the extension replaced.
  const run_result t = run_tavik(dir.path(), {"--game", ".", "--traify", "mod/new.d", "--dout",
                                              "mod/tra.d", "--traify#", "10"});
  ASSERT_EQ(t.exit_code, 0);
  EXPECT_THAT(t.out, HasSubstr("[mod/new.d] parsed\n"));
  const std::string converted = dir.read("mod/tra.d");
  EXPECT_THAT(converted, HasSubstr("// ~Hello~ in a comment"));
  EXPECT_THAT(converted, HasSubstr("SetGlobal(\"Hello\",\"GLOBAL\",1)"));
  EXPECT_THAT(converted, HasSubstr("SAY @10"));
  // "Hello" gets two entries, @10 and @12, because only the first has a sound. The two texts of
  // one SAY share @13, and the reply #2 already is a string number and gets no entry.
  EXPECT_EQ(dir.read("mod/tra.TRA"),
            "@10   = ~Hello~ [HI1]\n@11   = ~He said \"Hello\"~\n@12   = ~Hello~\n"
            "@13   = ~A new line~ ~A new line, lady~\n");

  const run_result a =
      run_tavik(dir.path(), {"--game", ".", "--out", "one", "--tlkout", "one.tlk", "mod/new.d"});
  // The TRA file is given before the D file, so that its strings are known when the @ references
  // are read.
  const run_result b = run_tavik(dir.path(), {"--game", ".", "--out", "two", "--tlkout", "two.tlk",
                                              "mod/tra.TRA", "mod/tra.d"});
  ASSERT_EQ(a.exit_code, 0);
  ASSERT_EQ(b.exit_code, 0);
  EXPECT_THAT(a.out + b.out, Not(HasSubstr("ERROR")));
  EXPECT_EQ(dir.read("one/NEWDLG.DLG"), dir.read("two/NEWDLG.DLG"));
  const tlk::tlk_table one = tlk::load_tlk("one.tlk", dir.read("one.tlk"));
  const tlk::tlk_table two = tlk::load_tlk("two.tlk", dir.read("two.tlk"));
  ASSERT_EQ(one.size(), two.size());
  for (std::size_t i = 0; i < one.size(); ++i) {
    EXPECT_EQ(one.text(i), two.text(i)) << i;
    EXPECT_EQ(one.sound(i), two.sound(i)) << i;
  }
}

// Of the three quoted arguments inside the action only ~Look~ is text to show, and only it is
// replaced; the variable name and its scope stay. Without --traify# the numbers start at 0.
TEST(ToolsTraify, StringsInsideCheckedScriptsToo) {
  temp_dir dir;
  tools_game().build(dir.path());
  dir.write("x.d",
            "BEGIN ~X~ IF ~~ THEN BEGIN 0 SAY ~Hi~\n"
            "  IF ~~ THEN DO \"DisplayStringHead(Myself,~Look~) SetGlobal(~x~,~GLOBAL~,1)\" "
            "EXIT END\n");
  ASSERT_EQ(run_tavik(dir.path(), {"--game", ".", "--traify", "x.d", "--dout", "y.d"}).exit_code,
            0);
  EXPECT_EQ(dir.read("y.TRA"), "@0    = ~Hi~\n@1    = ~Look~\n");
  EXPECT_THAT(dir.read("y.d"), HasSubstr("DisplayStringHead(Myself,@1)"));
}

// With the same name for input and output, the source must be read completely before the output is
// opened, or it would be truncated first.
TEST(ToolsTraify, OutputNamingTheInputReadsItFirst) {
  temp_dir dir;
  tools_game().build(dir.path());
  dir.write("x.d", "BEGIN ~X~ IF ~~ THEN BEGIN 0 SAY ~Hi~ END\n");
  ASSERT_EQ(run_tavik(dir.path(), {"--game", ".", "--traify", "x.d", "--dout", "x.d"}).exit_code,
            0);
  EXPECT_EQ(dir.read("x.d"), "BEGIN ~X~ IF ~~ THEN BEGIN 0 SAY @0 END\n");
  EXPECT_EQ(dir.read("x.TRA"), "@0    = ~Hi~\n");
}

// With no --dout or with two, the conversion is left out without a word: the input's name never
// appears on the screen and no output is created.
TEST(ToolsTraify, RunsOnlyWithExactlyOneDout) {
  temp_dir dir;
  tools_game().build(dir.path());
  dir.write("x.d", "BEGIN ~X~ IF ~~ THEN BEGIN 0 SAY ~Hi~ END\n");
  const run_result none = run_tavik(dir.path(), {"--game", ".", "--traify", "x.d"});
  const run_result two =
      run_tavik(dir.path(), {"--game", ".", "--traify", "x.d", "--dout", "a.d", "--dout", "b.d"});
  EXPECT_THAT(none.out + two.out, Not(HasSubstr("x.d")));
  EXPECT_FALSE(dir.exists("a.d"));
  EXPECT_FALSE(dir.exists("b.d"));
}

// The type is chosen by the extension, which the messages show in upper case. The failure comes
// before the output file is created.
TEST(ToolsTraify, UnknownExtensionIsReported) {
  temp_dir dir;
  tools_game().build(dir.path());
  dir.write("x.baf", "IF True() THEN RESPONSE #100 NoAction() END\n");
  const run_result r = run_tavik(dir.path(), {"--game", ".", "--traify", "x.baf", "--dout", "y.d"});
  EXPECT_THAT(r.out, HasSubstr("ERROR: don't know how to --traify files with extension [BAF]\n"
                               "ERROR: problem tra-ifying file [x.baf]: Failure(\"BAF\")\n"));
  EXPECT_FALSE(dir.exists("y.d"));
}

// The text is looked up in dialog.tlk, where "Hello" is string 1, and !1 is put in front of it
// with the original delimiters kept. A text that is not found stays as it was and causes only
// warnings.
TEST(ToolsForceify, NumbersTheKnownStrings) {
  temp_dir dir;
  tools_game().build(dir.path());
  dir.write("x.d",
            "BEGIN ~X~ IF ~~ THEN BEGIN 0 SAY ~Hello~ IF ~~ THEN REPLY \"Hello\" EXIT "
            "IF ~~ THEN REPLY ~Unknown~ EXIT END\n");
  const run_result r = run_tavik(dir.path(), {"--game", ".", "--forceify", "x.d", "--dout", "y.d"});
  EXPECT_EQ(dir.read("y.d"),
            "BEGIN ~X~ IF ~~ THEN BEGIN 0 SAY !1 ~Hello~ IF ~~ THEN REPLY !1 \"Hello\" EXIT "
            "IF ~~ THEN REPLY ~Unknown~ EXIT END\n");
  const std::string warning =
      "WARNING: cannot find [Unknown] in dialog.tlk: not --forceifying that string\n";
  EXPECT_THAT(r.out, HasSubstr(warning + warning));
}

// The picture is named as not automated, and the empty spell leaves no block in the output. The
// two names are written as NAME1 and NAME2, with the sound of string 2, while the string shown by
// the effect has only an offset.
TEST(ToolsAutomate, CopyBlocksForTheFilesItKnows) {
  temp_dir dir;
  game_spec g = tools_game();
  g.build(dir.path());
  dir.write("done/foo.itm",
            itm_bytes({.name1 = 1,
                       .name2 = 2,
                       .abilities = {{.effects = {{.opcode = 139, .parameter1 = 3}}}}}));
  dir.write("done/bar.bmp", "BM");
  dir.write("done/baz.spl", "");
  const run_result r = run_tavik(dir.path(), {"--game", ".", "--textout", "out.txt", "--automate",
                                              "done", "--automate-min", "0"});
  EXPECT_THAT(r.out, HasSubstr("Not automating [done/bar.bmp]\n"));
  // 0xae is 174: the 114 bytes of the item header, 56 bytes of the one ability, and 4 bytes into
  // the effect, where its first parameter holds string number 3.
  EXPECT_EQ(dir.read("out.txt"),
            "\nCOPY ~done/foo.itm~                 ~override/foo.itm~            \n"
            "  SAY NAME1 ~Hello~ \n  SAY NAME2 ~Bye~ [BYE01] \n  SAY 0xae ~three~ \n");
}

// Only the start of the message is compared, as the reason after the colon is the system's own
// text.
TEST(ToolsAutomate, MissingDirectoryEndsTheRun) {
  temp_dir dir;
  tools_game().build(dir.path());
  const run_result r = run_tavik(dir.path(), {"--game", ".", "--automate", "nowhere"});
  EXPECT_THAT(r.out, HasSubstr("\nERROR: Sys_error(\"nowhere: "));
}

// The item comes from the game by its name, in either case, and the effect file by its path; each
// heading repeats the name as it was typed. The item's global effects are listed before those of
// its abilities. Parameter 1 of opcode 139 is a string number, so 1 is shown as ~Hello~ #1.
TEST(ToolsListEff, ItemsSpellsAndEffectFiles) {
  temp_dir dir;
  game_spec g = tools_game();
  g.add("SWORD", "ITM",
        itm_bytes({.abilities = {{.effects = {{.opcode = 139, .parameter1 = 1}}}},
                   .global_effects = {{.opcode = 101, .parameter2 = 25}}}));
  g.build(dir.path());
  dir.write("fx.eff", eff_bytes({.opcode = 12}));
  EXPECT_EQ(text_out(dir, {"--list-eff", "sword.itm", "./fx.eff"}),
            "[sword.itm] has effects:\n\tImmunity to effect (Poison)\n"
            "\tDisplay string ~Hello~ #1\n"
            "[./fx.eff] has effects:\n\tDamage\n");
}

// The file holds an item under an EFF name: the extension picks the reader, and the signature
// check then rejects the contents. The heading is printed before the file is read as an effect, so
// it appears even here. The run also shows that an EFF argument is listed without --list-eff.
TEST(ToolsListEff, WrongEffectSignatureEndsTheRun) {
  temp_dir dir;
  tools_game().build(dir.path());
  dir.write("fx.eff", itm_bytes({}));
  const run_result r = run_tavik(dir.path(), {"--game", ".", "./fx.eff"});
  EXPECT_THAT(r.out, HasSubstr("[./fx.eff] has effects:\n"));
  EXPECT_THAT(r.out, HasSubstr("ERROR: Failure(\"not a valid EFF v2.0 file (wrong sig)\")"));
}

}  // namespace
}  // namespace tavik::testing
