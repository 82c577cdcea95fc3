// An output array with guard values past its end, for proving that a call
// writes nothing beyond the length it was given.
#ifndef MORVELT_TESTS_SUPPORT_GUARDED_H
#define MORVELT_TESTS_SUPPORT_GUARDED_H

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace morvelt_test {

// Exactly `size` values followed by guard values that the call must leave alone.
template <class T>
class Guarded {
 public:
  static constexpr std::size_t guards = 16;

  Guarded(std::size_t size, T fill, T guard)
      : size_(size), guard_(guard), data_(size + guards, guard) {
    std::fill(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(size), fill);
  }
  T* data() { return data_.data(); }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  std::size_t size() const { return size_; }

  bool guards_intact() const {
    for (std::size_t i = size_; i < data_.size(); ++i) {
      if (std::memcmp(&data_[i], &guard_, sizeof(T)) != 0) return false;
    }
    return true;
  }

 private:
  std::size_t size_;
  T guard_;
  std::vector<T> data_;
};

}  // namespace morvelt_test

#endif  // MORVELT_TESTS_SUPPORT_GUARDED_H
