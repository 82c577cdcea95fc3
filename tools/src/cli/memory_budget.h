// The memory a run of `morvelt peaks` may take: files are read and searched
// in parallel only as far as their estimated needs fit a budget together.
#ifndef MORVELT_TOOLS_MEMORY_BUDGET_H
#define MORVELT_TOOLS_MEMORY_BUDGET_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "morvelt/analysis.hpp"

namespace morvelt::tools {

// What the tool holds per channel beside the search: the counts as read, in
// a list grown by doubling (up to 16 bytes), and the peak table's text.
inline constexpr std::size_t tool_bytes_per_channel = 24;
// Peak memory of one file per channel, its counts and the result's arrays
// included: what the layer says a search takes and the tool's own (docs/tool.md
// gives the measurement and its command).
inline constexpr std::size_t search_bytes_per_channel =
    morvelt::search_bytes_per_channel + tool_bytes_per_channel;

// Reading holds the file's bytes and the counts parsed from them (8 bytes a
// channel), and for N42 its document tree: six times the file.
inline constexpr std::size_t read_bytes_per_file_byte = 6;

// No format the readers know stores a channel in less than 2 bytes (a digit
// and a separator; CHN takes 4) but N42's runs of zeros.
inline constexpr std::size_t least_bytes_per_channel = 2;

// What each job keeps between files outside any file's estimate: its
// thread, its heap and the working arrays the layer keeps for spectra of up
// to 2^16 channels (measured per job on files of that size, docs/tool.md).
inline constexpr std::size_t bytes_per_job = std::size_t{16} << 20;

// A quarter of the machine's physical memory (1 GiB where it cannot be
// told).
std::size_t default_memory_budget();

// "512M", "2G", "1.5GiB", "100000000": bytes, K/M/G/T (powers of 1024),
// with an optional "B" or "iB". nullopt for anything else, 0 or overflow.
std::optional<std::size_t> parse_memory_size(const std::string& text);

// What a file may need before it is read: enough to read it and to search
// as many channels as its size can hold, so that a file seldom has to wait
// for more once it holds its counts (only N42 zero runs can ask for more).
std::size_t file_estimate(std::uint64_t file_bytes);
// What it needs once its channels are known.
std::size_t search_estimate(std::size_t channels);

// How many jobs the budget allows: their kept memory takes at most half of
// it, and at least one job runs.
unsigned jobs_within(std::size_t budget, unsigned jobs);

// Bytes shared by reservations. A reservation grows only when it fits
// beside what the others hold, in the order the requests came; when every
// holder is itself waiting, the first in line goes ahead (so one file larger
// than the whole budget still runs, alone, and files that must grow after
// reading never wait for each other for ever).
class MemoryBudget {
 public:
  explicit MemoryBudget(std::size_t limit) : limit_(limit) {}

  std::size_t limit() const { return limit_; }
  // The most held at once so far.
  std::size_t peak() const;

  class Reservation {
   public:
    explicit Reservation(MemoryBudget& budget) : budget_(budget) {}
    ~Reservation() { resize(0); }
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;

    // Blocks while growing until the budget has room.
    void resize(std::size_t bytes) { budget_.resize(held_, bytes); }
    std::size_t held() const { return held_; }

   private:
    MemoryBudget& budget_;
    std::size_t held_ = 0;
  };

 private:
  void resize(std::size_t& held, std::size_t want);

  std::size_t limit_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::size_t used_ = 0;
  std::size_t peak_ = 0;
  std::size_t holders_ = 0;          // reservations holding anything
  std::size_t waiting_holders_ = 0;  // of those, waiting to grow
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_MEMORY_BUDGET_H
