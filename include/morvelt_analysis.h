/* morvelt analysis layer, C interface: the peaks, areas, flags and width
 * choice of the C++ layer (morvelt/analysis.hpp) for hosts in any language
 * that can call C: C, C# (P/Invoke), Python (ctypes), R, LabVIEW, VBA, ...
 *
 * Conventions, the same for every function:
 *  - cdecl, plain structs of fixed-size fields, no C++ type and no exception
 *    crosses it; every length and index is an int32_t.
 *  - Functions that can fail return a morvelt_status (0 = MORVELT_OK) and,
 *    when `error` is not null, fill it with the code, the argument at fault
 *    ("options.sigma", "spectrum.counts", "path", ...) and a one-line
 *    message. Null pointers are reported, never followed.
 *  - Versioning: every struct begins with `struct_size`, which the caller
 *    sets to sizeof the struct as its header declares it (the *_init
 *    functions do). Fields are only ever appended, so a host built against
 *    this header keeps working with later libraries. A library refuses an
 *    input struct larger than it knows, and fills only the fields it knows
 *    of an output struct (the rest keep what the caller stored there).
 *  - No global state: results and files are handles the caller frees; a
 *    handle may be read from several threads at once, and any number of
 *    searches may run concurrently.
 */
#ifndef MORVELT_ANALYSIS_H
#define MORVELT_ANALYSIS_H

#include <stdint.h>

/* This header's version of the interface: morvelt_analysis_version()
 * returns the library's. 2: the background correction
 * (morvelt_correct_background and the morvelt_correction_* functions). */
#define MORVELT_ANALYSIS_VERSION 2

/* Export layers; each can be predefined by an embedder. */
#ifndef MORVELT_ANALYSIS_API
#if defined(_WIN32) || defined(__CYGWIN__)
#ifdef MORVELT_ANALYSIS_BUILDING
#define MORVELT_ANALYSIS_API __declspec(dllexport)
#else
#define MORVELT_ANALYSIS_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define MORVELT_ANALYSIS_API __attribute__((visibility("default")))
#else
#define MORVELT_ANALYSIS_API
#endif
#endif

#ifndef MORVELT_CDECL
#if defined(_WIN32) && !defined(_WIN64)
#define MORVELT_CDECL __cdecl
#else
#define MORVELT_CDECL
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* --- Status and errors ---------------------------------------------------- */

typedef int32_t morvelt_status;
#define MORVELT_OK 0
#define MORVELT_ERROR_ARGUMENT 1 /* an argument breaks the layer's rules */
#define MORVELT_ERROR_READ 2     /* a spectrum file that cannot be read */
#define MORVELT_ERROR_MEMORY 3   /* out of memory */
#define MORVELT_ERROR_INTERNAL 4 /* anything else; a fault of the library */

typedef struct morvelt_error {
  uint32_t struct_size;
  morvelt_status code;
  char argument[64]; /* the argument at fault, "" when none is */
  char message[512]; /* one line, NUL-terminated, cut to fit */
} morvelt_error;

/* --- Search options --------------------------------------------------------- */

/* The peaks' width: `width` says which one field below holds it. */
#define MORVELT_WIDTH_AUTOMATIC 0          /* the file's FWHM calibration, else an estimate */
#define MORVELT_WIDTH_FWHM 1               /* fwhm, channels, the whole spectrum */
#define MORVELT_WIDTH_FWHM_KEV 2           /* fwhm_kev; needs an energy calibration */
#define MORVELT_WIDTH_RESOLUTION 3         /* resolution: FWHM(x) = (sqrt(x) k1 + k0) + k2 x */
#define MORVELT_WIDTH_KERNEL_WIDTH 4       /* the library's fixed-width call as given */
#define MORVELT_WIDTH_LIBRARY_RESOLUTION 5 /* the library's calibrated call as given */

