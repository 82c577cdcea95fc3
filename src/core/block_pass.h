// The calibrated search's block pass: one kernel per 128-channel block,
// each block filtering its channels and reaching back by its half-width.
#ifndef MORVELT_CORE_BLOCK_PASS_H
#define MORVELT_CORE_BLOCK_PASS_H

#include <limits>

#include "core/filter.h"
#include "core/kernel.h"
#include "core/resolution.h"

namespace morvelt::core {

struct block_pass_args {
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
struct block_range {
  double kernel_width;
  int half_width;
  int first;
  int end;
};

inline block_range block_channels_of(const block_pass_args& args, int block) {
  const int start = block_channels * block;
  const double w =
      block_kernel_width(modelled_fwhm(args.fwhm_coefficients, evaluation_channel(block)));
  const int half_width = kernel_half_width(w);
  const int reach = half_width > 0 ? half_width : 0;
  const int first = start > reach ? start - reach : 0;
  const int block_end = start + (block_channels - 1);
  return {w, half_width, first, block_end < args.count ? block_end : args.count};
}

// Blocks 0 ... n-1 can write something; a block whose reach-back starts at or
// beyond count writes nothing (499 is the widest reach).
inline int blocks_reaching_count(const block_pass_args& args) {
  const long long reaching =
      (static_cast<long long>(args.count) + max_half_width + block_channels - 1) / block_channels;
  const int blocks = block_count(args.block_span);
  return reaching < blocks ? static_cast<int>(reaching) : blocks;
}

}  // namespace detail

// The plain statement: every block in turn builds its kernel and filters its
// whole range, and later blocks overwrite the channels they reach back over.
inline void filter_blocks_plain(const block_pass_args& args) {
  const int blocks = detail::blocks_reaching_count(args);
  for (int b = 0; b < blocks; ++b) {
    const detail::block_range range = detail::block_channels_of(args, b);
    const int half_width = build_kernel(range.kernel_width, args.kernel_table);
    filter_range(args.spectrum, args.count, args.kernel_table, half_width, range.first, range.end,
                 args.sigma_factor, args.filtered, args.threshold);
  }
}

// The same channels with the same bits as filter_blocks_plain, but each
// filtered once, by the block whose value stands: the blocks are walked from
// the last, and each stops where a later block's reach-back begins. A block
// whose kernel width equals the one built before keeps that kernel. At large
// widths the plain pass filters a block's 128 channels plus up to 499 that a
// later block writes again, and builds the same kernel for every block.
inline void filter_blocks(const block_pass_args& args) {
#if defined(MORVELT_SCALAR_REFERENCE)
  filter_blocks_plain(args);
#else
  int covered_from = args.count;  // the channels from here on belong to later blocks
  double built_width = std::numeric_limits<double>::quiet_NaN();
  int built_half_width = no_kernel;
  for (int b = detail::blocks_reaching_count(args) - 1; b >= 0; --b) {
    const detail::block_range range = detail::block_channels_of(args, b);
    const int end = range.end < covered_from ? range.end : covered_from;
    if (range.first < covered_from) covered_from = range.first;
    if (range.first >= end) continue;
    // Equal widths give equal kernels; NaN never equals, so the first
    // block built always builds.
    if (!(range.kernel_width == built_width)) {
      built_half_width = build_kernel(range.kernel_width, args.kernel_table);
      built_width = range.kernel_width;
    }
    filter_range(args.spectrum, args.count, args.kernel_table, built_half_width, range.first, end,
                 args.sigma_factor, args.filtered, args.threshold);
  }
#endif
}

}  // namespace morvelt::core

#endif  // MORVELT_CORE_BLOCK_PASS_H
