// A search's peak heap: every operator new and delete of this binary (the
// layer is linked in statically) keeps the bytes live, and a search may hold
// no working array as long as the spectrum beside its result's own arrays;
// no search holds more than the layer says a caller must budget
// (search_bytes_per_channel). Sanitizer runtimes own the allocator: skipped.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "morvelt/analysis.hpp"
#include "support/poisson_counts.h"

#if defined(MORVELT_TRACK_HEAP)
namespace {
std::atomic<long long> live{0};
std::atomic<long long> highest{0};

// Each block starts with its size, so that delete knows what it gives back.
constexpr std::size_t header = alignof(std::max_align_t);

void* take(std::size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size + header));
  if (block == nullptr) throw std::bad_alloc();
  std::memcpy(block, &size, sizeof size);
  const long long now = live.fetch_add(static_cast<long long>(size)) + static_cast<long long>(size);
  long long seen = highest.load();
  while (now > seen && !highest.compare_exchange_weak(seen, now)) {
  }
  return block + header;
}

void give(void* p) noexcept {
  if (p == nullptr) return;
  unsigned char* block = static_cast<unsigned char*>(p) - header;
  std::size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  live.fetch_sub(static_cast<long long>(size));
  std::free(block);
}
}  // namespace

void* operator new(std::size_t size) { return take(size); }
void* operator new[](std::size_t size) { return take(size); }
void operator delete(void* p) noexcept { give(p); }
void operator delete[](void* p) noexcept { give(p); }
void operator delete(void* p, std::size_t /*size*/) noexcept { give(p); }
void operator delete[](void* p, std::size_t /*size*/) noexcept { give(p); }
void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
  try {
    return take(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p, const std::nothrow_t& /*tag*/) noexcept { give(p); }
void operator delete[](void* p, const std::nothrow_t& /*tag*/) noexcept { give(p); }
#endif

namespace {

// A flat continuum with lines of FWHM 3 every `spacing` channels.
std::vector<double> lines_every(int channels, int spacing) {
  std::vector<double> expected(static_cast<std::size_t>(channels), 80.0);
  const double s = 3.0 / 2.3548200450309493 * std::sqrt(2.0);
  for (int centre = spacing; centre + 10 < channels; centre += spacing) {
    for (int k = centre - 10; k <= centre + 10; ++k) {
      const double lo = (k - 0.5 - centre) / s;
      expected[static_cast<std::size_t>(k)] += 2500.0 * (std::erf(lo + 1.0 / s) - std::erf(lo));
    }
  }
  return morvelt_test::poisson_counts(expected, 5);
}

TEST(SearchMemory, NoWorkingArrayAsLongAsTheSpectrum) {
#if !defined(MORVELT_TRACK_HEAP)
  GTEST_SKIP() << "the sanitizer runtime owns the allocator";
#else
  struct Case {
    const char* name;
    int channels;
    int spacing;
    bool automatic;
    bool fit;
    double beside_result;  // bytes per channel the search may hold beside its result
  };
  const Case cases[] = {
      {"width given", 1 << 20, 20000, false, true, 1.0},
      {"automatic width", 1 << 20, 20000, true, true, 1.0},
      {"width given, no fit", 1 << 20, 20000, false, false, 1.0},
      // Its candidates are many: only the layer's budget holds. (Without the
      // fit, which fits such a chain of lines as one region, slowly.)
      {"a line every 3 FWHM", 1 << 18, 9, false, false, morvelt::search_bytes_per_channel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> counts = lines_every(c.channels, c.spacing);
    morvelt::SearchOptions options;
    if (!c.automatic) options.fwhm = 3.0;
    options.fit = c.fit;
    // A short search first: what a thread keeps whatever the length.
    (void)morvelt::find_peaks(counts.data(), 4096, options);
    const long long before = live.load();
    highest.store(before);
    const morvelt::Analysis a = morvelt::find_peaks(counts.data(), counts.size(), options);
    const auto result = static_cast<double>(
        (a.filtered.size() + a.threshold.size() + a.response_sd.size() + a.fitted.size()) *
        sizeof(double));
    const double held = static_cast<double>(highest.load() - before) - result;
    // Room for what is fixed (a stretch's arrays, a few kernels).
    const double allowed = c.beside_result * c.channels + (1 << 20);
    EXPECT_LT(held, allowed) << held / c.channels << " bytes per channel beside the result";
    EXPECT_LE(highest.load() - before,
              static_cast<long long>(morvelt::search_bytes_per_channel) * c.channels);
  }
#endif
}

}  // namespace
