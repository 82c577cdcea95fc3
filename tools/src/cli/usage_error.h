// A bad command line: reported once, before any file is read, exit 2.
#ifndef MORVELT_TOOLS_USAGE_ERROR_H
#define MORVELT_TOOLS_USAGE_ERROR_H

#include <stdexcept>
#include <string>

namespace morvelt::tools {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int kExitFailure = 2;

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_USAGE_ERROR_H
