// Variables, encrypted text and the platform layer.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "cli/driver.h"
#include "core/arch.h"
#include "core/var.h"
#include "core/xor.h"

namespace tavik {
namespace {

TEST(Variables, SubstituteEveryBindingCaseSensitively) {
  var::clear_variables();
  var::set_variable("myvar", "5");
  EXPECT_EQ(var::substitute_variables("A%myvar%B%myvar%"), "A5B5");
  EXPECT_EQ(var::substitute_variables("%MYVAR%"), "%MYVAR%");
  EXPECT_EQ(var::substitute_variables("no percent here"), "no percent here");
  var::set_variable("myvar", "7");
  EXPECT_EQ(var::substitute_variables("%myvar%"), "7");
}

TEST(Variables, NewestBindingFirstAndLaterOnesSeeTheResult) {
  var::clear_variables();
  var::set_variable("inner", "x");
  var::set_variable("outer", "%inner%");  // newest: applied first
  EXPECT_EQ(var::substitute_variables("%outer%"), "x");
  var::clear_variables();
  var::set_variable("k.t", "1");  // names are pattern text
  EXPECT_EQ(var::substitute_variables("%kit% %k.t%"), "1 1");
  // An alternation in a name splits the whole pattern: %a\|b\|c% also
  // matches a bare b, in a text without any percent sign too.
  var::set_variable("a\\|b\\|c", "2");
  EXPECT_EQ(var::substitute_variables("abc"), "a2c");
  EXPECT_EQ(var::substitute_variables("%a %k.t% c%"), "2 1 2");
}

// One binding and one text: plain names are matched by their bytes, names
// with pattern characters as patterns, and both find the same matches.
struct substitution_case {
  std::string_view label;
  std::string name;
  std::string value;
  std::string text;
  std::string expected;
};

std::vector<substitution_case> substitution_cases() {
  using namespace std::string_literals;
  return {
      {"PlainName", "x", "1", "A%x%B%x%C", "A1B1C"},
      {"MatchesDoNotOverlap", "a", "1", "%a%a%a%", "1a1"},
      {"PartOfALongerName", "ab", "1", "%xab% %ab% %abx%", "%xab% 1 %abx%"},
      {"ParensPipesAndBracesAreLiteral", "f(x)|{y}", "2", "%f(x)|{y}% %fx%", "2 %fx%"},
      {"BytesOfAnyCodePage", "n\xe9\0z"s, "3", "[%n\xe9\0z%]"s, "[3]"},
      {"ValueIsNotATemplate", "p", "C:\\0\\1", "%p%", "C:\\0\\1"},
      {"ValueKeepsPercents", "p", "%q%", "%p%%p%", "%q%%q%"},
      {"DotIsAnyByte", "k.t", "1", "%kit% %k.t% %k\nt%", "1 1 %k\nt%"},
      {"StarRepeats", "a*", "4", "%% %aaa% %b%", "4 4 %b%"},
      {"SetOfBytes", "[ab]", "5", "%a% %b% %c%", "5 5 %c%"},
      {"EscapedDotIsLiteral", "k\\.t", "6", "%kit% %k.t%", "%kit% 6"},
  };
}

class Substitution : public testing::TestWithParam<substitution_case> {};

TEST_P(Substitution, ReplacesEveryMatchOfTheName) {
  var::clear_variables();
  var::set_variable(GetParam().name, GetParam().value);
  EXPECT_EQ(var::substitute_variables(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Variables, Substitution, testing::ValuesIn(substitution_cases()),
                         [](const auto& p) { return std::string(p.param.label); });

TEST(Variables, RebindingMakesABindingTheNewest) {
  var::clear_variables();
  var::set_variable("a", "%b%");
  var::set_variable("b", "2");
  EXPECT_EQ(var::substitute_variables("%a%"), "%b%");  // b ran before a
  var::set_variable("a", "%b%");
  EXPECT_EQ(var::substitute_variables("%a%"), "2");  // now a runs first
  var::set_variable("k.t", "1");
  var::set_variable("b", "3");
  var::set_variable("k.t", "%b%");
  EXPECT_EQ(var::substitute_variables("%kit%"), "3");  // a pattern name too
}

TEST(EncryptedText, Marker) {
  EXPECT_FALSE(xorcrypt::is_encrypted(std::string("\xff\xff", 2)));
  EXPECT_FALSE(xorcrypt::is_encrypted(std::string("\xff\x00\x01", 3)));
  EXPECT_TRUE(xorcrypt::is_encrypted(std::string("\xff\xff\x01", 3)));
}

TEST(EncryptedText, KeyWrapsEvery64Bytes) {
  // Zero bytes decrypt to the key itself, so the output spells the key out.
  const std::string decrypted =
      xorcrypt::decrypt_text(std::string("\xff\xff", 2) + std::string(65, '\0'));
  ASSERT_EQ(decrypted.size(), 65u);
  EXPECT_EQ(decrypted.substr(0, 4), "\x88\xa8\x8f\xba");
  EXPECT_EQ(decrypted.substr(60, 4), "\x91\xba\x90\xca");
  EXPECT_EQ(decrypted[64], decrypted[0]);
  // And a text encrypted with the key comes back.
  std::string encrypted("\xff\xff", 2);
  const std::string text = "IDS\r\n0 NONE\r\n1 ONE\r\n";
  for (std::size_t i = 0; i < text.size(); ++i)
    encrypted += static_cast<char>(text[i] ^ decrypted[i % 64]);
  EXPECT_EQ(xorcrypt::decrypt_text(encrypted), text);
}

TEST(Platform, NoRegistryMeansDot) {
  const auto& paths = arch::registry_game_paths();
  ASSERT_EQ(paths.size(), 5u);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(paths[static_cast<std::size_t>(i)], ".");
  EXPECT_EQ(paths[4], "C:\\Program Files\\Black Isle\\BGII - SoA\\");
}

TEST(Platform, CommandLines) {
  EXPECT_EQ(arch::slash_to_backslash("mods/docs/readme.txt"), "mods\\docs\\readme.txt");
  EXPECT_EQ(arch::view_command("REVIEW x"), "REVIEW x");
  ::setenv("PAGER", "more", 1);
  EXPECT_EQ(arch::view_command("view readme.txt"), "more readme.txt");
  EXPECT_EQ(arch::view_command("ViEw a/b.txt"), "more a/b.txt");
  ::unsetenv("PAGER");
  EXPECT_EQ(arch::view_command("VIEW x"), "less x");
  EXPECT_EQ(arch::host_command("mymod/run.sh a/b"), "mymod/run.sh a/b");  // POSIX keeps "/"
  EXPECT_EQ(arch::run_command("exit 3"), 3);
}

TEST(Platform, SetupBaseName) {
  EXPECT_EQ(cli::setup_base_name("C:\\Games\\BG2\\Setup-MyMod.exe"), "SETUP-MYMOD");
  EXPECT_EQ(cli::setup_base_name("/usr/bin/tavik"), "TAVIK");
  EXPECT_EQ(cli::setup_base_name("a.b.exe"), "A.B");
}

}  // namespace
}  // namespace tavik
