// Compares two result files written by write_generated_results (this build's
// and the Windows DLL's) value by value.
//
//   morvelt_compare_results expected-file actual-file
//
// The math library's exp may differ in the last bit between C runtimes, and
// exp enters only the kernel coefficients. So:
//  - a kernel coefficient may differ by at most 1 ulp;
//  - a case whose kernels are identical on both sides must match bit for bit
//    (NaNs match NaNs whatever their sign and payload);
//  - a case that rests on a differing kernel must match in every int (peak
//    counts, heights); its doubles are reported, not judged: a response near
//    zero is the difference of large sums, where a last-bit change in one
//    coefficient is many ulps of the result.
// Exit status 0 when everything holds, 1 when not, 2 on unreadable input.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Record {
  std::string name;
  char type = '?';
  std::vector<std::string> values;
};

bool read_records(const char* path, std::vector<Record>& records) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "cannot open %s\n", path);
    return false;
  }
  std::string line;
  int line_number = 0;
  while (std::getline(in, line)) {
    ++line_number;
    std::istringstream fields(line);
    Record record;
    std::string type;
    unsigned long count = 0;
    if (!(fields >> record.name >> type >> count) || type.size() != 1 ||
        std::string("dik").find(type[0]) == std::string::npos) {
      std::fprintf(stderr, "%s:%d: not a result record\n", path, line_number);
      return false;
    }
    record.type = type[0];
    std::string value;
    while (fields >> value) record.values.push_back(value);
    if (record.values.size() != count) {
      std::fprintf(stderr, "%s:%d: %s announces %lu values and holds %lu\n", path, line_number,
                   record.name.c_str(), count, static_cast<unsigned long>(record.values.size()));
      return false;
    }
    records.push_back(record);
  }
  if (records.empty()) {
    std::fprintf(stderr, "%s holds no results\n", path);
    return false;
  }
  return true;
}

bool parse_bits(const std::string& text, std::uint64_t& bits) {
  if (text.size() != 16) return false;
  bits = 0;
  for (char c : text) {
    const char* digits = "0123456789abcdef";
    const char* at = std::strchr(digits, c);
    if (at == nullptr || c == '\0') return false;
    bits = (bits << 4) | static_cast<std::uint64_t>(at - digits);
  }
  return true;
}

bool is_nan(std::uint64_t bits) {
  return (bits & 0x7ff0000000000000u) == 0x7ff0000000000000u && (bits & 0x000fffffffffffffu) != 0;
}

constexpr std::uint64_t nan_against_number = ~std::uint64_t{0};

// Distance in units in the last place; -0 and +0 are one apart, so that a
// change of sign always counts.
std::uint64_t ulps_between(std::uint64_t a, std::uint64_t b) {
  if (is_nan(a) || is_nan(b)) return is_nan(a) && is_nan(b) ? 0 : nan_against_number;
  const auto ordered = [](std::uint64_t bits) {
    const std::uint64_t magnitude = bits & 0x7fffffffffffffffu;
    // Negative values below zero in two's complement, -0 at -1.
    return (bits >> 63) != 0 ? ~magnitude : magnitude;
  };
  const std::uint64_t x = ordered(a);
  const std::uint64_t y = ordered(b);
  // Compare as signed through the sign bit, subtract modulo 2^64.
  const bool x_below = static_cast<std::int64_t>(x) < static_cast<std::int64_t>(y);
  return x_below ? y - x : x - y;
}

std::string describe_ulps(std::uint64_t ulps) {
  if (ulps == nan_against_number) return "NaN against a number";
  return std::to_string(ulps) + " ulp";
}

