// The one rule for what a line of a text format holds. Its fields are what
// lies between separators, where every Unicode white space counts as a
// separator and format characters at a field's ends are dropped (a no-break
// space before a count, a zero-width space after it, a byte-order mark on
// any line). A line is data when every field is a number, words (a header)
// when none is, mixed when both occur, blank when it has no field.
#ifndef MORVELT_READERS_LINE_KIND_H
#define MORVELT_READERS_LINE_KIND_H

#include <cstddef>
#include <string>
#include <string_view>

#include "readers/invisible.h"
#include "readers/text_scan.h"

namespace morvelt::readers {

// A line's fields, split by ASCII separator bytes and Unicode white space.
class Fields {
 public:
  Fields(std::string_view line, const ByteSet& separators) : text_(line), separators_(separators) {}

  bool next(std::string_view& field) {
    const std::size_t size = text_.size();
    for (;;) {
      std::size_t skip = 0;
      while (pos_ < size && (skip = separator_here()) != 0) pos_ += skip;
      if (pos_ == size) return false;
      const std::size_t start = pos_;
      while (pos_ < size && separator_here() == 0) ++pos_;
      field = strip_format(text_.substr(start, pos_ - start));
      // A field of format characters alone is nothing.
      if (!field.empty()) return true;
    }
  }

 private:
  // Length of the separator at pos_, zero for none: ASCII by the table,
  // anything beyond by the Unicode rule.
  std::size_t separator_here() const {
    const char c = text_[pos_];
    if (separators_.contains(c)) return 1;
    return static_cast<unsigned char>(c) < 0x80 ? 0 : unicode_space_here();
  }
  std::size_t unicode_space_here() const;

  std::string_view text_;
  const ByteSet& separators_;
  std::size_t pos_ = 0;
};

enum class LineKind { blank, data, words, mixed };

struct LineFields {
  LineKind kind = LineKind::blank;
  std::size_t count = 0;          // fields on the line
  std::string_view first[2];      // the first two fields
  std::string_view first_word;    // the first field that is not a number
  std::string_view first_number;  // the first field that is one
};

// A field is a number when it parses as one, whether or not it is in range
// or finite: "1e400" and "nan" are data that the reader then refuses.
bool is_number(std::string_view field);

LineFields classify_line(std::string_view line, const ByteSet& separators);

// "line N: " and what is wrong with a line of that kind where data were
// expected; empty for data and blank lines.
std::string line_problem(const LineFields& fields, bool after_data);

}  // namespace morvelt::readers

#endif  // MORVELT_READERS_LINE_KIND_H
