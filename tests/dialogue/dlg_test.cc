// The DLG reader and writer: the byte layout, the state-trigger order, the
// flag bits, script-text normalization, and what a damaged image loads as.
#include "dialogue/dlg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/backup.h"
#include "core/bytes.h"
#include "core/failure.h"
#include "core/var.h"
#include "support/dlg_builder.h"
#include "support/tavik_run.h"

namespace tavik::testing {
namespace {

using ::testing::HasSubstr;

// Keeps the hex digits and skips everything else, so the image below can be spaced freely. Two
// digits make one byte: "444C" gives "DL". An odd digit at the end is dropped.
std::string hex_bytes(std::string_view hex) {
  std::string out;
  std::string digits;
  for (const char c : hex)
    if (std::isxdigit(static_cast<unsigned char>(c)))
      digits += c;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
    out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  return out;
}

// A dialogue that exercises every part of the format, and its image spelled
// out byte by byte.
dlg::dlg golden_dialogue() {
  // The empty transition {} stands for a plain exit without texts. The 0x100 flag is not one of
  // the bits that tell which fields are present, so it has to survive saving next to them: the
  // image holds 0x117 for this transition.
  return dialogue("GOLD",
                  {{.say = 5,
                    .transitions = {{.next = dlg::absolute{"OTHER", 3},
                                     .reply = 6,
                                     .journal = 7,
                                     .trigger = "B()",
                                     .action = "C()",
                                     .flags = 0x100},
                                    {}},
                    .trigger = "A()"},
                   {.say = 8, .transitions = {{.next = dlg::absolute{"GOLD", 0}, .reply = 9}}}},
                  2);
}

// The offsets follow from the record sizes. The header takes 52 bytes (0x34), two 16-byte states
// end at 0x54, three 32-byte transitions end at 0xB4, and the three script tables with one 8-byte
// entry each end at 0xCC, where the texts begin. Each text is 3 bytes long, hence 0xCC, 0xCF and
// 0xD2. A change to one table moves all offsets after it.
const std::string kGoldenImage = hex_bytes(
    "444C4720 56312E30"                    // DLG V1.0
    "02000000 34000000 03000000 54000000"  // states, at, transitions, at
    "B4000000 01000000 BC000000 01000000"  // state triggers at, count; ttrig at, count
    "C4000000 01000000 02000000"           // actions at, count; flags
    "05000000 00000000 02000000 00000000"  // state 0
    "08000000 02000000 01000000 FFFFFFFF"  // state 1: no trigger
    "17010000 06000000 07000000 00000000 00000000 4F544845 52000000 03000000"
    "08000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000"
    "01000000 09000000 00000000 00000000 00000000 474F4C44 00000000 00000000"
    "CC000000 03000000"       // state trigger 0: A()
    "CF000000 03000000"       // transition trigger 0: B()
    "D2000000 03000000"       // action 0: C()
    "41282942 28294328 29");  // A()B()C()

// The from table and the settings live outside the fixture and outlast a test. They are reset
// before each test, so that nothing left by earlier code counts, and again afterwards, so that
// nothing leaks into later tests. Variables are cleared only afterwards.
class Dlg : public ::testing::Test {
 protected:
  void SetUp() override {
    dlg::from_table().clear();
    dlg::settings() = {};
  }
  void TearDown() override {
    dlg::from_table().clear();
    dlg::settings() = {};
    var::clear_variables();
  }
};

// Loads quietly, returning the messages too.
std::pair<dlg::dlg, std::string> load_capturing(std::string_view name, const std::string& bytes) {
  ::testing::internal::CaptureStdout();
  dlg::dlg d = dlg::load_dlg(name, bytes);
  return {std::move(d), ::testing::internal::GetCapturedStdout()};
}

// The parameter is a copy, but the copy points at the same state records. What marshal_dlg changes
// in a state therefore shows in the caller's dialogue too, and SavingRenumbersLabels depends on
// that.
std::string saved(dlg::dlg d) { return dlg::marshal_dlg(d); }

TEST_F(Dlg, WritesTheGoldenImage) { EXPECT_EQ(saved(golden_dialogue()), kGoldenImage); }

TEST_F(Dlg, ReadsTheGoldenImage) {
  const auto [d, out] = load_capturing("gold", kGoldenImage);
  // The message keeps the name as the caller spelled it, while the record's own name is
  // upper-cased.
  EXPECT_EQ(out, "[gold.DLG] loaded\n");
  EXPECT_EQ(d.name, "GOLD");
  EXPECT_EQ(d.flags, 2);
  ASSERT_EQ(d.states.size(), 2u);
  const dlg::dlg_state& s0 = *d.states[0];
  EXPECT_EQ(s0.say_text, dlg::tlk_string(dlg::strref{5}));
  EXPECT_EQ(s0.state_trigger, "A()");
  // The weight is the index of the state's trigger in the state trigger table, here entry 0.
  EXPECT_EQ(s0.weight, 0);
  EXPECT_EQ(s0.label, "0");
  ASSERT_EQ(s0.transitions.size(), 2u);
  const dlg::dlg_transition& t0 = *s0.transitions[0];
  // The image holds 0x117. The loader takes off the low bits that mark reply, trigger, action and
  // journal, because the optional fields carry that knowledge, and keeps the rest.
  EXPECT_EQ(t0.flags, 0x100);
  EXPECT_EQ(t0.reply_text, dlg::tlk_string(dlg::strref{6}));
  EXPECT_EQ(t0.journal_text, dlg::tlk_string(dlg::strref{7}));
  EXPECT_EQ(t0.trigger, "B()");
  EXPECT_EQ(t0.action, "C()");
  EXPECT_EQ(t0.next, dlg::transition_target(dlg::absolute{"OTHER", 3}));
  const dlg::dlg_transition& t1 = *s0.transitions[1];
  EXPECT_FALSE(t1.reply_text || t1.journal_text || t1.trigger || t1.action);
  EXPECT_EQ(t1.next, dlg::transition_target(dlg::exit_target{}));
  const dlg::dlg_state& s1 = *d.states[1];
  // The image has trigger index -1 here, which loads as an empty text and leaves the weight unset.
  EXPECT_EQ(s1.state_trigger, "");
  EXPECT_FALSE(s1.weight);
  EXPECT_EQ(s1.transitions[0]->next, dlg::transition_target(dlg::absolute{"GOLD", 0}));
}

TEST_F(Dlg, SaveThenLoadGivesTheImageBack) {
  EXPECT_EQ(saved(load_capturing("gold", kGoldenImage).first), kGoldenImage);
}

TEST_F(Dlg, LoaderRecordsEveryTargetInTheFromTable) {
  load_capturing("gold", kGoldenImage);
  const auto& table = dlg::from_table();
  // Three transitions give two origins, since the one that exits has no target to record.
  EXPECT_EQ(table.size(), 2u);
  const auto to_other = table.sources("OTHER", 3);
  ASSERT_EQ(to_other.size(), 1u);
  EXPECT_EQ(table.name(to_other[0].source), "GOLD");
  EXPECT_EQ(to_other[0].state, 0);
  EXPECT_EQ(to_other[0].transition, 0);
  const auto to_self = table.sources("GOLD", 0);
  ASSERT_EQ(to_self.size(), 1u);
  EXPECT_EQ(to_self[0].state, 1);
  EXPECT_TRUE(table.sources("GOLD", 1).empty());
}

TEST_F(Dlg, OriginsKeepTheirOrderAcrossLookups) {
  auto& table = dlg::from_table();
  table.add("T", 1, "A", 0, 0);
  table.add("U", 1, "A", 0, 1);
  table.add("T", 1, "B", 2, 0);
  // This lookup comes between the additions on purpose: records added after a lookup must still be
  // found, and must line up behind the earlier ones of the same target.
  ASSERT_EQ(table.sources("T", 1).size(), 2u);
  table.add("T", 0, "C", 0, 0);
  table.add("T", 1, "C", 4, 1);
  const auto t1 = table.sources("T", 1);
  std::vector<std::string> order;
  for (const auto& o : t1)
    order.push_back(table.name(o.source) + ":" + std::to_string(o.state));
  EXPECT_EQ(order, (std::vector<std::string>{"A:0", "B:2", "C:4"}));
  EXPECT_EQ(table.sources("T", 0).size(), 1u);
  EXPECT_EQ(table.sources("U", 1).size(), 1u);
  EXPECT_TRUE(table.sources("U", 0).empty());
  // A name the table has never seen gives an empty result rather than a failure.
  EXPECT_TRUE(table.sources("NONE", 1).empty());
  EXPECT_EQ(table.size(), 5u);
  // All of one target's origins: by state, each state's in recorded order.
  table.add("T", 0, "D", 7, 0);
  order.clear();
  for (const auto& o : table.sources(*table.id_of("T")))
    order.push_back(std::to_string(o.target_state) + "<" + table.name(o.source));
  // Target state 0 comes first although both of its origins were added after those of state 1.
  // Within a state, A, B, C is the order of the add calls.
  EXPECT_EQ(order, (std::vector<std::string>{"0<C", "0<D", "1<A", "1<B", "1<C"}));
  EXPECT_EQ(table.sources(*table.id_of("U")).size(), 1u);
}

// Origins recorded out of state order, several targets interleaved, come
// back by state, equal ones in recorded order; an id that no name was given
// is still found.
TEST_F(Dlg, OriginsRecordedOutOfOrderComeBackByState) {
  auto& table = dlg::from_table();
  const std::vector<std::pair<std::string, int>> added = {{"T", 9}, {"U", 2}, {"T", -1}, {"T", 9},
                                                          {"V", 0}, {"T", 3}, {"U", 2},  {"T", -1}};
  // The position in the list is stored as the source state, so the text "9<3" below reads as
  // target state 9, recorded by the fourth add. That makes the recorded order visible among equal
  // target states.
  for (std::size_t i = 0; i < added.size(); ++i)
    table.add(added[i].first, added[i].second, "S", static_cast<int>(i), 0);
  const std::uint32_t unnamed = 1000;
  table.add(unnamed, 5, *table.id_of("S"), 99, 0);
  std::vector<std::string> order;
  for (const auto& o : table.sources(*table.id_of("T")))
    order.push_back(std::to_string(o.target_state) + "<" + std::to_string(o.state));
  // Target state -1 sorts as a number, before 3. The pairs 2, 7 and 0, 3 show that equal targets
  // keep the order in which they were added.
  EXPECT_EQ(order, (std::vector<std::string>{"-1<2", "-1<7", "3<5", "9<0", "9<3"}));
  EXPECT_EQ(table.sources("U", 2).size(), 2u);
  ASSERT_EQ(table.sources(unnamed, 5).size(), 1u);
  EXPECT_EQ(table.sources(unnamed, 5)[0].state, 99);
}

TEST_F(Dlg, NoFromRecordsNothing) {
  dlg::settings().emit_from_comments = false;
  load_capturing("gold", kGoldenImage);
  EXPECT_EQ(dlg::from_table().size(), 0u);
}

TEST_F(Dlg, ReloadIsSilentAndRecordsNothing) {
  ::testing::internal::CaptureStdout();
  // Twenty bytes are too few for the header, a case in which load_dlg prints a warning. The reload
  // must stay silent even then and return an empty dialogue.
  const dlg::dlg d = dlg::reload_dlg("gold", kGoldenImage.substr(0, 20));
  const dlg::dlg again = dlg::reload_dlg("gold", kGoldenImage);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(d.states.empty());
  EXPECT_EQ(again.states.size(), 2u);
  EXPECT_EQ(dlg::from_table().size(), 0u);
}

// ---- Damaged images ----------------------------------------------------------------

// One state (trigger 0) with one transition (trigger 0, action 0).
raw_dlg small_raw() {
  // The damaged images below start from this one. Its single target is state 2 of "other", which
  // is why the tests look for origins under "OTHER", 2.
  return {.states = {{.say = 1, .first = 0, .count = 1, .trigger = 0}},
          .transitions = {{.flags = dlg::kHasTrigger | dlg::kHasAction,
                           .trigger = 0,
                           .action = 0,
                           .next = "other",
                           .next_state = 2}},
          .state_triggers = {"S()"},
          .transition_triggers = {"T()"},
          .actions = {"A()"}};
}

struct bad_image_case {
  std::string label;
  std::string bytes;
  std::string messages;     // everything printed, "loaded" line included
  std::size_t origins = 0;  // targets read before the failure, which stay recorded
};

// Each case changes one or two fields of a good image or cuts it short. In the header, 8 is the
// state count, 12 the state table offset, 20 the transition table offset and 48 the flags. In the
// state entry at st, 4 is the first transition and 8 the transition count.
std::vector<bad_image_case> bad_image_cases() {
  const std::string good = dlg_image(small_raw());
  const raw_layout l = layout_of(small_raw());
  const auto st = static_cast<std::size_t>(l.states);
  const std::string loaded = "[bad.DLG] loaded\n";
  const std::string state0 = "ERROR: problem loading state 0: Failure(\"";
  // The origins column shows how far reading got. With a huge state count, the entries after state
  // 0 are read from whatever bytes follow; state 1 adds no origin and state 2 fails, so the one
  // from state 0 remains. In the last case the count is raised to 2 and the image ends 20 bytes
  // into the second 32-byte transition, after the first target has been recorded.
  return {
      {"FiveBytes", "DLG V", loaded},
      {"WrongSignature", "DLG V9.9" + good.substr(8), loaded},
      {"TwentyBytes", good.substr(0, 20),
       "WARNING: bad is not a valid DLG file (too small)" + loaded},
      {"NegativeStateCount", with_le32(good, 8, -1), loaded},
      {"NegativeStateCountWithFlags", with_le32(with_le32(good, 8, -1), 48, 7), loaded},
      {"StateTablePastTheEnd", with_le32(good, 12, 1 << 30), state0},
      {"NegativeStateOffset", with_le32(good, 12, -16), state0},
      {"HugeStateCount", with_le32(good, 8, 0x7fffffff), "ERROR: problem loading state 2: ", 1},
      {"HugeTransitionCount", with_le32(good, st + 8, 0x7fffffff), state0, 1},
      {"NegativeTransitionCount", with_le32(good, st + 8, -1), state0},
      {"NegativeFirstTransition", with_le32(good, st + 4, -0x7fffffff), state0},
      {"TransitionTablePastTheEnd", with_le32(good, 20, 0x7ffffff0), state0},
      {"TruncatedTransition", good.substr(0, static_cast<std::size_t>(l.transitions) + 20), state0},
      {"SecondTransitionTruncated",
       with_le32(good, st + 8, 2).substr(0, static_cast<std::size_t>(l.transitions) + 32 + 20),
       state0, 1},
  };
}

class BadDlgImage : public Dlg, public ::testing::WithParamInterface<bad_image_case> {};

TEST_P(BadDlgImage, LoadsAsTheEmptyDialogue) {
  const auto [d, out] = load_capturing("bad", GetParam().bytes);
  EXPECT_EQ(d.name, "BAD");
  EXPECT_TRUE(d.states.empty());
  // One case sets the header flags to 7 beside a negative state count. They must not reach the
  // result, which is the empty dialogue as a whole and not a partly filled one.
  EXPECT_EQ(d.flags, 0);
  // Matched as a part of the output, so a case may give just the start of a failure line. The next
  // check pins the loaded line to the end of the output.
  EXPECT_THAT(out, HasSubstr(GetParam().messages));
  EXPECT_THAT(out, ::testing::EndsWith("[bad.DLG] loaded\n"));
  EXPECT_EQ(dlg::from_table().size(), GetParam().origins);
  // Equal to the total size, so the origins that were kept all belong to the image's one real
  // target and none comes from misread bytes.
  EXPECT_EQ(dlg::from_table().sources("OTHER", 2).size(), GetParam().origins);
  // Emptied so that the counts below come from the scan alone.
  dlg::from_table().clear();
  ::testing::internal::CaptureStdout();
  dlg::scan_dlg("bad", GetParam().bytes);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), out) << "a scan reports as a load does";
  EXPECT_EQ(dlg::from_table().size(), GetParam().origins) << "a scan records as a load does";
  dlg::from_table().clear();
  dlg::settings().emit_from_comments = false;
  dlg::load_dlg("bad", GetParam().bytes);
  EXPECT_EQ(dlg::from_table().size(), 0u) << "--nofrom records nothing";
}

