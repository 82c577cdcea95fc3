// Parsing spectrum files: the readers on 16k-channel files as instruments
// and `morvelt simulate` write them. Inputs rotate among several files so
// that the branch predictor cannot learn one.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "readers/read.h"
#include "support/poisson_counts.h"

namespace {

constexpr int file_count = 16;
constexpr int channels = 16384;

// Counts of a falling continuum with a few lines, Poisson-scattered.
std::vector<long> spectrum_counts(unsigned seed) {
  std::vector<double> expected(channels);
  for (int i = 0; i < channels; ++i) {
    double& e = expected[static_cast<std::size_t>(i)];
    e = 2000.0 * std::exp(-i / 3000.0) + 5.0;
    for (double centre : {1200.0 + seed, 4100.0, 9000.0 - seed}) {
      const double d = (i - centre) / 3.0;
      e += 5000.0 * std::exp(-0.5 * d * d);
    }
  }
  const std::vector<double> drawn = morvelt_test::poisson_counts(expected, seed);
  return std::vector<long>(drawn.begin(), drawn.end());
}

std::string text_file(unsigned seed) {
  std::string out = "# morvelt simulate: hpge detector\n# energy_calibration_kev: 0 0.25\n";
  for (long c : spectrum_counts(seed)) out += std::to_string(c) + "\n";
  return out;
}

std::string two_column_file(unsigned seed) {
  std::string out = "channel,count\r\n";
  int channel = 0;
  for (long c : spectrum_counts(seed)) {
    out += std::to_string(channel++) + "," + std::to_string(c) + "\r\n";
  }
  return out;
}

std::string spe_file(unsigned seed) {
  std::string out = "$SPEC_ID:\r\nbench\r\n$MEAS_TIM:\r\n600 610\r\n$DATA:\r\n0 16383\r\n";
  char field[16];
  for (long c : spectrum_counts(seed)) {
    std::snprintf(field, sizeof field, "%8ld\r\n", c);
    out += field;
  }
  out += "$ENER_FIT:\r\n0.1 0.18\r\n$MCA_CAL:\r\n3\r\n1.0E-001 1.8E-001 1.0E-009 keV\r\n";
  return out;
}

std::string n42_file(unsigned seed) {
  std::string out =
      "<?xml version=\"1.0\"?>\n<N42InstrumentData><Measurement><Spectrum Detector=\"A1\">"
      "<LiveTime>PT600S</LiveTime><ChannelData>";
  for (long c : spectrum_counts(seed)) out += std::to_string(c) + " ";
  out += "</ChannelData></Spectrum></Measurement></N42InstrumentData>\n";
  return out;
}

template <std::string (*make)(unsigned)>
void parse_in_memory(benchmark::State& state, const char* name) {
  std::vector<std::string> files;
  for (int k = 0; k < file_count; ++k) files.push_back(make(static_cast<unsigned>(k)));
  std::size_t bytes = 0;
  std::size_t k = 0;
  for (auto _ : state) {
    const std::string& content = files[k];
    k = (k + 1) % files.size();
    morvelt::Spectrum s = morvelt::readers::read_spectrum(content, name);
    benchmark::DoNotOptimize(s.counts.data());
    bytes += content.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["ns_per_channel"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * channels,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void text_one_column(benchmark::State& state) { parse_in_memory<text_file>(state, "x.txt"); }
void text_two_columns(benchmark::State& state) { parse_in_memory<two_column_file>(state, "x.csv"); }
void spe(benchmark::State& state) { parse_in_memory<spe_file>(state, "x.spe"); }
void n42(benchmark::State& state) { parse_in_memory<n42_file>(state, "x.n42"); }

// Files that took quadratic time: a long CalibrationIDs list beside 1,200
// Calibration elements (940 KB), and 100,000 spectra searched for a
// detector that is not there (the error lists a few names).
std::string n42_calibration_ids() {
  std::string out = "<N42InstrumentData>";
  for (int i = 0; i < 1200; ++i) {
    out += "<Calibration Type=\"Energy\" ID=\"cal" + std::to_string(i) +
           "\"><Equation Model=\"Polynomial\"><Coefficients>0 " + std::to_string(i + 1) +
           "</Coefficients></Equation></Calibration>\n";
  }
  out += "<Spectrum Detector=\"A1\" CalibrationIDs=\"";
  for (int i = 0; out.size() < 930000; ++i) out += "ref" + std::to_string(i) + " ";
  out += "cal1199\"><ChannelData>1 2 3</ChannelData></Spectrum></N42InstrumentData>\n";
  return out;
}

std::string n42_many_spectra() {
  std::string out = "<N42InstrumentData>";
  for (int i = 0; i < 100000; ++i) {
    out += "<Spectrum Detector=\"D" + std::to_string(i) + "\"><ChannelData>1 2</ChannelData>" +
           "</Spectrum>\n";
  }
  return out + "</N42InstrumentData>\n";
}

void n42_calibration_list(benchmark::State& state) {
  const std::string content = n42_calibration_ids();
  for (auto _ : state) {
    morvelt::Spectrum s = morvelt::readers::read_spectrum(content, "x.n42");
    if (!s.energy) state.SkipWithError("calibration not found");
    benchmark::DoNotOptimize(s.counts.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(content.size()));
}

void n42_unknown_detector(benchmark::State& state) {
  const std::string content = n42_many_spectra();
  morvelt::readers::ReadOptions options;
  options.detector = "none of them";
  for (auto _ : state) {
    try {
      morvelt::readers::read_spectrum(content, "x.n42", options);
      state.SkipWithError("no error");
    } catch (const morvelt::readers::ReadError& e) {
      benchmark::DoNotOptimize(e.what());
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(content.size()));
}

// The whole read as the tool does it: open, size, read, parse.
void text_from_file(benchmark::State& state) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  std::vector<std::string> paths;
  for (int k = 0; k < file_count; ++k) {
    paths.push_back((dir / ("morvelt-readers-bench-" + std::to_string(k) + ".txt")).string());
    std::ofstream(paths.back(), std::ios::binary) << text_file(static_cast<unsigned>(k));
  }
  std::size_t k = 0;
  for (auto _ : state) {
    morvelt::Spectrum s = morvelt::readers::read_spectrum_file(paths[k]);
    k = (k + 1) % paths.size();
    benchmark::DoNotOptimize(s.counts.data());
  }
  for (const std::string& p : paths) std::filesystem::remove(p);
}

}  // namespace

BENCHMARK(text_one_column)->Unit(benchmark::kMicrosecond);
BENCHMARK(text_two_columns)->Unit(benchmark::kMicrosecond);
BENCHMARK(spe)->Unit(benchmark::kMicrosecond);
BENCHMARK(n42)->Unit(benchmark::kMicrosecond);
BENCHMARK(text_from_file)->Unit(benchmark::kMicrosecond);
BENCHMARK(n42_calibration_list)->Unit(benchmark::kMillisecond);
BENCHMARK(n42_unknown_detector)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
