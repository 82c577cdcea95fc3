// Every worked example in tests/data/, through the linked exported functions.
#include "worked_examples.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "morvelt.h"
#include "worked_example_check.h"

namespace morvelt_test {

// Test names carry the case's name; its fields are too long to print.
// GoogleTest looks the printer up by this name.
void PrintTo(const WorkedExample& example,  // NOLINT(readability-identifier-naming)
             std::ostream* out) {
  *out << example.name;
}

}  // namespace morvelt_test

namespace {

using morvelt_test::WorkedExample;

class WorkedExamples : public ::testing::TestWithParam<WorkedExample> {};

TEST_P(WorkedExamples, MatchBitForBit) {
  morvelt_test::check_worked_example({&morvelt_dll, &morvelt_fwhm}, GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Data, WorkedExamples,
    ::testing::ValuesIn(morvelt_test::read_worked_examples(morvelt_test::worked_examples_path())),
    [](const ::testing::TestParamInfo<WorkedExample>& param) { return param.param.name; });

TEST(WorkedExamples, FileCoversBothFunctions) {
  int dll = 0;
  int fwhm = 0;
  for (const WorkedExample& c :
       morvelt_test::read_worked_examples(morvelt_test::worked_examples_path())) {
    dll += c.function == "dll";
    fwhm += c.function == "fwhm";
  }
  EXPECT_GT(dll, 0);
  EXPECT_GT(fwhm, 0);
}

}  // namespace