INSTANTIATE_TEST_SUITE_P(Dlg, BadDlgImage, ::testing::ValuesIn(bad_image_cases()),
                         [](const auto& p) { return p.param.label; });

// The 8-byte next-dialogue field of a transition, and the name that both the
// record and the from table give it.
struct target_field_case {
  std::string label;
  std::string field;
  std::string name;
};

class TargetField : public Dlg, public ::testing::WithParamInterface<target_field_case> {};

TEST_P(TargetField, NamesTheSameDialogueInRecordAndFromTable) {
  raw_dlg r = small_raw();
  // Only the name field varies. The target state stays 2, so a lookup that finds nothing points to
  // a difference in the name.
  r.transitions[0].next = GetParam().field;
  const auto [d, out] = load_capturing("field", dlg_image(r));
  ASSERT_EQ(d.states.size(), 1u) << out;
  EXPECT_EQ(d.states[0]->transitions[0]->next,
            dlg::transition_target(dlg::absolute{GetParam().name, 2}));
  const auto& table = dlg::from_table();
  ASSERT_EQ(table.size(), 1u);
  const auto origins = table.sources(GetParam().name, 2);
  ASSERT_EQ(origins.size(), 1u);
  EXPECT_EQ(table.name(origins[0].source), "FIELD");
}

