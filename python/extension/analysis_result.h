// The layer's Analysis as the plain Python values morvelt.Result is made of.
// Its per-channel arrays become NumPy arrays over the layer's own vectors,
// without a copy.
#ifndef MORVELT_PYTHON_ANALYSIS_RESULT_H
#define MORVELT_PYTHON_ANALYSIS_RESULT_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "morvelt/analysis.hpp"

namespace morvelt::python {

// A tuple (peaks, filtered, threshold, response_sd, width, sigma, flagged,
// unsearched, first_channel, warnings, live_time_s, real_time_s, regions,
// fitted):
//   peaks          structured array, one record per peak (peak_dtype())
//   filtered, threshold, response_sd   float64 per channel
//   width          (source, (k0, k1, k2), peaks_used, description, fwhm_squared,
//                   fwhm_squared_covariance, fwhm_squared_kev,
//                   fwhm_squared_kev_covariance, fwhm_scale): the laws' terms as
//                   tuples of their length, each covariance a tuple of rows or
//                   None when not measured
//   sigma          float
//   flagged        {flag name: candidates flagged}
//   unsearched     [(first, last), ...] channel ranges
//   first_channel  the file's number of the first channel
//   warnings       [str, ...]
//   live_time_s, real_time_s   float (NaN when unknown)
//   regions        [(first, last, centre, continuum, chi2_reduced, dof, peaks,
//                    added, removed, continuum_exponential), ...]: the fit's regions
//   fitted         float64 per channel, NaN outside the regions; None unfitted
// Needs the GIL; `analysis` is left empty.
pybind11::tuple to_python(Analysis&& analysis, int first_channel);

// The peak table's record type: channel, then the C++ Peak's number fields
// by their names, region, flag (a string: "" for a reported peak).
pybind11::dtype peak_dtype();

}  // namespace morvelt::python

#endif  // MORVELT_PYTHON_ANALYSIS_RESULT_H
