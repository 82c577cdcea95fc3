// No heap allocation: every heap call made while one of our calls runs is
// counted, and there must be none.
//
// In the plain build every malloc-family function and every operator
// new/delete is replaced in this binary, so calls from inside the shared
// library land here too. A sanitizer runtime owns malloc itself; there its
// allocation hooks do the counting.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include "morvelt.h"
#include "synthetic_spectra.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> heap_calls{0};
[[maybe_unused]] void note() {
  if (counting.load(std::memory_order_relaxed)) heap_calls.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

#if defined(MORVELT_COUNT_WITH_SANITIZER_HOOKS)

// Declared here rather than taken from <sanitizer/allocator_interface.h>,
// which GCC does not ship; both runtimes define it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*));

namespace {
void on_malloc(const volatile void* /*block*/, std::size_t /*size*/) { note(); }
void on_free(const volatile void* /*block*/) { note(); }
const bool counter_ready = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
}  // namespace

#elif defined(MORVELT_COUNT_ALLOCATIONS)

namespace {
const bool counter_ready = true;
}  // namespace

// glibc's own entry points; everything else here forwards to them.
extern "C" {
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void __libc_free(void* pointer);
void* __libc_memalign(std::size_t alignment, std::size_t size);
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)

void* malloc(std::size_t size) noexcept {
  note();
  return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) noexcept {
  note();
  return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) noexcept {
  note();
  return __libc_realloc(p, size);
}
void free(void* p) noexcept {
  note();
  __libc_free(p);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  note();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
  note();
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
}

namespace {
void* counted_new(std::size_t size) {
  note();
  void* p = __libc_malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* counted_new(std::size_t size, std::align_val_t alignment) {
  note();
  void* p = __libc_memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void counted_delete(void* p) noexcept {
  note();
  __libc_free(p);
}
}  // namespace

void* operator new(std::size_t n) { return counted_new(n); }
void* operator new[](std::size_t n) { return counted_new(n); }
void* operator new(std::size_t n, std::align_val_t a) { return counted_new(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return counted_new(n, a); }
void* operator new(std::size_t n, const std::nothrow_t& /*tag*/) noexcept {
  try {
    return counted_new(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { counted_delete(p); }
void operator delete[](void* p) noexcept { counted_delete(p); }
void operator delete(void* p, std::size_t /*size*/) noexcept { counted_delete(p); }
void operator delete[](void* p, std::size_t /*size*/) noexcept { counted_delete(p); }
void operator delete(void* p, std::align_val_t /*alignment*/) noexcept { counted_delete(p); }
void operator delete[](void* p, std::align_val_t /*alignment*/) noexcept { counted_delete(p); }
void operator delete(void* p, std::size_t /*size*/, std::align_val_t /*alignment*/) noexcept {
  counted_delete(p);
}
void operator delete[](void* p, std::size_t /*size*/, std::align_val_t /*alignment*/) noexcept {
  counted_delete(p);
}
void operator delete(void* p, const std::nothrow_t& /*tag*/) noexcept { counted_delete(p); }
void operator delete[](void* p, const std::nothrow_t& /*tag*/) noexcept { counted_delete(p); }

#else

namespace {
const bool counter_ready = false;
}  // namespace

#endif

namespace {

// Heap calls made while `body` runs; nothing else may run in the window.
template <class Body>
long heap_calls_during(Body&& body) {
  heap_calls.store(0);
  counting.store(true);
  body();
  counting.store(false);
  return heap_calls.load();
}

class NoAllocation : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!counter_ready) GTEST_SKIP() << "no way to count heap calls on this platform";
  }
};

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// The counters must see calls made from inside other shared objects (libc,
// libstdc++), or a zero below would prove nothing.
TEST_F(NoAllocation, CountersSeeAllocationsFromSharedLibraries) {
  EXPECT_GE(heap_calls_during([] {
              // Through a volatile pointer, or the compiler drops the pair.
              char* volatile copy = strdup("counted by the malloc in this binary");
              free(copy);
            }),
            2);
  EXPECT_GE(
      heap_calls_during([] {
        std::runtime_error error("a message long enough that libstdc++ must put it on the heap");
        (void)error;
      }),
      1);
}

// Valid, capped and invalid widths, on spectra of every size class.
TEST_F(NoAllocation, FixedWidthSearch) {
  for (int count : {1, 2, 3, 200, 4000}) {
    std::vector<double> spectrum = morvelt::testing::synthetic_spectrum(count, 3);
    const auto n = spectrum.size();
    std::vector<double> filtered(n);
    std::vector<double> threshold(n);
    std::vector<double> peaks(n);
    for (double fwhm : {0.1, 1.0 / 3.0, 2.0, 4.0, 25.0, 166.0, 500.0 / 3.0, 300.0, 1e300, inf, -inf,
                        nan, 0.0, -0.0, -4.0, 1e-160, std::numeric_limits<double>::denorm_min()}) {
      for (double sigma_factor : {3.0, 0.0, -1.0, nan}) {
        EXPECT_EQ(heap_calls_during([&] {
                    morvelt_dll(spectrum.data(), filtered.data(), threshold.data(), peaks.data(),
                                sigma_factor, count, fwhm);
                  }),
                  0)
            << "count " << count << ", fwhm " << fwhm << ", sigma_factor " << sigma_factor;
      }
    }
  }
  EXPECT_EQ(heap_calls_during([] { morvelt_dll(nullptr, nullptr, nullptr, nullptr, 3.0, 0, 4.0); }),
            0);
}

// Resolution models with valid and invalid blocks, across block spans from
// none to far beyond the spectrum.
TEST_F(NoAllocation, CalibratedWidthSearch) {
  const std::vector<std::vector<double>> models = {
      {2.0, 0.1, 0.001}, {0.157, 0.0, 0.0}, {300.0, 0.0, 0.0},  {-1.0, 0.3, 0.0},
      {2.0, nan, 0.0},   {inf, 0.0, 0.0},   {1e-160, 0.0, 0.0}, {1.0, 0.0, 1e6}};
  for (int count : {1, 3, 127, 1000, 4000}) {
    std::vector<double> spectrum = morvelt::testing::synthetic_spectrum(count, 5);
    const auto n = spectrum.size();
    std::vector<double> filtered(n);
    std::vector<double> threshold(n);
    std::vector<double> positions(n);
    std::vector<int> heights(n);
    for (const auto& model : models) {
      std::vector<double> coefficients = model;
      for (int block_span : {INT_MIN, -1, 0, 127, 128, 300, count, count + 128, 100000, INT_MAX}) {
        EXPECT_EQ(heap_calls_during([&] {
                    morvelt_fwhm(spectrum.data(), filtered.data(), threshold.data(),
                                 positions.data(), heights.data(), 3.0, count, nan,
                                 coefficients.data(), block_span);
                  }),
                  0)
            << "count " << count << ", k0 " << model[0] << ", block_span " << block_span;
      }
    }
  }
  EXPECT_EQ(heap_calls_during([] {
              morvelt_fwhm(nullptr, nullptr, nullptr, nullptr, nullptr, 3.0, -5, 0.0, nullptr, 300);
            }),
            0);
}

}  // namespace