// The explicit length 5 is needed because the text contains a NUL, at which a plain literal would
// end. A name that fills all 8 bytes has no NUL and ends with the field. In the last case the t is
// upper-cased while the bytes above ASCII stay as they are.
INSTANTIATE_TEST_SUITE_P(
    Dlg, TargetField,
    ::testing::Values(target_field_case{"LowerCase", "other", "OTHER"},
                      target_field_case{"AllEightBytes", "abcdefgh", "ABCDEFGH"},
                      target_field_case{"BytesAfterTheNul", std::string("ab\0cd", 5), "AB"},
                      target_field_case{"Empty", "", ""},
                      target_field_case{"HighBytesKept", "\xe9t\xc9", "\xe9T\xc9"}),
    [](const auto& p) { return p.param.label; });

TEST_F(Dlg, ScanReportsAndRecordsAsLoadDoes) {
  raw_dlg r = small_raw();
  // Trigger index 9 lies outside the table of one entry. That gives a warning and not a failure,
  // so loading goes on. This state uses the same transition as the first one, and so its target is
  // recorded a second time.
  r.states.push_back({.say = 2, .first = 0, .count = 1, .trigger = 9});
  const std::string image = dlg_image(r);
  const auto [d, loaded] = load_capturing("scan", image);
  const std::size_t recorded = dlg::from_table().size();
  dlg::from_table().clear();
  ::testing::internal::CaptureStdout();
  dlg::scan_dlg("scan", image);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), loaded);
  EXPECT_THAT(loaded, HasSubstr("invalid trigger/action (9)"));
  EXPECT_EQ(dlg::from_table().size(), recorded);
  EXPECT_EQ(dlg::from_table().sources("OTHER", 2).size(), 2u);
}

