// morvelt analysis layer: every rule that turns the library's arrays into
// reported peaks, in one place for every front end (C++, the command-line
// tool, Python).
//
// The layer decides what to hand the two exported functions and what to make
// of their arrays; it never changes what they compute. `fwhm` always means
// the peaks' full width at half maximum. The kernels the library is called
// with follow from it by one rule, the same for one width and for a model: a
// detection kernel (kernel_width_for) and a resolving kernel as wide as the
// peaks. The library's exact calls stay reachable as `kernel_width` and
// `library_resolution`. Each thread keeps its working arrays from one search
// to the next for spectra up to the layer's kept_channels
// (src/analysis/kept_workspace.h); a longer one's are released after it.
#ifndef MORVELT_ANALYSIS_HPP
#define MORVELT_ANALYSIS_HPP

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "morvelt/spectrum.hpp"

namespace morvelt {

// FWHM(x) = (sqrt(x) * k1 + k0) + k2 * x channels at channel x, evaluated in
// that order (the library's own form).
struct Resolution {
  double k0 = 0.0;  // channels
  double k1 = 0.0;  // channels per sqrt(channel)
  double k2 = 0.0;  // channels per channel

  double fwhm(double channel) const;  // the model at `channel`, in channels
};

// A bad argument of any front end. what() is one line that starts with the
// argument's name; argument() is the name alone ("sigma", "counts", ...).
class ArgumentError : public std::invalid_argument {
 public:
  ArgumentError(std::string argument, const std::string& why);        // what(): "argument why"
  const std::string& argument() const noexcept { return argument_; }  // the name alone

 private:
  std::string argument_;
};

// How to search: the significance asked for, the width, and what to list.
struct SearchOptions {
  double sigma = 3.0;  // positive and finite

  // The peaks' width: at most one of the five below; none means automatic
  // (the file's FWHM calibration, else an estimate from the spectrum).
  std::optional<double> fwhm;            // channels, the whole spectrum
  std::optional<double> fwhm_kev;        // keV; needs an energy calibration
  std::optional<Resolution> resolution;  // the peaks' FWHM per channel
  // The library's exact calls: nothing of the layer's but the argument checks
  // (no extension past the ends, no correction, no flags).
  std::optional<double> kernel_width;            // morvelt_dll's `fwhm`
  std::optional<Resolution> library_resolution;  // morvelt_fwhm's coefficients
  std::optional<int> block_span;                 // with library_resolution; default the length

