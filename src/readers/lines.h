// Walks text line by line, numbering from 1 and dropping a trailing CR.
#ifndef MORVELT_READERS_LINES_H
#define MORVELT_READERS_LINES_H

#include <cstddef>
#include <string_view>

namespace morvelt::readers {

class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}

  bool next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    std::size_t stop = text_.find('\n', pos_);
    if (stop == std::string_view::npos) stop = text_.size();
    line = text_.substr(pos_, stop - pos_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos_ = stop + 1;
    ++number_;
    return true;
  }

  std::size_t number() const { return number_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t number_ = 0;
};

inline std::string_view trim(std::string_view s) {
  const char* ws = " \t\r\n\f\v";
  const std::size_t a = s.find_first_not_of(ws);
  if (a == std::string_view::npos) return {};
  const std::size_t b = s.find_last_not_of(ws);
  return s.substr(a, b - a + 1);
}

}  // namespace morvelt::readers

#endif  // MORVELT_READERS_LINES_H