// Tables that overlap so that the image would expand far beyond its size.
TEST_F(Dlg, OverlappingTablesCannotExpandWithoutBound) {
  // The 4096 states each claim the same 64 transitions. The tables take 65536 + 2048 bytes, but
  // loading them would create 262144 separate transition records.
  raw_dlg r;
  r.transitions.resize(64);
  for (auto& t : r.transitions)
    t.flags = dlg::kExits;
  r.states.assign(4096, {.say = 0, .first = 0, .count = 64, .trigger = -1});
  const auto [d, out] = load_capturing("wide", dlg_image(r));
  EXPECT_TRUE(d.states.empty());
  EXPECT_THAT(out, HasSubstr("overlap"));

  // The same limit has to cover texts. Eight states share one trigger of 4000 characters, which
  // would become 32000 characters from an image of little more than 4000 bytes.
  raw_dlg texts = small_raw();
  texts.state_triggers = {std::string(4000, 'x')};
  texts.states.assign(8, {.say = 0, .first = 0, .count = 1, .trigger = 0});
  const auto [e, out2] = load_capturing("long", dlg_image(texts));
  EXPECT_TRUE(e.states.empty());
  EXPECT_THAT(out2, HasSubstr("overlap"));
}

// Two states that share a transition and a trigger stay within the limit, so the check for overlap
// must not reject sharing as such. Each state gets its own transition record, and a later edit of
// one leaves the other alone.
TEST_F(Dlg, ModestSharingOfTablesStillLoads) {
  raw_dlg r = small_raw();
  r.states.assign(2, {.say = 4, .first = 0, .count = 1, .trigger = 0});
  const auto [d, out] = load_capturing("share", dlg_image(r));
  ASSERT_EQ(d.states.size(), 2u);
  EXPECT_NE(d.states[0]->transitions[0], d.states[1]->transitions[0]) << "records are distinct";
  EXPECT_EQ(d.states[1]->state_trigger, "S()");
}

