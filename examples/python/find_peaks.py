"""One call of the analysis layer from Python through ctypes, with no
extension module: read a spectrum file, search it with the default options,
print the width and the peaks, as examples/c/find_peaks.c does.

    python3 find_peaks.py [FILE] [LIBRARY]

LIBRARY defaults to morvelt_analysis.dll on Windows, libmorvelt_analysis.so.0
elsewhere (found by the system's loader: LD_LIBRARY_PATH, PATH).
"""
import ctypes as C
import sys


class Error(C.Structure):
    _fields_ = [("struct_size", C.c_uint32), ("code", C.c_int32),
                ("argument", C.c_char * 64), ("message", C.c_char * 512)]


class Spectrum(C.Structure):
    _fields_ = [("struct_size", C.c_uint32), ("length", C.c_int32),
                ("first_channel", C.c_int32), ("energy_count", C.c_int32),
                ("fwhm_count", C.c_int32), ("fwhm_in_kev", C.c_int32),
                ("live_time_s", C.c_double), ("real_time_s", C.c_double),
                ("counts", C.POINTER(C.c_double)), ("energy", C.POINTER(C.c_double)),
                ("fwhm", C.POINTER(C.c_double))]


class Options(C.Structure):
    _fields_ = [("struct_size", C.c_uint32), ("width", C.c_int32), ("sigma", C.c_double),
                ("fwhm", C.c_double), ("fwhm_kev", C.c_double),
                ("resolution", C.c_double * 3), ("kernel_width", C.c_double),
                ("library_resolution", C.c_double * 3), ("block_span", C.c_int32),
                ("include_flagged", C.c_int32), ("fit", C.c_int32)]


class Summary(C.Structure):
    _fields_ = [("struct_size", C.c_uint32)] + [
        (name, C.c_int32) for name in (
            "length", "peak_count", "flagged_edge", "flagged_step", "flagged_unsearched",
            "flagged_total", "warning_count", "unsearched_count", "width_source",
            "width_peaks_used", "region_count")] + [
        ("width_fwhm", C.c_double * 3), ("width_kev", C.c_double), ("sigma", C.c_double),
        ("live_time_s", C.c_double), ("real_time_s", C.c_double),
        ("width_fwhm_squared", C.c_double * 3), ("width_fwhm_scale", C.c_double),
        ("width_fwhm_squared_terms", C.c_int32)]


class Peak(C.Structure):
    _fields_ = [("struct_size", C.c_uint32), ("channel", C.c_int32)] + [
        (name, C.c_double) for name in (
            "position", "position_sd", "energy_kev", "fwhm", "fwhm_sd", "fwhm_kev", "area",
            "area_sd", "rate_cps", "rate_cps_sd", "significance", "response_sd",
            "chi2_reduced")] + [("region", C.c_int32), ("flag", C.c_int32)]


def sized(struct_type):
    value = struct_type()
    value.struct_size = C.sizeof(struct_type)
    return value


def load(name):
    lib = C.CDLL(name)  # cdecl
    handle = C.c_void_p
    lib.morvelt_read_file.argtypes = [C.c_char_p, C.c_void_p, C.POINTER(handle),
                                      C.POINTER(Error)]
    lib.morvelt_file_spectrum.argtypes = [handle, C.POINTER(Spectrum), C.POINTER(Error)]
    lib.morvelt_options_init.argtypes = [C.POINTER(Options)]
    lib.morvelt_search.argtypes = [C.POINTER(Spectrum), C.POINTER(Options), C.POINTER(handle),
                                   C.POINTER(Error)]
    lib.morvelt_result_summary.argtypes = [handle, C.POINTER(Summary), C.POINTER(Error)]
    lib.morvelt_result_peak.argtypes = [handle, C.c_int32, C.POINTER(Peak), C.POINTER(Error)]
    lib.morvelt_result_width_description.argtypes = [handle]
    lib.morvelt_result_width_description.restype = C.c_char_p
    lib.morvelt_result_free.argtypes = [handle]
    lib.morvelt_file_free.argtypes = [handle]
    return lib


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "hpge_example.txt"
    default = "morvelt_analysis.dll" if sys.platform == "win32" else "libmorvelt_analysis.so.0"
    lib = load(sys.argv[2] if len(sys.argv) > 2 else default)
    error = sized(Error)
    file = C.c_void_p()
    if lib.morvelt_read_file(path.encode(), None, C.byref(file), C.byref(error)) != 0:
        sys.exit("find_peaks.py: " + error.message.decode())
    spectrum = sized(Spectrum)
    lib.morvelt_file_spectrum(file, C.byref(spectrum), None)
    options = Options()
    lib.morvelt_options_init(C.byref(options))  # automatic width, sigma 3
    result = C.c_void_p()
    if lib.morvelt_search(C.byref(spectrum), C.byref(options), C.byref(result),
                          C.byref(error)) != 0:
        sys.exit("find_peaks.py: " + error.message.decode())
    summary = sized(Summary)
    lib.morvelt_result_summary(result, C.byref(summary), None)
    print("width: " + lib.morvelt_result_width_description(result).decode())
    print("%d peaks" % summary.peak_count)
    for i in range(summary.peak_count):
        peak = sized(Peak)
        lib.morvelt_result_peak(result, i, C.byref(peak), None)
        print("%d %.3f %.1f %.1f %.2f" % (peak.channel, peak.position, peak.area, peak.area_sd,
                                          peak.significance))
    lib.morvelt_result_free(result)
    lib.morvelt_file_free(file)


if __name__ == "__main__":
    main()
