// The measured spectra of other projects' test data (their SOURCES.md says
// where each comes from). The tests that read them skip when the folder is
// absent and say where they looked.
#ifndef MORVELT_TESTS_SUPPORT_MEASURED_SPECTRA_H
#define MORVELT_TESTS_SUPPORT_MEASURED_SPECTRA_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace morvelt_test {

// MORVELT_SPECTRA_DIR in the environment, else the build's setting (the
// folder beside the project when it was there at configure time).
inline const std::filesystem::path& measured_spectra_dir() {
  static const std::filesystem::path dir = [] {
    const char* given = std::getenv("MORVELT_SPECTRA_DIR");
    return std::filesystem::path(given != nullptr && *given != '\0' ? given : MORVELT_SPECTRA_DIR);
  }();
  return dir;
}

inline bool measured_spectra_present() {
  return !measured_spectra_dir().empty() &&
         std::filesystem::is_directory(measured_spectra_dir() / "raw");
}

}  // namespace morvelt_test

#define REQUIRE_SPECTRA()                                                                         \
  if (!::morvelt_test::measured_spectra_present()) {                                              \
    GTEST_SKIP() << "no measured spectra at '" << ::morvelt_test::measured_spectra_dir().string() \
                 << "' (configure with -DMORVELT_SPECTRA_DIR=DIR or set it in the environment)";  \
  }

#endif  // MORVELT_TESTS_SUPPORT_MEASURED_SPECTRA_H
