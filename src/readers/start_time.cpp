#include "readers/start_time.h"

#include <array>
#include <cctype>
#include <cstdio>

namespace morvelt::readers {

namespace {

// Reads the text from left to right; every step fails without moving.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  // A whole number of `least` to `most` digits.
  std::optional<int> digits(std::size_t least, std::size_t most) {
    std::size_t n = 0;
    int value = 0;
    while (n < most && at_ + n < text_.size() &&
           std::isdigit(static_cast<unsigned char>(text_[at_ + n])) != 0) {
      value = value * 10 + (text_[at_ + n] - '0');
      ++n;
    }
    if (n < least) return std::nullopt;
    at_ += n;
    return value;
  }
  bool take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool take_any(std::string_view word) {
    if (text_.size() - at_ < word.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k) {
      if (std::toupper(static_cast<unsigned char>(text_[at_ + k])) != word[k]) return false;
    }
    at_ += word.size();
    return true;
  }
  void spaces() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
  }
  // ".0", ".409": the digits as written.
  std::string fraction() {
    if (at_ + 1 >= text_.size() || text_[at_] != '.' ||
        std::isdigit(static_cast<unsigned char>(text_[at_ + 1])) == 0) {
      return "";
    }
    std::size_t end = at_ + 1;
    while (end < text_.size() && end - at_ <= 9 &&
           std::isdigit(static_cast<unsigned char>(text_[end])) != 0) {
      ++end;
    }
    std::string out(text_.substr(at_, end - at_));
    at_ = end;
    return out;
  }
  bool done() {
    spaces();
    return at_ == text_.size();
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

struct Parts {
  int year, month, day, hour, minute, second;
  std::string fraction;
  std::string zone;
};

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::optional<std::string> iso(const Parts& p) {
  constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (p.year < 1 || p.month < 1 || p.month > 12 || p.day < 1) return std::nullopt;
  const int month_days =
      days[static_cast<std::size_t>(p.month - 1)] + (p.month == 2 && leap(p.year) ? 1 : 0);
  // 60: a leap second.
  if (p.day > month_days || p.hour > 23 || p.minute > 59 || p.second > 60) return std::nullopt;
  char text[80];
  (void)std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", p.year, p.month, p.day,
                      p.hour, p.minute, p.second);
  return std::string(text) + p.fraction + p.zone;
}

// "h:mm:ss[.f][ AM|PM]" into `p`.
bool clock(Cursor& c, Parts& p) {
  const auto h = c.digits(1, 2);
  if (!h || !c.take(':')) return false;
  const auto m = c.digits(2, 2);
  if (!m || !c.take(':')) return false;
  const auto s = c.digits(2, 2);
  if (!s) return false;
  p.hour = *h;
  p.minute = *m;
  p.second = *s;
  p.fraction = c.fraction();
  c.spaces();
  const bool am = c.take_any("AM");
  const bool pm = !am && c.take_any("PM");
  if (am || pm) {
    if (p.hour < 1 || p.hour > 12) return false;
    p.hour = p.hour % 12 + (pm ? 12 : 0);
  }
  return true;
}

}  // namespace

std::optional<std::string> start_time_from_us_date(std::string_view text) {
  Cursor c(text);
  c.spaces();
  Parts p{};
  const auto month = c.digits(1, 2);
  if (!month || !c.take('/')) return std::nullopt;
  const auto day = c.digits(1, 2);
  if (!day || !c.take('/')) return std::nullopt;
  const auto year = c.digits(4, 4);
  if (!year) return std::nullopt;
  p.year = *year;
  p.month = *month;
  p.day = *day;
  c.spaces();
  if (!clock(c, p) || !c.done()) return std::nullopt;
  return iso(p);
}

std::optional<std::string> start_time_from_iso(std::string_view text) {
  Cursor c(text);
  c.spaces();
  Parts p{};
  const auto year = c.digits(4, 4);
  if (!year || !c.take('-')) return std::nullopt;
  const auto month = c.digits(2, 2);
  if (!month || !c.take('-')) return std::nullopt;
  const auto day = c.digits(2, 2);
  if (!day || !(c.take('T') || c.take(' '))) return std::nullopt;
  p.year = *year;
  p.month = *month;
  p.day = *day;
  if (!clock(c, p)) return std::nullopt;
  if (c.take('Z')) {
    p.zone = "Z";
  } else if (const bool east = c.take('+'); east || c.take('-')) {
    const auto zh = c.digits(2, 2);
    (void)c.take(':');
    const auto zm = c.digits(2, 2);
    if (!zh || !zm || *zh > 14 || *zm > 59) return std::nullopt;
    char zone[32];
    (void)std::snprintf(zone, sizeof zone, "%c%02d:%02d", east ? '+' : '-', *zh, *zm);
    p.zone = zone;
  }
  if (!c.done()) return std::nullopt;
  return iso(p);
}

std::optional<std::string> start_time_from_chn(std::string_view date, std::string_view hhmm,
                                               std::string_view seconds) {
  constexpr std::array<std::string_view, 12> months = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                       "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  if (date.size() != 8 || hhmm.size() != 4 || seconds.size() != 2) return std::nullopt;
  Cursor d(date.substr(0, 2));
  const auto day = d.digits(2, 2);
  Cursor m(date.substr(2, 3));
  int month = 0;
  for (std::size_t k = 0; k < months.size() && month == 0; ++k) {
    if (m.take_any(months[k])) month = static_cast<int>(k) + 1;
  }
  Cursor y(date.substr(5, 2));
  const auto year = y.digits(2, 2);
  Cursor t(hhmm);
  const auto hour = t.digits(2, 2);
  const auto minute = t.digits(2, 2);
  Cursor s(seconds);
  const auto second = s.digits(2, 2);
  if (!day || month == 0 || !year || !hour || !minute || !second) return std::nullopt;
  const int century = date[7] == '1' ? 2000 : 1900;
  return iso({century + *year, month, *day, *hour, *minute, *second, "", ""});
}

}  // namespace morvelt::readers
