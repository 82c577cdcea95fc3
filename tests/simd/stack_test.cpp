// The exported calls stay within 16 KiB of stack, kernel table and vector
// paths included: each runs on a thread whose stack was painted beforehand,
// and the depth reached is read off the paint.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <memory>
#include <vector>

#include "morvelt.h"

namespace {

constexpr std::size_t stack_size = std::size_t{256} * 1024;
constexpr unsigned char paint = 0xA5;

struct Job {
  void (*run)();
};

void* run_job(void* arg) {
  static_cast<Job*>(arg)->run();
  return nullptr;
}

// Bytes of the thread's stack that `run` touched, measured from the top.
std::size_t stack_depth(void (*run)()) {
  std::vector<unsigned char> stack(stack_size + 4096);
  // Page-aligned start, as pthread_attr_setstack wants.
  void* base = stack.data();
  std::size_t space = stack.size();
  auto* bottom = static_cast<unsigned char*>(std::align(4096, stack_size, base, space));
  std::memset(bottom, paint, stack_size);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, bottom, stack_size);
  Job j{run};
  pthread_t thread;
  if (pthread_create(&thread, &attr, run_job, &j) != 0) return stack_size;
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  std::size_t untouched = 0;
  while (untouched < stack_size && bottom[untouched] == paint) ++untouched;
  return stack_size - untouched;
}

constexpr int count = 20000;

void idle() {}

void fixed_width() {
  static std::vector<double> spectrum(count, 7.0);
  static std::vector<double> filtered(count);
  static std::vector<double> threshold(count);
  static std::vector<double> peaks(count);
  morvelt_dll(spectrum.data(), filtered.data(), threshold.data(), peaks.data(), 3.0, count, 150.0);
}

void calibrated_width() {
  static std::vector<double> spectrum(count, 7.0);
  static std::vector<double> filtered(count);
  static std::vector<double> threshold(count);
  static std::vector<double> positions(count);
  static std::vector<int> heights(count);
  double coefficients[3] = {2.0, 0.5, 0.01};
  morvelt_fwhm(spectrum.data(), filtered.data(), threshold.data(), positions.data(), heights.data(),
               3.0, count, 0.0, coefficients, count);
}

#if defined(__SANITIZE_ADDRESS__)
#define MORVELT_STACK_INFLATED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVELT_STACK_INFLATED 1
#endif
#endif

TEST(Stack, ExportedCallsStayWithin16KiB) {
#ifdef MORVELT_STACK_INFLATED
  GTEST_SKIP() << "AddressSanitizer's redzones inflate every frame; depth not meaningful";
#endif
  // Bind the symbols and size the buffers outside the measured threads.
  fixed_width();
  calibrated_width();
  const std::size_t baseline = stack_depth(idle);
  EXPECT_LT(stack_depth(fixed_width) - baseline, 16u * 1024u);
  EXPECT_LT(stack_depth(calibrated_width) - baseline, 16u * 1024u);
}

}  // namespace
