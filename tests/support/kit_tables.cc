/*
 * Holds a small, consistent set of 2DA tables as text, adds them to a game_spec as resources, and
 * writes an ADD_KIT action whose values fit them. The same three kits, BLADEMSTR, HEDGEWTCH and
 * SKIRMSHR, run through the kit tables, as rows in some and as columns in WEAPPROF and 25STWEAP. A
 * change to the rows or columns of a table therefore has to be carried over to the action text
 * from add_kit_text. The tables are built once and then shared by reference, so tests cannot alter
 * them.
 */
#include "support/kit_tables.h"

#include <map>
#include <stdexcept>

namespace tavik::testing {
namespace {

// Tables are written here with LF; the game's files end their lines in CR LF.
std::string crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Puts a CR before every LF, so "a\n" becomes "a\r\n". The input must not contain CR LF
    // already, or the CR would be doubled.
    if (c == '\n')
      out += '\r';
    out += c;
  }
  return out;
}

// Keyed by the full name with its extension. std::less<> lets table_text look up a string_view
// without making a string. Each raw string begins right after its opening parenthesis, which keeps
// the "2DA V1.0" signature on the first line.
const std::map<std::string, std::string, std::less<>>& tables() {
  static const std::map<std::string, std::string, std::less<>> t = {
      {"KITLIST.2DA", crlf(R"(2DA V1.0
*
     ROWNAME    LOWER  MIXED  HELP   ABILITIES  PROFICIENCY  UNUSABLE    CLASS
0    NONE       0      0      0      *          0            0x00000000  0
1    BLADEMSTR  1001   1002   1003   CLABFI01   6            0x00004000  2
2    HEDGEWTCH  1004   1005   1006   CLABMA01   7            0x00000000  1
3    SKIRMSHR   1007   1008   1009   CLABRN01   8            0x00000000  12
)")},
      {"CLASWEAP.2DA", crlf(R"(2DA V1.0
1
           DAGGER  QUARTERSTAFF  CROSSBOW  SLING  SWORD  BOW  AXE
BLADEMSTR  1       0             0         0      1      0    1
HEDGEWTCH  1       1             0         1      0      0    0
SKIRMSHR   1       1             1         1      1      1    1
)")},
      {"WEAPPROF.2DA", crlf(R"(2DA V1.0
0
              ID  NAME  FIGHTER  RANGER  MAGE  THIEF  BLADEMSTR  HEDGEWTCH  SKIRMSHR
LARGE_SWORD   89  8668  2        2       0     0      5          0          2
SMALL_SWORD   90  8669  2        2       0     1      2          0          2
BOW           91  8670  2        2       0     1      1          0          5
SPIKED        92  8671  2        2       0     0      0          0          1
BLUNT         93  8672  2        2       1     1      0          1          1
)")},
      {"ABCLASRQ.2DA", crlf(R"(2DA V1.0
0
           MIN_STR  MIN_DEX  MIN_CON  MIN_INT  MIN_WIS  MIN_CHR
FIGHTER    9        3        3        3        3        3
MAGE       3        3        3        9        3        3
BLADEMSTR  12       14       3        3        3        3
HEDGEWTCH  3        3        3        12       13       3
SKIRMSHR   13       15       14       3        14       3
)")},
      {"ABCLSMOD.2DA", crlf(R"(2DA V1.0
0
           STR  DEX  CON  INT  WIS  CHR
FIGHTER    0    0    0    0    0    0
BLADEMSTR  0    1    -1   0    0    0
HEDGEWTCH  0    0    0    1    0    -1
SKIRMSHR   0    1    0    0    0    0
)")},
      {"ABDCDSRQ.2DA", crlf(R"(2DA V1.0
0
           MIN_STR  MIN_DEX  MIN_CON  MIN_INT  MIN_WIS  MIN_CHR
FIGHTER    15       0        0        0        0        0
MAGE       0        0        0        15       0        0
BLADEMSTR  15       15       0        0        0        0
)")},
      {"ABDCSCRQ.2DA", crlf(R"(2DA V1.0
0
           MIN_STR  MIN_DEX  MIN_CON  MIN_INT  MIN_WIS  MIN_CHR
FIGHTER    17       0        0        0        0        0
MAGE       0        0        0        17       0        0
BLADEMSTR  17       17       0        0        0        0
)")},
      {"DUALCLAS.2DA", crlf(R"(2DA V1.0
0
           FIGHTER  CLERIC  MAGE  THIEF  DRUID  RANGER
FIGHTER    0        1       1     1      1      0
BLADEMSTR  0        1       1     0      0      0
HEDGEWTCH  0        0       0     0      0      0
SKIRMSHR   0        0       0     0      0      0
)")},
      {"ALIGNMNT.2DA", crlf(R"(2DA V1.0
0
           LG  LN  LE  NG  TN  NE  CG  CN  CE
FIGHTER    1   1   1   1   1   1   1   1   1
BLADEMSTR  1   1   0   1   1   0   1   1   0
HEDGEWTCH  0   0   0   1   1   1   0   0   0
SKIRMSHR   0   0   0   1   1   1   1   1   1
)")},
      {"LUABBR.2DA", crlf(R"(2DA V1.0
*
           ABBREV
FIGHTER    F
MAGE       M
BLADEMSTR  Fb
HEDGEWTCH  Mh
SKIRMSHR   Rs
)")},
      {"25STWEAP.2DA", crlf(R"(2DA V1.0
*
            FIGHTER  RANGER  MAGE  THIEF  BLADEMSTR  HEDGEWTCH  SKIRMSHR
PROF_1      89       89      *     90     89         *          91
PROF_2      90       91      *     91     90         *          90
PROF_3      93       93      *     *      *          *          *
)")},
      {"KITTABLE.2DA", crlf(R"(2DA V1.0
*
     KITS
0    0
1    1
2    3
)")},
      {"K_FI_EL.2DA", crlf(R"(2DA V1.0
*
     KITS
0    0
1    1
)")},
      {"SONGLIST.2DA", crlf(R"(2DA V1.0
****
       NAME          RESOURCE
0      No_music      ****
1      Main_Theme    THEME01.mus
2      Town_Day      TOWNDAY.mus
3      Battle        BATTLE1.mus
)")},
  };
  return t;
}

}  // namespace

const std::vector<std::string>& kit_table_names() {
  static const std::vector<std::string> names = {
      "CLASWEAP.2DA", "WEAPPROF.2DA", "ABCLASRQ.2DA", "ABDCDSRQ.2DA", "ABDCSCRQ.2DA",
      "ALIGNMNT.2DA", "KITLIST.2DA",  "LUABBR.2DA",   "25STWEAP.2DA", "ABCLSMOD.2DA",
      "DUALCLAS.2DA", "KITTABLE.2DA", "K_FI_EL.2DA"};
  return names;
}

// The name must match exactly, in upper case and with ".2DA". An unknown one throws, so a
// misspelled name is not mistaken for an empty table. The reference stays valid until the program
// ends.
const std::string& table_text(std::string_view name) {
  const auto it = tables().find(name);
  if (it == tables().end())
    throw std::out_of_range("no fixture table " + std::string(name));
  return it->second;
}

void add_kit_tables(game_spec& g, const std::string& archive) {
  // Drops the four characters of ".2DA", since game_spec takes name and extension apart:
  // "CLASWEAP.2DA" is added as "CLASWEAP" with "2DA".
  for (const std::string& name : kit_table_names())
    g.add(name.substr(0, name.size() - 4), "2DA", table_text(name), archive);
}

void add_song_list(game_spec& g, const std::string& archive) {
  g.add("SONGLIST", "2DA", table_text("SONGLIST.2DA"), archive);
}

// The new kit's name opens eight of the strings, as the label of a new row or, for WEAPPROF, of a
// new column. The number of values after it follows the fixture tables: seven for the columns of
// CLASWEAP, five for the rows of WEAPPROF, six for ABCLASRQ and nine for ALIGNMNT. The 25STWEAP
// string has no name but still gives three values, one for each PROF row.
std::string add_kit_text(const std::string& name, const std::string& kit_file) {
  // `name` and `kit_file` are pasted in as they are, so neither may contain a tilde, which would
  // end its string early. The strings are told apart by position alone, so their order matters.
  // KITTABLE and K_FI_EL, named in the text as the kit tables, are both among those add_kit_tables
  // supplies.
  return "ADD_KIT ~" + name +
         "~\n"
         "  ~" +
         name +
         "  1 1 0 1 1 1 1~\n"  // CLASWEAP
         "  ~" +
         name +
         " 3 3 2 0 0~\n"  // WEAPPROF column
         "  ~" +
         name +
         "  11 13 9 3 3 3~\n"  // ABCLASRQ
         "  ~" +
         name +
         "  1 0 0 0 0 -1~\n"  // ABCLSMOD
         "  ~" +
         name +
         "  15 15 0 0 0 0~\n"  // ABDCDSRQ
         "  ~" +
         name +
         "  17 17 0 0 0 0~\n"  // ABDCSCRQ
         "  ~" +
         name +
         "  1 1 1 1 1 1 0 0 0~\n"  // ALIGNMNT
         "  ~" +
         name +
         "  0 1 1 0 0 0~\n"  // DUALCLAS
         "  ~" +
         kit_file +
         "~\n"                     // kit file
         "  ~KITTABLE K_FI_EL~\n"  // kit tables
         "  ~0x00004000 2~\n"      // KITLIST extra
         "  ~Fd~\n"                // LUABBR
         "  ~89 90 $~\n"           // 25STWEAP
         "  SAY ~duelist~ SAY ~Duelist~ SAY ~DUELIST: fights with one blade.~\n";
}

}  // namespace tavik::testing