  bool include_flagged = false;  // list flagged candidates among the peaks
  // Measure every peak by fitting it (areas, positions and widths with their
  // s.d.; the width calibrated on the fits). False: the search's own
  // estimates, as before fitting was added.
  bool fit = true;
};

// Why a candidate is not reported as a peak.
enum class Flag : std::uint8_t {
  none = 0,
  edge,        // within the kernel's reach of the spectrum's first or last channel
  step,        // a step or bend in the continuum (discriminator cut-off, Compton edge)
  unsearched,  // at a channel the search left out (no usable width there: Analysis::unsearched)
};
inline constexpr int flag_count = 4;  // the values of Flag, none included

const char* flag_name(Flag flag);    // "", "edge", "step", "unsearched"
const char* flag_reason(Flag flag);  // a few words for listings

// One row of the peak table. Every front end names its columns after these
// fields. Values that are not known are NaN (an energy without a calibration,
// a rate without a live time, a deviation that was not measured).
struct Peak {
  int channel;          // the file's channel number of the response minimum
  double position;      // sub-channel position, same numbering
  double position_sd;   // its standard deviation; NaN when not measured
  double energy_kev;    // keV at `position`; NaN when uncalibrated
  double fwhm;          // the peaks' FWHM used at this peak, channels
  double fwhm_sd;       // its standard deviation; NaN when not measured
  double fwhm_kev;      // `fwhm` in keV at `position`; NaN when uncalibrated
  double area;          // net counts of the peak
  double area_sd;       // its standard deviation
  double rate_cps;      // area per second of live time; NaN without a live time
  double rate_cps_sd;   // its standard deviation
  double significance;  // standard deviations above the continuum (positive)
  double response_sd;   // the search's corrected response over its standard
                        // deviation, negative at a peak as the library's response is
  double chi2_reduced;  // of the peak's fit region; NaN when not fitted
  int region;           // the peak's fit region; -1 when not fitted
  Flag flag;            // Flag::none for a reported peak
};

// Where the peaks' width of a search came from.
enum class WidthSource : std::uint8_t {
  fwhm,                // given: fwhm
  fwhm_kev,            // given: fwhm_kev
  resolution,          // given: resolution
  file_calibration,    // automatic: the file's FWHM calibration
  estimated,           // automatic: measured on the spectrum's own peaks
  fallback,            // automatic: nothing to measure; a default width
  kernel_width,        // the library's fixed-width call as given
  library_resolution,  // the library's calibrated call as given
  fitted,              // automatic: FWHM^2 fitted to the spectrum's own isolated peaks
};

const char* width_source_name(WidthSource source);  // "fwhm", ..., "file calibration", ...

// The peaks' width a search used, and where it came from.
struct WidthChoice {
  static constexpr double not_measured = std::numeric_limits<double>::quiet_NaN();
  WidthSource source = WidthSource::fallback;  // given, automatic, or an exact call
  Resolution fwhm;     // the peaks' FWHM per channel (k1 = k2 = 0 for one width)
  int peaks_used = 0;  // for WidthSource::estimated: how many peaks it rests on
  double kev = 0.0;    // for WidthSource::fwhm_kev: the width as given
  // For WidthSource::fitted: FWHM^2 = c[0] + c[1] x + c[2] x^2 channels^2 at
  // the file's channel x, its first fwhm_squared_terms terms; 0 terms: the
  // search's width (`fwhm`) times fwhm_scale, fitted to too few peaks for a law.
  double fwhm_squared[3] = {};
  int fwhm_squared_terms = 0;
  // The covariance of fwhm_squared's terms (zero past them); NaN where the
  // law's uncertainty is not known (the search's estimate, not checked by fits).
  double fwhm_squared_covariance[3][3] = {{not_measured, not_measured, not_measured},
                                          {not_measured, not_measured, not_measured},
                                          {not_measured, not_measured, not_measured}};
  double fwhm_scale = 1.0;
  // With an energy calibration, the fits' law in keV too: FWHM^2 = c[0] +
  // c[1] E + c[2] E^2 keV^2 at E keV, its first fwhm_squared_kev_terms terms
  // (0: not fitted), and their covariance.
  double fwhm_squared_kev[3] = {};
  int fwhm_squared_kev_terms = 0;
  double fwhm_squared_kev_covariance[3][3] = {{not_measured, not_measured, not_measured},
                                              {not_measured, not_measured, not_measured},
                                              {not_measured, not_measured, not_measured}};
  std::string set_aside = {};  // why the width given or found in the file was not used
  std::string fit_note = {};   // how the fits checked the width, if they did
  // One line for every output, e.g. "fwhm 4.21 channels (estimated from 7 peaks)".
  std::string describe() const;
};

// Channels first ... last, both included, in the file's numbering.
struct ChannelRange {
  int first;  // the first channel of the range
  int last;   // the last channel, included
};

// Channels fitted together: the peaks whose counts overlap, on a continuum
// p(x) = c[0] + c[1] (x - centre) + c[2] (x - centre)^2 counts per channel at
// the file's channel x, or exp(p(x)) where continuum_exponential.
struct FitRegion {
  int first = 0;  // the file's numbering, both included
  int last = 0;
  double centre = 0.0;
  double continuum[3] = {};
  int continuum_terms = 2;    // 2: a straight line, 3: a parabola
  double chi2_reduced = 0.0;  // Pearson's chi-square per degree of freedom
  int dof = 0;
  std::vector<int> peaks;  // indices into Analysis::peaks
  int added = 0;           // members the multiplet test added to the search's
  int removed = 0;         // and removed
  // The continuum is exp(p(x)), not p(x).
  bool continuum_exponential = false;
  // A step in the continuum, added to it: step_height (± step_height_sd)
  // counts per channel more below step_place (the file's channel) than above,
  // smoothed as the peaks are, step_height 0.5 erfc((x - step_place) / (sqrt 2 s))
  // with s = step_fwhm / (2 sqrt(2 ln 2)).
  bool continuum_step = false;
  double step_height = 0.0;
  double step_height_sd = 0.0;
  double step_place = 0.0;
  double step_fwhm = 0.0;
  // The members' low-energy tail: tail_fraction of each area in an
  // exponential of tail_length channels convolved with the peak's Gaussian;
  // 0 for none.
  double tail_fraction = 0.0;
  double tail_length = 0.0;
  // The covariance of continuum[0..2] (in the same powers of x - centre) and,
  // at index 3, of step_height: zero past the terms the region has.
  double continuum_covariance[4][4] = {};
};

// What one search found: the peak table, the arrays it rests on, and how the
// search was made.
struct Analysis {
  std::vector<Peak> peaks;  // ascending channel; flagged ones only with include_flagged
  std::size_t flagged[flag_count] = {};  // candidates flagged, per Flag (index 0 unused)
  // The library's response and threshold per channel, as it computed them in
  // the layer's detection pass (for the exact calls: its call on the counts
  // as given).
  std::vector<double> filtered;
  std::vector<double> threshold;
  // The layer's corrected response over its standard deviation per channel:
  // what its decisions rest on. A peak needs response_sd below -sigma.
  std::vector<double> response_sd;
  WidthChoice width;  // the peaks' width used, and where it came from
  // The fit (empty with SearchOptions::fit false or for the exact calls):
  // its regions, and per channel the fitted model's counts, NaN outside them.
  std::vector<FitRegion> regions;
  std::vector<double> fitted;
  // The file's channel number of element 0 of the per-channel arrays.
  int first_channel = 0;
  double sigma = 3.0;                                             // the significance asked for
  double live_time_s = std::numeric_limits<double>::quiet_NaN();  // from the spectrum; NaN: unknown
  double real_time_s = std::numeric_limits<double>::quiet_NaN();  // from the spectrum; NaN: unknown
  std::vector<ChannelRange> unsearched;                           // channels no block searched
  // What the caller should know about this search, one line each: a kernel
  // whose taps do not sum to zero in an exact call, say.
  std::vector<std::string> warnings;

