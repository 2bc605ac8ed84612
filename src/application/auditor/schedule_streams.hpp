// The schedule stream commands: `sched_events_start` (the company's schedule events) and
// `sched_run_stream_start` (one run's live progress) each register a stream, start it as a
// task of its own and answer its id at once; the frames go to the UI's channel until the
// stream ends ("closed"), the company changes ("error" company_changed, "closed"), or
// `sched_stream_stop` or sign-out stop it (nothing more is sent).
//
//   auto id = co_await sched_run_stream_start(state, 7, "s1", "r1", send_frame);
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "common/task.hpp"

namespace qx::app {

inline constexpr std::string_view kScheduleStreamsTarget =
    "qx_application::commands::auditor_page::streams";

// StreamFrameOut: hands one frame (as its JSON object) to the UI; false when the send failed.
using StreamFrameOut = std::function<bool(const Json& frame)>;

struct StreamSettings {
  std::chrono::milliseconds watch_period = std::chrono::seconds(1);
};

Task<Result<std::string, AppError>> sched_events_start(AppStatePtr state, std::int64_t company_id,
                                                       StreamFrameOut out,
                                                       StreamSettings settings = {});
Task<Result<std::string, AppError>> sched_run_stream_start(AppStatePtr state,
                                                           std::int64_t company_id,
                                                           std::string schedule_id,
                                                           std::string run_id, StreamFrameOut out,
                                                           StreamSettings settings = {});
// sched_stream_stop: true when a stream of that company with that id ran and is now stopped.
bool sched_stream_stop(const AppState& state, std::int64_t company_id, const std::string& id);

}  // namespace qx::app
