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
// The sums of one place, its terms `stride` apart.
inline void step_sums_at(const ErfcTable& erfc, const StepRows& rows, double step_at, double scale,
                         double* sums, std::size_t stride) {
  const std::size_t terms = rows.terms;
  for (std::size_t i = 0; i < terms; ++i) sums[i * stride] = 0.0;
  for (std::size_t r = 0; r < rows.rows; ++r) {
    const double s = 0.5 * erfc((rows.first + static_cast<double>(r) - step_at) * scale);
    const double* w = rows.weighted + r * terms;
    for (std::size_t i = 0; i + 1 < terms; ++i) sums[i * stride] += s * w[i];
    sums[(terms - 1) * stride] += s * s * w[terms - 1];
  }
}

inline void step_sums_plain(const ErfcTable& erfc, const StepRows& rows, const double* step_at,
                            std::size_t places, double scale, double* sums) {
  for (std::size_t q = 0; q < places; ++q) {
    step_sums_at(erfc, rows, step_at[q], scale, sums + q, places);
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
  // Before the row `start` both steps are exactly 1: each product is the
  // term itself, and the sums so far the terms' running sums `before`.
  std::size_t start = 0;
  double before[terms] = {};
  std::size_t q = 0;
  for (; q + 2 <= places; q += 2) {
    while (start < rows.rows &&
           (rows.first + static_cast<double>(start) - step_at[q]) * scale <= -ErfcTable::range) {
      const double* w = rows.weighted + start * terms;
      for (std::size_t i = 0; i < terms; ++i) before[i] += w[i];
      ++start;
    }
    end = std::max(end, start);
    while (end < rows.rows &&
           (rows.first + static_cast<double>(end) - step_at[q + 1]) * scale < ErfcTable::range) {
      ++end;
    }
    const __m128d place = _mm_loadu_pd(step_at + q);
    __m128d acc[terms];
    for (std::size_t i = 0; i < terms; ++i) acc[i] = _mm_set1_pd(before[i]);
    for (std::size_t r = start; r < end; ++r) {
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
  if (q < places) step_sums_at(erfc, rows, step_at[q], scale, sums + q, places);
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

// The ramp that goes with the step (step_model.h): at distance u from the
// place, with x = u * scale and the step's value s there,
// r = (u s - width phi(u / width)) / fwhm, phi(u / width) from the bell.
struct RampShape {
  double width;
  double fwhm;
};

inline double edge_ramp(const ErfcTable& table, double u, double x, double s,
                        const RampShape& shape) {
  constexpr double inverse_root_two_pi = 0.3989422804014327;
  return (u * s - shape.width * inverse_root_two_pi * table.bell(x)) / shape.fwhm;
}

// The ramp's sums per place, rows.terms + 1 of them: out[q * (terms + 1) +
// i] = the sum over the rows, in row order, of r * w[i] for every term but
// the last, then (r * r) * w[last] and (s * r) * w[last]. Where `values` is
// given, values[(q * rows + r) * 2] and the next receive s and r.
inline void ramp_sums_plain(const ErfcTable& erfc, const StepRows& rows, const double* step_at,
                            std::size_t places, double scale, const RampShape& shape, double* out,
                            double* values) {
  const std::size_t terms = rows.terms;
  const std::size_t n = terms + 1;
  std::fill(out, out + n * places, 0.0);
  for (std::size_t q = 0; q < places; ++q) {
    double* const sums = out + q * n;
    for (std::size_t r = 0; r < rows.rows; ++r) {
      const double u = rows.first + static_cast<double>(r) - step_at[q];
      const double sv = 0.5 * erfc(u * scale);
      const double rv = edge_ramp(erfc, u, u * scale, sv, shape);
      const double* w = rows.weighted + r * terms;
      for (std::size_t i = 0; i + 1 < terms; ++i) sums[i] += rv * w[i];
      sums[terms - 1] += rv * rv * w[terms - 1];
      sums[terms] += sv * rv * w[terms - 1];
      if (values != nullptr) {
        values[(q * rows.rows + r) * 2] = sv;
        values[(q * rows.rows + r) * 2 + 1] = rv;
      }
    }
  }
}

#if defined(__SSE2__) || defined(_M_X64)
namespace detail {

// Two places at a time, as step_sums_pairs. Past the table's end the step
// and the bell are exactly 0, so the ramp is +0 and so is every product: the
// rows stop there, and the values kept for them are those zeros. With
// `with_step`, the step's sums (step_sums) too, from the same table reads.
template <std::size_t terms, bool with_step = false>
void ramp_sums_pairs(const ErfcTable& erfc, const StepRows& rows, const double* step_at,
                     std::size_t places, double scale, const RampShape& shape, double* out,
                     double* values, double* step_out = nullptr) {
  constexpr double inverse_root_two_pi = 0.3989422804014327;
  constexpr std::size_t n = terms + 1;
  const __m128d s_scale = _mm_set1_pd(scale);
  const __m128d spread = _mm_set1_pd(shape.width * inverse_root_two_pi);
  const __m128d fwhm = _mm_set1_pd(shape.fwhm);
  std::size_t end = 0;
  std::size_t start = 0;
  std::size_t q = 0;
  for (; q + 2 <= places; q += 2) {
    const __m128d place = _mm_loadu_pd(step_at + q);
    __m128d acc[n];
    for (__m128d& a : acc) a = _mm_setzero_pd();
    __m128d step_acc[with_step ? terms : 1];
    for (__m128d& a : step_acc) a = _mm_setzero_pd();
    // Before the row `start` both steps are exactly 1 and the bells 0: the
    // ramp is u / fwhm, no table read.
    while (start < rows.rows &&
           (rows.first + static_cast<double>(start) - step_at[q]) * scale <= -ErfcTable::range) {
      ++start;
    }
    end = std::max(end, start);
    while (end < rows.rows &&
           (rows.first + static_cast<double>(end) - step_at[q + 1]) * scale < ErfcTable::range) {
      ++end;
    }
    const __m128d one = _mm_set1_pd(1.0);
    for (std::size_t r = 0; r < start; ++r) {
      const __m128d rv =
          _mm_div_pd(_mm_sub_pd(_mm_set1_pd(rows.first + static_cast<double>(r)), place), fwhm);
      const double* w = rows.weighted + r * terms;
      for (std::size_t i = 0; i + 1 < terms; ++i) {
        acc[i] = _mm_add_pd(acc[i], _mm_mul_pd(rv, _mm_set1_pd(w[i])));
      }
      const __m128d last = _mm_set1_pd(w[terms - 1]);
      acc[terms - 1] = _mm_add_pd(acc[terms - 1], _mm_mul_pd(_mm_mul_pd(rv, rv), last));
      acc[terms] = _mm_add_pd(acc[terms], _mm_mul_pd(rv, last));
      if constexpr (with_step) {
        // A step of 1: each product is the term itself.
        for (std::size_t i = 0; i < terms; ++i) {
          step_acc[i] = _mm_add_pd(step_acc[i], _mm_set1_pd(w[i]));
        }
      }
      if (values != nullptr) {
        _mm_storeu_pd(values + (q * rows.rows + r) * 2, _mm_unpacklo_pd(one, rv));
        _mm_storeu_pd(values + ((q + 1) * rows.rows + r) * 2, _mm_unpackhi_pd(one, rv));
      }
    }
    for (std::size_t r = start; r < end; ++r) {
      const __m128d u = _mm_sub_pd(_mm_set1_pd(rows.first + static_cast<double>(r)), place);
      const __m128d x = _mm_mul_pd(u, s_scale);
      const HalfErfcAndBell looked = half_erfc_and_bell_pair(erfc.data(), erfc.bell_data(), x);
      const __m128d s = looked.half_erfc;
      const __m128d bell = looked.bell;
      const __m128d rv = _mm_div_pd(_mm_sub_pd(_mm_mul_pd(u, s), _mm_mul_pd(spread, bell)), fwhm);
      const double* w = rows.weighted + r * terms;
      for (std::size_t i = 0; i + 1 < terms; ++i) {
        acc[i] = _mm_add_pd(acc[i], _mm_mul_pd(rv, _mm_set1_pd(w[i])));
      }
      const __m128d last = _mm_set1_pd(w[terms - 1]);
      acc[terms - 1] = _mm_add_pd(acc[terms - 1], _mm_mul_pd(_mm_mul_pd(rv, rv), last));
      acc[terms] = _mm_add_pd(acc[terms], _mm_mul_pd(_mm_mul_pd(s, rv), last));
      if constexpr (with_step) {
        for (std::size_t i = 0; i + 1 < terms; ++i) {
          step_acc[i] = _mm_add_pd(step_acc[i], _mm_mul_pd(s, _mm_set1_pd(w[i])));
        }
        step_acc[terms - 1] = _mm_add_pd(step_acc[terms - 1], _mm_mul_pd(_mm_mul_pd(s, s), last));
      }
      if (values != nullptr) {
        _mm_storeu_pd(values + (q * rows.rows + r) * 2, _mm_unpacklo_pd(s, rv));
        _mm_storeu_pd(values + ((q + 1) * rows.rows + r) * 2, _mm_unpackhi_pd(s, rv));
      }
    }
    if (values != nullptr) {
      std::fill(values + (q * rows.rows + end) * 2, values + (q + 1) * rows.rows * 2, 0.0);
      std::fill(values + ((q + 1) * rows.rows + end) * 2, values + (q + 2) * rows.rows * 2, 0.0);
    }
    for (std::size_t i = 0; i < n; ++i) {
      _mm_storel_pd(out + q * n + i, acc[i]);
      _mm_storeh_pd(out + (q + 1) * n + i, acc[i]);
    }
    if constexpr (with_step) {
      for (std::size_t i = 0; i < terms; ++i) {
        _mm_storel_pd(step_out + i * places + q, step_acc[i]);
        _mm_storeh_pd(step_out + i * places + q + 1, step_acc[i]);
      }
    }
  }
  if (q < places) {
    // The odd place left: the plain sums of that place alone.
    ramp_sums_plain(erfc, rows, step_at + q, 1, scale, shape, out + q * n,
                    values != nullptr ? values + q * rows.rows * 2 : nullptr);
    if constexpr (with_step) step_sums_at(erfc, rows, step_at[q], scale, step_out + q, places);
  }
}

}  // namespace detail
#endif

// The same sums and values as ramp_sums_plain, bit for bit, for the step
// test's 5 to 10 terms.
inline void ramp_sums(const ErfcTable& erfc, const StepRows& rows, const double* step_at,
                      std::size_t places, double scale, const RampShape& shape, double* out,
                      double* values) {
#if defined(__SSE2__) || defined(_M_X64)
  switch (rows.terms) {
    case 5:
      return detail::ramp_sums_pairs<5>(erfc, rows, step_at, places, scale, shape, out, values);
    case 6:
      return detail::ramp_sums_pairs<6>(erfc, rows, step_at, places, scale, shape, out, values);
    case 7:
      return detail::ramp_sums_pairs<7>(erfc, rows, step_at, places, scale, shape, out, values);
    case 8:
      return detail::ramp_sums_pairs<8>(erfc, rows, step_at, places, scale, shape, out, values);
    case 9:
      return detail::ramp_sums_pairs<9>(erfc, rows, step_at, places, scale, shape, out, values);
    case 10:
      return detail::ramp_sums_pairs<10>(erfc, rows, step_at, places, scale, shape, out, values);
    default:
      break;
  }
#endif
  ramp_sums_plain(erfc, rows, step_at, places, scale, shape, out, values);
}

// step_sums and ramp_sums at once, the same bits as each: the step's value
// is read once for both.
inline void edge_sums(const ErfcTable& erfc, const StepRows& rows, const double* step_at,
                      std::size_t places, double scale, const RampShape& shape, double* step_out,
                      double* ramp_out, double* values) {
#if defined(__SSE2__) || defined(_M_X64)
  switch (rows.terms) {
    case 5:
      return detail::ramp_sums_pairs<5, true>(erfc, rows, step_at, places, scale, shape, ramp_out,
                                              values, step_out);
    case 6:
      return detail::ramp_sums_pairs<6, true>(erfc, rows, step_at, places, scale, shape, ramp_out,
                                              values, step_out);
    case 7:
      return detail::ramp_sums_pairs<7, true>(erfc, rows, step_at, places, scale, shape, ramp_out,
                                              values, step_out);
    case 8:
      return detail::ramp_sums_pairs<8, true>(erfc, rows, step_at, places, scale, shape, ramp_out,
                                              values, step_out);
    case 9:
      return detail::ramp_sums_pairs<9, true>(erfc, rows, step_at, places, scale, shape, ramp_out,
                                              values, step_out);
    case 10:
      return detail::ramp_sums_pairs<10, true>(erfc, rows, step_at, places, scale, shape, ramp_out,
                                               values, step_out);
    default:
      break;
  }
#endif
  step_sums(erfc, rows, step_at, places, scale, step_out);
  ramp_sums(erfc, rows, step_at, places, scale, shape, ramp_out, values);
}

}  // namespace morvelt::analysis

#endif  // MORVELT_ANALYSIS_STEP_SUMS_H
