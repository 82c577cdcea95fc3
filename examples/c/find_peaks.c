/* One call of the analysis layer from C: read a spectrum file, search it
 * with the default options, print the width and the peaks.
 *   find_peaks [FILE]   (default: the bundled example spectrum)
 * The examples in the other languages print exactly these lines. */
#include <stdio.h>

#include "morvelt_analysis.h"

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "hpge_example.txt";
  morvelt_error error;
  error.struct_size = sizeof error;

  morvelt_file* file = NULL;
  if (morvelt_read_file(path, NULL, &file, &error) != MORVELT_OK) {
    (void)fprintf(stderr, "find_peaks: %s\n", error.message);
    return 1;
  }
  morvelt_spectrum spectrum;
  spectrum.struct_size = sizeof spectrum;
  morvelt_file_spectrum(file, &spectrum, NULL);

  morvelt_options options;
  morvelt_options_init(&options); /* automatic width, sigma 3 */
  morvelt_result* result = NULL;
  if (morvelt_search(&spectrum, &options, &result, &error) != MORVELT_OK) {
    (void)fprintf(stderr, "find_peaks: %s\n", error.message);
    morvelt_file_free(file);
    return 1;
  }

  morvelt_summary summary;
  summary.struct_size = sizeof summary;
  morvelt_result_summary(result, &summary, NULL);
  printf("width: %s\n", morvelt_result_width_description(result));
  printf("%d peaks\n", (int)summary.peak_count);
  for (int32_t i = 0; i < summary.peak_count; ++i) {
    morvelt_peak peak;
    peak.struct_size = sizeof peak;
    morvelt_result_peak(result, i, &peak, NULL);
    printf("%d %.3f %.1f %.1f %.2f\n", (int)peak.channel, peak.position, peak.area, peak.area_sd,
           peak.significance);
  }
  morvelt_result_free(result);
  morvelt_file_free(file);
  return 0;
}
