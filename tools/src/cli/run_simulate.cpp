#include "cli/run_simulate.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>

#include "cli/usage_error.h"
#include "simulate/simulate.h"

namespace morvelt::tools {

namespace {

// Digits only: from_chars into an unsigned type refuses a sign, so "-1"
// cannot wrap to 2^64 - 1.
std::uint64_t seed_of(const std::string& typed) {
  std::uint64_t seed = 0;
  const char* end = typed.data() + typed.size();
  const auto r = std::from_chars(typed.data(), end, seed);
  if (typed.empty() || r.ec != std::errc() || r.ptr != end) {
    throw UsageError("--seed '" + typed + "': must be a whole number from 0 to " +
                     std::to_string(std::numeric_limits<std::uint64_t>::max()));
  }
  return seed;
}

int cannot_write(const std::string& where, int error) {
  std::fprintf(stderr, "morvelt: %s%scannot write the spectrum: %s\n", where.c_str(),
               where.empty() ? "" : ": ", std::strerror(error != 0 ? error : EIO));
  return kExitFailure;
}

}  // namespace

int run_simulate(const SimulateArguments& arguments) {
  const std::uint64_t seed = arguments.seed ? seed_of(*arguments.seed) : 1;
  const Detector detector = arguments.detector == "nai" ? Detector::nai : Detector::hpge;
  const int channels =
      arguments.channels != 0 ? arguments.channels : (detector == Detector::nai ? 1024 : 4096);
  std::ostringstream text;
  write_simulation(text, simulate(detector, channels, seed));
  const std::string bytes = text.str();

  const bool to_stdout = arguments.output.empty() || arguments.output == "-";
  std::FILE* out = to_stdout ? stdout : std::fopen(arguments.output.c_str(), "wb");
  const std::string where = to_stdout ? "" : arguments.output;
  if (out == nullptr) return cannot_write(where, errno);
  errno = 0;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  int error = errno;
  const bool flushed = to_stdout ? std::fflush(out) == 0 : std::fclose(out) == 0;
  if (error == 0) error = errno;
  if (!written || !flushed) return cannot_write(where, error);
  return 0;
}

}  // namespace morvelt::tools
