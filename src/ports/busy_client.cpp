/*
 * Gives the fixed answers used when no Busy is reached: an empty detection, the loopback address,
 * and a not-reachable failure from coroutines that await nothing and ignore the port, login and
 * query they are given.
 */
#include "ports/busy_client.hpp"

namespace qx::ports {

Task<BusyDetection> BusyClient::detect() { co_return BusyDetection{}; }

std::string StubBusyClient::host() const { return "127.0.0.1"; }

Task<Result<void, BusyError>> StubBusyClient::probe(std::uint16_t) {
  co_return fail(BusyError::not_reachable());
}

Task<Result<std::vector<BusyRow>, BusyError>> StubBusyClient::query(BusyLogin, std::string) {
  co_return fail(BusyError::not_reachable());
}

Task<Result<std::optional<std::string>, BusyError>> StubBusyClient::voucher(BusyLogin,
                                                                            std::int64_t) {
  co_return fail(BusyError::not_reachable());
}

}  // namespace qx::ports
