// Variables, encrypted text and the platform layer.
#include <gtest/gtest.h>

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