struct bad_script_case {
  std::string label;
  std::size_t entry;  // which script entry to damage: 0 state trigger, 1 trigger, 2 action
  std::size_t field;  // 0 offset, 4 length
  std::int32_t value;
};

TEST_F(Dlg, UnreadableScriptTextsDefaultToEmptyWithAWarning) {
  const raw_layout l = layout_of(small_raw());
  const std::vector<bad_script_case> cases = {
      {"StateTriggerPastTheEnd", 0, 0, 100000},
      {"StateTriggerNegativeLength", 0, 4, -3},
      {"StateTriggerLongerThanImage", 0, 4, 0x7fffffff},
      {"TriggerPastTheEnd", 1, 0, 100000},
      {"ActionNegativeOffset", 2, 0, -1},
  };
  // Indexed by the entry field of a case, so the order must stay state triggers, transition
  // triggers, actions.
  const std::int64_t tables[] = {l.state_triggers, l.transition_triggers, l.actions};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each table has one entry, made of an offset and then a length of 4 bytes each. Adding field
    // to the start of the table picks which of the two is overwritten.
    const std::string bytes = with_le32(
        dlg_image(small_raw()), static_cast<std::size_t>(tables[c.entry]) + c.field, c.value);
    const auto [d, out] = load_capturing("scr", bytes);
    ASSERT_EQ(d.states.size(), 1u);
    // The whole output is compared, so a damaged entry warns exactly once. The number is 0 in all
    // cases because the damaged entry is the first of its table.
    EXPECT_EQ(out,
              "WARNING: SCR has an invalid trigger/action (0), defaulting to \"\"\n"
              "[scr.DLG] loaded\n");
    const dlg::dlg_state& s = *d.states[0];
    const dlg::dlg_transition& t = *s.transitions[0];
    EXPECT_EQ(s.state_trigger, c.entry == 0 ? "" : "S()");
    EXPECT_EQ(s.weight.has_value(), c.entry != 0) << "no text, no weight";
    EXPECT_EQ(t.trigger, c.entry == 1 ? "" : "T()") << "a damaged trigger is still present";
    EXPECT_EQ(t.action, c.entry == 2 ? "" : "A()");
  }
}

