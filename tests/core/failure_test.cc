// How failures are shown.
#include "core/failure.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tavik::util {
namespace {

TEST(Failures, TextsNameTheirKind) {
  EXPECT_EQ(failure_text(Failure("bad \"x\"\n\\")), "Failure(\"bad \\\"x\\\"\\n\\\\\")");
  EXPECT_EQ(failure_text(Not_found()), "Not_found");
  // Unprintable bytes are shown as three decimal digits, not octal: 0xe9 is 233.
  EXPECT_EQ(failure_text(Failure(std::string("\x01\xe9", 2))), "Failure(\"\\001\\233\")");
  // The message is quoted like a Failure's, while Not_found has none and shows only its name.
  EXPECT_EQ(failure_text(Sys_error("x: No such file or directory")),
            "Sys_error(\"x: No such file or directory\")");
}

}  // namespace
}  // namespace tavik::util
