// The measurement's start time as the formats write it, turned into one
// form: ISO 8601, "2012-09-17T13:41:07", with the fraction of a second and
// the zone ("Z", "+01:00") where the file gives them. One form, because the
// formats spell it in three ways (SPE's mm/dd/yyyy, N42's xs:dateTime, CHN's
// 17Sep121) and a writer of any format then spells it its own way.
#ifndef MORVELT_READERS_START_TIME_H
#define MORVELT_READERS_START_TIME_H

#include <optional>
#include <string>
#include <string_view>

namespace morvelt::readers {

// "09/17/2012 13:41:07", with a fraction of a second and "AM"/"PM" allowed
// (SPE's $DATE_MEA). Nullopt for text that is no valid date and time.
std::optional<std::string> start_time_from_us_date(std::string_view text);

// xs:dateTime, "2012-09-17T13:41:07.0Z" (N42), also with a one-digit hour
// and "AM"/"PM" as some writers give it. Nullopt as above.
std::optional<std::string> start_time_from_iso(std::string_view text);

// CHN's header: the date "17Sep121" (day, month, two-digit year, and '1' for
// the 2000s), the time "1341" and the seconds "07". Nullopt as above.
std::optional<std::string> start_time_from_chn(std::string_view date, std::string_view hhmm,
                                               std::string_view seconds);

}  // namespace morvelt::readers

#endif  // MORVELT_READERS_START_TIME_H
