/*
 * Turns parsed dialogue and mod-installer trees into compact one-line text, so that a test can
 * compare a whole tree with one expected string. Each overload of dump handles one node type and
 * calls the others for its children, with join and list supplying the separators and brackets.
 * Variants go through std::visit with one lambda for each alternative, so an alternative added
 * without a lambda fails to compile. The spelling of the output, including separators and field
 * order, is what expected strings have to match. first_report does a similar job for printed error
 * reports.
 */
#include "support/tree_dump.h"

#include <type_traits>

#include "core/overloaded.h"

namespace tavik::testing {
namespace {

// Separators go between parts only, and an empty part still gets its separator, so positions are
// kept: a, an empty part and b give a,,b.
std::string join(const std::vector<std::string>& parts, const char* sep = ",") {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i)
    out += (i ? sep : "") + parts[i];
  return out;
}

template <class T>
std::string list(const std::vector<T>& items) {
  std::vector<std::string> parts;
  for (const auto& x : items) {
    // The choice is made at compile time because the branches do not fit every type; a string, for
    // instance, cannot be dereferenced. Strings are added unchanged, state and transition pointers
    // are followed and must not be null, and other types go to their own dump overload.
    if constexpr (std::is_same_v<T, std::string>)
      parts.push_back(x);
    else if constexpr (std::is_same_v<T, lang::state_ptr> ||
                       std::is_same_v<T, lang::transition_ptr>)
      parts.push_back(dump(*x));
    else
      parts.push_back(dump(x));
  }
  return "[" + join(parts) + "]";
}

// An absent value prints nothing, while a present but empty one prints its name, as in if=; so the
// two cases stay distinct.
std::string opt(const char* name, const std::optional<std::string>& v) {
  return v ? std::string(name) + "=" + *v + ";" : std::string();
}

std::string quoted(const std::string& s) { return "~" + s + "~"; }

}  // namespace

// A string reference prints as #12, a translation reference as @12, and a literal text between
// tildes with its sound in brackets, as in ~Hi~[SND].
std::string dump(const lang::tlk_string& s) {
  return std::visit(overloaded{
                        [](const lang::strref& r) { return "#" + std::to_string(r.number); },
                        [](const lang::tra_ref& r) { return "@" + std::to_string(r.number); },
                        [](const lang::local_string& l) {
                          const auto& p = l.pair();
                          std::string out = quoted(p.male_text);
                          if (!p.male_sound.empty())
                            out += "[" + p.male_sound + "]";
                          // The female half appears only when its text or sound differs. The text
                          // Hi with sound A for both prints ~Hi~[A]; a female sound B gives
                          // ~Hi~[A]/~Hi~[B], repeating the text, and no female sound gives
                          // ~Hi~[A]/~Hi~.
                          if (p.female_text != p.male_text || p.female_sound != p.male_sound) {
                            out += "/" + quoted(p.female_text);
                            if (!p.female_sound.empty())
                              out += "[" + p.female_sound + "]";
                          }
                          return out;
                        },
                    },
                    s);
}

std::string dump(const lang::transition_target& t) {
  // std::visit needs the same return type from every lambda, so the plain literal for exit is
  // wrapped in std::string.
  return std::visit(
      overloaded{
          [](const lang::exit_target&) { return std::string("exit"); },
          [](const lang::absolute& a) { return a.dialogue + ":" + std::to_string(a.state); },
          [](const lang::symbolic& x) { return x.dialogue + ":" + x.label; },
          [](const lang::copy_trans& x) { return "copy(" + x.dialogue + ":" + x.label + ")"; },
      },
      t);
}

// Parts that are absent leave no trace. A trigger T(), the reply Hi and an exit print as
// tr{if=T();reply=~Hi~;->exit}, and a bare exit as tr{->exit}.
std::string dump(const lang::dlg_transition& t) {
  std::string out = "tr{" + opt("if", t.trigger);
  if (t.reply_text)
    out += "reply=" + dump(*t.reply_text) + ";";
  out += opt("do", t.action);
  if (t.journal_text)
    out += "journal=" + dump(*t.journal_text) + ";";
  // Flags of zero are left out, so an expected string mentions them only when a bit is set.
  if (t.flags)
    out += "flags=" + std::to_string(t.flags) + ";";
  return out + "->" + dump(t.next) + "}";
}

