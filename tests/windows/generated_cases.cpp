// Generated spectra run through both functions, every output array written
// out as bits, so two builds of the library can be compared value by value.
//
// Format, one record a line:  <name> <type> <n> <value> ... <value>
//   type d: n doubles as 16 hex digits of their bits
//   type i: n ints in decimal
//   type k: n names of kernel records the case depends on
// A kernel record "kernel<i>" holds the response to a single count of 1 at
// channel 500 of 1001, channels 500 ... 1000: the kernel's own coefficients,
// the only values that the math library's exp enters.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host_shared.h"

namespace morvelt_host {

namespace {

// splitmix64: the same stream on every platform and compiler.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1), exactly representable.
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

 private:
  std::uint64_t state_;
};

enum class Shape { peaks, sparse, negative, with_nan, zeros, wide_range };
constexpr int shape_count = 6;

// Only +, -, *, / and sqrt, all correctly rounded everywhere, so both sides
// generate the same bits: no exp or pow in the spectra themselves.
std::vector<double> make_spectrum(Shape shape, int count, double peak_width, std::uint64_t seed) {
  Random random(seed);
  std::vector<double> spectrum(static_cast<size_t>(count), 0.0);
  if (shape == Shape::zeros) return spectrum;

  const double half_width = peak_width > 0.5 ? peak_width * 0.5 : 0.25;
  const int peak_count = count / 80 + 2;
  std::vector<double> centres;
  std::vector<double> amplitudes;
  for (int p = 0; p < peak_count; ++p) {
    centres.push_back(random.uniform() * static_cast<double>(count));
    amplitudes.push_back(20.0 + random.uniform() * 4000.0);
  }
  for (int i = 0; i < count; ++i) {
    const double x = static_cast<double>(i);
    double background = 30.0 + 400.0 * 300.0 / (300.0 + x);
    if (shape == Shape::sparse) background = 0.0;
    double value = background;
    for (size_t p = 0; p < centres.size(); ++p) {
      const double z = (x - centres[p]) / half_width;
      value = value + amplitudes[p] / (1.0 + z * z);
    }
    const double noise = (random.uniform() - 0.5) * 2.0 * std::sqrt(value);
    const double counts = static_cast<double>(static_cast<long long>(value + noise + 0.5));
    double result = counts > 0.0 ? counts : 0.0;
    switch (shape) {
      case Shape::sparse:
        // Mostly empty channels, which the filter skips.
        if (random.below(20) != 0 && result < 200.0) result = 0.0;
        break;
      case Shape::negative:
        // Background subtracted with a fractional estimate: negative values
        // give negative variances and NaN thresholds.
        result = result - background * 1.03125;
        break;
      case Shape::wide_range: {
        const double scales[] = {1e-3, 1.0, 1e3, 1e6, 1e9};
        result = result * scales[random.below(5)];
        break;
      }
      default:
        break;
    }
    spectrum[static_cast<size_t>(i)] = result;
  }
  if (shape == Shape::with_nan) {
    spectrum[static_cast<size_t>(count / 3)] = std::numeric_limits<double>::quiet_NaN();
    spectrum[static_cast<size_t>(count - count / 5)] = std::numeric_limits<double>::infinity();
  }
  return spectrum;
}

class Results {
 public:
  Results(const Functions& functions, std::FILE* out) : functions_(functions), out_(out) {}

  void doubles(const std::string& name, const std::vector<double>& values) {
    std::fprintf(out_, "%s d %lu", name.c_str(), static_cast<unsigned long>(values.size()));
    for (double value : values) {
      std::uint64_t bits;
      std::memcpy(&bits, &value, sizeof bits);
      char hex[17];
      for (int k = 15; k >= 0; --k) {
        hex[k] = "0123456789abcdef"[bits & 15u];
        bits >>= 4;
      }
      hex[16] = '\0';
      std::fprintf(out_, " %s", hex);
    }
    std::fputc('\n', out_);
  }

  void ints(const std::string& name, const std::vector<int>& values) {
    std::fprintf(out_, "%s i %lu", name.c_str(), static_cast<unsigned long>(values.size()));
    for (int value : values) std::fprintf(out_, " %d", value);
    std::fputc('\n', out_);
  }

  // Writes the kernel record of this width once and returns its name.
  std::string kernel(double width) {
    for (size_t k = 0; k < kernel_widths_.size(); ++k)
      if (std::memcmp(&kernel_widths_[k], &width, sizeof width) == 0)
        return "kernel" + std::to_string(k);
    const std::string name = "kernel" + std::to_string(kernel_widths_.size());
    kernel_widths_.push_back(width);
    std::vector<double> delta(1001, 0.0);
    delta[500] = 1.0;
    std::vector<double> filtered(delta.size());
    std::vector<double> threshold(delta.size());
    std::vector<double> peaks(delta.size());
    functions_.dll(delta.data(), filtered.data(), threshold.data(), peaks.data(), 1.0,
                   static_cast<int>(delta.size()), width);
    doubles(name, std::vector<double>(filtered.begin() + 500, filtered.end()));
    return name;
  }

  void kernels(const std::string& name, const std::vector<std::string>& kernel_names) {
    std::fprintf(out_, "%s k %lu", name.c_str(), static_cast<unsigned long>(kernel_names.size()));
    for (const std::string& k : kernel_names) std::fprintf(out_, " %s", k.c_str());
    std::fputc('\n', out_);
  }

  const Functions& functions() const { return functions_; }

