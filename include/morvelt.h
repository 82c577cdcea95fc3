// morvelt: peak search in spectra of counts per channel.
//
// Both functions filter the spectrum with a sampled second derivative of a
// Gaussian, compute per channel a threshold of -sigma_factor standard
// deviations (counting statistics), and report every local minimum of the
// response that lies strictly below its threshold, at the vertex of the
// parabola through the minimum and its two neighbours.
//
// The functions keep no state, allocate nothing, use under 16 KiB of stack and
// are reentrant: concurrent calls may share `spectrum` and
// `fwhm_coefficients`, but not output arrays. They validate nothing except
// count <= 0, which returns 0 at once without touching any array (null
// pointers are then harmless).
//
// Behaviour this library settles where the arithmetic leaves a choice:
//  - The first and the last channel are never reported as peaks, and nothing
//    outside channels 0 ... count-1 of any array is read.
//  - A kernel width w with 3*w >= 500 uses the largest kernel, 999 taps
//    (half-width 499), with the scale 5.546/w/w still taken from w itself.
//  - A kernel width that is not positive and finite, or whose scale
//    5.546/w/w is not finite (w below about 1.8e-154), builds no kernel: the
//    channels it would filter get NaN in `filtered` and `threshold`, so no
//    peak is reported there.
//  - NaN in a response or threshold suppresses a peak; a flat three-channel
//    minimum gives a NaN position, which is reported as it is.

#ifndef MORVELT_H
#define MORVELT_H

// The version, defined here alone: the build, the packages and the Python
// module take it from these three.
#define MORVELT_VERSION_MAJOR 0
#define MORVELT_VERSION_MINOR 2
#define MORVELT_VERSION_PATCH 0

// Export layers; each can be predefined by an embedder.
#ifndef MORVELT_API
#if defined(_WIN32) || defined(__CYGWIN__)
#ifdef MORVELT_BUILDING
#define MORVELT_API __declspec(dllexport)
#else
#define MORVELT_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define MORVELT_API __attribute__((visibility("default")))
#else
#define MORVELT_API
#endif
#endif

// Fixed-width search: one full width at half maximum for the whole spectrum.
//
//   spectrum      in,  count values: counts per channel (only read).
//   filtered      out, count values: filter response per channel.
//   threshold     out, count values: -(sigma_factor * standard deviation).
//   peaks         out, up to count values: positions of the peaks, in
//                 ascending channel order from index 0. Elements past the
//                 last position keep what the caller stored there.
//   sigma_factor  standard deviations below zero the response must reach.
//   count         number of channels.
//   fwhm          peak width in channels; valid when positive, finite and
//                 below 500/3 (see above for what happens otherwise).
//
// The caller guarantees that `spectrum` shares no storage with `filtered` or
// `threshold`. Returns 0 always and writes no end marker: to count the
// positions, fill `peaks` beforehand with a finite value that cannot be a
// position (outside -1 ... count, say -2) and count the elements that differ
// from it afterwards.
MORVELT_API int morvelt_dll(double* const spectrum, double* const filtered, double* const threshold,
                            double* const peaks, double sigma_factor, int count, double fwhm);

// Calibrated-width search: the width follows a resolution model
//   FWHM(x) = (sqrt(x) * k1 + k0) + k2 * x      (x = channel)
// evaluated once per block of 128 channels.
//
//   spectrum           in,  count values: counts per channel (only read).
//   filtered           out, count values: filter response per channel.
//   threshold          out, count values: -(sigma_factor * standard deviation).
//   positions          out, up to count values: position of each peak.
//   heights            out, up to count values: spectrum value at each peak
//                      channel truncated toward zero, or -2147483648 when
//                      that does not fit an int (NaN and infinities too).
//   sigma_factor       standard deviations below zero the response must reach.
//   count              number of channels.
//   reserved           never read.
//   fwhm_coefficients  in, 3 values: k0, k1, k2.
//   block_span         number of blocks = block_span / 128 (rounded down),
//                      or 1 when block_span < 128.
//
// Block b starts at channel s = 128*b. Its kernel width is
// FWHM(x) / 2.355 * 1.5 with x = 0 for block 0 and x = s - 1 (the last channel
// of the previous block) otherwise. It filters channels max(0, s - U) up to
// s + 126, never at or beyond count (U its kernel's half-width); later blocks
// overwrite the channels they reach back over. A block whose width builds no
// kernel writes NaN over its own channels s ... s + 126 and reaches back
// nowhere. Channels from 128 * blocks - 1 up to count - 1 are never filtered:
// there the locator reads what the caller left in `filtered` and `threshold`,
// so zero-fill both before the call (zeros never make a peak).
//
// The caller guarantees that `spectrum` shares no storage with `filtered` or
// `threshold`. Returns the number of peaks written to positions and heights.
MORVELT_API int morvelt_fwhm(double* const spectrum, double* const filtered,
                             double* const threshold, double* const positions, int* const heights,
                             double sigma_factor, int count, double reserved,
                             double* const fwhm_coefficients, int block_span);

#endif  // MORVELT_H
