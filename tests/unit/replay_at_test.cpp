#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "app/replay_at.hpp"
#include "replay/parse_line.hpp"

namespace tapewatch {
namespace {

RecordedTime utc(const char* text) { return *replay::parse_recorded_time(text); }

TEST(ReplayAt, ReadsATimeOfDayOrAFullTimeWithItsZone) {
  using std::chrono::microseconds;
  EXPECT_EQ(parse_replay_at("14:30:05"), (ReplayAt{microseconds(52'205'000'000), std::nullopt}));
  EXPECT_EQ(parse_replay_at("00:00:00.25"), (ReplayAt{microseconds(250'000), std::nullopt}));
  EXPECT_EQ(parse_replay_at("2026-12-17T14:30:05Z"),
            (ReplayAt{std::nullopt, utc("2026-12-17T14:30:05.000000Z")}));
  EXPECT_EQ(parse_replay_at("2026-12-17T15:30:05.5+01:00"),
            (ReplayAt{std::nullopt, utc("2026-12-17T14:30:05.500000Z")}));
  EXPECT_EQ(parse_replay_at("2026-12-17T09:30:05-05:00"),
            (ReplayAt{std::nullopt, utc("2026-12-17T14:30:05.000000Z")}));
  for (const char* bad : {"", "14:30", "24:00:00", "14:60:00", "14:30:05.", "14:30:05.1234567",
                          "14:30:05Z", "2026-12-17T14:30:05", "2026-02-30T14:30:05Z",
                          "2026-12-17 14:30:05Z", "2026-12-17T14:30:05+1:00", "yesterday"}) {
    EXPECT_EQ(parse_replay_at(bad), std::nullopt) << bad;
  }
}

// A time of day is local to the recording's first day, in the zone TZ names.
TEST(ReplayAt, ATimeOfDayFallsOnTheFirstDayInTheLocalZone) {
  ::setenv("TZ", "America/New_York", 1);
  ::tzset();
  const RecordedTime first = utc("2026-12-17T14:00:00.000000Z");  // 09:00 in New York
  EXPECT_EQ(resolve_replay_at(*parse_replay_at("09:30:00.5"), first),
            utc("2026-12-17T14:30:00.500000Z"));
  // Late in the evening there, the day is still the 17th, though UTC's is the 18th.
  EXPECT_EQ(resolve_replay_at(*parse_replay_at("21:00:00"), utc("2026-12-18T01:00:00.000000Z")),
            utc("2026-12-18T02:00:00.000000Z"));
  EXPECT_EQ(resolve_replay_at(*parse_replay_at("2026-12-17T14:30:05Z"), first),
            utc("2026-12-17T14:30:05.000000Z"));
  ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
}  // namespace tapewatch
