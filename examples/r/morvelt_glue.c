/* R's .C() passes vectors of plain types, not structs: this glue calls the
 * C interface for find_peaks.R. Built with R CMD SHLIB (see find_peaks.R). */
#include <R.h>
#include <string.h>

#include "morvelt_analysis.h"

/* Reads and searches the file; fills up to *capacity peaks and sets *count
 * to the table's length, *width to its description, *status to the
 * interface's status (message in *message). */
void morvelt_r_find_peaks(char** path, int* capacity, int* count, int* channel, double* position,
                          double* area, double* area_sd, double* significance, char** width,
                          char** message, int* status) {
  morvelt_error error;
  error.struct_size = sizeof error;
  morvelt_file* file = NULL;
  morvelt_result* result = NULL;
  *count = 0;
  *status = morvelt_read_file(path[0], NULL, &file, &error);
  if (*status == MORVELT_OK) {
    morvelt_spectrum spectrum;
    spectrum.struct_size = sizeof spectrum;
    morvelt_file_spectrum(file, &spectrum, NULL);
    *status = morvelt_search(&spectrum, NULL, &result, &error);
  }
  if (*status != MORVELT_OK) {
    message[0] = R_alloc(strlen(error.message) + 1, 1);
    strcpy(message[0], error.message);
    morvelt_file_free(file);
    return;
  }
  morvelt_summary summary;
  summary.struct_size = sizeof summary;
  morvelt_result_summary(result, &summary, NULL);
  const char* described = morvelt_result_width_description(result);
  width[0] = R_alloc(strlen(described) + 1, 1);
  strcpy(width[0], described);
  *count = summary.peak_count;
  for (int32_t i = 0; i < summary.peak_count && i < *capacity; ++i) {
    morvelt_peak peak;
    peak.struct_size = sizeof peak;
    morvelt_result_peak(result, i, &peak, NULL);
    channel[i] = peak.channel;
    position[i] = peak.position;
    area[i] = peak.area;
    area_sd[i] = peak.area_sd;
    significance[i] = peak.significance;
  }
  morvelt_result_free(result);
  morvelt_file_free(file);
}
