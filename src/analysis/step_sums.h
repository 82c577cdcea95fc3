// The step test's sums at every place of the step: what the step column
// adds to the bordered fit, summed over the rows of the window. The step's
// values are made where they are summed, never stored: the sums stay in
// registers over the rows.
#ifndef MORVELT_ANALYSIS_STEP_SUMS_H
#define MORVELT_ANALYSIS_STEP_SUMS_H

#include <algorithm>
#include <cstddef>

#include "analysis/step_profile.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace morvelt::analysis {

// The rows of the window and the places of the step. Row r is channel
// first + r, with its terms weighted[r * terms + i]; the step at place q is
// s = 0.5 * erfc((first + r - step_at[q]) * scale) (step_at ascending).
struct StepRows {
  const double* weighted;
  std::size_t terms;
  std::size_t rows;
  double first;
};

// sums[i * places + q] = the sum over the rows, in row order, of s * w[i]
// for every term but the last, and of (s * s) * w[last] for the last.
inline void step_sums_plain(const ErfcTable& erfc, const StepRows& rows, const double* step_at,
                            std::size_t places, double scale, double* sums) {
  const std::size_t terms = rows.terms;
  std::fill(sums, sums + terms * places, 0.0);
  for (std::size_t q = 0; q < places; ++q) {
    for (std::size_t r = 0; r < rows.rows; ++r) {
      const double s = 0.5 * erfc((rows.first + static_cast<double>(r) - step_at[q]) * scale);
      const double* w = rows.weighted + r * terms;
      for (std::size_t i = 0; i + 1 < terms; ++i) sums[i * places + q] += s * w[i];
      sums[(terms - 1) * places + q] += s * s * w[terms - 1];
    }
  }
}

#if defined(__SSE2__) || defined(_M_X64)
namespace detail {

// Two places at a time, one per lane, each term's sum in a register over
// the rows. Each lane adds the same products in the same row order as the
// plain sums. From the row where the later place's step argument reaches
// the table's end, both steps are exactly 0 and every product a zero, which
// leaves a sum's bits as they are: the rows stop there.
template <std::size_t terms>
void step_sums_pairs(const ErfcTable& erfc, const StepRows& rows, const double* step_at,
                     std::size_t places, double scale, double* sums) {
  const __m128d s_scale = _mm_set1_pd(scale);
  std::size_t end = 0;
  std::size_t q = 0;
  for (; q + 2 <= places; q += 2) {
    while (end < rows.rows &&
           (rows.first + static_cast<double>(end) - step_at[q + 1]) * scale < ErfcTable::range) {
      ++end;
    }
    const __m128d place = _mm_loadu_pd(step_at + q);
    __m128d acc[terms];
    for (__m128d& a : acc) a = _mm_setzero_pd();
    for (std::size_t r = 0; r < end; ++r) {
      const __m128d k = _mm_set1_pd(rows.first + static_cast<double>(r));
      const __m128d s = half_erfc_pair(erfc.data(), _mm_mul_pd(_mm_sub_pd(k, place), s_scale));
      const double* w = rows.weighted + r * terms;
      for (std::size_t i = 0; i + 1 < terms; ++i) {
        acc[i] = _mm_add_pd(acc[i], _mm_mul_pd(s, _mm_set1_pd(w[i])));
      }
      acc[terms - 1] =
          _mm_add_pd(acc[terms - 1], _mm_mul_pd(_mm_mul_pd(s, s), _mm_set1_pd(w[terms - 1])));
    }
    for (std::size_t i = 0; i < terms; ++i) {
      _mm_storel_pd(sums + i * places + q, acc[i]);
      _mm_storeh_pd(sums + i * places + q + 1, acc[i]);
    }
  }
  if (q < places) {
    double acc[terms] = {};
    for (std::size_t r = 0; r < rows.rows; ++r) {
      const double s = 0.5 * erfc((rows.first + static_cast<double>(r) - step_at[q]) * scale);
      const double* w = rows.weighted + r * terms;
      for (std::size_t i = 0; i + 1 < terms; ++i) acc[i] += s * w[i];
      acc[terms - 1] += s * s * w[terms - 1];
    }
    for (std::size_t i = 0; i < terms; ++i) sums[i * places + q] = acc[i];
  }
}

}  // namespace detail
#endif

// The same sums as step_sums_plain, bit for bit. The step test has 5 to 10
// terms (the continuum's three, the candidate, up to four neighbours, the
// counts and the weight).
inline void step_sums(const ErfcTable& erfc, const StepRows& rows, const double* step_at,
                      std::size_t places, double scale, double* sums) {
#if defined(__SSE2__) || defined(_M_X64)
  switch (rows.terms) {
    case 5:
      return detail::step_sums_pairs<5>(erfc, rows, step_at, places, scale, sums);
    case 6:
      return detail::step_sums_pairs<6>(erfc, rows, step_at, places, scale, sums);
    case 7:
      return detail::step_sums_pairs<7>(erfc, rows, step_at, places, scale, sums);
    case 8:
      return detail::step_sums_pairs<8>(erfc, rows, step_at, places, scale, sums);
    case 9:
      return detail::step_sums_pairs<9>(erfc, rows, step_at, places, scale, sums);
    case 10:
      return detail::step_sums_pairs<10>(erfc, rows, step_at, places, scale, sums);
    default:
      break;
  }
#endif
  step_sums_plain(erfc, rows, step_at, places, scale, sums);
}

}  // namespace morvelt::analysis

#endif  // MORVELT_ANALYSIS_STEP_SUMS_H
