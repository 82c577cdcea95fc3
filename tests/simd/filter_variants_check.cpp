// The variant comparison without GoogleTest, for builds where it is missing
// (the 32-bit Windows build run under Wine): every variant the CPU supports,
// and filter_range itself, against the scalar loop, bit for bit, on random
// spectra, widths and ranges. Prints the variants and exits non-zero on the
// first difference; also that filter_range runs the best of them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/filter.h"
#include "core/filter_variants.h"
#include "core/kernel.h"

namespace {

using namespace morvelt::core;

// Same bits, except the sign of a NaN, which the compiler may choose.
bool same(double x, double y) {
  if (std::isnan(x) && std::isnan(y)) {
    x = std::fabs(x);
    y = std::fabs(y);
  }
  return std::memcmp(&x, &y, sizeof x) == 0;
}

bool check(const char* name, FilterFunction run, std::mt19937_64& random) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double widths[] = {0.1, 1.0 / 3.0, 1.0, 2.0, 4.0, 10.0, 33.3, 170.0, 1e-100};
  const double specials[] = {-0.0, -3.0, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(), 1e300};
  std::vector<double> table(kernel_capacity, 0.0);
  for (int trial = 0; trial < 3000; ++trial) {
    const int count = 1 + static_cast<int>(unit(random) * (trial % 10 == 0 ? 4000 : 300));
    std::vector<double> spectrum(static_cast<std::size_t>(count));
    for (double& y : spectrum) y = unit(random) < 0.7 ? 0.0 : std::floor(unit(random) * 100.0);
    if (trial % 4 == 1)
      spectrum[static_cast<std::size_t>(trial) % spectrum.size()] =
          specials[static_cast<std::size_t>(trial / 4) % std::size(specials)];
    const int u =
        build_kernel(widths[static_cast<std::size_t>(trial) % std::size(widths)], table.data());
    int first = static_cast<int>(unit(random) * (count + 1));
    int end = trial % 3 == 0 ? count : static_cast<int>(unit(random) * (count + 1));
    if (first > end) std::swap(first, end);
    const auto size = static_cast<std::size_t>(count);
    std::vector<double> f(size, 1.0);
    std::vector<double> t(size, 1.0);
    std::vector<double> f_ref(size, 1.0);
    std::vector<double> t_ref(size, 1.0);
    run(spectrum.data(), count, table.data(), u, first, end, 3.0, f.data(), t.data());
    filter_range_scalar(spectrum.data(), count, table.data(), u, first, end, 3.0, f_ref.data(),
                        t_ref.data());
    for (std::size_t h = 0; h < size; ++h) {
      if (!same(f[h], f_ref[h]) || !same(t[h], t_ref[h])) {
        std::printf(
            "%s differs: trial %d, count %d, U %d, range %d..%d, channel %zu: %a %a vs %a %a\n",
            name, trial, count, u, first, end, h, f[h], t[h], f_ref[h], t_ref[h]);
        return false;
      }
    }
  }
  std::printf("%s: same bits as the scalar loop\n", name);
  return true;
}

}  // namespace

int main() {
  std::mt19937_64 random(42);
  const FilterVariantList variants = supported_filter_variants();
  bool ok = true;
  for (int i = 0; i < variants.size; ++i)
    ok = check(variants.items[i].name, variants.items[i].run, random) && ok;
  ok = check("filter_range", filter_range, random) && ok;
  // The call runs the best variant the CPU supports: the last of the list.
  const char* chosen = chosen_filter_variant().name;
  const char* best = variants.items[variants.size - 1].name;
  std::printf("filter_range runs %s\n", chosen);
  if (std::strcmp(chosen, best) != 0) {
    std::printf("filter_range runs %s, but the best supported variant is %s\n", chosen, best);
    ok = false;
  }
  return ok ? 0 : 1;
}
