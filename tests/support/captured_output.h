// Captures standard output for the lifetime of the object, for tests that
// check the messages a unit prints. A failing test that unwinds early still
// ends the capture, so later tests can capture again.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <string>

#include "core/failure.h"

namespace tavik::testing {

// The text of the failure `f` throws (as the driver would show it), or
// "(no failure)".
inline std::string failure_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return failure_text(e);
  }
  return "(no failure)";
}

class captured_stdout {
 public:
  captured_stdout() { ::testing::internal::CaptureStdout(); }
  ~captured_stdout() {
    if (!taken_)
      ::testing::internal::GetCapturedStdout();
  }
  captured_stdout(const captured_stdout&) = delete;
  captured_stdout& operator=(const captured_stdout&) = delete;
  // Everything printed since construction; ends the capture.
  std::string take() {
    taken_ = true;
    return ::testing::internal::GetCapturedStdout();
  }

 private:
  bool taken_ = false;
};

}  // namespace tavik::testing
