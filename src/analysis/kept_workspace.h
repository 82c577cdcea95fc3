// Working arrays each thread keeps from one search to the next: fresh pages
// for every spectrum cost more than a search of a few thousand channels.
#ifndef MORVELT_ANALYSIS_KEPT_WORKSPACE_H
#define MORVELT_ANALYSIS_KEPT_WORKSPACE_H

#include <cstddef>

namespace morvelt::analysis {

// Past this many channels a workspace's arrays are released after the call
// rather than kept for the next: the batch's workers live as long as the
// process, and each keeps its own. The search's passes run in stretches, so
// their workspace is a stretch long whatever the spectrum and always kept;
// what is released is the whole-spectrum stages' (the plain statement) and
// the width estimate's binned counts. A pool of workers each holding a
// million channels' arrays for good would escape the tool's memory budget,
// which counts a search's arrays only while it runs.
inline constexpr std::size_t kept_channels = std::size_t{1} << 16;

// The thread's workspace of type W for one call on `channels` channels,
// emptied again afterwards if the spectrum was too long to keep.
#ifdef _WIN32
// On Windows the layer also runs inside a DLL (the C interface), where a
// thread_local with a destructor (MinGW's emulated TLS) can leave a process
// hanging at exit once threads that used it have ended: each call makes its
// own arrays there instead.
template <class W>
class KeptWorkspace {
 public:
  explicit KeptWorkspace(std::size_t /*channels*/) {}
  KeptWorkspace(const KeptWorkspace&) = delete;
  KeptWorkspace& operator=(const KeptWorkspace&) = delete;
  ~KeptWorkspace() = default;

  W& get() const { return workspace_; }

 private:
  mutable W workspace_;
};
#else
template <class W>
class KeptWorkspace {
 public:
  explicit KeptWorkspace(std::size_t channels) : channels_(channels) {}
  KeptWorkspace(const KeptWorkspace&) = delete;
  KeptWorkspace& operator=(const KeptWorkspace&) = delete;
  ~KeptWorkspace() {
    if (channels_ > kept_channels) workspace() = W{};
  }

  W& get() const { return workspace(); }

 private:
  static W& workspace() {
    thread_local W w;
    return w;
  }

  std::size_t channels_;
};
#endif

}  // namespace morvelt::analysis

#endif  // MORVELT_ANALYSIS_KEPT_WORKSPACE_H
