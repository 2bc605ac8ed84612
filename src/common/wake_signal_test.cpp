#include "common/wake_signal.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/runtime.hpp"
#include "testing/block_on.hpp"

namespace qx {
namespace {

using namespace std::chrono_literals;

// A ring before the wait is kept for it, and several count as one; with no ring the wait ends
// at its limit; a ring from another thread ends a long wait.
TEST(WakeSignal, ARingIsKeptForTheNextWaitAndEndsOneUnderWay) {
  Runtime rt{2, 1};
  WakeSignal signal;
  signal.ring();
  signal.ring();
  EXPECT_TRUE(testing::block_on(rt.executor(), signal.wait_for(60s)));
  EXPECT_FALSE(testing::block_on(rt.executor(), signal.wait_for(1ms)));

  std::thread ringer([&] {
    std::this_thread::sleep_for(20ms);
    signal.ring();
  });
  EXPECT_TRUE(testing::block_on(rt.executor(), signal.wait_for(60s)));
  ringer.join();
  EXPECT_FALSE(testing::block_on(rt.executor(), signal.wait_for(1ms)));
}

}  // namespace
}  // namespace qx
