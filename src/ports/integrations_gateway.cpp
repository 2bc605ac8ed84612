/*
 * Supplies the default bodies of three IntegrationsGateway operations and all the overrides of
 * StubIntegrationsGateway. Each coroutine ends at its first co_return, awaiting nothing and
 * reading none of its arguments, which is why the parameters have no names. The defaults answer
 * with success, while the stub's coroutines share one helper that answers with an error, so
 * callers meet the signed-out state as an ordinary failed Result.
 */
#include "ports/integrations_gateway.hpp"

namespace qx::ports {

namespace {
// Returns only the error half of a Result, so the same helper serves operations whose value types
// differ, from std::int64_t to void.
std::unexpected<IntegrationsError> unauthenticated() {
  return fail(IntegrationsError::unauthenticated());
}
}  // namespace

// Default bodies.

Task<Result<std::vector<FileHolder>, IntegrationsError>> IntegrationsGateway::file_holders(
    std::int64_t, std::string) {
  // An empty list is a success, so a caller cannot tell "nobody holds this file" from an
  // implementation that did not override the lookup.
  co_return std::vector<FileHolder>{};
}

Task<Result<void, IntegrationsError>> IntegrationsGateway::start_session(std::int64_t, std::int64_t,
                                                                         SessionStart) {
  // A default-constructed Result<void, ...> holds success. The task's value is that Result, so it
  // has to be returned explicitly even though it carries no data.
  co_return Result<void, IntegrationsError>{};
}

Task<Result<void, IntegrationsError>> IntegrationsGateway::finish_session(std::int64_t,
                                                                          std::int64_t, std::string,
                                                                          SessionFinish) {
  // The stub inherits this and start_session, so with it a session opens and closes successfully
  // although the sends in between fail.
  co_return Result<void, IntegrationsError>{};
}

// StubIntegrationsGateway

Task<Result<std::int64_t, IntegrationsError>> StubIntegrationsGateway::create_integration(
    std::string, std::int64_t) {
  co_return unauthenticated();
}

Task<Result<std::vector<IntegrationListItem>, IntegrationsError>>
StubIntegrationsGateway::list_integrations(std::int64_t) {
  co_return unauthenticated();
}

Task<Result<void, IntegrationsError>> StubIntegrationsGateway::delete_integration(std::int64_t,
                                                                                  std::int64_t,
                                                                                  std::string) {
  // Fails instead of passing as a no-op, so a caller does not take the integration for removed.
  co_return unauthenticated();
}

Task<Result<TallyConfig, IntegrationsError>> StubIntegrationsGateway::bind(std::int64_t,
                                                                           std::int64_t,
                                                                           BindRequest) {
  co_return unauthenticated();
}

Task<Result<TallyConfig, IntegrationsError>> StubIntegrationsGateway::config(std::int64_t,
                                                                             std::int64_t) {
  co_return unauthenticated();
}

Task<Result<TallyConfig, IntegrationsError>> StubIntegrationsGateway::heartbeat(std::int64_t,
                                                                                std::int64_t,
                                                                                std::string,
                                                                                std::string) {
  co_return unauthenticated();
}

Task<Result<Dispatch, IntegrationsError>> StubIntegrationsGateway::send_records(std::int64_t,
                                                                                std::int64_t,
                                                                                RecordBatch) {
  // The batch parameter dies with the coroutine and nothing is queued, so a caller that wants to
  // retry must keep its own copy.
  co_return unauthenticated();
}

Task<Result<Dispatch, IntegrationsError>> StubIntegrationsGateway::dispatch(std::int64_t,
                                                                            std::int64_t,
                                                                            std::string) {
  co_return unauthenticated();
}

Task<Result<void, IntegrationsError>> StubIntegrationsGateway::delete_dispatch(std::int64_t,
                                                                               std::int64_t,
                                                                               std::string) {
  // Fails for whatever id is given; the rule that an unknown dispatch counts as deleted does not
  // apply here.
  co_return unauthenticated();
}

Task<Result<Dispatch, IntegrationsError>> StubIntegrationsGateway::cancel_dispatch(std::int64_t,
                                                                                   std::int64_t,
                                                                                   std::string) {
  co_return unauthenticated();
}

// A plain string has no room for an error, so the signed-out state shows here only as an empty
// address.
std::string StubIntegrationsGateway::base_url() const { return {}; }

Task<Result<TallyConfig, IntegrationsError>> StubIntegrationsGateway::update_watermark(
    std::int64_t, std::int64_t, std::string, std::optional<std::int64_t>,
    std::optional<std::int64_t>) {
  co_return unauthenticated();
}

}  // namespace qx::ports