struct Tally {
  unsigned long values = 0;
  unsigned long differing = 0;
  std::uint64_t max_ulps = 0;
  std::string max_where;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s expected-file actual-file\n", argv[0]);
    return 2;
  }
  std::vector<Record> expected;
  std::vector<Record> actual;
  if (!read_records(argv[1], expected) || !read_records(argv[2], actual)) return 2;
  if (expected.size() != actual.size()) {
    std::printf("FAIL: %lu records against %lu\n", static_cast<unsigned long>(expected.size()),
                static_cast<unsigned long>(actual.size()));
    return 1;
  }

  bool ok = true;
  int reported = 0;
  const auto report = [&reported](const std::string& where, const std::string& a,
                                  const std::string& b, const std::string& how) {
    if (++reported <= 20)
      std::printf("  %s: %s against %s (%s)\n", where.c_str(), a.c_str(), b.c_str(), how.c_str());
  };

  std::set<std::string> differing_kernels;
  Tally kernels;
  Tally exact_cases;
  Tally approximate_cases;
  std::set<std::string> exact_case_names;
  std::set<std::string> approximate_case_names;
  std::map<std::string, bool> case_is_exact;

  for (size_t r = 0; r < expected.size(); ++r) {
    const Record& e = expected[r];
    const Record& a = actual[r];
    if (e.name != a.name || e.type != a.type || e.values.size() != a.values.size()) {
      std::printf("FAIL: record %lu is %s (%c, %lu values) against %s (%c, %lu values)\n",
                  static_cast<unsigned long>(r), e.name.c_str(), e.type,
                  static_cast<unsigned long>(e.values.size()), a.name.c_str(), a.type,
                  static_cast<unsigned long>(a.values.size()));
      return 1;
    }
    const bool is_kernel = e.name.rfind("kernel", 0) == 0;
    const std::string case_name = e.name.substr(0, e.name.find('.'));

    if (e.type == 'k') {
      if (e.values != a.values) {
        std::printf("FAIL: %s names different kernels\n", e.name.c_str());
        return 1;
      }
      bool exact = true;
      for (const std::string& k : e.values) exact = exact && differing_kernels.count(k) == 0;
      case_is_exact[case_name] = exact;
      (exact ? exact_case_names : approximate_case_names).insert(case_name);
      continue;
    }

    if (e.type == 'i') {
      for (size_t v = 0; v < e.values.size(); ++v) {
        if (e.values[v] != a.values[v]) {
          ok = false;
          report(e.name + "[" + std::to_string(v) + "]", e.values[v], a.values[v], "int differs");
        }
      }
      continue;
    }

    Tally& tally = is_kernel ? kernels : case_is_exact[case_name] ? exact_cases : approximate_cases;
    for (size_t v = 0; v < e.values.size(); ++v) {
      std::uint64_t eb = 0;
      std::uint64_t ab = 0;
      if (!parse_bits(e.values[v], eb) || !parse_bits(a.values[v], ab)) {
        std::fprintf(stderr, "%s[%lu]: not 16 hex digits\n", e.name.c_str(),
                     static_cast<unsigned long>(v));
        return 2;
      }
      ++tally.values;
      const std::uint64_t ulps = ulps_between(eb, ab);
      if (ulps == 0) continue;
      ++tally.differing;
      const std::string where = e.name + "[" + std::to_string(v) + "]";
      if (ulps > tally.max_ulps) {
        tally.max_ulps = ulps;
        tally.max_where = where;
      }
      if (is_kernel) {
        differing_kernels.insert(e.name);
        if (ulps > 1) {
          ok = false;
          report(where, e.values[v], a.values[v], describe_ulps(ulps) + ", beyond exp's last bit");
        }
      } else if (&tally == &exact_cases) {
        ok = false;
        report(where, e.values[v], a.values[v], describe_ulps(ulps) + " on identical kernels");
      }
    }
  }
  if (reported > 20) std::printf("  ... and %d more\n", reported - 20);

  std::printf("kernels: %lu coefficients, %lu differ (%lu kernels), at most %s%s%s\n",
              kernels.values, kernels.differing,
              static_cast<unsigned long>(differing_kernels.size()),
              describe_ulps(kernels.max_ulps).c_str(), kernels.max_where.empty() ? "" : ", at ",
              kernels.max_where.c_str());
  std::printf("cases on identical kernels: %lu, %lu values, %lu differ\n",
              static_cast<unsigned long>(exact_case_names.size()), exact_cases.values,
              exact_cases.differing);
  std::printf(
      "cases on a kernel that differs in exp's last bit: %lu, %lu values, %lu differ, at most "
      "%s%s%s\n",
      static_cast<unsigned long>(approximate_case_names.size()), approximate_cases.values,
      approximate_cases.differing, describe_ulps(approximate_cases.max_ulps).c_str(),
      approximate_cases.max_where.empty() ? "" : ", at ", approximate_cases.max_where.c_str());
  std::printf("%s\n", ok ? "results agree" : "FAIL: results differ");
  return ok ? 0 : 1;
}
