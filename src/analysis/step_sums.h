// The step test's sums at every place of the step: what the step column
// adds to the bordered fit, summed over the rows of the window.
#ifndef MORVELT_ANALYSIS_STEP_SUMS_H
#define MORVELT_ANALYSIS_STEP_SUMS_H

#include <algorithm>
#include <cstddef>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace morvelt::analysis {

// Rows from..to-1 of place q into its sums: with s the step at row r and
// place q (profile[r * places + q]) and w the row's terms
// (weighted[r * terms + i]), sums[i * places + q] += s * w[i] for every term
// but the last, and sums[last * places + q] += (s * s) * w[last], row by row.
inline void add_step_rows(const double* profile, const double* weighted, std::size_t terms,
                          std::size_t places, std::size_t q, std::size_t from, std::size_t to,
                          double* sums) {
  for (std::size_t r = from; r < to; ++r) {
    const double s = profile[r * places + q];
    const double* w = weighted + r * terms;
    for (std::size_t i = 0; i + 1 < terms; ++i) sums[i * places + q] += s * w[i];
    sums[(terms - 1) * places + q] += s * s * w[terms - 1];
  }
}

// Every place q over its rows 0 ... active[q] - 1 (where the step has not
// ended; later rows would add exactly nothing), sums zeroed first.
inline void step_sums_plain(const double* profile, const double* weighted, std::size_t terms,
                            std::size_t places, const std::size_t* active, double* sums) {
  std::fill(sums, sums + terms * places, 0.0);
  for (std::size_t q = 0; q < places; ++q) {
    add_step_rows(profile, weighted, terms, places, q, 0, active[q], sums);
  }
}

#if defined(__SSE2__) || defined(_M_X64)
namespace detail {

// Two places at a time, one per lane, every term's sum in a register over the rows
// (the plain order stores and reloads each sum at every row, which bounds
// it by the stores). Each lane adds the same products in the same row order,
// so the sums are the same bits. The rows where only one of the two places
// still steps are added after, one place at a time.
template <std::size_t terms>
void step_sums_pairs(const double* profile, const double* weighted, std::size_t places,
                     const std::size_t* active, double* sums) {
  std::size_t q = 0;
  for (; q + 2 <= places; q += 2) {
    __m128d acc[terms];
    for (__m128d& a : acc) a = _mm_setzero_pd();
    const std::size_t both = std::min(active[q], active[q + 1]);
    for (std::size_t r = 0; r < both; ++r) {
      const __m128d s = _mm_loadu_pd(profile + r * places + q);
      const double* w = weighted + r * terms;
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
    add_step_rows(profile, weighted, terms, places, q, both, active[q], sums);
    add_step_rows(profile, weighted, terms, places, q + 1, both, active[q + 1], sums);
  }
  if (q < places) {
    for (std::size_t i = 0; i < terms; ++i) sums[i * places + q] = 0.0;
    add_step_rows(profile, weighted, terms, places, q, 0, active[q], sums);
  }
}

}  // namespace detail
#endif

// The same sums as step_sums_plain, bit for bit. The step test has 6 to 10
// terms (the continuum's three, the candidate, up to four neighbours, the
// counts and the weight).
inline void step_sums(const double* profile, const double* weighted, std::size_t terms,
                      std::size_t places, const std::size_t* active, double* sums) {
#if defined(__SSE2__) || defined(_M_X64)
  switch (terms) {
    case 6:
      return detail::step_sums_pairs<6>(profile, weighted, places, active, sums);
    case 7:
      return detail::step_sums_pairs<7>(profile, weighted, places, active, sums);
    case 8:
      return detail::step_sums_pairs<8>(profile, weighted, places, active, sums);
    case 9:
      return detail::step_sums_pairs<9>(profile, weighted, places, active, sums);
    case 10:
      return detail::step_sums_pairs<10>(profile, weighted, places, active, sums);
    default:
      break;
  }
#endif
  step_sums_plain(profile, weighted, terms, places, active, sums);
}

}  // namespace morvelt::analysis

#endif  // MORVELT_ANALYSIS_STEP_SUMS_H
