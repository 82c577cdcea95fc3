// The Windows host's counterpart on this platform: the same worked examples
// and generated cases, with the library linked as usual.
//
//   morvelt_native_results results-file
#include <cstdio>

#include "host_shared.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s results-file\n", argv[0]);
    return 2;
  }
  const morvelt_host::Functions functions{&morvelt_dll, &morvelt_fwhm};
  const int failures = morvelt_host::check_worked_examples(functions);
  std::printf("worked examples: %d failed checks\n", failures);
  if (!morvelt_host::write_generated_results(functions, argv[1])) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("generated results written to %s\n", argv[1]);
  return failures == 0 ? 0 : 1;
}
