// The library as a host program meets it: loaded at run time, both
// functions found by their decorated names, called on caller-owned arrays.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "worked_example_check.h"
#include "worked_examples.h"

namespace {

class HostLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen(MORVELT_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (handle_ != nullptr) dlclose(handle_);
  }
  template <class F>
  F resolve(const char* name) {
    return reinterpret_cast<F>(dlsym(handle_, name));
  }
  void* handle_ = nullptr;
};

TEST_F(HostLoad, WorkedExamplesByDecoratedName) {
  const morvelt_test::ExportedFunctions functions{
      resolve<morvelt_test::ExportedFunctions::Dll>("_Z11morvelt_dllPdS_S_S_did"),
      resolve<morvelt_test::ExportedFunctions::Fwhm>("_Z12morvelt_fwhmPdS_S_S_PididS_i")};
  ASSERT_NE(functions.dll, nullptr);
  ASSERT_NE(functions.fwhm, nullptr);
  for (const morvelt_test::WorkedExample& c :
       morvelt_test::read_worked_examples(morvelt_test::worked_examples_path())) {
    morvelt_test::check_worked_example(functions, c);
  }
  EXPECT_EQ(functions.dll(nullptr, nullptr, nullptr, nullptr, 1.0, 0, 0.1), 0);
  EXPECT_EQ(functions.fwhm(nullptr, nullptr, nullptr, nullptr, nullptr, 1.0, 0, 0.0, nullptr, 0),
            0);
}

TEST_F(HostLoad, InternalsStayHidden) {
  EXPECT_EQ(dlsym(handle_, "_ZN7morvelt4core12build_kernelEdPd"), nullptr);
  EXPECT_EQ(dlsym(handle_, "morvelt_dll"), nullptr);
}

}  // namespace
