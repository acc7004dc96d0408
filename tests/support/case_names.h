// Names for the instances of a parameterised test, taken from each case's own `name`, so that
// test listings read as words and stay the same from build to build.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace testing_support {

// `name` with every character but ASCII letters and digits turned into '_', as test names need.
inline std::string Test_Name(std::string_view name) {
  std::string out;
  for (char c : name) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return out;
}

// For INSTANTIATE_TEST_SUITE_P: names each instance after its case's `name` member.
struct Case_Name {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return Test_Name(info.param.name);
  }
};

}  // namespace testing_support
