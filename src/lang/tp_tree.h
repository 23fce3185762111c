// The syntax tree of a TP2 file: the mod's header, its languages and its
// components, each a list of install actions with their patches, copy
// conditions, expressions and predicates. The parser builds it; the
// installer walks it. Records are plain values; expressions and predicates
// share their immutable sub-trees.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "lang/strings.h"

namespace tavik::tp {

using lang::tlk_string;

// ---- Expressions (IF_EVAL, WRITE_BYTE/SHORT/LONG values) ----------------------

struct TpExpr;
using TpExprPtr = std::shared_ptr<const TpExpr>;

namespace expr {
// A number or a text with variable references, read when evaluated.
struct Value {
  std::string text;
};
struct Not {
  TpExprPtr operand;
};
#define TAVIK_TP_BINARY(Name) \
  struct Name {               \
    TpExprPtr left, right;    \
  }
TAVIK_TP_BINARY(Plus);
TAVIK_TP_BINARY(Minus);
TAVIK_TP_BINARY(Times);
TAVIK_TP_BINARY(Divide);
TAVIK_TP_BINARY(Equals);
TAVIK_TP_BINARY(And);
TAVIK_TP_BINARY(Or);
TAVIK_TP_BINARY(Gt);
TAVIK_TP_BINARY(Gte);
TAVIK_TP_BINARY(Lt);
TAVIK_TP_BINARY(Lte);
#undef TAVIK_TP_BINARY
}  // namespace expr

struct TpExpr {
  std::variant<expr::Value, expr::Not, expr::Plus, expr::Minus, expr::Times, expr::Divide,
               expr::Equals, expr::And, expr::Or, expr::Gt, expr::Gte, expr::Lt, expr::Lte>
      node;
  int depth = 1;  // height of the tree, bounded by the parser
};

// ---- Predicates (ACTION_IF) ---------------------------------------------------

struct TpPredicate;
using TpPredicatePtr = std::shared_ptr<const TpPredicate>;

namespace pred {
struct And {
  TpPredicatePtr left, right;
};
struct Or {
  TpPredicatePtr left, right;
};
struct Not {
  TpPredicatePtr operand;
};
struct FileExists {
  std::string file;
};
struct FileExistsInGame {
  std::string resource;
};
struct FileSize {
  std::string file;
  std::int32_t size = 0;
};
struct FileContains {
  std::string file;
  std::string pattern;
};
}  // namespace pred

struct TpPredicate {
  std::variant<pred::And, pred::Or, pred::Not, pred::FileExists, pred::FileExistsInGame,
               pred::FileSize, pred::FileContains>
      node;
  int depth = 1;
};

// ---- Copy and append conditions -----------------------------------------------

namespace when {
struct If {
  std::string text;
};
struct Unless {
  std::string text;
};
struct IfSizeIs {
  std::int32_t size = 0;
};
struct IfEval {
  TpExprPtr condition;
};
}  // namespace when

using TpWhen = std::variant<when::If, when::Unless, when::IfSizeIs, when::IfEval>;

// ---- Patches --------------------------------------------------------------------
// Offsets stay text: a number or a symbolic location, resolved when the patch runs.

namespace patch {
struct Say {
  std::string offset;
  tlk_string value;
};
struct Replace {
  std::string text;
  tlk_string value;
};
struct ReplaceTextually {
  std::string text;
  std::string replacement;
};
struct ReplaceBcsBlock {
  std::string old_file;
  std::string new_file;
};
struct WriteByte {
  std::string offset;
  TpExprPtr value;
};
struct WriteShort {
  std::string offset;
  TpExprPtr value;
};
struct WriteLong {
  std::string offset;
  TpExprPtr value;
};
struct ReadByte {
  std::string offset;
  std::string variable;
};
struct ReadShort {
  std::string offset;
  std::string variable;
};
struct ReadLong {
  std::string offset;
  std::string variable;
};
struct WriteAscii {
  std::string offset;
  std::string text;
};
struct InsertBytes {
  std::int32_t position = 0;
  std::int32_t count = 0;
};
struct DeleteBytes {
  std::int32_t position = 0;
  std::int32_t count = 0;
};
}  // namespace patch

using TpPatch = std::variant<patch::Say, patch::Replace, patch::ReplaceTextually,
                             patch::ReplaceBcsBlock, patch::WriteByte, patch::WriteShort,
                             patch::WriteLong, patch::ReadByte, patch::ReadShort, patch::ReadLong,
                             patch::WriteAscii, patch::InsertBytes, patch::DeleteBytes>;

// ---- Actions --------------------------------------------------------------------

// The strings and string expressions of ADD_KIT, in the order the record
// keeps them (arguments 8 and 9 swapped).
struct KitRecord {
  std::string name;
  std::string clasweap_row;
  std::string weapprof_column;
  std::string abclasrq_row;
  std::string abclsmod_row;
  std::string abdcdsrq_row;
  std::string abdcscrq_row;
  std::string dualclas_row;
  std::string alignmnt_row;
  std::string kit_file;
  std::string kit_tables;
  tlk_string lower;
  tlk_string mixed;
  tlk_string help;
  std::string kitlist_extra;
  std::vector<std::string> stweap_items;
  std::string luabbr_value;
};

struct TpAction;

namespace action {
struct Copy {
  bool get_existing = false;
  bool use_regexp = false;
  std::vector<std::pair<std::string, std::string>> files;  // (source, destination)
  std::vector<TpPatch> patches;
  std::vector<TpWhen> whens;
};
struct CopyRandom {
  std::vector<std::string> files;
  std::vector<TpPatch> patches;
};
struct RandomSeed {
  std::int32_t seed = 0;
};
struct Compile {
  std::vector<std::string> files;
  std::vector<std::string> using_tra;  // USING: TRA files
};
struct Mkdir {
  std::vector<std::string> directories;
};
struct RequireFile {
  std::string file;
  tlk_string message;
};
struct ForbidFile {
  std::string file;
  tlk_string message;
};
struct Append {
  std::string file;
  std::string text;
  std::vector<TpWhen> whens;
};
struct AppendCol {
  std::string file;
  std::vector<std::string> items;
  std::vector<TpWhen> whens;
};
// Built only by ADD_KIT; no syntax of its own.
struct SetCol {
  std::string file;
  std::vector<std::string> items;
  std::int32_t column = 0;
};
struct ExtendTop {
  bool use_regexp = false;
  std::string target;
  std::string source;
  std::vector<TpPatch> patches;
  std::vector<std::string> using_tra;
};
struct ExtendBottom {
  bool use_regexp = false;
  std::string target;
  std::string source;
  std::vector<TpPatch> patches;
  std::vector<std::string> using_tra;
};
struct AtExit {
  std::string command;
};
struct AtInteractiveExit {
  std::string command;
};
struct AtUninstall {
  std::string command;
};
struct AtInteractiveUninstall {
  std::string command;
};
// The kit record is kept out of line: it is several times larger than any
// other action, and every action of a list is as large as the largest.
struct AddKit {
  std::shared_ptr<const KitRecord> kit;
};
struct AddMusic {
  std::string name;
  std::string file;
};
struct StringSet {
  std::string target;  // a number or a text to search for
  tlk_string value;
};
struct Fail {
  tlk_string message;
};
struct Print {
  tlk_string message;
};
struct If {
  TpPredicatePtr condition;
  std::vector<TpAction> then_actions;
  std::vector<TpAction> else_actions;
};
struct Uninstall {
  std::string tp2_file;
  std::int32_t component = 0;
};
}  // namespace action

struct TpAction {
  std::variant<action::Copy, action::CopyRandom, action::RandomSeed, action::Compile, action::Mkdir,
               action::RequireFile, action::ForbidFile, action::Append, action::AppendCol,
               action::SetCol, action::ExtendTop, action::ExtendBottom, action::AtExit,
               action::AtInteractiveExit, action::AtUninstall, action::AtInteractiveUninstall,
               action::AddKit, action::AddMusic, action::StringSet, action::Fail, action::Print,
               action::If, action::Uninstall>
      node;
};

// ---- The file ---------------------------------------------------------------------

namespace flag {
struct AutoTra {
  std::string directory;
};
struct MenuStyle {
  std::string text;
};
struct AskEveryComponent {};
}  // namespace flag

using TpFlag = std::variant<flag::AutoTra, flag::MenuStyle, flag::AskEveryComponent>;

struct TpLanguage {
  std::string name;
  std::string directory;  // replaces "%s" in file names
  std::vector<std::string> tra_files;
};

struct TpComponent {
  tlk_string name;
  std::vector<TpAction> actions;
};

struct TpFile {
  std::string backup_dir;
  std::string author;
  std::vector<TpFlag> flags;
  std::vector<TpLanguage> languages;
  std::vector<TpComponent> components;     // identified by index
  std::vector<std::string> allow_missing;  // upper case
};

}  // namespace tavik::tp
