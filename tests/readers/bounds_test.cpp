// Hostile inputs just under the file cap: each is read or refused with
// the process's peak resident memory under 1 GiB, the input included.
// Each runs in a child process so that its peak is its own.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "readers/read.h"

#if defined(__SANITIZE_ADDRESS__)
#define MORVELT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define MORVELT_SANITIZED 1
#endif
#endif

namespace morvelt::readers {
namespace {

constexpr long limit_kib = 1L << 20;  // 1 GiB

// prefix, then piece repeated to fill `bytes` in all, then suffix; built in
// place, so that the input exists once in memory.
std::string repeated(std::string_view prefix, std::string_view piece, std::size_t bytes,
                     std::string_view suffix = {}) {
  std::string out;
  out.reserve(bytes);
  out += prefix;
  const std::size_t room = bytes - prefix.size() - suffix.size();
  const std::size_t start = out.size();
  out += piece;
  while (out.size() - start <= room / 2) out.append(out, start, out.size() - start);
  while (out.size() - start + piece.size() <= room) out += piece;
  out += suffix;
  return out;
}

struct Outcome {
  long peak_kib = -1;
  double seconds = 0.0;  // reading alone; reported, not asserted
  std::string error;     // empty: read
};

// Builds the input and reads it in a child; the child reports its peak and
// the error, if any, through a pipe.
Outcome read_in_child(const std::function<std::string()>& make, const char* path) {
  int ends[2];
  if (::pipe(ends) != 0) std::abort();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    std::string message;
    double seconds = 0.0;
    try {
      std::string content = make();
      const auto start = std::chrono::steady_clock::now();
      try {
        read_spectrum_buffer(content, path);
      } catch (...) {
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        throw;
      }
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } catch (const ReadError& e) {
      message = e.what();
    } catch (const std::exception& e) {
      message = std::string("unexpected: ") + e.what();
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const std::string report =
        std::to_string(usage.ru_maxrss) + " " + std::to_string(seconds) + " " + message;
    if (::write(ends[1], report.data(), report.size()) < 0) ::_exit(2);
    ::_exit(0);
  }
  ::close(ends[1]);
  std::string report;
  char buffer[512];
  for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
    report.append(buffer, static_cast<std::size_t>(got));
  ::close(ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  Outcome outcome;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || report.empty()) return outcome;
  const std::size_t space = report.find(' ');
  const std::size_t second = report.find(' ', space + 1);
  outcome.peak_kib = std::stol(report.substr(0, space));
  outcome.seconds = std::stod(report.substr(space + 1, second - space - 1));
  outcome.error = report.substr(second + 1);
  return outcome;
}

TEST(Bounds, HostileInputsUnderTheCapStayUnderOneGibibyte) {
#ifdef MORVELT_SANITIZED
  GTEST_SKIP() << "the sanitizers' shadow memory is not the readers'";
#endif
  const std::size_t cap = max_file_bytes;
  struct Case {
    const char* name;
    const char* path;
    std::function<std::string()> make;
    const char* error;  // nullptr: read
  };
  const Case cases[] = {
      {"short lines", "a.txt", [&] { return repeated("", "0\n", cap); },
       "more than 16777216 channels"},
      {"one long line", "a.txt", [&] { return repeated("", "0 ", cap); }, "found 134217728 values"},
      {"comment lines", "a.txt", [&] { return repeated("", "#\n", cap); }, "no counts found"},
      {"bad calibration comments", "a.txt",
       [&] { return repeated("1\n", "# energy_calibration_kev: x\n", cap); }, nullptr},
      {"SPE counts past the declared", "a.spe",
       [&] { return repeated("$DATA:\n0 16777215\n", "0\n", cap); },
       "more counts than the 16777216"},
      {"empty XML elements", "a.n42", [&] { return repeated("<N42>", "<a/>", cap); }, "XML tags"},
      {"XML attributes", "a.n42", [&] { return repeated("<N42 ", "a=\"\" ", cap, "/>"); },
       "XML attributes"},
      {"XML elements at the cap", "a.n42",
       [&] {
         std::string s = repeated("<N42>", "<a b=\"c\"/>", 10 * (max_xml_markup - 10));
         s.reserve(cap);
         s += "<Spectrum><ChannelData>";
         while (s.size() + 40 < cap) s += "1 ";
         s += "</ChannelData></Spectrum></N42>";
         return s;
       },
       "more than 16777216 channels"},
      {"N42 counts", "a.n42",
       [&] {
         return repeated("<N42><Spectrum><ChannelData>", "0 ", cap,
                         "</ChannelData></Spectrum></N42>");
       },
       "more than 16777216 channels"},
      {"zero runs", "a.n42",
       [&] {
         return repeated("<N42><Spectrum><ChannelData Compression=\"CountedZeroes\">",
                         "0 16000000 ", cap, "</ChannelData></Spectrum></N42>");
       },
       "expand to more than 16777216 channels"},
      {"the most channels", "a.txt", [&] { return repeated("", "7\n", 2 * max_channels); },
       nullptr},
      {"energy column, the most channels", "a.csv",
       [&] { return repeated("Energy, Data\n", "1.5, 7\n", 13 + 7 * max_channels); }, nullptr},
      {"a calibration list of millions", "a.spe",
       [&] { return repeated("$DATA:\n0 0\n1\n$ENER_FIT:\n", "1 ", cap, "\n"); }, nullptr},
      {"Amptek counts past the cap", "a.mca",
       [&] { return repeated("<<PMCA SPECTRUM>>\n<<DATA>>\n", "0\n", cap); },
       "more than 16777216 channels"},
      {"SPC text counts on one line", "a.spc",
       [&] { return repeated("SpectrumName : x\n", "0,", cap); }, "more than 16777216 channels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = read_in_child(c.make, c.path);
    ASSERT_GE(outcome.peak_kib, 0) << "the child failed";
    EXPECT_LT(outcome.peak_kib, limit_kib);
    if (c.error) {
      EXPECT_NE(outcome.error.find(c.error), std::string::npos) << outcome.error;
    } else {
      EXPECT_EQ(outcome.error, "");
    }
    std::printf("  %-30s peak %4ld MiB %6.2f s  %s\n", c.name, outcome.peak_kib / 1024,
                outcome.seconds, outcome.error.c_str());
  }
}

}  // namespace
}  // namespace morvelt::readers
