/*
 * Supplies the two session defaults of the base class and a stub whose other operations all fail
 * as unauthenticated. The stub does not override the session calls, so with it a session starts
 * and finishes successfully although sending records in between fails. Nothing here awaits, keeps
 * state or looks at its arguments.
 */
#include "ports/busy_ingest.hpp"

namespace qx::ports {

namespace {
// Returns the bare `std::unexpected` rather than a full result, so one helper serves operations
// with different value types: each `co_return` converts it to that operation's own Result.
std::unexpected<IntegrationsError> unauthenticated() {
  return fail(IntegrationsError::unauthenticated());
}
}  // namespace

// Default bodies.

Task<Result<void, IntegrationsError>> BusyIngest::start_session(std::int64_t, std::int64_t,
                                                                BusySessionStart) {
  // A value-initialized Result of void holds success, so an implementation without sessions need
  // not override this.
  co_return Result<void, IntegrationsError>{};
}

// Succeeds for any session id, including one that was never started, because no session is
// recorded.
Task<Result<void, IntegrationsError>> BusyIngest::finish_session(std::int64_t, std::int64_t,
                                                                 std::string, BusySessionFinish) {
  co_return Result<void, IntegrationsError>{};
}

// StubBusyIngest

Task<Result<std::int64_t, IntegrationsError>> StubBusyIngest::create_integration(std::string,
                                                                                 std::int64_t) {
  co_return unauthenticated();
}

Task<Result<std::vector<std::int64_t>, IntegrationsError>> StubBusyIngest::list_integrations(
    std::int64_t) {
  // A failure and not an empty list, so a caller can tell "not signed in" from "this company has
  // no integrations".
  co_return unauthenticated();
}

Task<Result<void, IntegrationsError>> StubBusyIngest::delete_integration(std::int64_t, std::int64_t,
                                                                         std::string) {
  co_return unauthenticated();
}

Task<Result<BusyConfig, IntegrationsError>> StubBusyIngest::bind(std::int64_t, std::int64_t,
                                                                 BusyBindRequest) {
  co_return unauthenticated();
}

Task<Result<BusyConfig, IntegrationsError>> StubBusyIngest::config(std::int64_t, std::int64_t) {
  co_return unauthenticated();
}

Task<Result<BusyConfig, IntegrationsError>> StubBusyIngest::heartbeat(std::int64_t, std::int64_t,
                                                                      std::string, std::string) {
  co_return unauthenticated();
}

Task<Result<Dispatch, IntegrationsError>> StubBusyIngest::send_records(std::int64_t, std::int64_t,
                                                                       BusyRecordBatch) {
  // The batch is dropped and no Dispatch is made up, so the caller gets nothing to pass on to
  // `dispatch` or `cancel_dispatch`.
  co_return unauthenticated();
}

Task<Result<Dispatch, IntegrationsError>> StubBusyIngest::dispatch(std::int64_t, std::int64_t,
                                                                   std::string) {
  co_return unauthenticated();
}

Task<Result<Dispatch, IntegrationsError>> StubBusyIngest::cancel_dispatch(std::int64_t,
                                                                          std::int64_t,
                                                                          std::string) {
  co_return unauthenticated();
}

}  // namespace qx::ports