TEST_F(Dlg, EmptyScriptTextOutsideTheImageWarns) {
  const raw_layout l = layout_of(small_raw());
  const auto entry = static_cast<std::size_t>(l.state_triggers);
  const std::string image = dlg_image(small_raw());
  // The length becomes 0 and the offset 100000. There is nothing to read, yet the offset is still
  // checked and the warning appears.
  const std::string outside = with_le32(with_le32(image, entry + 4, 0), entry, 100000);
  const auto [d, out] = load_capturing("scr", outside);
  ASSERT_EQ(d.states.size(), 1u);
  EXPECT_EQ(d.states[0]->state_trigger, "");
  EXPECT_EQ(out,
            "WARNING: SCR has an invalid trigger/action (0), defaulting to \"\"\n"
            "[scr.DLG] loaded\n");
  // An offset equal to the image size passes when the length is 0, so the end of a text may touch
  // the end of the image but not go beyond it.
  const std::string at_end =
      with_le32(with_le32(image, entry + 4, 0), entry, static_cast<std::int32_t>(image.size()));
  const auto [e, quiet] = load_capturing("scr", at_end);
  EXPECT_EQ(quiet, "[scr.DLG] loaded\n") << "an empty text at the very end is in the image";
  // The weight depends on there being a text, not on a warning: an empty trigger leaves it unset
  // even when its entry is valid.
  EXPECT_FALSE(e.states[0]->weight);
}

TEST_F(Dlg, ScriptIndexOutsideItsTableWarnsAndLoadsEmpty) {
  raw_dlg r = small_raw();
  // The table has one entry, so 7 is out of range. A positive index like this is reported, while
  // -1 in the next test means that there is no trigger and loads without a message.
  r.states[0].trigger = 7;
  const auto [d, out] = load_capturing("idx", dlg_image(r));
  ASSERT_EQ(d.states.size(), 1u);
  EXPECT_EQ(d.states[0]->state_trigger, "");
  EXPECT_FALSE(d.states[0]->weight);
  EXPECT_THAT(out, HasSubstr("WARNING: IDX has an invalid trigger/action (7)"));
}

TEST_F(Dlg, NegativeStateTriggerIndexIsNoTriggerAndNoWeight) {
  raw_dlg r = small_raw();
  r.states[0].trigger = -1;
  const auto [d, out] = load_capturing("neg", dlg_image(r));
  ASSERT_EQ(d.states.size(), 1u);
  EXPECT_EQ(d.states[0]->state_trigger, "");
  EXPECT_FALSE(d.states[0]->weight);
  EXPECT_EQ(out, "[neg.DLG] loaded\n");
}

TEST_F(Dlg, ExitBitWinsOverATargetNameAndHighBitsPassThrough) {
  raw_dlg r = small_raw();
  // 0x7fffffe0 leaves the five low bits clear, so beside the exit bit none of the bits for reply,
  // trigger, action or journal is set. The record still carries trigger index 0 and the name
  // "other", and both must be ignored.
  r.transitions[0].flags = dlg::kExits | 0x7fffffe0;
  const auto [d, out] = load_capturing("ex", dlg_image(r));
  ASSERT_EQ(d.states.size(), 1u);
  const dlg::dlg_transition& t = *d.states[0]->transitions[0];
  EXPECT_EQ(t.next, dlg::transition_target(dlg::exit_target{}));
  EXPECT_EQ(t.flags, 0x7fffffe0);
  EXPECT_FALSE(t.trigger);
  dlg::dlg copy = d;
  const std::string image = saved(copy);
  // One state entry of 16 bytes follows the 52-byte header, so the first transition starts at 68.
  const std::size_t at = 52 + 16;
  // 0x7fffffe0 with the exit bit 8 put back.
  EXPECT_EQ(util::read_le32(image, at), 0x7fffffe8);
  // The last 12 bytes of a transition are the 8-byte target name and the 4-byte state number. An
  // exit writes them as zeros, so the old "other" and 2 are gone.
  EXPECT_EQ(image.substr(at + 20, 12), std::string(12, '\0'));
}

TEST_F(Dlg, TargetNameIsCutAtItsFirstNulAndUpperCased) {
  raw_dlg r = small_raw();
  r.transitions[0].next = std::string("ab\0cdefg", 8);
  const auto [d, out] = load_capturing("nm", dlg_image(r));
  ASSERT_EQ(d.states.size(), 1u);
  EXPECT_EQ(d.states[0]->transitions[0]->next, dlg::transition_target(dlg::absolute{"AB", 2}));
}

// ---- Saving ------------------------------------------------------------------------