typedef struct morvelt_options {
  uint32_t struct_size;
  int32_t width;                /* MORVELT_WIDTH_*; the fields of other choices are ignored */
  double sigma;                 /* positive and finite; default 3 */
  double fwhm;                  /* MORVELT_WIDTH_FWHM */
  double fwhm_kev;              /* MORVELT_WIDTH_FWHM_KEV */
  double resolution[3];         /* MORVELT_WIDTH_RESOLUTION: k0, k1, k2 */
  double kernel_width;          /* MORVELT_WIDTH_KERNEL_WIDTH */
  double library_resolution[3]; /* MORVELT_WIDTH_LIBRARY_RESOLUTION: k0, k1, k2 */
  int32_t block_span;           /* with library_resolution; 0: the spectrum's length */
  int32_t include_flagged;      /* non-zero: flagged candidates among the peaks */
  int32_t fit;                  /* non-zero (default): measure every peak by fitting it */
} morvelt_options;

/* Sets struct_size and the defaults: automatic width, sigma 3, fit. */
MORVELT_ANALYSIS_API void MORVELT_CDECL morvelt_options_init(morvelt_options* options);

/* --- Spectra ---------------------------------------------------------------- */

/* Counts the caller owns and what is known about them; nothing is copied
 * into the spectrum, and a search reads the arrays only while it runs. */
typedef struct morvelt_spectrum {
  uint32_t struct_size;
  int32_t length;        /* channels in counts */
  int32_t first_channel; /* the file's number for counts[0] */
  int32_t energy_count;  /* coefficients in energy; 0: uncalibrated */
  int32_t fwhm_count;    /* coefficients in fwhm; 0: no width calibration */
  int32_t fwhm_in_kev;   /* non-zero: fwhm is in keV of energy, else channels of channel */
  double live_time_s;    /* NaN when unknown */
  double real_time_s;    /* NaN when unknown */
  const double* counts;  /* length values, finite, not negative */
  const double* energy;  /* E = c[0] + c[1] x + c[2] x^2 + ... keV at channel x */
  const double* fwhm;    /* FWHM = c[0] + c[1] x + ... */
} morvelt_spectrum;

/* Sets struct_size, no counts, no calibration, unknown times. */
MORVELT_ANALYSIS_API void MORVELT_CDECL morvelt_spectrum_init(morvelt_spectrum* spectrum);

/* --- Reading spectrum files ------------------------------------------------- */

#define MORVELT_ENERGY_AUTOMATIC 0 /* SPE: $ENER_FIT when usable, else $MCA_CAL */
#define MORVELT_ENERGY_ENER_FIT 1
#define MORVELT_ENERGY_MCA_CAL 2
#define MORVELT_ENERGY_NONE 3 /* no energy calibration, whatever the file has */

typedef struct morvelt_read_options {
  uint32_t struct_size;
  int32_t energy;       /* MORVELT_ENERGY_* */
  const char* detector; /* N42: the spectrum's detector or id; null or "" picks the first */
} morvelt_read_options;

MORVELT_ANALYSIS_API void MORVELT_CDECL morvelt_read_options_init(morvelt_read_options* options);

typedef struct morvelt_file morvelt_file;

/* Reads a spectrum file of any supported format (text, SPE, CHN, N42; picked
 * by content, then extension) into *file. `options` may be null (defaults).
 * path goes to the C runtime's open() as it is (on Windows: in the ANSI
 * code page); "-" reads standard input, as the tool does. */
MORVELT_ANALYSIS_API morvelt_status MORVELT_CDECL
morvelt_read_file(const char* path, const morvelt_read_options* options, morvelt_file** file,
                  morvelt_error* error);

/* The file's spectrum, pointing into the file's own arrays: valid until the
 * file is freed. */
MORVELT_ANALYSIS_API morvelt_status MORVELT_CDECL morvelt_file_spectrum(const morvelt_file* file,
                                                                        morvelt_spectrum* spectrum,
                                                                        morvelt_error* error);

/* "text", "spe", "chn" or "n42"; the detector's name ("" when none); which
 * energy calibration was kept ("$ENER_FIT", ...; "" when none); null for a
 * null file. */
MORVELT_ANALYSIS_API const char* MORVELT_CDECL morvelt_file_format(const morvelt_file* file);
MORVELT_ANALYSIS_API const char* MORVELT_CDECL morvelt_file_detector(const morvelt_file* file);
MORVELT_ANALYSIS_API const char* MORVELT_CDECL morvelt_file_energy_source(const morvelt_file* file);

