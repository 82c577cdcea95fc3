// What the Windows host and its Linux counterpart share: the worked examples
// and the generated cases, run through whichever pair of functions they are
// handed (resolved from the DLL by name, or linked directly).
#ifndef MORVELT_TESTS_WINDOWS_HOST_SHARED_H
#define MORVELT_TESTS_WINDOWS_HOST_SHARED_H

#include "morvelt.h"

namespace morvelt_host {

// The types come from the header's declarations, so a host cannot call the
// functions with a signature that has drifted from them.
using DllFunction = decltype(&morvelt_dll);
using FwhmFunction = decltype(&morvelt_fwhm);

struct Functions {
  DllFunction dll;
  FwhmFunction fwhm;
};

// Runs the worked examples; prints every failed check and returns how many
// failed.
int check_worked_examples(const Functions& functions);

// Writes the results of the generated cases to `path` in the format that
// compare_results reads. Returns false when the file cannot be written.
bool write_generated_results(const Functions& functions, const char* path);

}  // namespace morvelt_host

#endif  // MORVELT_TESTS_WINDOWS_HOST_SHARED_H
