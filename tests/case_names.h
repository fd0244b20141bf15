// Readable names of the cases of parameterized tests, so that the test
// command's lines name the case ("Cases/OverwriteQuestion.Asks/a_list_Yes").
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace namelor::testing {

// A test name of a case's label: letters and digits kept, every other run of
// characters one '_' (a test name takes no other character).
inline std::string CaseName(std::string_view label) {
  std::string s;
  bool gap = false;
  for (char c : label) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!keep) {
      gap = !s.empty();
      continue;
    }
    if (gap) s += '_';
    gap = false;
    s += c;
  }
  return s.empty() ? "case" : s;
}

// The name generator of a suite whose cases carry a `what` label; the index
// keeps two labels that differ only in punctuation apart.
struct ByCaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return CaseName(info.param.what) + "_" + std::to_string(info.index);
  }
};

}  // namespace namelor::testing
