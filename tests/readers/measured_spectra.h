// Forwarding header for tests written before tests/support existed: include
// support/measured_spectra.h itself.
#ifndef MORVELT_TESTS_MEASURED_SPECTRA_H
#define MORVELT_TESTS_MEASURED_SPECTRA_H

#include "support/measured_spectra.h"

namespace morvelt::testing {
using morvelt_test::measured_spectra_dir;
}  // namespace morvelt::testing

#endif  // MORVELT_TESTS_MEASURED_SPECTRA_H
