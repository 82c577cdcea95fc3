// The library as a host program meets it: loaded at run time, both
// functions found by their decorated names, called on caller-owned arrays.
// On Windows, the DLL under the names its module-definition file exports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "worked_example_check.h"
#include "worked_examples.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

using morvelt_test::ExportedFunctions;

class Library {
 public:
#ifdef _WIN32
  Library() : handle_(LoadLibraryA(MORVELT_LIBRARY_PATH)) {}
  ~Library() {
    if (handle_ != nullptr) FreeLibrary(handle_);
  }
  static std::string error() { return "error " + std::to_string(GetLastError()); }
  void* find(const char* name) const {
    const FARPROC address = GetProcAddress(handle_, name);
    // The usual way from FARPROC to another pointer; GCC warns on a cast.
    void* out;
    static_assert(sizeof out == sizeof address, "pointers differ in size");
    std::memcpy(&out, &address, sizeof out);
    return out;
  }
#else
  Library() : handle_(dlopen(MORVELT_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  static std::string error() { return dlerror(); }
  void* find(const char* name) const { return dlsym(handle_, name); }
#endif
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  template <class F>
  F resolve(const char* name) const {
    void* address = find(name);
    F function;
    static_assert(sizeof function == sizeof address, "function pointers differ in size");
    std::memcpy(&function, &address, sizeof function);
    return function;
  }

 private:
#ifdef _WIN32
  HMODULE handle_;
#else
  void* handle_;
#endif
};

class HostLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(library_.loaded()) << MORVELT_LIBRARY_PATH << ": " << Library::error();
    functions_ = {library_.resolve<ExportedFunctions::Dll>(MORVELT_DLL_SYMBOL),
                  library_.resolve<ExportedFunctions::Fwhm>(MORVELT_FWHM_SYMBOL)};
    ASSERT_NE(functions_.dll, nullptr) << MORVELT_DLL_SYMBOL;
    ASSERT_NE(functions_.fwhm, nullptr) << MORVELT_FWHM_SYMBOL;
  }
  Library library_;
  ExportedFunctions functions_{};
};

TEST_F(HostLoad, WorkedExamplesByDecoratedName) {
  for (const morvelt_test::WorkedExample& c :
       morvelt_test::read_worked_examples(morvelt_test::worked_examples_path())) {
    morvelt_test::check_worked_example(functions_, c);
  }
  EXPECT_EQ(functions_.dll(nullptr, nullptr, nullptr, nullptr, 1.0, 0, 0.1), 0);
  EXPECT_EQ(functions_.fwhm(nullptr, nullptr, nullptr, nullptr, nullptr, 1.0, 0, 0.0, nullptr, 0),
            0);
}

TEST_F(HostLoad, InternalsStayHidden) {
  EXPECT_EQ(library_.find("morvelt_dll"), nullptr);
  EXPECT_EQ(library_.find("morvelt_fwhm"), nullptr);
  EXPECT_EQ(library_.find("_ZN7morvelt4core12build_kernelEdPd"), nullptr);
}

#ifdef _WIN32
DWORD WINAPI call_from_thread(LPVOID parameter) {
  const auto* functions = static_cast<const ExportedFunctions*>(parameter);
  double spectrum[] = {0, 0, 9, 0, 0};
  double filtered[5];
  double threshold[5];
  double peaks[5] = {-2, -2, -2, -2, -2};
  functions->dll(spectrum, filtered, threshold, peaks, 1.0, 5, 0.1);
  return peaks[0] == 2.0 && peaks[1] == -2.0 ? 0 : 1;
}

// The DLL sees a second thread arrive and leave (its entry point runs for
// both) and gives that thread the same result.
TEST_F(HostLoad, CallFromASecondThread) {
  const HANDLE thread = CreateThread(nullptr, 0, call_from_thread, &functions_, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  DWORD status = 1;
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_NE(GetExitCodeThread(thread, &status), 0);
  CloseHandle(thread);
  EXPECT_EQ(status, 0u);
}
#endif

}  // namespace
