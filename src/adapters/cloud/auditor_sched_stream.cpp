/*
 * Reads the service's two live schedule feeds, which arrive as server-sent events, and hands them
 * to a caller's sink as typed frames. Each client method builds a handler and its time limits,
 * then runs `run_sched_stream`, which opens the connection, pumps the body and sends the closing
 * frames. Inside the pump, bytes are cut into lines, lines are gathered into items and the handler
 * turns each item's JSON into frames. Partial lines and unfinished events live in a
 * SchedStreamReader between reads, so one reader must see a body's chunks in order and be finished
 * only once, at the end. A failure is returned as an error, while the other endings tell the sink
 * that the stream closed.
 */
#include "adapters/cloud/auditor_sched_stream.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "adapters/cloud/auditor_client.hpp"
#include "adapters/cloud/auditor_readers.hpp"
#include "adapters/cloud/auditor_request.hpp"
#include "adapters/cloud/auditor_stream.hpp"
#include "common/text/utf8.hpp"
#include "common/text/white_space.hpp"
#include "ports/auditor_records_json.hpp"
#include "telemetry/log.hpp"

namespace qx::adapters::cloud {

using ports::AuditorError;

namespace {

constexpr std::string_view kLiveUpdatesStopped =
    "The company changed, so the live updates stopped.";

// Takes one line without its terminator. Data lines pile up in the reader until a blank line joins
// them with '\n', so "data: a", "data:b" and a blank line give one item "a\nb". A blank line with
// nothing gathered gives no item, and other fields, such as "event:" or "id:", are skipped.
void sched_stream_line(SchedStreamReader& r, std::string_view line,
                       std::vector<SchedStreamItem>& out) {
  if (line.empty()) {
    if (r.data_lines.empty()) return;
    std::string joined;
    for (std::size_t i = 0; i < r.data_lines.size(); ++i) {
      if (i) joined += '\n';
      joined += r.data_lines[i];
    }
    r.data_lines.clear();
    out.push_back({SchedStreamItem::Kind::Data, std::move(joined)});
  } else if (line.front() == ':') {
    // A comment is passed on at once, even between the data lines of one event, and leaves the
    // gathered data untouched.
    const std::string text = text::utf8_lossy(line.substr(1));
    out.push_back({SchedStreamItem::Kind::Comment, std::string(text::trim(text))});
  } else if (line.starts_with("data:")) {
    std::string_view v = line.substr(5);
    // Only one space belongs to the field syntax; further ones are content, so "data:  x" yields "
    // x".
    if (v.starts_with(' ')) v.remove_prefix(1);
    r.data_lines.push_back(text::utf8_lossy(v));
  }
}

// Absent, non-string and empty all give none, so callers can supply their own default with
// `value_or`.
std::optional<std::string> status_text(const Json& obj) {
  auto it = obj.find("status");
  if (it == obj.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    return std::nullopt;
  return it->get<std::string>();
}

// The reading loop's ends.
enum class Pump { Ended, ReadFailed, IdleTimeout, TooLong, Stopped, HandlerDone };

// `tick` bounds a single read, so the loop regains control to look at the stop check and the clock
// even when nothing arrives. `idle` counts from the last chunk and `max_total` from the start of
// pumping; none means no total limit.
struct Limits {
  std::chrono::milliseconds tick;
  std::chrono::milliseconds idle;
  std::optional<std::chrono::milliseconds> max_total;
};

// open_stream: GET with Accept text/event-stream, 429 waited out, the whole opening bounded by
// `open_limit`. A success gives the stream at its body; none means the time-out passed first.
Task<Result<std::optional<std::shared_ptr<BodyStream>>, AuditorError>> open_stream(
    const AuditorHttp& http, std::string path, const std::string& token, std::int64_t company_id,
    std::chrono::milliseconds open_limit, BodyStream::Strand strand) {
  if (!http.base_url) co_return fail(AuditorError::not_configured());
  // Taken once, before the loop, so all attempts and the waits between them draw on the same
  // allowance.
  const auto deadline = http.now() + open_limit;
  for (int attempt = 1;; ++attempt) {
    http::Request req;
    req.url = *http.base_url + path;
    req.headers = auditor_headers(token, company_id);
    req.headers.push_back({"Accept", "text/event-stream"});
    req.timeout = std::chrono::milliseconds(0);
    req.connect_timeout = http.stream_connect_timeout;
    // Checked before the stream starts, so the token never leaves for a URL this check refuses.
    if (auto ok = http::check_bearer_url(req.url); !ok)
      co_return fail(auditor_network_error(ok.error()));
    auto stream = BodyStream::start(http.http, std::move(req), strand);
    BodyStream::Next head;
    for (;;) {
      head = co_await stream->next(http.sched_tick);
      if (head.kind != BodyStream::Kind::Tick) break;
      // The clock is looked at only on a tick, so the opening can overrun by about one tick, and a
      // head that arrives in that last slice is still used.
      if (http.now() >= deadline) {
        co_await stream->close();
        co_return std::optional<std::shared_ptr<BodyStream>>();
      }
    }
    if (head.kind == BodyStream::Kind::Failed) co_return fail(auditor_network_error(head.error));
    if (head.kind != BodyStream::Kind::Head)
      co_return fail(AuditorError::network("the reply ended before its head"));
    if (head.status == 429) {
      // The wait is read from the head and the stream closed before sleeping, so no connection is
      // held open meanwhile. The third 429 fails with its own wait as the throttle time.
      const auto wait = auditor_retry_after_secs(head.headers);
      co_await stream->close();
      if (attempt >= kAuditorMaxSends) co_return fail(AuditorError::throttled(wait));
      // The time limit holds across the waits: one that would pass it ends the opening there.
      if (!co_await wait_before_resend(http, wait, attempt, deadline))
        co_return std::optional<std::shared_ptr<BodyStream>>();
      continue;
    }
    if (head.status < 200 || head.status > 299) {
      // The refusal's code and message are in the body, so it is gathered to its end before
      // mapping. If the transport fails midway, the caller gets that network error and not the
      // status.
      std::string body;
      for (;;) {
        auto next = co_await stream->next(http.sched_tick);
        if (next.kind == BodyStream::Kind::Chunk) body += next.chunk;
        if (next.kind == BodyStream::Kind::End) break;
        if (next.kind == BodyStream::Kind::Failed)
          co_return fail(auditor_network_error(next.error));
      }
      co_return fail(map_cloud_error(static_cast<std::uint16_t>(head.status), body));
    }
    co_return std::optional<std::shared_ptr<BodyStream>>(std::move(stream));
  }
}

// pump: hands each item on as the body arrives; `handle` answers true to stop. A read that
// fails leaves its error in `failure`.
template <class Handle>
Task<Pump> pump(const AuditorHttp& http, BodyStream& stream, Limits limits,
                const ports::StopCheck& stop, Handle handle,
                std::optional<http::HttpError>& failure) {
  // The idle clock starts now, not at the first chunk, so a stream that never sends anything also
  // times out.
  const auto start = http.now();
  auto last_data = start;
  SchedStreamReader reader;
  for (;;) {
    if (stop()) co_return Pump::Stopped;
    auto next = co_await stream.next(limits.tick);
    std::vector<SchedStreamItem> items;
    const bool ended = next.kind == BodyStream::Kind::End;
    if (next.kind == BodyStream::Kind::Chunk) {
      // Any chunk restarts the idle clock, even a comment or half a line, so a service that sends
      // only keep-alive comments holds the stream open.
      last_data = http.now();
      items = sched_stream_feed(reader, next.chunk);
    } else if (ended) {
      items = sched_stream_finish(reader);
    } else if (next.kind == BodyStream::Kind::Failed) {
      // The reader is not finished here, so an event cut off by the failure is dropped and not
      // delivered in part.
      failure = next.error;
      co_return Pump::ReadFailed;
    }
    for (auto& item : items) {
      // One chunk can hold many items, so the stop check is repeated before each; without it,
      // items would still reach the sink after a stop.
      if (stop()) co_return Pump::Stopped;
      if (handle(item)) co_return Pump::HandlerDone;
    }
    // Tested only after the items are handled, because the end of the body can itself release a
    // last event.
    if (ended) co_return Pump::Ended;
    const auto now = http.now();
    // Were `idle` 60 s and the last chunk seen at 100 s, the first pass at or after 160 s would
    // end here. When both limits have passed, idle is the one reported.
    if (now - last_data >= limits.idle) co_return Pump::IdleTimeout;
    if (limits.max_total && now - start >= *limits.max_total) co_return Pump::TooLong;
  }
}

template <class Frame, class Handle>
Task<Result<std::monostate, AuditorError>> run_sched_stream(
    const AuditorHttp* http, std::string path, std::string token, std::int64_t company_id,
    Limits limits, ports::StopCheck stop, ports::FrameSink<Frame> sink, Handle handle,
    BodyStream::Strand strand) {
  // The order matters to the receiver: the reason comes first, and the closed frame is the last
  // one sent.
  auto company_changed = [&] {
    sink(Frame{ports::StreamErrorFrame{"company_changed", std::string(kLiveUpdatesStopped)}});
    sink(Frame{ports::StreamClosedFrame{}});
  };
  // Already stopped means no request is made, yet the sink still gets the same two frames as for a
  // stop in mid-stream.
  if (stop()) {
    company_changed();
    co_return std::monostate{};
  }
  // The idle limit also bounds the opening. `token` is passed by reference into this coroutine's
  // own parameter, which lives across the suspension.
  auto opened =
      co_await open_stream(*http, std::move(path), token, company_id, limits.idle, strand);
  if (!opened) co_return fail(std::move(opened.error()));
  // Running out of time while opening is treated like going idle later: a closed frame and
  // success, no error.
  if (!*opened) {
    sink(Frame{ports::StreamClosedFrame{}});
    co_return std::monostate{};
  }
  auto stream = std::move(**opened);
  std::optional<http::HttpError> failure;
  const Pump outcome = co_await pump(*http, *stream, limits, stop, handle, failure);
  // Awaited on every outcome, before any closing frame or error goes out, so the stream is shut
  // down by the time the caller hears of the end.
  co_await stream->close();
  // A stream that broke off is a failure of the stream: its error frame, then "closed", come
  // from the task that ran it.
  if (outcome == Pump::ReadFailed && failure) co_return fail(auditor_network_error(*failure));
  // Only a stop gives the sink a reason. End of body, idle, total limit and a handler that is done
  // all look the same to it: a plain closed frame.
  if (outcome == Pump::Stopped)
    company_changed();
  else
    sink(Frame{ports::StreamClosedFrame{}});
  co_return std::monostate{};
}

}  // namespace

// Returns the items completed by these bytes and keeps the unfinished tail. After "data: a\r\nda"
// the data line is stored, "da" stays in the buffer and `searched` is 2; no item comes out until a
// blank line arrives.
std::vector<SchedStreamItem> sched_stream_feed(SchedStreamReader& r, std::string_view bytes) {
  std::vector<SchedStreamItem> out;
  r.buffer.append(bytes);
  std::size_t start = 0;
  // Bytes before `searched` are known to hold no line feed, so a long line arriving in small
  // chunks is not scanned again from its start.
  std::size_t from = r.searched;
  for (;;) {
    const auto lf = r.buffer.find('\n', from);
    if (lf == std::string::npos) break;
    // This view points into the buffer, so consumed bytes are erased only after the loop; erasing
    // inside it would also shift the offsets.
    std::string_view line(r.buffer.data() + start, lf - start);
    // Only a line feed ends a line. A CR that arrives at the end of one chunk waits in the buffer
    // and is removed when its LF comes.
    if (line.ends_with('\r')) line.remove_suffix(1);
    sched_stream_line(r, line, out);
    start = lf + 1;
    from = start;
  }
  r.buffer.erase(0, start);
  r.searched = r.buffer.size();
  // The cap measures only the unfinished tail, after complete lines are taken out. Data lines
  // already gathered are dropped with it, so they cannot be joined to data from after the gap;
  // items completed in this call are still returned.
  if (r.buffer.size() > kMaxSchedLine) {
    r.buffer.clear();
    r.searched = 0;
    r.data_lines.clear();
  }
  return out;
}

// For the end of the body: a last line without a line feed is taken as complete, then a blank line
// is supplied to release the pending event. A body ending in "data: x" therefore still gives the
// item "x".
std::vector<SchedStreamItem> sched_stream_finish(SchedStreamReader& r) {
  std::vector<SchedStreamItem> out;
  if (!r.buffer.empty()) {
    // The text is moved out first because `line` views it while the reader is reset.
    std::string rest = std::move(r.buffer);
    r.buffer.clear();
    r.searched = 0;
    std::string_view line = rest;
    if (line.ends_with('\r')) line.remove_suffix(1);
    sched_stream_line(r, line, out);
  }
  sched_stream_line(r, "", out);
  return out;
}

// Parses without exceptions; bad JSON, a non-object or a missing or empty "type" gives none. A
// schedule or run that cannot be read is left unset and the event still goes through.
std::optional<ports::ScheduleEvent> schedule_event_from_json(std::string_view text) {
  Json e = Json::parse(text.begin(), text.end(), nullptr, false);
  if (e.is_discarded() || !e.is_object()) return std::nullopt;
  auto type = e.find("type");
  if (type == e.end() || !type->is_string() || type->get_ref<const std::string&>().empty())
    return std::nullopt;
  ports::ScheduleEvent ev;
  ev.kind = type->get<std::string>();
  if (auto s = e.find("schedule"); s != e.end() && s->is_object())
    if (auto r = json::read_value<ports::ScheduleItem>(*s)) ev.schedule = std::move(*r);
  if (auto s = e.find("run"); s != e.end() && s->is_object())
    if (auto r = json::read_value<ports::ScheduleRun>(*s)) ev.run = std::move(*r);
  // The event's own id wins, then the schedule's, then the run's. With "schedule_id" empty and
  // only a readable run for "s1", the result is "s1".
  if (auto s = e.find("schedule_id");
      s != e.end() && s->is_string() && !s->get_ref<const std::string&>().empty())
    ev.schedule_id = s->get<std::string>();
  else if (ev.schedule)
    ev.schedule_id = ev.schedule->id;
  else if (ev.run)
    ev.schedule_id = ev.run->schedule_id;
  return ev;
}

// The flag is true when the run is over and reading should stop. Unusable text gives no frames and
// false, so one bad event does not end the stream.
std::pair<std::vector<ports::RunStreamFrame>, bool> run_stream_event_from_json(
    EventStreamState& state, std::string_view text) {
  Json e = Json::parse(text.begin(), text.end(), nullptr, false);
  if (e.is_discarded() || !e.is_object()) return {};
  auto type_it = e.find("type");
  if (type_it == e.end() || !type_it->is_string()) return {};
  const std::string type = type_it->get<std::string>();
  std::vector<ports::RunStreamFrame> out;
  // The service's own wording is not passed on; the sink gets a fixed sentence. The event is not
  // terminal, so reading continues until something else ends the stream.
  if (type == "error") {
    out.push_back(
        ports::StreamErrorFrame{"stream_error", "The live update connection was interrupted."});
    return {std::move(out), false};
  }
  if (type == "hydrate") {
    ports::RunHydrateFrame h;
    h.status = status_text(e).value_or("");
    if (auto p = e.find("progress"); p != e.end() && p->is_array())
      h.progress.assign(p->begin(), p->end());
    out.push_back(std::move(h));
    return {std::move(out), false};
  }
  // An explicit status wins over the type: "run_failed" with status "cancelled" reports
  // "cancelled", and without one "failed".
  if (type == "run_completed" || type == "run_failed") {
    out.push_back(ports::RunCompletedFrame{
        status_text(e).value_or(type == "run_completed" ? "completed" : "failed")});
    return {std::move(out), true};
  }
  // Other types go to the chat event reader. `state` carries over from one event to the next, so a
  // stream's events must all pass through the same one, in order.
  for (auto& f : chat_frames_from_event(state, e))
    out.push_back(ports::RunActivityFrame{std::move(f)});
  return {std::move(out), false};
}

auto AuditorClient::sched_events_stream(std::string token, std::int64_t company_id,
                                        ports::StopCheck stop,
                                        ports::FrameSink<ports::ScheduleEventFrame> sink)
    -> R<Nothing> {
  // The reading coroutine and its BodyStream get the same strand, so their work never runs at the
  // same time.
  auto strand = boost::asio::make_strand(co_await boost::asio::this_coro::executor);
  auto handle = [sink](const SchedStreamItem& item) {
    if (item.kind == SchedStreamItem::Kind::Comment) {
      // Only the comment "connected" becomes a frame; others have no effect beyond restarting the
      // idle clock.
      if (item.text == "connected") sink(ports::ScheduleConnectedFrame{});
    } else if (auto ev = schedule_event_from_json(item.text)) {
      sink(std::move(*ev));
    }
    // No event ends this feed, and it has no total limit below, so it lasts until the body ends or
    // fails, goes idle or is stopped.
    return false;
  };
  Limits limits{http_->sched_tick, http_->events_idle, std::nullopt};
  co_return co_await boost::asio::co_spawn(
      strand,
      run_sched_stream<ports::ScheduleEventFrame>(http_.get(), "/api/v1/schedules/events",
                                                  std::move(token), company_id, limits,
                                                  std::move(stop), sink, handle, strand),
      boost::asio::use_awaitable);
}

auto AuditorClient::sched_run_stream(std::string token, std::int64_t company_id,
                                     std::string schedule_id, std::string run_id,
                                     ports::StopCheck stop,
                                     ports::FrameSink<ports::RunStreamFrame> sink) -> R<Nothing> {
  // Checked before anything is opened: a bad id returns the error alone, and the sink receives no
  // frames.
  if (!valid_path_id(schedule_id) || !valid_path_id(run_id)) co_return fail(not_found_error());
  auto strand = boost::asio::make_strand(co_await boost::asio::this_coro::executor);
  // The handler is passed by value from coroutine to coroutine, so its copies share this state by
  // pointer; a state held by value would be separate in each copy.
  auto state = std::make_shared<EventStreamState>();
  auto handle = [sink, state](const SchedStreamItem& item) {
    if (item.kind != SchedStreamItem::Kind::Data) return false;
    auto [frames, terminal] = run_stream_event_from_json(*state, item.text);
    // The frames go out before the terminal flag is returned, so the completion frame reaches the
    // sink ahead of the closed frame.
    for (auto& f : frames) sink(std::move(f));
    return terminal;
  };
  Limits limits{http_->sched_tick, http_->run_idle, http_->run_max_total};
  std::string path = "/api/v1/schedules/" + schedule_id + "/runs/" + run_id + "/stream";
  // The coroutine holds only a raw pointer to `http_`; awaiting it here keeps this call suspended
  // until it is finished, and the client has to live that long.
  co_return co_await boost::asio::co_spawn(
      strand,
      run_sched_stream<ports::RunStreamFrame>(http_.get(), std::move(path), std::move(token),
                                              company_id, limits, std::move(stop), sink, handle,
                                              strand),
      boost::asio::use_awaitable);
}

}  // namespace qx::adapters::cloud