// The label a, weight 0, the text Hi and one bare exit print as st{a;w=0;~Hi~;[tr{->exit}]}.
std::string dump(const lang::dlg_state& s) {
  std::string out = "st{" + s.label + ";";
  // The trigger is a plain string here, unlike in a transition, so an empty one counts as none.
  if (!s.state_trigger.empty())
    out += "if=" + s.state_trigger + ";";
  // This tests whether a weight is present, not its value, so a weight of 0 is still printed.
  if (s.weight)
    out += "w=" + std::to_string(*s.weight) + ";";
  return out + dump(s.say_text) + ";" + list(s.transitions) + "}";
}

// Every action prints as a keyword and its fields in braces, separated by semicolons. Fields that
// are not optional are printed even when empty or zero, which keeps their positions fixed.
std::string dump(const dparser::d_action& a) {
  using namespace dparser;
  auto labels = [](const std::vector<std::string>& l) { return list(l); };
  return std::visit(
      overloaded{
          [](const create_dlg& x) {
            // Unlike transition flags, the dialogue flags are printed even when zero: an empty
            // dialogue BOB gives begin{BOB;0;[]}.
            return "begin{" + x.dialogue.name + ";" + std::to_string(x.dialogue.flags) + ";" +
                   list(x.dialogue.states) + "}";
          },
          [](const append_states& x) {
            return "append{" + x.dialogue + ";" + list(x.states) + "}";
          },
          [&](const extend_bottom& x) {
            // The position is always printed, between the labels and the transitions. extend_top
            // uses the same order, so the two differ only in their keyword.
            return "extend_bottom{" + x.dialogue + ";" + labels(x.labels) + ";" +
                   std::to_string(x.position) + ";" + list(x.transitions) + "}";
          },
          [&](const extend_top& x) {
            return "extend_top{" + x.dialogue + ";" + labels(x.labels) + ";" +
                   std::to_string(x.position) + ";" + list(x.transitions) + "}";
          },
          [](const replace_states& x) {
            return "replace{" + x.dialogue + ";" + list(x.states) + "}";
          },
          [](const replace_say& x) {
            return "replace_say{" + x.dialogue + ";" + x.label + ";" + dump(x.text) + "}";
          },
          [&](const add_trans_trigger& x) {
            return "add_trans_trigger{" + x.dialogue + ";" + labels(x.labels) + ";" + x.trigger +
                   "}";
          },
          [&](const replace_state_trigger& x) {
            return "replace_state_trigger{" + x.dialogue + ";" + labels(x.labels) + ";" +
                   x.trigger + "}";
          },
          [&](const add_state_trigger& x) {
            return "add_state_trigger{" + x.dialogue + ";" + labels(x.labels) + ";" + x.trigger +
                   "}";
          },
          [](const set_weight& x) {
            return "set_weight{" + x.dialogue + ";" + x.label + ";" + std::to_string(x.weight) +
                   "}";
          },
          [](const chain2& x) {
            // Each line is a speaker, a colon and the text. One line Hi by BOB, entered at a and
            // left to b of the same dialogue, gives chain2{BOB;a;[BOB:~Hi~];BOB:b}.
            std::vector<std::string> lines;
            for (const auto& l : x.lines)
              lines.push_back(l.speaker + ":" + dump(l.text));
            return "chain2{" + x.dialogue + ";" + x.entry_label + ";[" + join(lines) + "];" +
                   x.exit_dialogue + ":" + x.exit_label + "}";
          },
          [](const replace_action_text& x) {
            return "replace_action_text{" + x.dialogue + ";" + x.regexp + ";" + x.replacement + "}";
          },
          [](const replace_trigger_text& x) {
            return "replace_trigger_text{" + x.dialogue + ";" + x.regexp + ";" + x.replacement +
                   "}";
          },
          [](const chain3& x) {
            // A line's optional trigger and action come between the speaker and the text, as in
            // BOB:if=T();~Hi~.
            std::vector<std::string> lines;
            for (const auto& l : x.lines)
              lines.push_back(l.speaker + ":" + opt("if", l.trigger) + opt("do", l.action) +
                              dump(l.text));
            // The entry trigger and weight come before the dialogue name and vanish when absent,
            // so a chain without them starts directly with chain3{ and the name.
            std::string out = "chain3{" + opt("if", x.entry_trigger);
            if (x.entry_weight)
              out += "w=" + std::to_string(*x.entry_weight) + ";";
            out += x.dialogue + ";" + x.entry_label + ";[" + join(lines) + "];" + list(x.ending);
            // The variable is the one optional field at the end, so its semicolon comes before it
            // instead of after it.
            if (x.variable)
              out += ";var=" + *x.variable;
            return out + "}";
          },
      },
      a);
}