 private:
  const Functions& functions_;
  std::FILE* out_;
  std::vector<double> kernel_widths_;
};

struct DllCase {
  Shape shape;
  int count;
  double fwhm;
  double sigma_factor;
};

void run_dll_case(Results& results, const std::string& name, const DllCase& c, std::uint64_t seed) {
  std::vector<double> spectrum = make_spectrum(c.shape, c.count, c.fwhm, seed);
  const size_t n = spectrum.size();
  std::vector<double> filtered(n, 0.0);
  std::vector<double> threshold(n, 0.0);
  const double unused_position = -2.0;
  std::vector<double> peaks(n, unused_position);
  results.kernels(name + ".kernels", {results.kernel(c.fwhm)});
  const int returned = results.functions().dll(spectrum.data(), filtered.data(), threshold.data(),
                                               peaks.data(), c.sigma_factor, c.count, c.fwhm);
  int found = 0;
  for (double p : peaks) found += p != unused_position ? 1 : 0;
  results.ints(name + ".returned_found", {returned, found});
  results.doubles(name + ".filtered", filtered);
  results.doubles(name + ".threshold", threshold);
  results.doubles(name + ".peaks", peaks);
}

struct FwhmCase {
  Shape shape;
  int count;
  double coefficients[3];
  int block_span;
  double sigma_factor;
  double reserved;
};

void run_fwhm_case(Results& results, const std::string& name, const FwhmCase& c,
                   std::uint64_t seed) {
  const double k0 = c.coefficients[0];
  const double k1 = c.coefficients[1];
  const double k2 = c.coefficients[2];
  const int blocks = c.block_span >= 128 ? c.block_span / 128 : 1;
  // The widths the blocks may use, for the comparison to know which kernels
  // this case's results rest on.
  std::vector<std::string> kernel_names;
  for (int b = 0; b < blocks && 128 * b < c.count + 499; ++b) {
    const double x = b == 0 ? 0.0 : static_cast<double>(128 * b - 1);
    const double fwhm = (std::sqrt(x) * k1 + k0) + k2 * x;
    kernel_names.push_back(results.kernel(fwhm / 2.355 * 1.5));
  }
  results.kernels(name + ".kernels", kernel_names);

  const double typical_width = k0 > 1.0 ? k0 : 1.0;
  std::vector<double> spectrum = make_spectrum(c.shape, c.count, typical_width, seed);
  const size_t room = static_cast<size_t>(c.count > 128 * blocks ? c.count : 128 * blocks);
  std::vector<double> filtered(room, 0.0);
  std::vector<double> threshold(room, 0.0);
  std::vector<double> positions(spectrum.size(), -2.0);
  std::vector<int> heights(spectrum.size(), 7);
  double coefficients[3] = {k0, k1, k2};
  const int found = results.functions().fwhm(spectrum.data(), filtered.data(), threshold.data(),
                                             positions.data(), heights.data(), c.sigma_factor,
                                             c.count, c.reserved, coefficients, c.block_span);
  results.ints(name + ".found", {found});
  results.doubles(name + ".filtered", filtered);
  results.doubles(name + ".threshold", threshold);
  results.doubles(name + ".positions", positions);
  results.ints(name + ".heights", heights);
}

}  // namespace

bool write_generated_results(const Functions& functions, const char* path) {
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return false;
  Results results(functions, out);
  std::uint64_t seed = 0x6d6f7276656c74u;
  int case_number = 0;
  const auto next_name = [&case_number]() { return "case" + std::to_string(case_number++); };
  const double nan = std::numeric_limits<double>::quiet_NaN();

  // Fixed width, from a single coefficient to past the largest kernel.
  const double widths[] = {0.1,  1.0 / 3.0, 0.5,  1.0,  1.7,  2.0,   3.3,   4.0,   5.5,  8.0,
                           12.5, 20.0,      33.3, 50.0, 80.0, 120.0, 150.0, 166.6, 170.0};
  const double sigma_factors[] = {3.0, 1.0, 0.0, 5.0, -1.0};
  int k = 0;
  for (double w : widths) {
    const DllCase c{static_cast<Shape>(k % shape_count), static_cast<int>(200.0 + 12.0 * w), w,
                    sigma_factors[k % 5]};
    run_dll_case(results, next_name(), c, ++seed);
    ++k;
  }
  for (int s = 0; s < shape_count; ++s)
    run_dll_case(results, next_name(), {static_cast<Shape>(s), 500, 4.0, 3.0}, ++seed);
  // Widths that build no kernel, and spectra too short for a neighbour.
  for (double w : {0.0, -3.0, nan, 1e-160})
    run_dll_case(results, next_name(), {Shape::peaks, 100, w, 3.0}, ++seed);
  for (int count : {1, 2, 3})
    run_dll_case(results, next_name(), {Shape::peaks, count, 2.0, 0.0}, ++seed);

  // Calibrated width: resolution models from a single coefficient to the
  // largest kernel, and one whose first block builds no kernel.
  const double models[][3] = {{2.0, 0.1, 0.001}, {1.0, 0.05, 0.0},  {0.157, 0.0, 0.0},
                              {3.0, 0.2, 0.004}, {20.0, 1.0, 0.05}, {5.0, 0.0, 0.03},
                              {300.0, 0.0, 0.0}, {-1.0, 0.3, 0.0},  {1e-3, 0.0, 0.0}};
  const int counts[] = {300, 1000, 2000};
  const double fwhm_sigma_factors[] = {3.0, 1.0, 5.0};
  k = 0;
  for (const auto& model : models) {
    const int count = counts[k % 3];
    for (int span : {0, 100, 128, 255, 256, 300, 1000, count, count + 300}) {
      const FwhmCase c{static_cast<Shape>(k % shape_count), count,
                       {model[0], model[1], model[2]},      span,
                       fwhm_sigma_factors[k % 3],           k % 2 == 0 ? 0.0 : nan};
      run_fwhm_case(results, next_name(), c, ++seed);
      ++k;
    }
  }
  return std::fclose(out) == 0;
}

}  // namespace morvelt_host