/* The reader's warnings: how many (0 for a null file), and each one (null
 * outside 0 ... count-1). */
MORVELT_ANALYSIS_API int32_t MORVELT_CDECL morvelt_file_warning_count(const morvelt_file* file);
MORVELT_ANALYSIS_API const char* MORVELT_CDECL morvelt_file_warning(const morvelt_file* file,
                                                                    int32_t index);

/* Frees the file; null is allowed. */
MORVELT_ANALYSIS_API void MORVELT_CDECL morvelt_file_free(morvelt_file* file);

/* --- The search --------------------------------------------------------------- */

typedef struct morvelt_result morvelt_result;

/* Searches the spectrum for peaks and stores a new result in *result (null
 * on failure). `options` may be null (defaults). */
MORVELT_ANALYSIS_API morvelt_status MORVELT_CDECL morvelt_search(const morvelt_spectrum* spectrum,
                                                                 const morvelt_options* options,
                                                                 morvelt_result** result,
                                                                 morvelt_error* error);

/* Frees the result; null is allowed. */
MORVELT_ANALYSIS_API void MORVELT_CDECL morvelt_result_free(morvelt_result* result);

/* --- Reading a result ----------------------------------------------------------- */

/* Why a candidate is not reported as a peak. */
#define MORVELT_FLAG_NONE 0
#define MORVELT_FLAG_EDGE 1       /* within the kernel's reach of either end */
#define MORVELT_FLAG_STEP 2       /* a step or bend in the continuum */
#define MORVELT_FLAG_UNSEARCHED 3 /* in channels no block of the calibrated search filtered */

/* One row of the peak table; the column names of every front end. NaN
 * where a value is not measured (the fit's columns before peaks are
 * fitted), or not known (energies without a calibration, rates without a
 * live time). */
typedef struct morvelt_peak {
  uint32_t struct_size;
  int32_t channel; /* the file's channel number of the response minimum */
  double position; /* channels, same numbering */
  double position_sd;
  double energy_kev; /* at position */
  double fwhm;       /* channels: the width used at this peak */
  double fwhm_sd;
  double fwhm_kev;
  double area; /* net counts */
  double area_sd;
  double rate_cps; /* area / live time */
  double rate_cps_sd;
  double significance; /* standard deviations, positive */
  double response_sd;  /* the search's corrected response over its s.d., negative at a peak */
  double chi2_reduced; /* of the peak's fit region */
  int32_t region;      /* index of the fit region; -1 when not fitted */
  int32_t flag;        /* MORVELT_FLAG_* */
} morvelt_peak;

/* Width sources. */
#define MORVELT_SOURCE_FWHM 0
#define MORVELT_SOURCE_FWHM_KEV 1
#define MORVELT_SOURCE_RESOLUTION 2
#define MORVELT_SOURCE_FILE_CALIBRATION 3
#define MORVELT_SOURCE_ESTIMATED 4
#define MORVELT_SOURCE_FALLBACK 5
#define MORVELT_SOURCE_KERNEL_WIDTH 6
#define MORVELT_SOURCE_LIBRARY_RESOLUTION 7
#define MORVELT_SOURCE_FITTED 8 /* FWHM^2 fitted to the spectrum's own isolated peaks */

/* Everything about a search but its tables. */
typedef struct morvelt_summary {
  uint32_t struct_size;
  int32_t length;       /* channels searched */
  int32_t peak_count;   /* rows of the peak table */
  int32_t flagged_edge; /* candidates flagged, per flag */
  int32_t flagged_step;
  int32_t flagged_unsearched;
  int32_t flagged_total;
  int32_t warning_count;
  int32_t unsearched_count; /* ranges of channels no block searched */
  int32_t width_source;     /* MORVELT_SOURCE_* */
  int32_t width_peaks_used; /* MORVELT_SOURCE_ESTIMATED: the peaks it rests on */
  int32_t region_count;     /* fit regions; 0 before peaks are fitted */
  double width_fwhm[3];     /* the peaks' FWHM per channel: k0, k1, k2 */
  double width_kev;         /* MORVELT_SOURCE_FWHM_KEV: the width as given */
  double sigma;
  double live_time_s; /* NaN when unknown */
  double real_time_s; /* NaN when unknown */
  /* MORVELT_SOURCE_FITTED: FWHM^2 = c[0] + c[1] x + c[2] x^2 channels^2, its
   * first width_fwhm_squared_terms terms; 0 terms: width_fwhm times
   * width_fwhm_scale. */
  double width_fwhm_squared[3];
  double width_fwhm_scale;
  int32_t width_fwhm_squared_terms;
} morvelt_summary;

