// The calibrated search's block pass: one kernel per 128-channel block,
// each block filtering its channels and reaching back by its half-width.
#ifndef MORVELT_CORE_BLOCK_PASS_H
#define MORVELT_CORE_BLOCK_PASS_H

#include <limits>

#include "core/filter.h"
#include "core/kernel.h"
#include "core/resolution.h"

namespace morvelt::core {

struct BlockPassArgs {
  const double* spectrum;
  int count;
  const double* fwhm_coefficients;
  int block_span;
  double sigma_factor;
  double* kernel_table;  // zeroed by the caller, once per call
  double* filtered;
  double* threshold;
};

namespace detail {

// The channels that block b filters: from its reach-back, first, up to the
// block's last channel, start + 127, exclusive, and never at or beyond count.
struct BlockRange {
  double kernel_width;
  int first;
  int end;
};

inline BlockRange block_channels_of(const BlockPassArgs& args, int block) {
  const int start = block_channels * block;
  const double w =
      block_kernel_width(modelled_fwhm(args.fwhm_coefficients, evaluation_channel(block)));
  const int half_width = kernel_half_width(w);
  const int reach = half_width > 0 ? half_width : 0;
  const int first = start > reach ? start - reach : 0;
  const int block_end = start + (block_channels - 1);
  return {w, first, block_end < args.count ? block_end : args.count};
}

// Blocks 0 ... n-1 can write something; a block whose reach-back starts at or
// beyond count writes nothing (499 is the widest reach).
inline int blocks_reaching_count(const BlockPassArgs& args) {
  const long long reaching =
      (static_cast<long long>(args.count) + max_half_width + block_channels - 1) / block_channels;
  const int blocks = block_count(args.block_span);
  return reaching < blocks ? static_cast<int>(reaching) : blocks;
}

}  // namespace detail

// The plain statement: every block in turn builds its kernel and filters its
// whole range, and later blocks overwrite the channels they reach back over.
inline void filter_blocks_plain(const BlockPassArgs& args) {
  const int blocks = detail::blocks_reaching_count(args);
  for (int b = 0; b < blocks; ++b) {
    const detail::BlockRange range = detail::block_channels_of(args, b);
    const int half_width = build_kernel(range.kernel_width, args.kernel_table);
    filter_range(args.spectrum, args.count, args.kernel_table, half_width, range.first, range.end,
                 args.sigma_factor, args.filtered, args.threshold);
  }
}

namespace detail {

// Channels that consecutive blocks of one kernel width let stand: filtered
// in one call, with the kernel built only when the width differs from the
// last one built.
struct KernelRun {
  double kernel_width;
  int first;
  int end;
};

class RunFilter {
 public:
  explicit RunFilter(const BlockPassArgs& args) : args_(args) {}

  void filter(const KernelRun& run) {
    // Equal widths give equal kernels; NaN never equals, so the first run
    // always builds.
    if (!(run.kernel_width == built_width_)) {
      built_half_width_ = build_kernel(run.kernel_width, args_.kernel_table);
      built_width_ = run.kernel_width;
    }
    filter_range(args_.spectrum, args_.count, args_.kernel_table, built_half_width_, run.first,
                 run.end, args_.sigma_factor, args_.filtered, args_.threshold);
  }

 private:
  const BlockPassArgs& args_;
  double built_width_ = std::numeric_limits<double>::quiet_NaN();
  int built_half_width_ = no_kernel;
};

}  // namespace detail

// The same channels with the same bits as filter_blocks_plain, but each
// filtered once, by the block whose value stands: a block stops where the
// reach-back of a later one begins. Only the four blocks after it can reach
// into it: the fifth starts 640 channels on, and even the widest reach-back,
// 499, stops after the block's end at 127. Blocks of one width next to each other share one kernel
// and one filter call. At large widths the plain pass filters a block's 128
// channels plus up to 499 that later blocks write again, and builds the same
// kernel for every block.
inline void filter_blocks(const BlockPassArgs& args) {
#if defined(MORVELT_SCALAR_REFERENCE)
  filter_blocks_plain(args);
#else
  constexpr int ahead = (max_half_width + block_channels - 1) / block_channels;
  const int blocks = detail::blocks_reaching_count(args);
  detail::BlockRange ranges[ahead + 1];  // block b in ranges[b % (ahead + 1)]
  for (int b = 0; b <= ahead && b < blocks; ++b) ranges[b] = detail::block_channels_of(args, b);

  detail::RunFilter runs(args);
  detail::KernelRun pending{0.0, 0, 0};  // empty
  for (int b = 0; b < blocks; ++b) {
    const detail::BlockRange range = ranges[b % (ahead + 1)];
    int end = range.end;
    for (int later = b + 1; later <= b + ahead && later < blocks; ++later) {
      const int reached_from = ranges[later % (ahead + 1)].first;
      if (reached_from < end) end = reached_from;
    }
    if (b + ahead + 1 < blocks) {
      ranges[b % (ahead + 1)] = detail::block_channels_of(args, b + ahead + 1);
    }
    if (range.first >= end) continue;
    if (pending.first < pending.end && range.first == pending.end &&
        range.kernel_width == pending.kernel_width) {
      pending.end = end;
      continue;
    }
    if (pending.first < pending.end) runs.filter(pending);
    pending = {range.kernel_width, range.first, end};
  }
  if (pending.first < pending.end) runs.filter(pending);
#endif
}

}  // namespace morvelt::core

#endif  // MORVELT_CORE_BLOCK_PASS_H
