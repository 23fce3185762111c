// Dialogue graphs: the escaping that keeps every byte of a game text inside
// a DOT string, the first words of a text, and whole graphs of small
// dialogues as Graphviz reads them (nodes, edges and findings), drawn alike
// from a DLG image's rows and from its records.
#include "cli/graph.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "support/dlg_builder.h"
#include "support/graphviz.h"

namespace tavik::graph {
namespace {

using testing::dialogue;
using ::testing::HasSubstr;
using namespace std::string_literals;

struct escape_case {
  const char* label;
  // A std::string because the ControlBytes case contains a zero byte, at which a C string would
  // end. That case passes its length of 6 for the same reason.
  std::string bytes;
  std::string escaped;
};

TEST(DotEscaped, KeepsEveryByteInsideTheString) {
  // An "&amp;" already in the text is escaped again, or Graphviz would decode it. CR LF and a lone
  // CR each give one line break. High bytes become the Unicode number of their Windows-1252
  // character, so 0x80 gives 8364, and the five bytes undefined there are shown as hex like
  // control bytes.
  const escape_case cases[] = {
      {"Plain", "Hello, world {1} |x| <y>", "Hello, world {1} |x| <y>"},
      {"Quote", "say \"hi\"", "say \\\"hi\\\""},
      {"Backslash", "a\\nb\\", "a\\\\nb\\\\"},
      {"QuoteAfterBackslash", "\\\"", "\\\\\\\""},
      {"Ampersand", "a&b &amp;", "a&amp;b &amp;amp;"},
      {"LineFeeds", "a\nb\r\nc\rd", "a\\nb\\nc\\nd"},
      {"ControlBytes", std::string("a\0b\x01\x1f\x7f", 6), "a\\\\x00b\\\\x01\\\\x1F\\\\x7F"},
      {"Windows1252", "\x80\xe9\xff\x9f", "&#8364;&#233;&#255;&#376;"},
      {"UndefinedInCodePage", "\x81\x8d\x8f\x90\x9d", "\\\\x81\\\\x8D\\\\x8F\\\\x90\\\\x9D"},
      {"NoBreakSpace", "\xa0", "&#160;"},
  };
  for (const escape_case& c : cases)
    EXPECT_EQ(dot_escaped(c.bytes), c.escaped) << c.label;
}

TEST(FirstWords, CutsAtABlankAndJoinsLines) {
  struct words_case {
    const char* text;
    std::size_t limit;
    const char* words;
  };
  // The limit counts neither leading blanks nor the dots. With 10, "one two three four" would
  // break inside "three" and falls back to "one two...". A first word longer than the limit is cut
  // in the middle. "abcde fgh" with 5 keeps its whole word because a blank follows it, and
  // trailing blanks alone bring no dots.
  const words_case cases[] = {
      {"short", 10, "short"},
      {"  spaced\r\n\tout  ", 20, "spaced out"},
      {"one two three four", 10, "one two..."},
      {"one two three", 13, "one two three"},
      {"abcdefghijkl", 5, "abcde..."},
      {" abcdefghijkl", 5, "abcde..."},
      {"", 5, ""},
      {"abcde   ", 5, "abcde"},
      {"abcde fgh", 5, "abcde..."},
      {"abcd efgh", 5, "abcd..."},
      {"one two three", 7, "one two..."},
      {"a b c d e f g h i j k l m n o p", 9, "a b c d e..."},
  };
  for (const words_case& c : cases)
    EXPECT_EQ(first_words(c.text, c.limit), c.words) << c.text;
}

// ---- Whole graphs ------------------------------------------------------------------

using testing::state_spec;

// String n of the tests' table is "text n"; 90 holds every awkward byte.
const std::string kAwkward = "q\"b\\s{x}|y<z>&amp;\nline\r\nnul\0ctl\x01 \x80\xe9\xff"s;

// std::get throws for any other kind of string, so the dialogues graphed here may hold string
// numbers only.
std::string text_of(const dlg::tlk_string& s) {
  const std::int32_t n = std::get<dlg::strref>(s).number;
  return n == 90 ? kAwkward : "text " + std::to_string(n);
}

// Node names carry the meaning: s1 is state 1 of the graphed dialogue, x0_4 is state 4 of another
// dialogue, m0 is the first missing target, and exit is shared by the transitions that end the
// dialogue.
struct graph_case {
  std::string label;
  std::vector<dlg::dlg> run;  // the first one is graphed
  std::set<std::string> nodes = {};
  // Being a set, this does not count parallel edges: ExternOutsideTheRun has two transitions to C
  // 4 and lists s0->x0_4 once.
  std::set<std::string> edges = {};
  std::vector<std::int32_t> unreachable = {};
  std::vector<std::string> missing = {};  // "state.transition->DIALOGUE target"
  // The fragments are matched against the SVG source, so quotes, angle brackets and ampersands
  // must be written as XML entities.
  std::vector<std::string> shown = {};    // fragments of the SVG
};

// GoogleTest finds this function by its argument type and then prints the label in messages
// instead of the bytes of the struct.
void PrintTo(const graph_case& c, std::ostream* os) { *os << c.label; }

std::vector<graph_case> graph_cases() {
  const dlg::absolute to_b1{"B", 1};
  // State 0 has neither a trigger nor a transition. State 1 has one default transition, which is
  // an exit.
  const dlg::dlg b = dialogue("B", {{.say = 20}, {.say = 21, .transitions = {{}}}});
  // A state counts as reached when it has a trigger or when a transition in the run leads to it;
  // otherwise it is expected in `unreachable`. A target is missing only if its dialogue is in the
  // run: B 5 is reported, but C 4 is not, since C was never added.
  return {
      {.label = "PlainGoto",
       .run = {dialogue("A", {{.say = 1,
                               .transitions = {{.next = dlg::absolute{"A", 1}, .reply = 2}},
                               .trigger = "True()",
                               .weight = 0},
                              {.say = 3, .transitions = {{}}}})},
       .nodes = {"s0", "s1", "exit"},
       .edges = {"s0->s1", "s1->exit"},
       .shown = {"text 1", "text 2", "(no reply)", "IF True()"}},
      {.label = "ExitAndUnreachable",
       .run = {dialogue("A", {{.say = 1, .transitions = {{.reply = 2}}}})},
       .nodes = {"s0", "exit"},
       .edges = {"s0->exit"},
       .unreachable = {0},
       .shown = {"unreachable"}},
      {.label = "ExternIntoTheRun",
       .run = {dialogue("A", {{.say = 1, .transitions = {{.next = to_b1}}, .trigger = "True()"}}),
               b},
       .nodes = {"s0", "x0_1"},
       .edges = {"s0->x0_1"},
       .shown = {"text 21", ">B</text>"}},
      {.label = "ExternOutsideTheRun",
       .run = {dialogue("A", {{.say = 1,
                               .transitions = {{.next = dlg::absolute{"C", 4}},
                                               {.next = dlg::absolute{"C", 4}, .reply = 2}},
                               .trigger = "True()"}})},
       .nodes = {"s0", "x0_4"},
       .edges = {"s0->x0_4"},
       .shown = {"C 4"}},
      {.label = "ReachedFromAnotherDialogue",
       .run = {b, dialogue("A", {{.say = 1, .transitions = {{.next = to_b1}}, .trigger = "x()"}})},
       .nodes = {"s0", "s1", "exit"},
       .edges = {"s1->exit"},
       .unreachable = {0}},
      {.label = "Weights",
       .run = {dialogue("A", {{.say = 1, .trigger = "A()", .weight = 3},
                              {.say = 2, .trigger = "B()\nC()", .weight = 0}})},
       .nodes = {"s0", "s1"},
       .shown = {"weight 3", "weight 0", "IF B()", "IF C()"}},
      {.label = "MissingTargets",
       .run = {dialogue("A", {{.say = 1,
                               .transitions = {{.next = dlg::absolute{"A", 9}},
                                               {.next = dlg::absolute{"B", 5}, .reply = 2},
                                               {.next = dlg::absolute{"A", -1}},
                                               {.next = dlg::symbolic{"A", "gone"}}},
                               .trigger = "True()"}}),
               b},
       .nodes = {"s0", "m0", "m1", "m2", "m3"},
       .edges = {"s0->m0", "s0->m1", "s0->m2", "s0->m3"},
       .missing = {"0.0->A 9", "0.1->B 5", "0.2->A -1", "0.3->A gone"},
       .shown = {"missing", "A 9", "B 5"}},
      {.label = "AwkwardText",
       .run = {dialogue("A", {{.say = 90,
                               .transitions = {{.next = dlg::absolute{"A", 0},
                                                .reply = 90,
                                                .journal = 90,
                                                .trigger = "Global(\"a\\b\",\"{x}\",1)",
                                                .action = "SetGlobal(\"&\",\"\xe9\",1)\nX()"}},
                               .trigger = "See(\"\\\"\")",
                               .label = "lab\"el"}})},
       .nodes = {"s0"},
       .edges = {"s0->s0"},
       .shown = {"q&quot;b\\s{x}|y&lt;z&gt;&amp;amp;", "DO SetGlobal(&quot;&amp;&quot;,&quot;",
                 "JOURNAL q&quot;b", "(lab&quot;el)", "\\x00ctl\\x01", "\xe2\x82\xac\xc3\xa9"}},
  };
}

class GraphOf : public ::testing::TestWithParam<graph_case> {};

TEST_P(GraphOf, ParsesAndHasTheNodesAndEdges) {
  const graph_case& c = GetParam();
  run_dialogues run;
  for (const dlg::dlg& d : c.run)
    run.add(d);
  // The index is built after the last add, so that transitions of later dialogues count too: in
  // ReachedFromAnotherDialogue it is A, added second, that makes state 1 of B reachable.
  run.index_targets();
  graph_findings found;
  const std::string dot = dot_graph(c.run.front(), run, text_of, found);
  EXPECT_EQ(found.unreachable, c.unreachable);
  std::vector<std::string> missing;
  // Flattened to "state.transition->DIALOGUE target", so transition 1 of state 0 aiming at state 5
  // of B reads "0.1->B 5". The order matters, as these are compared as lists.
  for (const missing_target& m : found.missing)
    missing.push_back(std::to_string(m.state) + "." + std::to_string(m.transition) + "->" +
                      m.dialogue + " " + m.target);
  EXPECT_EQ(missing, c.missing);
  // The findings above need no Graphviz and are checked on every machine. Only the checks of the
  // drawn graph are skipped.
  if (!testing::have_dot())
    GTEST_SKIP() << testing::kNoDot;
  const testing::rendered_svg r = testing::render_svg(dot);
  // An assertion, because without a rendered SVG the checks below would only add noise. The next
  // line also rejects mere warnings from Graphviz.
  ASSERT_EQ(r.exit_code, 0) << r.errors << dot;
  EXPECT_EQ(r.errors, "") << dot;
  const testing::svg_graph g = testing::svg_elements(r.svg);
  EXPECT_EQ(g.nodes, c.nodes) << dot;
  EXPECT_EQ(g.edges, c.edges) << dot;
  for (const std::string& fragment : c.shown)
    EXPECT_THAT(r.svg, HasSubstr(fragment));
}

// Whether every target of `d` is a state number or an exit, as in a DLG file.
bool resolved(const dlg::dlg& d) {
  for (const dlg::state_ptr& s : d.states)
    for (const dlg::transition_ptr& t : s->transitions)
      if (!std::holds_alternative<dlg::exit_target>(t->next) &&
          !std::holds_alternative<dlg::absolute>(t->next))
        return false;
  return true;
}

// --graph draws a DLG argument from the rows of its image and a D file from
// its records: both readings of one image must give the same graph.
TEST(GraphOfImage, RowsDrawAsTheRecordsOfTheSameImage) {
  std::vector<graph_case> cases = graph_cases();
  // MissingTargets contains a label and is therefore skipped in the loop below. This case keeps
  // missing state numbers covered: too high, in another dialogue, and negative, plus C 2, which
  // lies outside the run.
  cases.push_back({.label = "MissingStateNumbers",
                   .run = {dialogue("A", {{.say = 1,
                                           .transitions = {{.next = dlg::absolute{"A", 9}},
                                                           {.next = dlg::absolute{"B", 5}},
                                                           {.next = dlg::absolute{"A", -1}},
                                                           {.next = dlg::absolute{"C", 2}}}}}),
                           dialogue("B", {{.say = 2}})}});
  // Turns the findings into strings, so that two lists can be compared and a mismatch is readable.
  const auto missing_of = [](const graph_findings& found) {
    std::vector<std::string> missing;
    for (const missing_target& m : found.missing)
      missing.push_back(std::to_string(m.state) + "." + std::to_string(m.transition) + "->" +
                        m.dialogue + " " + m.target);
    return missing;
  };
  for (const graph_case& c : cases) {
    if (!std::all_of(c.run.begin(), c.run.end(), resolved))
      continue;  // no DLG image holds a label
    SCOPED_TRACE(c.label);
    std::vector<std::string> images;
    std::vector<dlg::dlg> records;
    // The records are reloaded from the image instead of taken from `d`, so both sides start from
    // the same bytes and a difference can only come from how they are read or drawn.
    for (const dlg::dlg& d : c.run) {
      images.push_back(testing::dlg_bytes(d));
      records.push_back(dlg::reload_dlg(d.name, images.back()));
    }
    run_dialogues of_records, of_rows;
    for (std::size_t i = 0; i < images.size(); ++i) {
      of_records.add(records[i]);
      // A new view for every image, since the finished one is moved into the run.
      dlg::dlg_view rows;
      dlg::read_dlg_view(c.run[i].name, images[i], rows);
      of_rows.add(std::move(rows));
    }
    of_records.index_targets();
    of_rows.index_targets();
    graph_findings from_records, from_rows;
    const std::string expected = dot_graph(records.front(), of_records, text_of, from_records);
    // The DOT text itself is compared, so node order and formatting must agree too, and Graphviz
    // is not needed. The result of find can be dereferenced because the first dialogue was added
    // above.
    EXPECT_EQ(dot_graph(*of_rows.find(c.run.front().name), of_rows, text_of, from_rows), expected);
    EXPECT_EQ(from_rows.unreachable, from_records.unreachable);
    EXPECT_EQ(missing_of(from_rows), missing_of(from_records));
  }
}

// The labels become test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Graph, GraphOf, ::testing::ValuesIn(graph_cases()),
                         [](const auto& p) { return p.param.label; });

}  // namespace
}  // namespace tavik::graph
