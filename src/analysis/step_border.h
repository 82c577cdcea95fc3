// The products that border a step's two columns (the step s and its ramp
// r) on a solved fit: with U = A^-1 [cs cr], the dot products C'U and
// C'beta, and U's row `asked`. Every step place of every candidate needs
// them, so the columns go two at a time beside the plain loop.
#ifndef MORVELT_ANALYSIS_STEP_BORDER_H
#define MORVELT_ANALYSIS_STEP_BORDER_H

#include <cstddef>

#include "analysis/step_model.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace morvelt::analysis {

struct EdgeProducts {
  double us_asked = 0.0;  // U's row `asked` (0 where asked >= n)
  double ur_asked = 0.0;
  double css = 0.0;  // cs'U_s
  double csr = 0.0;  // cs'U_r
  double crr = 0.0;  // cr'U_r
  double csb = 0.0;  // cs'beta
  double crb = 0.0;  // cr'beta
};

// Row by row of A^-1, each sum in column order.
inline EdgeProducts edge_products_plain(const BaseFit& base, const double* cs, const double* cr,
                                        std::size_t n, std::size_t asked) {
  EdgeProducts out;
  for (std::size_t i = 0; i < n; ++i) {
    double vs = 0.0;
    double vr = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
      vs += base.inverse[i][j] * cs[j];
      vr += base.inverse[i][j] * cr[j];
    }
    if (i == asked) {
      out.us_asked = vs;
      out.ur_asked = vr;
    }
    out.css += cs[i] * vs;
    out.csr += cs[i] * vr;
    out.crr += cr[i] * vr;
    out.csb += cs[i] * base.beta[i];
    out.crb += cr[i] * base.beta[i];
  }
  return out;
}

// The same products, bit for bit: U's two columns in the two lanes, and
// the sums that pair up (cs'U_s with cs'U_r, cs'beta with cr'beta) too.
inline EdgeProducts edge_products(const BaseFit& base, const double* cs, const double* cr,
                                  std::size_t n, std::size_t asked) {
#if defined(__SSE2__) || defined(_M_X64)
  __m128d columns[step_max_columns];
  for (std::size_t j = 0; j < n; ++j) columns[j] = _mm_set_pd(cr[j], cs[j]);
  __m128d by_s = _mm_setzero_pd();     // css, csr
  __m128d by_beta = _mm_setzero_pd();  // csb, crb
  EdgeProducts out;
  for (std::size_t i = 0; i < n; ++i) {
    __m128d v = _mm_setzero_pd();  // vs, vr
    for (std::size_t j = 0; j < n; ++j) {
      v = _mm_add_pd(v, _mm_mul_pd(_mm_set1_pd(base.inverse[i][j]), columns[j]));
    }
    const double vr = _mm_cvtsd_f64(_mm_unpackhi_pd(v, v));
    if (i == asked) {
      out.us_asked = _mm_cvtsd_f64(v);
      out.ur_asked = vr;
    }
    by_s = _mm_add_pd(by_s, _mm_mul_pd(_mm_set1_pd(cs[i]), v));
    out.crr += cr[i] * vr;
    by_beta = _mm_add_pd(by_beta, _mm_mul_pd(columns[i], _mm_set1_pd(base.beta[i])));
  }
  out.css = _mm_cvtsd_f64(by_s);
  out.csr = _mm_cvtsd_f64(_mm_unpackhi_pd(by_s, by_s));
  out.csb = _mm_cvtsd_f64(by_beta);
  out.crb = _mm_cvtsd_f64(_mm_unpackhi_pd(by_beta, by_beta));
  return out;
#else
  return edge_products_plain(base, cs, cr, n, asked);
#endif
}

}  // namespace morvelt::analysis

#endif  // MORVELT_ANALYSIS_STEP_BORDER_H
