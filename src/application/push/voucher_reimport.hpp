// The re-import of one voucher on the cloud's request: read it again from Tally, turn it into
// its push record and queue it as a new run of one batch, which the push worker sends like any
// other.
//
//   auto session = co_await push::reimport_vouchers(*state, request_id, voucher_guid, day);
//
// Runs under the push-run lock; refuses while a run of the scope still sends. Nothing is
// written to Tally; up to the queueing a failure leaves no trace.
#pragma once

#include <optional>
#include <string>

#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "common/uuid.hpp"
#include "ports/port_types.hpp"

namespace qx::app::push {

// reimport_vouchers: the new session's id, or QX-SYNC-BUSY, the gate's refusal, QX-NOT-BOUND,
// QX-RECON-NOT-IN-TALLY, QX-RECON-NOT-SENT, a Tally failure or QX-PUSH-STORE.
Task<Result<Uuid, AppError>> reimport_vouchers(const AppState& state, std::string request_id,
                                               std::string external_id,
                                               std::optional<ports::Date> date);

}  // namespace qx::app::push