MORVELT_ANALYSIS_API morvelt_status MORVELT_CDECL morvelt_result_summary(
    const morvelt_result* result, morvelt_summary* summary, morvelt_error* error);

/* Row `index` of the peak table (ascending channel). */
MORVELT_ANALYSIS_API morvelt_status MORVELT_CDECL morvelt_result_peak(const morvelt_result* result,
                                                                      int32_t index,
                                                                      morvelt_peak* peak,
                                                                      morvelt_error* error);

/* Rows first ... first+count-1 into peaks[0 ... count-1]; peak_size is the
 * caller's sizeof(morvelt_peak), the distance between its elements, and
 * is stored in each element's struct_size. */
MORVELT_ANALYSIS_API morvelt_status MORVELT_CDECL morvelt_result_peaks(const morvelt_result* result,
                                                                       int32_t first, int32_t count,
                                                                       morvelt_peak* peaks,
                                                                       uint32_t peak_size,
                                                                       morvelt_error* error);

/* One line describing the width, e.g. "fwhm 4.21 channels (estimated from 7
 * peaks)"; warnings one line each (null outside 0 ... warning_count-1);
 * the ranges no block searched. Null or -1 for a null result. */
MORVELT_ANALYSIS_API const char* MORVELT_CDECL
morvelt_result_width_description(const morvelt_result* result);
MORVELT_ANALYSIS_API const char* MORVELT_CDECL morvelt_result_warning(const morvelt_result* result,
                                                                      int32_t index);
MORVELT_ANALYSIS_API morvelt_status MORVELT_CDECL
morvelt_result_unsearched(const morvelt_result* result, int32_t index, int32_t* first,
                          int32_t* last, morvelt_error* error);

/* Fit region `index` (0 ... region_count-1): channels fitted together on a
 * continuum p(x) = c[0] + c[1] (x - centre) + c[2] (x - centre)^2 counts per
 * channel, its first continuum_terms terms, or exp(p(x)) where
 * continuum_exponential is 1. */
typedef struct morvelt_region {
  uint32_t struct_size;
  int32_t first; /* the file's channel numbers, both included */
  int32_t last;
  int32_t continuum_terms; /* 2: a straight line, 3: a parabola */
  double centre;
  double continuum[3];
  double chi2_reduced;
  int32_t dof;
  int32_t peak_count; /* members: rows of the peak table */
  /* 1: the continuum is exp(p(x)); 0: p(x) */
  int32_t continuum_exponential;
  int32_t reserved; /* 0; keeps the size a multiple of 8 on every ABI */
} morvelt_region;

MORVELT_ANALYSIS_API morvelt_status MORVELT_CDECL morvelt_result_region(
    const morvelt_result* result, int32_t index, morvelt_region* region, morvelt_error* error);

/* The region's member rows into peaks[0 ... capacity-1] (the first
 * capacity of its peak_count). */
MORVELT_ANALYSIS_API morvelt_status MORVELT_CDECL
morvelt_result_region_peaks(const morvelt_result* result, int32_t index, int32_t* peaks,
                            int32_t capacity, morvelt_error* error);

/* Per-channel arrays, `length` values owned by the result. */
#define MORVELT_ARRAY_FILTERED 0    /* the library's response (its detection pass) */
#define MORVELT_ARRAY_THRESHOLD 1   /* the library's threshold */
#define MORVELT_ARRAY_RESPONSE_SD 2 /* the layer's corrected response over its s.d. */
#define MORVELT_ARRAY_FITTED 3      /* the fitted model's counts, NaN outside fit regions */

/* The array `which` and its length in *length; null with *length 0 when the
 * search made no such array (FITTED without fitting) or on error. */
