#include "cli/memory_budget.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "readers/numbers.h"
#include "readers/read_limits.h"

namespace morvelt::tools {

namespace {

constexpr std::size_t most = std::numeric_limits<std::size_t>::max();

std::size_t times(std::size_t a, std::size_t b) { return a != 0 && b > most / a ? most : a * b; }

}  // namespace

std::size_t default_memory_budget() {
#ifdef _WIN32
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (GlobalMemoryStatusEx(&status) == 0) return std::size_t{1} << 30;
  const unsigned long long physical = status.ullTotalPhys;
  return static_cast<std::size_t>(std::min<unsigned long long>(physical, most)) / 4;
#else
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return std::size_t{1} << 30;
  return times(static_cast<std::size_t>(pages), static_cast<std::size_t>(page)) / 4;
#endif
}

std::optional<std::size_t> parse_memory_size(const std::string& text) {
  std::string number = text;
  for (char& c : number) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto strip = [&](const std::string& suffix) {
    const bool found = number.size() >= suffix.size() &&
                       number.compare(number.size() - suffix.size(), suffix.size(), suffix) == 0;
    if (found) number.resize(number.size() - suffix.size());
    return found;
  };
  if (!strip("IB")) (void)strip("B");
  double scale = 1.0;
  const std::string units = "KMGT";
  for (std::size_t k = 0; k < units.size(); ++k) {
    if (strip(units.substr(k, 1))) {
      scale = std::ldexp(1.0, 10 * static_cast<int>(k + 1));
      break;
    }
  }
  double value = 0.0;
  if (number.empty() || !std::isdigit(static_cast<unsigned char>(number[0])) ||
      morvelt::readers::parse_double(number, value) != morvelt::readers::NumberStatus::ok) {
    return std::nullopt;
  }
  const double bytes = std::floor(value * scale);
  if (!(bytes >= 1.0) || bytes >= std::ldexp(1.0, 63)) return std::nullopt;
  return static_cast<std::size_t>(bytes);
}

std::size_t file_estimate(std::uint64_t file_bytes) {
  const std::size_t bytes = file_bytes > most ? most : static_cast<std::size_t>(file_bytes);
  const std::size_t channels =
      std::min(bytes / least_bytes_per_channel + 1, morvelt::readers::max_channels);
  return std::max(times(bytes, read_bytes_per_file_byte), search_estimate(channels));
}

std::size_t search_estimate(std::size_t channels) {
  return times(channels, search_bytes_per_channel);
}

unsigned jobs_within(std::size_t budget, unsigned jobs) {
  const std::size_t allowed = std::max<std::size_t>(1, budget / 2 / bytes_per_job);
  return static_cast<unsigned>(std::min<std::size_t>(std::max(jobs, 1u), allowed));
}

std::size_t MemoryBudget::peak() const {
  const std::lock_guard<std::mutex> guard(lock_);
  return peak_;
}

void MemoryBudget::resize(std::size_t& held, std::size_t want) {
  std::unique_lock<std::mutex> guard(lock_);
  if (want <= held) {
    used_ -= held - want;
    if (held > 0 && want == 0) --holders_;
    held = want;
    changed_.notify_all();
    return;
  }
  const std::size_t extra = want - held;
  const std::uint64_t ticket = next_ticket_++;
  const bool holding = held > 0;
  if (holding) {
    // One more holder waiting may be what lets the first in line go ahead.
    ++waiting_holders_;
    changed_.notify_all();
  }
  changed_.wait(guard, [&] {
    const bool fits = used_ <= limit_ && extra <= limit_ - used_;
    const bool nobody_running = holders_ == waiting_holders_;
    return ticket == serving_ && (fits || nobody_running);
  });
  if (holding) --waiting_holders_;
  if (!holding) ++holders_;
  used_ += extra;
  peak_ = std::max(peak_, used_);
  held = want;
  ++serving_;
  changed_.notify_all();
}

}  // namespace morvelt::tools
