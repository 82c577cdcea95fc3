#include "core/filter.h"

namespace morvelt::core {

// The dispatch of a build that holds the scalar loop only: the plain build of
// the same arithmetic that the fast library is measured and checked against.
void filter_range(const double* spectrum, int count, const double* kernel_table, int half_width,
                  int first, int end, double sigma_factor, double* filtered, double* threshold) {
  filter_range_scalar(spectrum, count, kernel_table, half_width, first, end, sigma_factor, filtered,
                      threshold);
}

}  // namespace morvelt::core
