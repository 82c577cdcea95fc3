// The exact calls' response over its s.d. per channel, from the library's
// response and threshold: the threshold is -sigma s.d., so the s.d. is
// threshold / -sigma, and the ratio is response / s.d. (zero for a zero
// response where the s.d. is not positive, NaN for any other).
#ifndef MORVELT_ANALYSIS_SIGNIFICANCE_H
#define MORVELT_ANALYSIS_SIGNIFICANCE_H

#include <cstddef>

namespace morvelt::analysis {

// The plain statement, one channel at a time: out[i] for i < n.
void response_over_sd_plain(const double* filtered, const double* threshold, double sigma,
                            double* out, std::size_t n);

// The same bits, with both divisions in vector lanes where the CPU has them:
// the two divisions per channel were a quarter of an exact call.
void response_over_sd(const double* filtered, const double* threshold, double sigma, double* out,
                      std::size_t n);

}  // namespace morvelt::analysis

#endif  // MORVELT_ANALYSIS_SIGNIFICANCE_H
