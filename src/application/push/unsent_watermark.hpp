// Watermarks the cloud has not taken yet, kept and sent again until it does. How far a
// company's books were sent goes to the cloud with `send_watermark` (a sent run's finish, a run
// that found nothing to send); a refusal or a send that never got an answer keeps it, in the
// link runtime and in the vault entry "push.unsent_wm.{guid8}" (so a restart sends it too), and
// the push worker sends it again with `resend_watermark` after each pass, waiting longer after
// each refusal, up to a minute. A run that reads the cloud's watermark sends the kept one first,
// without waiting; while the cloud still refuses it, that run starts from the cloud's older
// watermark and sends that stretch again, and the status says so (`unsent_watermark_notice`).
//
//   if (co_await push::send_watermark(state, target, session, master, voucher)) ... taken
//   co_await push::resend_watermark(state, target);   // the worker, each pass
//   co_await push::resend_watermark(state, target, true);   // a run, before the cloud's
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "application/app_state.hpp"
#include "common/json.hpp"
#include "common/task.hpp"

namespace qx::app::push {

// WatermarkTarget: the link a watermark is sent over.
struct WatermarkTarget {
  std::int64_t integration_id = 0;
  std::int64_t company_id = 0;
  std::string tally_company_guid;
};

// send_watermark: the given sides, with the kept value of a side not given, sent to the cloud;
// whether it took them. Taken: nothing is kept any more. Refused or unanswered: the sent values
// are kept to send again, and the warning "watermark not taken by the cloud — kept to send
// again" is logged with `session_id`, `master`, `voucher` and `error`. Sends of one process
// never overlap, so an older value never lands after a newer one.
Task<bool> send_watermark(const AppState& state, WatermarkTarget target, std::string session_id,
                          std::optional<std::int64_t> master, std::optional<std::int64_t> voucher);

// resend_watermark: the company's kept watermark (read from the vault once after a start) sent
// again once its wait is over, or at once with `now` (a run about to read the cloud's);
// taken, it is logged as "advanced watermark". A kept value of another link of the same books
// is dropped: it says nothing of what the new link holds.
Task<void> resend_watermark(const AppState& state, WatermarkTarget target, bool now = false);

// unsent_watermark_notice: the status's words while the company has a kept watermark:
// {"message", "error" (the cloud's last answer), "since" (the first refusal, RFC 3339)}.
std::optional<Json> unsent_watermark_notice(const AppState& state,
                                            std::string_view tally_company_guid);

}  // namespace qx::app::push
