// One call of the analysis layer from C# through P/Invoke: read a spectrum
// file, search it with the default options, print the width and the peaks,
// as examples/c/find_peaks.c does. The declarations below are the C
// interface (morvelt_analysis.h) for any .NET host: morvelt_analysis.dll on
// Windows, libmorvelt_analysis.so through Mono elsewhere.
//   mcs FindPeaks.cs && mono FindPeaks.exe [FILE]
using System;
using System.Globalization;
using System.Runtime.InteropServices;

static class Morvelt {
  const string Library = "morvelt_analysis";

  [StructLayout(LayoutKind.Sequential, CharSet = CharSet.Ansi)]
  public struct Error {
    public uint struct_size;
    public int code;
    [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 64)] public string argument;
    [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 512)] public string message;
  }

  [StructLayout(LayoutKind.Sequential)]
  public struct Spectrum {
    public uint struct_size;
    public int length, first_channel, energy_count, fwhm_count, fwhm_in_kev;
    public double live_time_s, real_time_s;
    public IntPtr counts, energy, fwhm;
  }

  [StructLayout(LayoutKind.Sequential)]
  public struct Options {
    public uint struct_size;
    public int width;
    public double sigma, fwhm, fwhm_kev;
    [MarshalAs(UnmanagedType.ByValArray, SizeConst = 3)] public double[] resolution;
    public double kernel_width;
    [MarshalAs(UnmanagedType.ByValArray, SizeConst = 3)] public double[] library_resolution;
    public int block_span, include_flagged, fit;
  }

  [StructLayout(LayoutKind.Sequential)]
  public struct Summary {
    public uint struct_size;
    public int length, peak_count, flagged_edge, flagged_step, flagged_unsearched, flagged_total;
    public int warning_count, unsearched_count, width_source, width_peaks_used, region_count;
    [MarshalAs(UnmanagedType.ByValArray, SizeConst = 3)] public double[] width_fwhm;
    public double width_kev, sigma, live_time_s, real_time_s;
    [MarshalAs(UnmanagedType.ByValArray, SizeConst = 3)] public double[] width_fwhm_squared;
    public double width_fwhm_scale;
    public int width_fwhm_squared_terms;
  }

  [StructLayout(LayoutKind.Sequential)]
  public struct Peak {
    public uint struct_size;
    public int channel;
    public double position, position_sd, energy_kev, fwhm, fwhm_sd, fwhm_kev, area, area_sd;
    public double rate_cps, rate_cps_sd, significance, response_sd, chi2_reduced;
    public int region, flag;
  }

  [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
  public static extern int morvelt_read_file(string path, IntPtr options, out IntPtr file,
                                              ref Error error);
  [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
  public static extern int morvelt_file_spectrum(IntPtr file, ref Spectrum spectrum, IntPtr error);
  [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
  public static extern void morvelt_options_init(ref Options options);
  [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
  public static extern int morvelt_search(ref Spectrum spectrum, ref Options options,
                                           out IntPtr result, ref Error error);
  [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
  public static extern int morvelt_result_summary(IntPtr result, ref Summary summary, IntPtr error);
  [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
  public static extern int morvelt_result_peak(IntPtr result, int index, ref Peak peak,
                                                IntPtr error);
  [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
  public static extern IntPtr morvelt_result_width_description(IntPtr result);
  [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
  public static extern void morvelt_result_free(IntPtr result);
  [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
  public static extern void morvelt_file_free(IntPtr file);
}

static class FindPeaks {
  static int Main(string[] args) {
    string path = args.Length > 0 ? args[0] : "hpge_example.txt";
    var error = new Morvelt.Error { struct_size = (uint)Marshal.SizeOf(typeof(Morvelt.Error)) };
    IntPtr file;
    if (Morvelt.morvelt_read_file(path, IntPtr.Zero, out file, ref error) != 0) {
      Console.Error.WriteLine("FindPeaks: " + error.message);
      return 1;
    }
    var spectrum = new Morvelt.Spectrum {
      struct_size = (uint)Marshal.SizeOf(typeof(Morvelt.Spectrum))
    };
    Morvelt.morvelt_file_spectrum(file, ref spectrum, IntPtr.Zero);
    var options = new Morvelt.Options();
    Morvelt.morvelt_options_init(ref options);  // automatic width, sigma 3
    IntPtr result;
    if (Morvelt.morvelt_search(ref spectrum, ref options, out result, ref error) != 0) {
      Console.Error.WriteLine("FindPeaks: " + error.message);
      return 1;
    }
    var summary = new Morvelt.Summary {
      struct_size = (uint)Marshal.SizeOf(typeof(Morvelt.Summary))
    };
    Morvelt.morvelt_result_summary(result, ref summary, IntPtr.Zero);
    var text = CultureInfo.InvariantCulture;
    Console.Write("width: " +
                  Marshal.PtrToStringAnsi(Morvelt.morvelt_result_width_description(result)) + "\n");
    Console.Write(summary.peak_count + " peaks\n");
    for (int i = 0; i < summary.peak_count; ++i) {
      var peak = new Morvelt.Peak { struct_size = (uint)Marshal.SizeOf(typeof(Morvelt.Peak)) };
      Morvelt.morvelt_result_peak(result, i, ref peak, IntPtr.Zero);
      Console.Write(String.Format(text, "{0} {1:F3} {2:F1} {3:F1} {4:F2}\n", peak.channel,
                                  peak.position, peak.area, peak.area_sd, peak.significance));
    }
    Morvelt.morvelt_result_free(result);
    Morvelt.morvelt_file_free(file);
    return 0;
  }
}
