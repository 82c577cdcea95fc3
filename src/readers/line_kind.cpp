#include "readers/line_kind.h"

#include "readers/invisible.h"
#include "readers/numbers.h"

namespace morvelt::readers {

std::size_t Fields::unicode_space_here() const {
  std::size_t length = 0;
  return invisible_at(text_.substr(pos_), length) == Invisible::white_space ? length : 0;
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
