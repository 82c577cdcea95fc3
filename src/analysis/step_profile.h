// The step term of the step test, at many places at once: a smoothed step
// 0.5 * erfc((k - place) * scale) at channel k, from a table of erfc. The
// test tries every place for every candidate, and a test statistic needs no
// more than five digits.
#ifndef MORVELT_ANALYSIS_STEP_PROFILE_H
#define MORVELT_ANALYSIS_STEP_PROFILE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace morvelt::analysis {

class ErfcTable {
 public:
  static constexpr double range = 6.0;
  static constexpr int points = 2401;

  ErfcTable() {
    for (int i = 0; i < points; ++i) {
      table_[static_cast<std::size_t>(i)] = std::erfc(-range + 2.0 * range * i / (points - 1));
    }
    // erfc(-6) is 2 to double precision, erfc(6) 2e-17: the step has
    // ended, exactly, outside the table.
    table_[0] = 2.0;
    table_[points - 1] = 0.0;
    for (int i = 0; i < points; ++i) {
      const double x = -range + 2.0 * range * i / (points - 1);
      bell_[static_cast<std::size_t>(i)] = std::exp(-x * x);
    }
    // exp(-36) is 2e-16: the shelf's rounding has ended too.
    bell_[0] = 0.0;
    bell_[points - 1] = 0.0;
  }

  // exp(-x^2) on the same grid, 0 outside it: the rounding of an edge's
  // shelf (step_model.cpp), as cheap as the step.
  double bell(double x) const {
    const double clamped = std::min(std::max(x, -range), range);
    const double at = (clamped + range) * ((points - 1) / (2.0 * range));
    const int i = std::min(static_cast<int>(at), points - 2);
    const double f = at - static_cast<double>(i);
    const double low = bell_[static_cast<std::size_t>(i)];
    return low + f * (bell_[static_cast<std::size_t>(i) + 1] - low);
  }

  // Clamped to +-6, where erfc is 2 and 0 to double precision; no branch,
  // since the step sweeps across every place. From x >= 6 on the value is
  // exactly 0, which lets a sum stop there.
  double operator()(double x) const {
    const double clamped = std::min(std::max(x, -range), range);
    const double at = (clamped + range) * ((points - 1) / (2.0 * range));
    const int i = std::min(static_cast<int>(at), points - 2);
    const double f = at - static_cast<double>(i);
    const double low = table_[static_cast<std::size_t>(i)];
    return low + f * (table_[static_cast<std::size_t>(i) + 1] - low);
  }

  const double* data() const { return table_.data(); }
  const double* bell_data() const { return bell_.data(); }

 private:
  std::array<double, points> table_{};
  std::array<double, points> bell_{};
};

inline const ErfcTable& erfc_table() {
  static const ErfcTable table;
  return table;
}

#if defined(__SSE2__) || defined(_M_X64)
namespace detail {

// Where both lanes of x fall in the table: the entries' indices and the
// fractions between them, each lane the table lookup above operation for
// operation, so the values read at them are the same bits.
struct PairPlace {
  int i0;
  int i1;
  __m128d fraction;
};

inline PairPlace pair_place(__m128d x) {
  const __m128d low_end = _mm_set1_pd(-ErfcTable::range);
  const __m128d high_end = _mm_set1_pd(ErfcTable::range);
  const __m128d per_unit = _mm_set1_pd((ErfcTable::points - 1) / (2.0 * ErfcTable::range));
  const __m128d last_index = _mm_set1_pd(ErfcTable::points - 2);
  const __m128d clamped = _mm_min_pd(_mm_max_pd(x, low_end), high_end);
  const __m128d at = _mm_mul_pd(_mm_add_pd(clamped, high_end), per_unit);
  const __m128d index = _mm_min_pd(_mm_cvtepi32_pd(_mm_cvttpd_epi32(at)), last_index);
  const __m128i i = _mm_cvttpd_epi32(index);
  return {_mm_cvtsi128_si32(i), _mm_cvtsi128_si32(_mm_shuffle_epi32(i, 1)), _mm_sub_pd(at, index)};
}

// A table's values at both lanes' places, interpolated.
inline __m128d read_pair(const double* values, const PairPlace& at) {
  const __m128d a = _mm_loadu_pd(values + at.i0);  // values[i0], values[i0 + 1]
  const __m128d b = _mm_loadu_pd(values + at.i1);
  const __m128d low = _mm_unpacklo_pd(a, b);
  const __m128d high = _mm_unpackhi_pd(a, b);
  return _mm_add_pd(low, _mm_mul_pd(at.fraction, _mm_sub_pd(high, low)));
}

// 0.5 * erfc(x) for both lanes of x.
inline __m128d half_erfc_pair(const double* table, __m128d x) {
  return _mm_mul_pd(_mm_set1_pd(0.5), read_pair(table, pair_place(x)));
}

// 0.5 * erfc(x) and ErfcTable::bell(x) for both lanes of x: one place for
// both tables.
struct HalfErfcAndBell {
  __m128d half_erfc;
  __m128d bell;
};

inline HalfErfcAndBell half_erfc_and_bell_pair(const double* table, const double* bell, __m128d x) {
  const PairPlace at = pair_place(x);
  return {_mm_mul_pd(_mm_set1_pd(0.5), read_pair(table, at)), read_pair(bell, at)};
}

}  // namespace detail
#endif

// out[j] = 0.5 * erfc((k - places[j]) * scale) for j = from ... to - 1.
inline void step_profile_plain(const ErfcTable& erfc, double k, const double* places, double scale,
                               std::size_t from, std::size_t to, double* out) {
  for (std::size_t j = from; j < to; ++j) out[j] = 0.5 * erfc((k - places[j]) * scale);
}

// The same two places per step, the same bits.
inline void step_profile(const ErfcTable& erfc, double k, const double* places, double scale,
                         std::size_t from, std::size_t to, double* out) {
  std::size_t j = from;
#if defined(__SSE2__) || defined(_M_X64)
  const __m128d kk = _mm_set1_pd(k);
  const __m128d s = _mm_set1_pd(scale);
  for (; j + 2 <= to; j += 2) {
    const __m128d x = _mm_mul_pd(_mm_sub_pd(kk, _mm_loadu_pd(places + j)), s);
    _mm_storeu_pd(out + j, detail::half_erfc_pair(erfc.data(), x));
  }
#endif
  step_profile_plain(erfc, k, places, scale, j, to, out);
}

}  // namespace morvelt::analysis

#endif  // MORVELT_ANALYSIS_STEP_PROFILE_H
