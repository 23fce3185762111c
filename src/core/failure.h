// The failures the program raises, and how they are shown: every failure is
// an exception derived from tavik::error whose text() gives its kind and its
// arguments (Failure("..."), Not_found, Sys_error("path: reason")), the way
// the driver and the file steps report it.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavik {

// Base of every failure the program raises. `what()` is the message; `text()`
// is how the failure is shown to the user: its kind followed by its arguments.
struct error : std::runtime_error {
  using std::runtime_error::runtime_error;
  virtual std::string text() const = 0;
};

// A failure with a message M; shown as Failure("M") with escapes.
struct Failure : error {
  using error::error;
  std::string text() const override;
};

// A missing item; shown as Not_found.
struct Not_found : error {
  Not_found() : error("Not_found") {}
  std::string text() const override { return "Not_found"; }
};

// An operating-system failure (open, read, rename...); shown as
// Sys_error("path: reason").
struct Sys_error : error {
  using error::error;
  std::string text() const override;
};

// The text of any exception as the driver and the file steps report it.
std::string failure_text(const std::exception& e);

// `s` quoted the way failure texts show their arguments: backslash escapes for
// quote, backslash, \n, \t, \r, \b and \ddd (decimal) for other unprintable bytes.
std::string escaped(std::string_view s);

// Throws Sys_error("what: <the reason errno gives>").
[[noreturn]] void throw_errno(const std::string& what);

}  // namespace tavik