  std::size_t flagged_total() const;  // candidates flagged, all reasons
};

// The kernel width the layer hands the library for peaks of this FWHM.
double kernel_width_for(double peak_fwhm);

// Checks every argument by the layer's rules and throws ArgumentError naming
// the first one that breaks them. find_peaks calls it; front ends may call it
// before any work (to report a usage error once).
void check_options(const SearchOptions& options);
void check_counts(const double* counts, std::size_t length);
// The options and every spectrum of a batch, a bad one named "spectra[i]".
void check_batch(const std::vector<SpectrumView>& spectra, const SearchOptions& options);

// Searches one spectrum: the arguments are checked first (ArgumentError), the
// spectrum's calibrations give energies, keV widths and the automatic width,
// its live time the rates.
Analysis find_peaks(const SpectrumView& spectrum, const SearchOptions& options = {});
Analysis find_peaks(const Spectrum& spectrum, const SearchOptions& options = {});
Analysis find_peaks(const double* counts, std::size_t length, const SearchOptions& options = {});

// The most one search holds at once per channel beyond the counts, its
// result's own per-channel arrays (32 bytes) included, with room: what a
// caller that runs searches side by side budgets for each. A spectrum with a
// line every 3 FWHM comes closest (its candidates); an ordinary one takes
// about 33 (docs/performance.md gives the measurement).
inline constexpr std::size_t search_bytes_per_channel = 96;

// A batch given a stop flag that was set before every spectrum was searched.
class Stopped : public std::runtime_error {
 public:
  Stopped() : std::runtime_error("the batch was stopped") {}
};

// Many spectra in one call, spread over `threads` threads (0: one per core),
// no state shared. Results in input order. Every spectrum is checked before
// any is searched; a bad one throws ArgumentError naming "spectra[i]". Once
// *stop (when given; another thread sets it) is true, no further spectrum is
// started, the ones running end, and the call throws Stopped.
std::vector<Analysis> find_peaks_many(const std::vector<SpectrumView>& spectra,
                                      const SearchOptions& options = {}, unsigned threads = 0,
                                      const std::atomic<bool>* stop = nullptr);

// Runs task(i) for every i in [0, n) on up to `threads` threads (0: one per
// core); the first exception a task throws is rethrown after all have ended.
// For front ends whose work per item includes more than the search (reading
// a file, say). The calling thread is one of the threads; the others are
// workers kept from call to call (a child after fork() makes its own), and a
// call made while another runs, or from inside a task, starts its own. Once
// *stop (when given) is true no further index is started: the call returns
// when the running tasks end, and the caller tells from *stop that some were
// skipped.
template <class Task>
void for_each_index(std::size_t n, unsigned threads, Task&& task,
                    const std::atomic<bool>* stop = nullptr);

}  // namespace morvelt

#include "morvelt/detail/parallel.hpp"

#endif  // MORVELT_ANALYSIS_HPP
