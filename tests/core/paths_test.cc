// Paths as text.
#include "core/paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/failure.h"
#include "support/captured_output.h"

namespace tavik::util {
namespace {

using tavik::testing::failure_of;
using ::testing::HasSubstr;

// The last dot splits the name, even when a slash follows it: `a.b.itm` gives `a.b` and `itm`.
// Without a dot the extension is empty.
TEST(Paths, SplitResourceName) {
  EXPECT_EQ(split_resource_name("my.mod/file"),
            std::make_pair(std::string("my"), std::string("mod/file")));
  EXPECT_EQ(split_resource_name("NOEXT"), std::make_pair(std::string("NOEXT"), std::string()));
  EXPECT_EQ(split_resource_name("a.b.itm"), std::make_pair(std::string("a.b"), std::string("itm")));
}

// A root keeps its separator, written as a backslash even for `/x.itm`, while `a/b` keeps its
// forward slash. A bare name lies in `.`, and a trailing separator leaves an empty base.
TEST(Paths, DirAndBaseNames) {
  struct path_case {
    std::string path, dir, base;
  };
  const std::vector<path_case> cases = {
      {"C:\\BGMain.exe", "C:\\", "BGMain.exe"},
      {"C:x", "C:", "x"},
      {"BGMain.exe", ".", "BGMain.exe"},
      {"\\x.itm", "\\", "x.itm"},
      {"/x.itm", "\\", "x.itm"},
      {"C:\\x\\y.itm", "C:\\x", "y.itm"},
      {"C:y.itm", "C:", "y.itm"},
      {"mods\\docs\\", "mods\\docs", ""},
      {"a/b/c.d", "a/b", "c.d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dir_name(c.path), c.dir) << c.path;
    EXPECT_EQ(base_name(c.path), c.base) << c.path;
  }
}

// Leading dots alone don't make a path explicit: `..x` is implicit, `../x` is not.
TEST(Paths, ImplicitPaths) {
  for (const char* p : {"mymod/x.d", "x.d", ".x", "..x"})
    EXPECT_TRUE(is_implicit_path(p)) << p;
  for (const char* p : {"./x.d", "..\\x.d", "\\x.d", "/x.d", "C:x.d", ".\\x", "../x"})
    EXPECT_FALSE(is_implicit_path(p)) << p;
}

// A dot in a folder name counts too, so `my.dir/x` is cut to `my`.
TEST(Paths, StripExtension) {
  EXPECT_EQ(strip_extension("out/x.d"), "out/x");
  EXPECT_EQ(strip_extension("my.dir/x"), "my");
  EXPECT_THROW(strip_extension("nodot"), Failure);
}

TEST(Paths, PlainNamesStayInOneFolder) {
  for (const std::string name : {"GUARD", "AR0602", "x.y", "-5", "~a~"})
    EXPECT_NO_THROW(require_plain_name(name, "name")) << name;
  // Two dots in a row are refused even inside a name. The explicit length 5 keeps the bytes after
  // the NUL; without it the string would be the acceptable `EV`.
  for (const std::string& name : std::vector<std::string>{"../EVIL", "a/b", "a\\b", "C:EVIL", "..",
                                                          "a..b", std::string("EV\0IL", 5)})
    EXPECT_THAT(failure_of([&] { require_plain_name(name, "dialogue name"); }),
                HasSubstr("dialogue name ["))
        << name;
}

}  // namespace
}  // namespace tavik::util
