// Helpers for the adapter's tests: running one task to completion, and a client pointed at
// a fake Tally.
#pragma once

#include "adapters/tally/tally_client.hpp"
#include "testing/block_on.hpp"
#include "testing/fake_tally.hpp"

namespace qx::adapters::tally {

template <class T>
T run_task(Task<T> task) {
  return qx::testing::block_on(std::move(task));
}

inline TallyHostConfig config_for_port(int port) {
  auto config = TallyHostConfig::make("127.0.0.1", static_cast<std::uint16_t>(port));
  config->request_timeout = std::chrono::milliseconds(3000);
  config->heavy_timeout = std::chrono::milliseconds(3000);
  return *config;
}

inline TallyClientPtr client_for(const testing::FakeTally& tally) {
  return *TallyClient::create(config_for_port(tally.port()));
}

}  // namespace qx::adapters::tally