TEST_F(Dlg, StateTriggersAreWrittenInWeightOrder) {
  // Weight 0 puts "Two()" first in the trigger table and weight 5 puts "Zero()" second, so states
  // 0 and 2 get the indices 1 and 0. The state between them has no trigger and gets -1.
  dlg::dlg d = dialogue("W", {{.say = 0, .trigger = "Zero()", .weight = 5},
                              {.say = 1},
                              {.say = 2, .trigger = "Two()", .weight = 0}});
  const std::string image = saved(d);
  // State entries stay in state order; their trigger indices follow the weights.
  EXPECT_EQ(util::read_le32(image, 52 + 12), 1);
  EXPECT_EQ(util::read_le32(image, 52 + 16 + 12), -1);
  EXPECT_EQ(util::read_le32(image, 52 + 32 + 12), 0);
  const dlg::dlg back = dlg::reload_dlg("w", image);
  EXPECT_EQ(back.states[0]->state_trigger, "Zero()");
  // Weights are not stored as such. After loading they are table positions, so the 5 comes back as
  // 1; only the order survives.
  EXPECT_EQ(back.states[0]->weight, 1);
  EXPECT_EQ(back.states[2]->state_trigger, "Two()");
  EXPECT_EQ(back.states[2]->weight, 0);
}

TEST_F(Dlg, StatesWithoutWeightKeepStateOrderBehindWeightedOnes) {
  // Triggered states without weight compare by state number; untriggered ones
  // come last whatever their weight.
  dlg::dlg d = dialogue("M", {{.trigger = "A()"},
                              {.weight = 0},
                              {.trigger = "C()"},
                              {.trigger = "D()", .weight = 3},
                              {.trigger = "E()", .weight = 1}});
  const dlg::dlg back = dlg::reload_dlg("m", saved(d));
  // Listed in state order, with -1 for no weight. The written table is A, C, E, D, so state 3 (D)
  // reads 3 and state 4 (E) reads 2. State 1 had weight 0 but no trigger, and so it comes back
  // without a weight.
  std::vector<std::int32_t> weights;
  for (const auto& s : back.states)
    weights.push_back(s->weight.value_or(-1));
  // 0 (A) < 2 (C) by number; E (1) < D (3) by weight; D and E come after C by
  // number when compared with A or C. The merge gives A, C, E, D.
  EXPECT_EQ(weights, (std::vector<std::int32_t>{0, -1, 1, 3, 2}));
}

TEST_F(Dlg, ScriptTextsAreNormalizedOnSave) {
  // White space after a closing parenthesis becomes one CRLF, at the end of a text too, so "X()
  // \t" gains a line end. "True()" has none after it and stays as it is.
  dlg::dlg d = dialogue(
      "N", {{.transitions = {{.trigger = "A()\n  B()", .action = "True()"}}, .trigger = "X() \t"}});
  const dlg::dlg back = dlg::reload_dlg("n", saved(d));
  EXPECT_EQ(back.states[0]->state_trigger, "X()\r\n");
  EXPECT_EQ(back.states[0]->transitions[0]->trigger, "A()\r\nB()");
  EXPECT_EQ(back.states[0]->transitions[0]->action, "True()");
}

TEST_F(Dlg, SavingRenumbersLabels) {
  dlg::dlg d = dialogue("L", {{.label = "a"}, {.label = "b"}, {.label = "c"}, {.label = "foo"}});
  saved(d);
  // A label becomes the position of its state, whatever it was before, so code that still needs
  // "foo" must use it before saving.
  EXPECT_EQ(d.states[3]->label, "3");
  EXPECT_EQ(d.states[0]->label, "0");
}

TEST_F(Dlg, SharedTransitionRecordsAreWrittenOncePerState) {
  dlg::dlg d = dialogue("S", {{.transitions = {{.reply = 4}}}, {}});
  // Both states now point at one record. A state entry names its transitions by first index and
  // count, and the record is written once for each state, which makes two entries in the file.
  d.states[1]->transitions.push_back(d.states[0]->transitions[0]);
  const std::string image = saved(d);
  EXPECT_EQ(util::read_le32(image, 16), 2) << "transition count";
  const dlg::dlg back = dlg::reload_dlg("s", image);
  EXPECT_EQ(back.states[1]->transitions[0]->reply_text, dlg::tlk_string(dlg::strref{4}));
}

struct unresolved_case {
  std::string label;
  // Changes a fresh golden dialogue so that one field holds something the format cannot store: a
  // target given by label, a pending copy, or a text without a string number.
  std::function<void(dlg::dlg&)> spoil;
  std::string failure;
};

