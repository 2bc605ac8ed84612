// The frame every firm command shares: the access token, then the active firm, then one
// FirmGateway call whose failure becomes the command's AppError. Also the active firm's
// choice, the practice view flag and the selected company's running sync, which the
// practice commands read.
//
//   auto frame = co_await enter_firm_frame(state);          // token, then active firm
//   if (!frame) co_return fail(std::move(frame).error());
//   co_return from_port(co_await state.firm->users(frame->token, frame->firm_id));
//
// Nothing here keeps state: every call reads the vault afresh.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "application/error_mappings.hpp"
#include "application/named_errors.hpp"
#include "application/push/run_summary.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/firm_gateway.hpp"

namespace qx::app::firm {

inline constexpr std::string_view kLogTarget = "qx_application::commands::firm";
inline constexpr std::string_view kSettingsLogTarget = "qx_application::commands::firm_settings";

// read_stored_firm_id: `app.active_firm_id` trimmed and parsed; none when absent or not a number.
Task<std::optional<std::int64_t>> read_stored_firm_id(ports::CredentialVault& vault);

// choose_firm: the first seat that can manage its firm, else the first seat; none for none.
const ports::FirmMembership* choose_firm(const std::vector<ports::FirmMembership>& seats);

// read_active_firm_id: the stored id as it is (not checked against the seats); else the
// chosen seat's firm, stored (a failed write is ignored). No seat: QX-FIRM-NONE.
Task<Result<std::int64_t, AppError>> read_active_firm_id(const AppState& state,
                                                         const std::string& token);

// set_practice_view: on writes `app.practice_view` = "1" and keeps the selected company; off
// deletes the flag, then the selected company. Answers whether the vault ended so (false when
// the flag was not written, or an entry to delete is still there).
Task<bool> set_practice_view(ports::CredentialVault& vault, bool on);

// PushSnapshot: the latest push session of one scope as the practice home shows it.
struct PushSnapshot {
  std::string state = "idle";  // "idle", "running", "done", "done_with_errors"
  std::optional<std::string> last_synced_at;
  std::optional<std::string> finished_at;
  push::RunSummary summary;
  std::uint64_t applied = 0;  // records answered so far
};

// push_snapshot: idle when the scope has no session or the store cannot be read.
Task<PushSnapshot> push_snapshot(const AppState& state, std::string company_id,
                                 std::string tally_company_guid, std::string api_origin);

struct RunningSync {
  std::int64_t company_id = 0;
  PushSnapshot snapshot;
};

// active_company_running_sync: the selected company while its latest push session runs; none
// without a selected company, without a stored Tally GUID, or when nothing runs.
Task<std::optional<RunningSync>> active_company_running_sync(const AppState& state);

// FirmFrame: what the frame hands the port call.
struct FirmFrame {
  std::string token;
  std::int64_t firm_id = 0;
};

// require_token: the stored access token, else QX-AUTH-401.
Task<Result<std::string, AppError>> require_token(const AppState& state);
// enter_firm_frame: the token, then the active firm.
Task<Result<FirmFrame, AppError>> enter_firm_frame(const AppState& state);

template <class T>
Result<T, AppError> from_port(Result<T, ports::FirmError> r) {
  if (!r) return fail(app_error_from_firm(std::move(r).error()));
  return std::move(*r);
}

// from_port_done: a port call that answers nothing.
inline Result<std::monostate, AppError> from_port_done(Result<std::monostate, ports::FirmError> r) {
  return from_port(std::move(r));
}

}  // namespace qx::app::firm
