// `morvelt simulate`: a synthetic spectrum to a file or standard output.
#ifndef MORVELT_TOOLS_RUN_SIMULATE_H
#define MORVELT_TOOLS_RUN_SIMULATE_H

#include <optional>
#include <string>

namespace morvelt::tools {

struct SimulateArguments {
  std::string detector = "hpge";
  int channels = 0;  // 0: the detector's default
  std::optional<std::string> seed;
  std::string output;  // empty or "-": standard output
};

// Throws UsageError for a seed that is not a whole number in range; returns
// kExitFailure, with the reason on stderr, when the spectrum cannot be
// written.
int run_simulate(const SimulateArguments& arguments);

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_RUN_SIMULATE_H
