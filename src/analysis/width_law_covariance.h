// A width law's covariance (WidthChoice::fwhm_squared_covariance) carried
// through what the layer does to the law's terms: a change of variable
// (array index to channel number, channels to keV) and a scale.
#ifndef MORVELT_ANALYSIS_WIDTH_LAW_COVARIANCE_H
#define MORVELT_ANALYSIS_WIDTH_LAW_COVARIANCE_H

namespace morvelt::analysis {

// Terms c' = t c: the covariance becomes t C t^T, symmetric to the bit.
inline void carry_covariance(const double t[3][3], double covariance[3][3]) {
  double tc[3][3] = {};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) tc[i][j] += t[i][k] * covariance[k][j];
    }
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = i; j < 3; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 3; ++k) sum += tc[i][k] * t[j][k];
      covariance[i][j] = sum;
      covariance[j][i] = sum;
    }
  }
}

// Terms already scaled by a factor s^2 whose s is known to the relative s.d.
// `relative_sd`: every term moves with s, so each pair is fully correlated
// (the s.d. of FWHM^2 is twice that of FWHM).
inline void scaled_law_covariance(const double terms[3], int count, double relative_sd,
                                  double covariance[3][3]) {
  const double r2 = 4.0 * relative_sd * relative_sd;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      covariance[i][j] = i < count && j < count ? r2 * terms[i] * terms[j] : 0.0;
    }
  }
}

}  // namespace morvelt::analysis

#endif  // MORVELT_ANALYSIS_WIDTH_LAW_COVARIANCE_H
