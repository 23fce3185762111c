// The install log's text: the plain log of a finished run, the checkpoint
// lines a killed run leaves, and reading both back through the log grammar.
#include "installer/install_log.h"

#include <gtest/gtest.h>

#include "core/parsing.h"
#include "lang/dlexer.h"
#include "lang/dparser.h"
#include "support/captured_output.h"

namespace tavik::tp {
namespace {

// Install logs are turned into text and back, and the results are compared as strings. sample()
// gives the writing tests a shared log of four entries for plain_log_text or checkpoint_text;
// read_back() sends text through the lexer, the log grammar and log_from_file, and dump() flattens
// the resulting log to one line, so that order, states and the pending change are compared at
// once. The table of reading cases takes the same path with hand-written texts.
constexpr const char* kHeader =
    "// Log of Currently Installed Tavik Mods\r\n"
    "// The top of the file is the 'oldest' mod\r\n"
    "// ~TP2_File~ #language_number #component_number\r\n";

// The guard is given a pointer to the lexer, so the lexer is declared first and outlives it.
// log_from_file gets the raw text beside the parsed log.
install_log read_back(const std::string& text) {
  dlexer::d_lexer lexer(text);
  parsing::context_guard guard("Tavik.log", &lexer);
  return log_from_file(dparser::parse_log_file(lexer), text);
}

// States and kinds appear as their enum numbers: state 0 is Installed, 1 is
// Temporarily_Uninstalled. Each entry ends in a space, so expected texts without a pending change
// do too, and an empty log gives an empty string.
std::string dump(const install_log& log) {
  std::string out;
  for (const LogEntry& e : log.entries)
    out += e.tp2_file + "/" + std::to_string(e.language) + "/" + std::to_string(e.component) + "/" +
           std::to_string(static_cast<int>(e.state)) + " ";
  if (log.pending)
    out += "pending " + std::to_string(static_cast<int>(log.pending->what)) + " " +
           log.pending->entry.tp2_file + "/" + std::to_string(log.pending->entry.component);
  return out;
}

// Components 0 and 1 of a/a.tp2 stand at the two ends, so a result that lost the order or merged
// the entries of one file would differ.
install_log sample() {
  install_log log;
  log.entries = {{"a/a.tp2", 0, 0, LogState::Installed},
                 {"b/b.tp2", 1, 2, LogState::Temporarily_Uninstalled},
                 {"c/c.tp2", 0, 3, LogState::Permanently_Uninstalled},
                 {"a/a.tp2", 0, 1, LogState::Installed}};
  return log;
}

TEST(InstallLog, PlainTextIsTheLogFileFormat) {
  install_log log = sample();
  // Left as taken out, this entry would be written as a checkpoint line, not as an installed one.
  log.entries[1].state = LogState::Installed;
  EXPECT_EQ(plain_log_text(log), std::string(kHeader) +
                                     "~a/a.tp2~ #0 #0\r\n"
                                     "~b/b.tp2~ #1 #2\r\n"
                                     "// Recently Uninstalled: ~c/c.tp2~ #0 #3\r\n"
                                     "~a/a.tp2~ #0 #1\r\n");
}

// The final save of a log with a taken-out entry reports it, and keeps it
// as a checkpoint line rather than forgetting it.
TEST(InstallLog, PlainTextReportsATakenOutEntry) {
  testing::captured_stdout out;
  const std::string text = plain_log_text(sample());
  EXPECT_EQ(out.take(),
            "Internal Error: saving a log with temporarily uninstalled module [b/b.tp2] 1 2\n");
  EXPECT_NE(text.find("// Temporarily Uninstalled: ~b/b.tp2~ #1 #2\r\n"), std::string::npos);
}

TEST(InstallLog, CheckpointReadsBackWithTakenOutEntriesInPlace) {
  install_log log = sample();
  // The pending component is also still listed as installed, so it must come back twice: as an
  // entry and as the pending change.
  log.pending = pending_change{pending_change::kind::TemporarilyUninstalling,
                               {"a/a.tp2", 0, 1, LogState::Installed}};
  const std::string text = checkpoint_text(log);
  EXPECT_NE(text.find("// In Progress: Temporarily Uninstalling ~a/a.tp2~ #0 #1\r\n"),
            std::string::npos);
  // The Recently Uninstalled entry is not read back; everything else is.
  EXPECT_EQ(dump(read_back(text)), "a/a.tp2/0/0/0 b/b.tp2/1/2/1 a/a.tp2/0/1/0 pending 2 a/a.tp2/1");
}

struct read_case {
  const char* label;
  std::string text;
  const char* entries;
};

void PrintTo(const read_case& c, std::ostream* os) { *os << c.label; }

class LogReading : public ::testing::TestWithParam<read_case> {};

TEST_P(LogReading, GivesTheEntries) {
  EXPECT_EQ(dump(read_back(GetParam().text)), GetParam().entries);
}

const read_case kReadCases[] = {
    {"Empty", "", ""},
    {"HeaderOnly", kHeader, ""},
    {"LinesWithoutCr", "~x.tp2~ #0 #1\n~y.tp2~ #2 #3\n", "x.tp2/0/1/0 y.tp2/2/3/0 "},
    {"EntriesOnOneLine", "~x.tp2~ #0 #1 ~y.tp2~ #0 #2\n// Temporarily Uninstalled: ~z.tp2~ #0 #0\n",
     "x.tp2/0/1/0 y.tp2/0/2/0 z.tp2/0/0/1 "},
    {"TakenOutFirst", "// Temporarily Uninstalled: ~z.tp2~ #0 #0\n~x.tp2~ #0 #1\n",
     "z.tp2/0/0/1 x.tp2/0/1/0 "},
    {"BadCheckpointLinesIgnored",
     "// Temporarily Uninstalled: ~z.tp2~ #0\n// In Progress: Dancing ~x.tp2~ #0 #1\n", ""},
    {"InstallingInProgress", "~x.tp2~ #0 #1\r\n// In Progress: Installing ~x.tp2~ #0 #2\r\n",
     "x.tp2/0/1/0 pending 0 x.tp2/2"},
};

// Test names may hold only letters, digits and underscores, so the labels are written without
// spaces.
INSTANTIATE_TEST_SUITE_P(InstallLog, LogReading, ::testing::ValuesIn(kReadCases),
                         [](const auto& p) { return std::string(p.param.label); });

TEST(InstallLog, QueriesMatchFileAndComponentExactly) {
  install_log log = sample();
  EXPECT_TRUE(already_installed(log, "b/b.tp2", 2));  // taken out counts as installed
  EXPECT_FALSE(already_installed(log, "c/c.tp2", 3));
  EXPECT_FALSE(already_installed(log, "A/A.TP2", 0));  // names differing in case are other mods
  EXPECT_TRUE(temporarily_uninstalled(log, "b/b.tp2", 2));
  mark_permanently_uninstalled(log, "b/b.tp2", 2);
  EXPECT_FALSE(already_installed(log, "b/b.tp2", 2));
}

}  // namespace
}  // namespace tavik::tp