// A whole sequence is joined with spaces and gets no brackets, unlike a list nested inside a node;
// an empty sequence gives an empty string.
std::string dump(const std::vector<dparser::d_action>& actions) {
  std::vector<std::string> parts;
  for (const auto& a : actions)
    parts.push_back(dump(a));
  return join(parts, " ");
}

std::string dump(const std::vector<dparser::tra_entry>& entries) {
  std::vector<std::string> parts;
  // Entry 5 with the text Hi prints as @5=~Hi~, the same @ form that a reference to it has in a
  // dumped tree.
  for (const auto& e : entries)
    parts.push_back("@" + std::to_string(e.number) + "=" + dump(e.text));
  return join(parts, " ");
}

// Operators print in prefix form, so the grouping chosen by the parser is visible without
// precedence rules: 1 + 2 * 3 gives plus(1,times(2,3)), while (1 + 2) * 3 gives
// times(plus(1,2),3). A value prints its stored text without being evaluated.
std::string dump(const tp::TpExpr& e) {
  using namespace tp::expr;
  // Both operands are dereferenced, so a binary node must have a left and a right side.
  auto bin = [](const char* name, const tp::TpExprPtr& l, const tp::TpExprPtr& r) {
    return std::string(name) + "(" + dump(*l) + "," + dump(*r) + ")";
  };
  return std::visit(overloaded{
                        [](const Value& v) { return v.text; },
                        [](const Not& n) { return "not(" + dump(*n.operand) + ")"; },
                        [&](const Plus& b) { return bin("plus", b.left, b.right); },
                        [&](const Minus& b) { return bin("minus", b.left, b.right); },
                        [&](const Times& b) { return bin("times", b.left, b.right); },
                        [&](const Divide& b) { return bin("div", b.left, b.right); },
                        [&](const Equals& b) { return bin("eq", b.left, b.right); },
                        [&](const And& b) { return bin("and", b.left, b.right); },
                        [&](const Or& b) { return bin("or", b.left, b.right); },
                        [&](const Gt& b) { return bin("gt", b.left, b.right); },
                        [&](const Gte& b) { return bin("gte", b.left, b.right); },
                        [&](const Lt& b) { return bin("lt", b.left, b.right); },
                        [&](const Lte& b) { return bin("lte", b.left, b.right); },
                    },
                    e.node);
}

// The using directive stays inside the function because tp::expr has And, Or and Not as well; with
// both namespaces opened for the whole file, those names would be ambiguous.
std::string dump(const tp::TpPredicate& p) {
  using namespace tp::pred;
  return std::visit(
      overloaded{
          [](const And& b) { return "and(" + dump(*b.left) + "," + dump(*b.right) + ")"; },
          [](const Or& b) { return "or(" + dump(*b.left) + "," + dump(*b.right) + ")"; },
          [](const Not& n) { return "not(" + dump(*n.operand) + ")"; },
          [](const FileExists& f) { return "exists(" + f.file + ")"; },
          [](const FileExistsInGame& f) { return "in_game(" + f.resource + ")"; },
          [](const FileSize& f) { return "size(" + f.file + "," + std::to_string(f.size) + ")"; },
          [](const FileContains& f) { return "contains(" + f.file + "," + f.pattern + ")"; },
      },
      p.node);
}

// The text conditions and the size print their stored value, while eval prints its condition as a
// nested tree.
std::string dump(const tp::TpWhen& w) {
  using namespace tp::when;
  return std::visit(overloaded{
                        [](const If& x) { return "if(" + x.text + ")"; },
                        [](const Unless& x) { return "unless(" + x.text + ")"; },
                        [](const IfSizeIs& x) { return "size_is(" + std::to_string(x.size) + ")"; },
                        [](const IfEval& x) { return "eval(" + dump(*x.condition) + ")"; },
                    },
                    w);
}

