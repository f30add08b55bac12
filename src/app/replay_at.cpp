/*
 * Turns the text of a replay position into a ReplayAt and that into a point in recorded time. The
 * parser eats a string_view from the front: each helper removes what it matched, and the text is
 * accepted only if nothing is left at the end. A full time is settled while parsing, but a time of
 * day has to wait for the recording's first time, which supplies the day.
 */
#include "app/replay_at.hpp"

#include <ctime>

namespace tapewatch {

namespace {

using std::chrono::microseconds;

// Reads `count` digits at the front of `text`, taking them off.
bool take_digits(std::string_view& text, std::size_t count, int& out) {
  if (text.size() < count) return false;
  out = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // A failure here leaves the text untouched, though out may already hold part of the number.
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  text.remove_prefix(count);
  return true;
}

bool take(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

// "HH:MM:SS[.f{1,6}]" at the front of `text`.
std::optional<microseconds> take_clock(std::string_view& text) {
  int hours = 0, minutes = 0, seconds = 0;
  if (!take_digits(text, 2, hours) || !take(text, ':') || !take_digits(text, 2, minutes) ||
      !take(text, ':') || !take_digits(text, 2, seconds) || hours > 23 || minutes > 59 ||
      seconds > 59) {
    return std::nullopt;
  }
  std::int64_t micros = 0;
  if (take(text, '.')) {
    int digits = 0;
    // Stops after six digits; in a full time a seventh then stands where the zone should start,
    // and the text is refused.
    while (!text.empty() && text.front() >= '0' && text.front() <= '9' && digits < 6) {
      micros = micros * 10 + (text.front() - '0');
      text.remove_prefix(1);
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    // Scales the fraction to microseconds: ".5" reads as 5 with one digit, then five
    // multiplications give 500000.
    for (; digits < 6; ++digits) micros *= 10;
  }
  return std::chrono::hours(hours) + std::chrono::minutes(minutes) + std::chrono::seconds(seconds) +
         microseconds(micros);
}

}  // namespace

std::optional<ReplayAt> parse_replay_at(std::string_view text) {
  // "HH:MM:SS.ffffff" is 15 characters, while the shortest full time, "YYYY-MM-DDTHH:MM:SSZ", has
  // 20, so length alone separates the forms.
  if (text.size() <= 15) {  // a time of day
    const auto clock = take_clock(text);
    if (!clock || !text.empty()) return std::nullopt;
    return ReplayAt{clock, std::nullopt};
  }
  int year = 0, month = 0, day = 0;
  if (!take_digits(text, 4, year) || !take(text, '-') || !take_digits(text, 2, month) ||
      !take(text, '-') || !take_digits(text, 2, day) || !take(text, 'T')) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  const auto clock = take_clock(text);
  // The digits were taken without a range check; ok() refuses dates such as 2026-02-30.
  if (!date.ok() || !clock) return std::nullopt;
  std::chrono::minutes offset{0};
  if (!take(text, 'Z')) {
    // Noted before the sign is taken off the text below.
    const bool east = !text.empty() && text.front() == '+';
    int hours = 0, minutes = 0;
    if (!(take(text, '+') || take(text, '-')) || !take_digits(text, 2, hours) || !take(text, ':') ||
        !take_digits(text, 2, minutes) || hours > 23 || minutes > 59) {
      return std::nullopt;
    }
    offset = std::chrono::hours(hours) + std::chrono::minutes(minutes);
    // Clocks east of UTC run ahead, so their offset is subtracted: 14:30+01:00 is 13:30 UTC.
    if (east) offset = -offset;
  }
  if (!text.empty()) return std::nullopt;
  return ReplayAt{std::nullopt, std::chrono::sys_days(date) + *clock + offset};
}

RecordedTime resolve_replay_at(const ReplayAt& at, RecordedTime first) {
  if (at.absolute) return *at.absolute;
  const std::time_t t = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(first));
  std::tm local{};
  localtime_r(&t, &local);
  // The clock reading itself, so that the zone's offset is the one of that time.
  const std::chrono::hh_mm_ss clock(*at.time_of_day);
  local.tm_hour = static_cast<int>(clock.hours().count());
  local.tm_min = static_cast<int>(clock.minutes().count());
  local.tm_sec = static_cast<int>(clock.seconds().count());
  // Lets mktime work out whether daylight saving applies at the new time, which may differ from
  // the first line's.
  local.tm_isdst = -1;
  // mktime counts whole seconds, so the fraction is added back afterwards.
  return RecordedTime(std::chrono::seconds(std::mktime(&local))) + clock.subseconds();
}

}  // namespace tapewatch