TEST_F(Dlg, UnresolvedDialoguesFailToSave) {
  const std::vector<unresolved_case> cases = {
      {"SymbolicTarget",
       [](dlg::dlg& d) {
         d.states[0]->transitions[0]->next = dlg::symbolic{"X", "a"};
       },
       "Failure(\"emit_dlg symbolic transition\")"},
      {"CopyTrans",
       [](dlg::dlg& d) {
         d.states[0]->transitions[0]->next = dlg::copy_trans{"X", "a"};
       },
       "Failure(\"unresolved COPY_TRANS\")"},
      {"LiteralSay",
       [](dlg::dlg& d) {
         d.states[0]->say_text = dlg::local_string{{"hi", "", "", ""}};
       },
       "Failure(\"tlk_ify: ls\")"},
      {"TraReply", [](dlg::dlg& d) { d.states[0]->transitions[0]->reply_text = dlg::tra_ref{3}; },
       "Failure(\"tlk_ify: ts\")"},
      {"LiteralJournal",
       [](dlg::dlg& d) {
         d.states[0]->transitions[0]->journal_text = dlg::local_string{{"j", "", "", ""}};
       },
       "Failure(\"tlk_ify: ls\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    temp_dir dir;
    dir.write("X.DLG", "old contents");
    // Built again for each case, because spoil changes its records in place.
    dlg::dlg d = golden_dialogue();
    c.spoil(d);
    std::string text;
    ::testing::internal::CaptureStdout();
    try {
      // The output is declared inside the try block, so it is destroyed before the handler runs.
      // By the time of the checks below, its cleanup is over.
      auto out = util::open_for_writing(dir.file("X.DLG"), true);
      dlg::save_dlg(d, *out);
    } catch (const std::exception& e) {
      text = failure_text(e);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "no saved line";
    EXPECT_EQ(text, c.failure);
    // The old file has to outlive a failed save, so opening it for writing must not have touched
    // its contents.
    EXPECT_EQ(dir.read("X.DLG"), "old contents");
    EXPECT_EQ(dir.snapshot().size(), 1u) << "no temporary file left behind";
  }
}

TEST_F(Dlg, SaveWritesTheFileAndReportsItsCounts) {
  temp_dir dir;
  dir.write("GOLD.DLG", "old");
  dlg::dlg d = golden_dialogue();
  ::testing::internal::CaptureStdout();
  {
    // The inner scope destroys the output before the file is read back; the new contents are
    // expected in place only once it is gone.
    auto out = util::open_for_writing(dir.file("GOLD.DLG"), true);
    dlg::save_dlg(d, *out);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[GOLD.DLG] saved\t2 states, 3 trans, 1 strig, 1 ttrig, 1 actions\n");
  EXPECT_EQ(dir.read("GOLD.DLG"), kGoldenImage);
}

// ---- Texts -------------------------------------------------------------------------

TEST_F(Dlg, NormalizeEndsLinesAtClosingParentheses) {
  struct text_case {
    std::string in, for_dlg, for_d;
  };
  // A run of white space right after a closing parenthesis becomes a single line end, CRLF for the
  // DLG side and LF for the D side. Other white space stays, such as the blank inside "( )". Two
  // parentheses in a row get nothing between them, because no white space separates them.
  const std::vector<text_case> cases = {
      {"True()", "True()", "True()"},
      {"A()\n  B()", "A()\r\nB()", "A()\nB()"},
      {"A() B()\r\n\t", "A()\r\nB()\r\n", "A()\nB()\n"},
      {"A( ) ( x", "A( )\r\n( x", "A( )\n( x"},
      {"))  )", "))\r\n)", "))\n)"},
      {"", "", ""},
      {"no parens  here", "no parens  here", "no parens  here"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dlg::normalize_for_dlg(c.in), c.for_dlg) << c.in;
    EXPECT_EQ(dlg::normalize_for_d(c.in), c.for_d) << c.in;
  }
}

TEST_F(Dlg, NormalizeForDSubstitutesVariablesFirst) {
  // The value itself holds a parenthesis and blanks. Substitution gives "G(5))  X()", and
  // normalizing that turns the blanks into a line end. In the opposite order the blanks from the
  // value would remain.
  var::set_variable("gap", ")  ");
  var::set_variable("n", "5");
  EXPECT_EQ(dlg::normalize_for_d("G(%n%)%gap%X()"), "G(5))\nX()");
  EXPECT_EQ(dlg::normalize_for_dlg("G(%n%)"), "G(%n%)") << "the DLG side keeps names";
}

TEST_F(Dlg, RecordBuilders) {
  const auto chain = dlg::make_chain_state(dlg::strref{3}, "lab", "OTHER", "x");
  EXPECT_EQ(chain->label, "lab");
  EXPECT_TRUE(chain->state_trigger.empty());
  EXPECT_FALSE(chain->weight);
  ASSERT_EQ(chain->transitions.size(), 1u);
  EXPECT_EQ(chain->transitions[0]->next, dlg::transition_target(dlg::symbolic{"OTHER", "x"}));
  EXPECT_EQ(chain->transitions[0]->flags, 0);
  auto copy = dlg::copy_transition(*chain->transitions[0]);
  // Compares the pointers, not the contents, so that the action set next cannot reach the
  // original.
  EXPECT_NE(copy, chain->transitions[0]);
  copy->action = "A()";
  EXPECT_FALSE(chain->transitions[0]->action) << "the copy is a new record";
  // The number of a string reference passes through unchanged, negative values included.
  EXPECT_EQ(dlg::tlk_ify(dlg::strref{-7}), -7);
}

}  // namespace
}  // namespace tavik::testing