std::string dump(const tp::TpPatch& p) {
  using namespace tp::patch;
  // Every patch has exactly two parts, so one helper gives them all the form
  // keyword(first,second).
  auto two = [](const char* n, const std::string& a, const std::string& b) {
    return std::string(n) + "(" + a + "," + b + ")";
  };
  // Inserts and deletes hold their position as a number, the other patches hold their offset as
  // text, so only the former need converting.
  auto num = [](std::int32_t v) { return std::to_string(v); };
  // Written values are expression trees and are not computed: writing 1 + 2 as a byte at offset
  // text 0x10 prints write_byte(0x10,plus(1,2)).
  return std::visit(
      overloaded{
          [&](const Say& x) { return two("say", x.offset, dump(x.value)); },
          [&](const Replace& x) { return two("replace", x.text, dump(x.value)); },
          [&](const ReplaceTextually& x) {
            return two("replace_textually", x.text, x.replacement);
          },
          [&](const ReplaceBcsBlock& x) { return two("rbb", x.old_file, x.new_file); },
          [&](const WriteByte& x) { return two("write_byte", x.offset, dump(*x.value)); },
          [&](const WriteShort& x) { return two("write_short", x.offset, dump(*x.value)); },
          [&](const WriteLong& x) { return two("write_long", x.offset, dump(*x.value)); },
          [&](const ReadByte& x) { return two("read_byte", x.offset, x.variable); },
          [&](const ReadShort& x) { return two("read_short", x.offset, x.variable); },
          [&](const ReadLong& x) { return two("read_long", x.offset, x.variable); },
          [&](const WriteAscii& x) { return two("write_ascii", x.offset, x.text); },
          [&](const InsertBytes& x) { return two("insert", num(x.position), num(x.count)); },
          [&](const DeleteBytes& x) { return two("delete", num(x.position), num(x.count)); },
      },
      p);
}

std::string dump(const tp::TpAction& a) {
  using namespace tp::action;
  // Flags print as 1 or 0 and are never left out, so their place in the text does not shift.
  auto b = [](bool v) { return v ? std::string("1") : std::string("0"); };
  return std::visit(
      overloaded{
          [&](const Copy& x) {
            // File pairs keep their order and print as from>to. The two flags stand together
            // without a separator, get_existing first: an existing file a copied to b without
            // regexp, patches or conditions gives copy{10;[a>b];[];[]}.
            std::vector<std::string> pairs;
            for (const auto& [from, to] : x.files)
              pairs.push_back(from + ">" + to);
            return "copy{" + b(x.get_existing) + b(x.use_regexp) + ";[" + join(pairs) + "];" +
                   list(x.patches) + ";" + list(x.whens) + "}";
          },
          [](const CopyRandom& x) {
            return "copy_random{" + list(x.files) + ";" + list(x.patches) + "}";
          },
          [](const RandomSeed& x) { return "seed{" + std::to_string(x.seed) + "}"; },
          [](const Compile& x) {
            // The translation files are printed even when there are none, so compiling only a.d
            // gives compile{[a.d];[]}.
            return "compile{" + list(x.files) + ";" + list(x.using_tra) + "}";
          },
          [](const Mkdir& x) { return "mkdir{" + list(x.directories) + "}"; },
          [](const RequireFile& x) { return "require{" + x.file + ";" + dump(x.message) + "}"; },
          [](const ForbidFile& x) { return "forbid{" + x.file + ";" + dump(x.message) + "}"; },
          [](const Append& x) {
            return "append{" + x.file + ";" + x.text + ";" + list(x.whens) + "}";
          },
          [](const AppendCol& x) {
            return "append_col{" + x.file + ";" + list(x.items) + ";" + list(x.whens) + "}";
          },
          [](const SetCol& x) {
            // The last field is the column number, where append_col has its list of conditions.
            return "set_col{" + x.file + ";" + list(x.items) + ";" + std::to_string(x.column) + "}";
          },
          [&](const ExtendTop& x) {
            // The dump of a dialogue action uses the same keyword with other fields; this one
            // starts with the regexp flag, then the target and the source. The bottom form below
            // keeps the same order.
            return "extend_top{" + b(x.use_regexp) + ";" + x.target + ";" + x.source + ";" +
                   list(x.patches) + ";" + list(x.using_tra) + "}";
          },
          [&](const ExtendBottom& x) {
            return "extend_bottom{" + b(x.use_regexp) + ";" + x.target + ";" + x.source + ";" +
                   list(x.patches) + ";" + list(x.using_tra) + "}";
          },
          [](const AtExit& x) { return "at_exit{" + x.command + "}"; },
          [](const AtInteractiveExit& x) { return "at_interactive_exit{" + x.command + "}"; },
          [](const AtUninstall& x) { return "at_uninstall{" + x.command + "}"; },
          [](const AtInteractiveUninstall& x) {
            return "at_interactive_uninstall{" + x.command + "}";
          },
          [](const AddKit& x) {
            // The fields are joined by commas in a fixed order, and an empty one still leaves its
            // comma. A field added anywhere but at the end moves all the later ones in the
            // expected strings.
            const auto& k = *x.kit;
            return "add_kit{" +
                   join({k.name, k.clasweap_row, k.weapprof_column, k.abclasrq_row, k.abclsmod_row,
                         k.abdcdsrq_row, k.abdcscrq_row, k.dualclas_row, k.alignmnt_row, k.kit_file,
                         k.kit_tables, dump(k.lower), dump(k.mixed), dump(k.help), k.kitlist_extra,
                         list(k.stweap_items), k.luabbr_value}) +
                   "}";
          },
          [](const AddMusic& x) { return "add_music{" + x.name + ";" + x.file + "}"; },
          [](const StringSet& x) { return "string_set{" + x.target + ";" + dump(x.value) + "}"; },
          [](const Fail& x) { return "fail{" + dump(x.message) + "}"; },
          [](const Print& x) { return "print{" + dump(x.message) + "}"; },
          [](const If& x) {
            // The actions of both branches are dumped recursively, and a missing else branch
            // prints as [], so the number of fields stays the same.
            return "if{" + dump(*x.condition) + ";" + list(x.then_actions) + ";" +
                   list(x.else_actions) + "}";
          },
          [](const Uninstall& x) {
            return "uninstall{" + x.tp2_file + ";" + std::to_string(x.component) + "}";
          },
      },
      a.node);
}

