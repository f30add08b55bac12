// When a QUIC connection of the simulator sets its timer again: only for an
// expiry earlier than the one it waits for, never for one already reached.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "scanner-sim/quic/expiry_timer.hpp"

namespace tapewatch::sim {
namespace {

TEST(SimQuicExpiryTimer, ActionForEachExpiry) {
  constexpr ngtcp2_tstamp kNow = 1'000'000;
  struct Case {
    std::optional<ngtcp2_tstamp> armed;
    ngtcp2_tstamp expiry;
    ExpiryAction expected;
  };
  const std::vector<Case> cases{
      {std::nullopt, kNoExpiry, ExpiryAction::keep_timer},
      {kNow + 50, kNoExpiry, ExpiryAction::keep_timer},  // fires early, finds nothing due
      {std::nullopt, kNow + 100, ExpiryAction::set_timer},
      {kNow + 200, kNow + 100, ExpiryAction::set_timer},  // wanted earlier than armed
      {kNow + 100, kNow + 100, ExpiryAction::keep_timer},
      {kNow + 100, kNow + 300, ExpiryAction::keep_timer},  // later: the armed wait comes first
      {std::nullopt, kNow, ExpiryAction::handle_now},
      {std::nullopt, kNow - 10, ExpiryAction::handle_now},
      {kNow + 100, kNow - 10, ExpiryAction::handle_now},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(expiry_action(c.armed, c.expiry, kNow), c.expected)
        << "armed " << (c.armed ? static_cast<long long>(*c.armed - kNow) : -1) << " expiry "
        << static_cast<long long>(c.expiry - kNow);
  }
}

}  // namespace
}  // namespace tapewatch::sim
