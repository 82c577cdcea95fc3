// Scanning the text formats without allocating: lines ending in LF, CRLF
// or a lone CR, and tokens split by a set of separator bytes looked up in a
// table (one load per byte instead of a search of the separator string).
#ifndef MORVELT_READERS_TEXT_SCAN_H
#define MORVELT_READERS_TEXT_SCAN_H

#include <cstddef>
#include <string_view>

#include "readers/invisible.h"

namespace morvelt::readers {

class ByteSet {
 public:
  constexpr explicit ByteSet(std::string_view bytes) : member_{} {
    for (char c : bytes) member_[static_cast<unsigned char>(c)] = true;
  }
  constexpr bool contains(char c) const { return member_[static_cast<unsigned char>(c)]; }

 private:
  bool member_[256];
};

inline constexpr ByteSet white_space(" \t\r\n\f\v");

// s without white space and format characters at its ends (invisible.h):
// ASCII white space here, anything beyond ASCII by the Unicode rule.
inline std::string_view trim(std::string_view s) {
  std::size_t a = 0;
  std::size_t b = s.size();
  while (a < b && white_space.contains(s[a])) ++a;
  while (b > a && white_space.contains(s[b - 1])) --b;
  s = s.substr(a, b - a);
  const auto high = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
  if (!s.empty() && (high(s.front()) || high(s.back()))) return strip_invisible(s);
  return s;
}

class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}

  bool next(std::string_view& line) {
    const std::size_t size = text_.size();
    if (pos_ >= size) return false;
    const char* data = text_.data();
    std::size_t stop = pos_;
    while (stop < size && data[stop] != '\n' && data[stop] != '\r') ++stop;
    line = text_.substr(pos_, stop - pos_);
    pos_ = stop + 1;
    if (stop < size && data[stop] == '\r' && pos_ < size && data[pos_] == '\n') ++pos_;
    ++number_;
    return true;
  }

  std::size_t number() const { return number_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t number_ = 0;
};

class Tokens {
 public:
  Tokens(std::string_view text, const ByteSet& separators) : text_(text), separators_(separators) {}

  bool next(std::string_view& token) {
    const std::size_t size = text_.size();
    const char* data = text_.data();
    while (pos_ < size && separators_.contains(data[pos_])) ++pos_;
    if (pos_ == size) return false;
    const std::size_t start = pos_;
    while (pos_ < size && !separators_.contains(data[pos_])) ++pos_;
    token = text_.substr(start, pos_ - start);
    return true;
  }

  // What is left after the tokens taken so far.
  std::string_view rest() const { return text_.substr(pos_); }

 private:
  std::string_view text_;
  const ByteSet& separators_;
  std::size_t pos_ = 0;
};

// The text of a file in a text format: a UTF-8 byte-order mark dropped;
// UTF-16 and binary data (a NUL byte) refused with a ReadError saying so.
std::string_view text_body(std::string_view content);

}  // namespace morvelt::readers

#endif  // MORVELT_READERS_TEXT_SCAN_H
