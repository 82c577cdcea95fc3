#include "readers/line_kind.h"

#include "readers/invisible.h"
#include "readers/numbers.h"

namespace morvelt::readers {

std::size_t Fields::separator_here() const {
  const char c = text_[pos_];
  if (separators_.contains(c)) return 1;
  if (static_cast<unsigned char>(c) < 0x80) return 0;
  std::size_t length = 0;
  return invisible_at(text_.substr(pos_), length) == Invisible::white_space ? length : 0;
}

bool Fields::next(std::string_view& field) {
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

bool is_number(std::string_view field) {
  double value = 0.0;
  return parse_short_whole(field, value) ||
         parse_double(field, value) != NumberStatus::not_a_number;
}

LineFields classify_line(std::string_view line, const ByteSet& separators) {
  LineFields out;
  Fields fields(line, separators);
  bool numbers = false;
  bool words = false;
  for (std::string_view field; fields.next(field);) {
    if (out.count < 2) out.first[out.count] = field;
    ++out.count;
    if (is_number(field)) {
      if (!numbers) out.first_number = field;
      numbers = true;
    } else {
      if (!words) out.first_word = field;
      words = true;
    }
  }
  out.kind = out.count == 0 ? LineKind::blank
             : !words       ? LineKind::data
             : !numbers     ? LineKind::words
                            : LineKind::mixed;
  return out;
}

std::string line_problem(const LineFields& fields, bool after_data) {
  switch (fields.kind) {
    case LineKind::blank:
    case LineKind::data:
      return {};
    case LineKind::words:
      return quoted(fields.first_word) + " is not a number" +
             (after_data ? " (a line of words after the data)" : "");
    case LineKind::mixed:
      return quoted(fields.first_word) + " is not a number (the line mixes numbers and words)";
  }
  return {};
}

}  // namespace morvelt::readers
