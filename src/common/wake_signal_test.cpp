#include "common/wake_signal.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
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

// A wait still open when its runtime stops goes with the runtime: a later ring reaches no one
// and is kept, and the process ends normally (a wait kept elsewhere outlived it and hung the
// exit).
TEST(WakeSignal, AWaitOpenWhenItsRuntimeStopsGoesWithIt) {
  WakeSignal signal;
  {
    Runtime rt{2, 1};
    boost::asio::co_spawn(rt.executor(), signal.wait_for(60s), boost::asio::detached);
    std::this_thread::sleep_for(20ms);
  }
  signal.ring();
  Runtime rt{2, 1};
  EXPECT_TRUE(testing::block_on(rt.executor(), signal.wait_for(60s)));
}

}  // namespace
}  // namespace qx
