// The measured spectra of the shared folder (its SOURCES.md says where they
// come from); the tests that read them skip themselves when it is absent.
#ifndef MORVELT_TESTS_MEASURED_SPECTRA_H
#define MORVELT_TESTS_MEASURED_SPECTRA_H

#include <gtest/gtest.h>

#include <filesystem>

namespace morvelt::testing {

inline const std::filesystem::path& measured_spectra_dir() {
  static const std::filesystem::path dir = MORVELT_SPECTRA_DIR;
  return dir;
}

}  // namespace morvelt::testing

#define REQUIRE_SPECTRA()                                                                 \
  if (!std::filesystem::is_directory(morvelt::testing::measured_spectra_dir() / "raw")) { \
    GTEST_SKIP() << "measured spectra not found at "                                      \
                 << morvelt::testing::measured_spectra_dir().string()                     \
                 << " (set MORVELT_SPECTRA_DIR)";                                         \
  }

#endif  // MORVELT_TESTS_MEASURED_SPECTRA_H
