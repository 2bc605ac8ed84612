/*
 * Runs each schedule stream as a detached task that outlives the command that started it. Both
 * start commands wrap one port operation in a lambda and hand it to start_stream, which guards the
 * company, registers the stream, spawns stream_task and attaches the cancel flag before it answers
 * the id. The task keeps a company watch beside the port call and takes its entry out of the
 * registry at the end. Two shared flags end a stream: the run flag, cleared by the watch or by a
 * stop, and the cancel flag, which also silences its frames.
 */
#include "application/auditor/schedule_streams.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "application/agent/company_guard.hpp"
#include "application/auditor/company_watch.hpp"
#include "application/error_mappings.hpp"
#include "ports/auditor_records_json.hpp"

namespace qx::app {

namespace {

struct StreamTask {
  AppStatePtr state;
  std::string id;
  std::string token;
  std::int64_t company_id = 0;
  // Shared with the registry entry and the company watch, so either side can end the port call
  // through its stop check.
  std::shared_ptr<std::atomic<bool>> running;
  std::shared_ptr<std::atomic<bool>> cancelled;
  StreamFrameOut out;
  StreamSettings settings;
};

// send: a frame reaches the UI unless the stream was stopped; a failed send is ignored.
void send(const StreamTask& t, const Json& frame) {
  if (!t.cancelled->load()) (void)t.out(frame);
}

template <class Run>
Task<void> stream_task(StreamTask t, Run run) {
  auto watch = spawn_company_watch(co_await boost::asio::this_coro::executor, t.state, t.company_id,
                                   t.running, t.settings.watch_period);
  auto ended = co_await run(t);
  // The watch is needed only while the port call runs; it ends here so that it doesn't go on
  // polling for a finished stream.
  watch->abort();
  // A port failure becomes an error frame followed by "closed", so a UI waiting for "closed" gets
  // it on this path too.
  if (!ended && !t.cancelled->load()) {
    AppError e = app_error_from_auditor(std::move(ended.error()));
    send(t, Json{{"type", "error"}, {"code", std::string(e.code())}, {"message", e.display()}});
    send(t, Json{{"type", "closed"}});
  }
  forget_stream(*t.state->streams, t.id);
}

template <class Run>
Task<Result<std::string, AppError>> start_stream(AppStatePtr state, std::int64_t company_id,
                                                 StreamFrameOut out, StreamSettings settings,
                                                 Run run) {
  // The guard comes before registration, so a refused start leaves no entry behind.
  auto guard = co_await require_agent_company(*state, company_id);
  if (!guard) co_return fail(std::move(guard.error()));
  auto [id, running] = register_stream(*state->streams, company_id);
  StreamTask t{state,          id,      std::move(guard->token),
               company_id,     running, std::make_shared<std::atomic<bool>>(false),
               std::move(out), settings};
  // Copied now because t is moved into the task below.
  auto cancelled = t.cancelled;
  boost::asio::co_spawn(co_await boost::asio::this_coro::executor,
                        stream_task(std::move(t), std::move(run)), boost::asio::detached);
  // A stop may have removed the entry before this point; attaching then sets the cancel flag at
  // once.
  attach_stream_task(*state->streams, id, std::move(cancelled));
  co_return id;
}

}  // namespace

Task<Result<std::string, AppError>> sched_events_start(AppStatePtr state, std::int64_t company_id,
                                                       StreamFrameOut out,
                                                       StreamSettings settings) {
  auto run = [](const StreamTask& t) {
    return t.state->auditor_page->sched_events_stream(
        t.token, t.company_id,
        [running = t.running, cancelled = t.cancelled] {
          return !running->load() || cancelled->load();
        },
        [&t](ports::ScheduleEventFrame f) { send(t, ports::schedule_event_frame_json(f)); });
  };
  co_return co_await start_stream(std::move(state), company_id, std::move(out), settings, run);
}

Task<Result<std::string, AppError>> sched_run_stream_start(AppStatePtr state,
                                                           std::int64_t company_id,
                                                           std::string schedule_id,
                                                           std::string run_id, StreamFrameOut out,
                                                           StreamSettings settings) {
  // The ids are copied into the lambda, which the task owns, since this command returns while the
  // stream still runs.
  auto run = [schedule_id, run_id](const StreamTask& t) {
    return t.state->auditor_page->sched_run_stream(
        t.token, t.company_id, schedule_id, run_id,
        [running = t.running, cancelled = t.cancelled] {
          return !running->load() || cancelled->load();
        },
        [&t](ports::RunStreamFrame f) { send(t, ports::run_stream_frame_json(f)); });
  };
  co_return co_await start_stream(std::move(state), company_id, std::move(out), settings, run);
}

bool sched_stream_stop(const AppState& state, std::int64_t company_id, const std::string& id) {
  return stop_schedule_stream(*state.streams, company_id, id);
}

}  // namespace qx::app