// The flags, languages and components are turned into strings first, because their elements have
// no dump overload that list could call here; the result is assembled from these parts at the end.
std::string dump(const tp::TpFile& f) {
  std::vector<std::string> flags;
  for (const auto& fl : f.flags)
    flags.push_back(
        std::visit(overloaded{
                       [](const tp::flag::AutoTra& x) { return "auto_tra(" + x.directory + ")"; },
                       [](const tp::flag::MenuStyle& x) { return "menu_style(" + x.text + ")"; },
                       [](const tp::flag::AskEveryComponent&) { return std::string("ask_every"); },
                   },
                   fl));
  std::vector<std::string> langs;
  // A language prints its name, directory and list of translation files, as in
  // lang(English,en,[a.tra]).
  for (const auto& l : f.languages)
    langs.push_back("lang(" + l.name + "," + l.directory + "," + list(l.tra_files) + ")");
  std::vector<std::string> comps;
  for (const auto& c : f.components)
    comps.push_back("comp(" + dump(c.name) + "," + list(c.actions) + ")");
  // The six sections are always present and in this order: backup directory, author, flags,
  // allowed missing files, languages, components. With only the first two set to bak and me, the
  // result is tp2{bak;me;[];[];[];[]}.
  return "tp2{" + f.backup_dir + ";" + f.author + ";[" + join(flags) + "];" +
         list(f.allow_missing) + ";[" + join(langs) + "];[" + join(comps) + "]}";
}

std::string dump(const std::vector<tp::LogEntryText>& log) {
  std::vector<std::string> parts;
  // The language comes before the component: component 3 of a.tp2 installed in language 0 prints
  // as a.tp2#0#3.
  for (const auto& e : log)
    parts.push_back(e.tp2_file + "#" + std::to_string(e.language) + "#" +
                    std::to_string(e.component));
  return join(parts, " ");
}

// Reduces printed output to the message and nearby text of its first report. A line "Near Text:
// foo" followed by a tabbed line "bad token" gives error:bad token [foo]. Without such a report
// the whole output is returned behind a fixed prefix, so a failing comparison shows what was
// printed.
std::string first_report(const std::string& printed) {
  // The label includes the newline before it, so it matches only at the start of a line that is
  // not the very first.
  const std::string near_label = "\nNear Text: ";
  const auto near = printed.find(near_label);
  if (near == std::string::npos)
    return "no report in: " + printed;
  const auto near_start = near + near_label.size();
  // The nearby text runs up to the first newline followed by a tab, so it may itself span several
  // lines.
  const auto tab = printed.find("\n\t", near_start);
  if (tab == std::string::npos)
    return "no report in: " + printed;
  // The search starts after the tab, at the message itself. If no newline follows, end is npos and
  // the length stays huge after the subtraction, which makes substr take everything up to the end.
  const auto end = printed.find('\n', tab + 2);
  return "error:" + printed.substr(tab + 2, end - tab - 2) + " [" +
         printed.substr(near_start, tab - near_start) + "]";
}

}  // namespace tavik::testing