MORVELT_ANALYSIS_API const double* MORVELT_CDECL morvelt_result_array(const morvelt_result* result,
                                                                      int32_t which,
                                                                      int32_t* length,
                                                                      morvelt_error* error);

/* --- Background correction ------------------------------------------------------ */

typedef struct morvelt_correction morvelt_correction;

/* Corrects each peak of `sample_result` (the search of `sample`) by the same
 * line in a background spectrum measured on the same detector
 * (`background_result` its search), scaled by the ratio of live times, and
 * stores a new correction in *correction (null on failure). Both spectra
 * hold raw counts and a live time; lines are matched by energy when both
 * are calibrated, else by channel (then the channel counts must agree);
 * where the background has no peak the background's counts in the peak's
 * window are measured. Refusals name "background". */
MORVELT_ANALYSIS_API morvelt_status MORVELT_CDECL morvelt_correct_background(
    const morvelt_spectrum* sample, const morvelt_result* sample_result,
    const morvelt_spectrum* background, const morvelt_result* background_result,
    morvelt_correction** correction, morvelt_error* error);

/* Frees the correction; null is allowed. */
MORVELT_ANALYSIS_API void MORVELT_CDECL morvelt_correction_free(morvelt_correction* correction);

typedef struct morvelt_correction_summary {
  uint32_t struct_size;
  int32_t peak_count;            /* rows: one per row of the sample's peak table */
  int32_t background_only_count; /* background lines no sample peak matches */
  int32_t warning_count;
  double live_time_ratio; /* sample live time / background live time */
} morvelt_correction_summary;

MORVELT_ANALYSIS_API morvelt_status MORVELT_CDECL
morvelt_correction_summary_of(const morvelt_correction* correction,
                              morvelt_correction_summary* summary, morvelt_error* error);

/* Row `index` of the correction: the sample's peak `peak` less its
 * background. */
typedef struct morvelt_corrected_peak {
  uint32_t struct_size;
  int32_t peak;            /* row of the sample's peak table */
  int32_t background_peak; /* row of the background's matched to it; -1 when none */
  double area;             /* the sample's, and its s.d. */
  double area_sd;
  double background_area; /* scaled by the live-time ratio; NaN where not known */
  double background_area_sd;
  double net_area;     /* area - background_area */
  double net_area_sd;  /* the two s.d. in quadrature */
  double net_rate_cps; /* over the sample's live time */
  double net_rate_cps_sd;
} morvelt_corrected_peak;

MORVELT_ANALYSIS_API morvelt_status MORVELT_CDECL
morvelt_correction_peak(const morvelt_correction* correction, int32_t index,
                        morvelt_corrected_peak* peak, morvelt_error* error);

/* A background line no sample peak matches (0 ... background_only_count-1). */
typedef struct morvelt_background_line {
  uint32_t struct_size;
  int32_t background_peak; /* row of the background's peak table */
  double position;         /* the background's channel numbering */
  double energy_kev;       /* NaN when uncalibrated */
  double area;             /* scaled by the live-time ratio */
  double area_sd;
} morvelt_background_line;

MORVELT_ANALYSIS_API morvelt_status MORVELT_CDECL
morvelt_correction_background_line(const morvelt_correction* correction, int32_t index,
                                   morvelt_background_line* line, morvelt_error* error);

/* Warning `index` (0 ... warning_count-1), one line; null outside. */
MORVELT_ANALYSIS_API const char* MORVELT_CDECL
morvelt_correction_warning(const morvelt_correction* correction, int32_t index);

/* --- Names ------------------------------------------------------------------- */

/* MORVELT_ANALYSIS_VERSION of the library as built. */
MORVELT_ANALYSIS_API int32_t MORVELT_CDECL morvelt_analysis_version(void);
/* "", "edge", "step", "unsearched"; null for an unknown flag. */
MORVELT_ANALYSIS_API const char* MORVELT_CDECL morvelt_flag_name(int32_t flag);
/* "fwhm", "estimated", "fitted", ...; null for an unknown source. */
MORVELT_ANALYSIS_API const char* MORVELT_CDECL morvelt_width_source_name(int32_t source);

#ifdef __cplusplus
}
#endif

#endif /* MORVELT_ANALYSIS_H */
