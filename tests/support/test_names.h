// Readable names for the cases of parameterised tests: a case table's label
// ("word starting with digit") becomes the test's name
// (WordStartingWithDigit), so that a failing case names its input.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace tavik::testing {

// The label in CamelCase, letters and digits only ("_" for an empty label).
inline std::string camel_case_name(std::string_view label) {
  std::string name;
  bool word_start = true;
  for (const char c : label) {
    if (!std::isalnum(static_cast<unsigned char>(c))) {
      word_start = true;
      continue;
    }
    name += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    word_start = false;
  }
  return name.empty() ? "_" : name;
}

// The name generator of INSTANTIATE_TEST_SUITE_P for cases with a `label`.
struct label_name {
  template <class Info>
  std::string operator()(const Info& info) const {
    return camel_case_name(info.param.label);
  }
};

}  // namespace tavik::testing
