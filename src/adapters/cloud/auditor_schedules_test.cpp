/*
 * Drives the client's schedule methods and both of its live streams against a fake auditor, then
 * checks the requests that went out as well as the results. Replies are scripted per method and
 * path where a test needs a refusal, a malformed body or a stream with exact bytes; elsewhere the
 * fake answers by itself. Stream tests gather frames through a callback and compare their JSON
 * forms, which pins the wire shape and the order together. The last tests skip the client and feed
 * the event parsers and the line reader directly.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "adapters/cloud/auditor_client.hpp"
#include "adapters/cloud/auditor_readers.hpp"
#include "adapters/cloud/auditor_sched_stream.hpp"
#include "ports/auditor_records_json.hpp"
#include "testing/block_on.hpp"
#include "testing/fake_auditor.hpp"

namespace qx::adapters::cloud {
namespace {

using ports::AuditorError;
using qx::testing::block_on;
using qx::testing::FakeAuditor;

// The auditor is declared before the client because its base URL configures the client, and
// because members are destroyed in reverse order, so the client goes first and never outlives the
// server it talks to.
struct Frame {
  FakeAuditor auditor;
  std::shared_ptr<AuditorClient> client;
  Frame() {
    auto http = new_auditor_http(auditor_config_from_env_value(auditor.base_url().c_str()));
    // Has to be set before http is moved into the client.
    http.sched_tick = std::chrono::milliseconds(5);
    client = std::make_shared<AuditorClient>(std::move(http));
  }
};

// Follows one schedule through its life. The steps depend on each other: created->id and run->id
// feed the later calls, and the bulk delete comes last because it removes the schedule.
TEST(AuditorSchedules, CreateRunAndFollowTheRunStream) {
  Frame f;
  ports::ScheduleBody body{.title = "Month-end check",
                           .instructions = "Check GST",
                           .frequency = "daily",
                           .schedule_kind = "interval",
                           .timezone = "Asia/Kolkata"};
  auto created = block_on(f.client->sched_create("tok", 7, body));
  ASSERT_TRUE(created) << created.error().debug();
  EXPECT_EQ(created->title, "Month-end check");
  EXPECT_EQ(created->status, "active");
  // Compared as parsed JSON, so the order of keys does not matter but an extra key would fail.
  // This shows that unset fields such as cron_expression are left out.
  EXPECT_EQ(Json::parse(f.auditor.requests().back().body), (Json{{"title", "Month-end check"},
                                                                 {"instructions", "Check GST"},
                                                                 {"frequency", "daily"},
                                                                 {"schedule_kind", "interval"},
                                                                 {"timezone", "Asia/Kolkata"}}));

  // A limit of 0 is raised to 1, as the target below shows; the status is added after limit and
  // offset.
  auto list = block_on(f.client->sched_list("tok", 7, std::string("active"), 0, 0));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->total, 1);
  EXPECT_EQ(f.auditor.requests().back().target,
            "/api/v1/schedules/?limit=1&offset=0&status=active");

  // The "paused" seen here comes from the GET that follows the PATCH, so it proves that the state
  // was stored and not just acknowledged.
  auto paused = block_on(f.client->sched_set_paused("tok", 7, created->id, true));
  ASSERT_TRUE(paused);
  EXPECT_EQ(paused->status, "paused");

  auto run = block_on(f.client->sched_run_now("tok", 7, created->id));
  ASSERT_TRUE(run) << run.error().debug();
  EXPECT_EQ(run->schedule_id, created->id);

  std::vector<Json> frames;
  // The stop callback always answers false, so the call returns because the run ends. block_on
  // returns after that, so frames is complete when it is checked.
  auto followed = block_on(f.client->sched_run_stream(
      "tok", 7, created->id, run->id, [] { return false; },
      [&](ports::RunStreamFrame fr) { frames.push_back(ports::run_stream_frame_json(fr)); }));
  ASSERT_TRUE(followed) << followed.error().debug();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0],
            (Json{{"type", "hydrate"}, {"status", "running"}, {"progress", Json::array()}}));
  // A chat event of the run is wrapped: the outer type is "activity" and the chat frame sits
  // unchanged under "frame".
  EXPECT_EQ(frames[1], (Json{{"type", "activity"},
                             {"frame", {{"type", "content"}, {"delta", "Checked 12 ledgers."}}}}));
  EXPECT_EQ(frames[2], (Json{{"type", "completed"}, {"status", "completed"}}));
  // "closed" follows "completed" as a frame of its own, so a listener can tell the run's outcome
  // from the end of the stream.
  EXPECT_EQ(frames[3], (Json{{"type", "closed"}}));

  // The other end of the clamp: 500 is asked and 200 is sent.
  auto runs = block_on(f.client->sched_runs("tok", 7, created->id, 500, 0));
  ASSERT_TRUE(runs);
  EXPECT_EQ(runs->items.size(), 1u);
  EXPECT_EQ(f.auditor.requests().back().target,
            "/api/v1/schedules/" + created->id + "/runs?limit=200&offset=0");
  // No run id, so the read-all path is expected.
  ASSERT_TRUE(block_on(f.client->sched_run_read("tok", 7, created->id, std::nullopt)));
  EXPECT_EQ(f.auditor.requests().back().path,
            "/api/v1/schedules/" + created->id + "/runs/read-all");
  auto preview = block_on(f.client->sched_email_preview("tok", 7, created->id, run->id));
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->subject, "Run of Month-end check");
  // Compared as raw text, which also pins the compact form without spaces.
  EXPECT_EQ(f.auditor.requests().back().body, R"({"run_id":")" + run->id + R"("})");

  // "nope" is well formed, so it passes the local id check and reaches the service. An unknown id
  // is then listed in not_found and does not fail the call.
  auto deleted = block_on(f.client->sched_bulk_delete("tok", 7, {created->id, "nope"}));
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->deleted, std::vector<std::string>{created->id});
  EXPECT_EQ(deleted->not_found, std::vector<std::string>{"nope"});
}

// The first group of calls is refused by the client itself; the later ones get scripted replies
// that it must reword, reject or read leniently.
TEST(AuditorSchedules, RefusalsAndBadReplies) {
  Frame f;
  // Gives "ok" on success, so a call that wrongly passes shows up as a plain mismatch instead of
  // an access to a missing error.
  auto code = [](const auto& r) { return r ? std::string("ok") : r.error().service().code; };
  EXPECT_EQ(code(block_on(f.client->sched_create("tok", 7, {.title = "x", .timezone = "  "}))),
            "timezone_required");
  EXPECT_EQ(code(block_on(f.client->sched_list("tok", 7, std::string("Active"), 10, 0))),
            "invalid_status");
  EXPECT_EQ(code(block_on(f.client->sched_bulk_delete("tok", 7, {}))), "invalid_request");
  // "a" is fine and "b/c" is not: a single bad id refuses the whole batch.
  EXPECT_EQ(code(block_on(f.client->sched_bulk_delete("tok", 7, {"a", "b/c"}))), "not_found");
  EXPECT_EQ(code(block_on(f.client->sched_get("tok", 7, std::string(129, 'a')))), "not_found");
  // Shows that the refusals above were all decided locally. It must stay before the first scripted
  // reply, since the calls after it do send requests.
  EXPECT_TRUE(f.auditor.requests().empty());

  f.auditor.script("POST", "/api/v1/schedules/",
                   {{.status = 422, .body = R"({"error":{"code":"refused","message":"no"}})"}});
  // The service's own "no" is replaced by the client's wording.
  auto worded = block_on(f.client->sched_create("tok", 7, {.title = "x", .timezone = "UTC"}));
  EXPECT_EQ(worded.error().service().message,
            "The schedule's timing or text isn't valid. Check it and try again.");

  // Each case pairs a reply body with the exact error text, label first. They cover a missing
  // list, a missing required field, a null where text is needed, and 3.0 where an integer is
  // needed, which is refused although its value is whole.
  struct Bad {
    std::string body;
    std::string want;
  } bad[] = {{R"({"total":2})", "schedules: not a list"},
             {R"({"schedules":[{"id":"s1"}]})", "schedules: missing field `title`"},
             {R"({"schedules":[{"id":"s1","title":"t","instructions":null}]})", "schedules: Data"},
             {R"({"schedules":[{"id":"s1","title":"t","run_count":3.0}]})", "schedules: Data"}};
  for (auto& b : bad) {
    f.auditor.script("GET", "/api/v1/schedules/", {{.body = b.body}});
    auto r = block_on(f.client->sched_list("tok", 7, std::nullopt, 10, 0));
    ASSERT_FALSE(r) << b.body;
    EXPECT_EQ(r.error().text(), b.want) << b.body;
  }
  // Unlike run_count above, a fractional total is no error: it falls back to 0 and the page is
  // still returned.
  f.auditor.script("GET", "/api/v1/schedules/", {{.body = R"({"schedules":[],"total":2.5})"}});
  EXPECT_EQ(block_on(f.client->sched_list("tok", 7, std::nullopt, 10, 0))->total, 0);

  // Two replies for two calls. If the client repeated the request after the 429, the first call
  // would use up the blank reply and its Throttled check would fail.
  f.auditor.script(
      "POST", "/api/v1/schedules/bulk-delete",
      {{.status = 429, .body = "{}", .headers = {{"Retry-After", "9"}}}, {.body = ""}});
  auto throttled = block_on(f.client->sched_bulk_delete("tok", 7, {"a"}));
  EXPECT_EQ(throttled.error().kind(), AuditorError::Kind::Throttled);
  EXPECT_EQ(throttled.error().seconds(), 9u);
  auto blank = block_on(f.client->sched_bulk_delete("tok", 7, {"a"}));
  // A blank body with a good status is a decode error, because the caller needs to know which ids
  // were deleted.
  EXPECT_EQ(blank.error().kind(), AuditorError::Kind::Decode);
  EXPECT_TRUE(blank.error().text().starts_with("bulk delete: ")) << blank.error().text();
}

TEST(AuditorSchedules, TheEventsStream) {
  Frame f;
  FakeAuditor::ChatScript events;
  // Two comment lines that differ in spacing and case lead to just one "connected" frame.
  events.steps.push_back({":  connected \n\n: CONNECTED\n\n"});
  // One event split over two data lines, so its JSON is complete only once the lines are joined.
  // The frame's schedule_id, "s1", is the one given inside the run.
  events.steps.push_back(
      {"data: {\"type\":\"run_started\",\"schedule_id\":\"\",\n"
       "data: \"run\":{\"id\":\"r1\",\"schedule_id\":\"s1\"}}\n\n"});
  // The last event has no blank line after it. It still gives a frame, so what is pending when the
  // stream ends is handed on and not lost.
  events.steps.push_back({"data: {\"type\":\"\"}\n\ndata: {\"type\":\"schedule_updated\"}"});
  f.auditor.queue_stream("GET", "/api/v1/schedules/events", events);
  std::vector<Json> frames;
  auto r = block_on(f.client->sched_events_stream(
      "tok", 7, [] { return false; },
      [&](ports::ScheduleEventFrame fr) {
        frames.push_back(ports::schedule_event_frame_json(fr));
      }));
  ASSERT_TRUE(r) << r.error().debug();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0], (Json{{"type", "connected"}}));
  EXPECT_EQ(frames[1]["kind"], "run_started");
  EXPECT_EQ(frames[1]["schedule_id"], "s1");
  EXPECT_EQ(frames[1]["run"]["id"], "r1");
  // An event that brings no schedule or run still carries those keys, as null.
  EXPECT_EQ(frames[2], (Json{{"type", "event"},
                             {"kind", "schedule_updated"},
                             {"schedule_id", nullptr},
                             {"schedule", nullptr},
                             {"run", nullptr}}));
  EXPECT_EQ(frames[3], (Json{{"type", "closed"}}));
  EXPECT_EQ(f.auditor.requests().back().header("accept"), "text/event-stream");

  // A stop asked before anything is read: the company-changed ending, nothing sent.
  std::vector<Json> stopped;
  // The callback asks to stop from the start. The call still succeeds: the reason travels as a
  // frame with a code and a message, and not as the call's error.
  ASSERT_TRUE(block_on(f.client->sched_events_stream(
      "tok", 7, [] { return true; },
      [&](ports::ScheduleEventFrame fr) {
        stopped.push_back(ports::schedule_event_frame_json(fr));
      })));
  ASSERT_EQ(stopped.size(), 2u);
  EXPECT_EQ(stopped[0]["code"], "company_changed");
  EXPECT_EQ(stopped[0]["message"], "The company changed, so the live updates stopped.");
}

// The opening of a stream is bounded by its time limit, rate-limit waits included: the run
// stream's 60 s run out in its second wait, so the third request is never sent and the stream
// ends with "closed" alone; the events stream's 90 s leave room for a third request.
TEST(AuditorSchedules, RateLimitWaitsStayWithinTheOpeningLimit) {
  // sends counts the requests that reach the auditor and waits lists the pauses asked of the
  // sleeper. Both cases wait 30 + 30 = 60 s; that uses up a limit of 60 s but leaves 30 s of one
  // of 90 s.
  struct Case {
    bool run_stream;
    std::size_t sends;
    std::vector<std::chrono::seconds> waits;
    std::vector<std::string> frames;
  } cases[] = {
      {true, 2, {std::chrono::seconds(30), std::chrono::seconds(30)}, {"closed"}},
      {false, 3, {std::chrono::seconds(30), std::chrono::seconds(30)}, {"connected", "closed"}},
  };
  for (const auto& c : cases) {
    FakeAuditor auditor;
    std::mutex mu;
    // A hand-driven clock: steady_now reads it and the sleeper moves it forward, so a minute of
    // waiting takes no real time. The mutex guards the clock and the list of waits inside both
    // callbacks.
    auto clock = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    std::vector<std::chrono::seconds> waits;
    auto http = new_auditor_http(auditor_config_from_env_value(auditor.base_url().c_str()));
    http.sched_tick = std::chrono::milliseconds(5);
    http.steady_now = [&] {
      std::lock_guard lk(mu);
      return clock;
    };
    http.sleeper = [&](std::chrono::seconds s) -> Task<void> {
      std::lock_guard lk(mu);
      waits.push_back(s);
      clock += s;
      co_return;
    };
    // Declared after the mutex, the clock and the waits, which its callbacks hold by reference, so
    // it is destroyed before them.
    AuditorClient client(std::move(http));
    const std::string path =
        c.run_stream ? "/api/v1/schedules/s1/runs/r1/stream" : "/api/v1/schedules/events";
    const qx::testing::ScriptedReply busy{
        .status = 429, .body = "{}", .headers = {{"Retry-After", "30"}}};
    FakeAuditor::ChatScript closing{.steps = {{": connected\n\n"}}};
    // Two 429 replies come first and the stream is queued behind them. In the run case the stream
    // is never reached, hence no "connected" frame there.
    auditor.script("GET", path, {busy, busy});
    auditor.queue_stream("GET", path, closing);
    std::vector<std::string> frames;
    Result<std::monostate, AuditorError> r =
        c.run_stream
            ? block_on(client.sched_run_stream(
                  "tok", 7, "s1", "r1", [] { return false; },
                  [&](ports::RunStreamFrame fr) {
                    frames.push_back(ports::run_stream_frame_json(fr)["type"].get<std::string>());
                  }))
            : block_on(client.sched_events_stream(
                  "tok", 7, [] { return false; },
                  [&](ports::ScheduleEventFrame fr) {
                    frames.push_back(
                        ports::schedule_event_frame_json(fr)["type"].get<std::string>());
                  }));
    // Running out of time while opening is still a success for the caller; only the frames show
    // that nothing was received.
    ASSERT_TRUE(r) << path << ": " << r.error().debug();
    EXPECT_EQ(auditor.requests_to("GET", path).size(), c.sends) << path;
    EXPECT_EQ(waits, c.waits) << path;
    EXPECT_EQ(frames, c.frames) << path;
  }
}

// The events of a run's stream and of the schedule events stream, as the frames they give.
TEST(AuditorSchedules, StreamEventsGiveTheirFrames) {
  // ends is checked apart from the frame because the two are independent: an "error" event gives a
  // frame but does not end the run, while run_failed and run_completed do both.
  struct RunCase {
    const char* event;
    Json frame;  // null: no frame
    bool ends;
  } runs[] = {
      {R"({"type":"hydrate","progress":{"step":1}})",
       {{"type", "hydrate"}, {"status", ""}, {"progress", Json::array()}},
       false},
      {R"({"type":"hydrate","status":"running","progress":[{"step":1}]})",
       {{"type", "hydrate"}, {"status", "running"}, {"progress", {{{"step", 1}}}}},
       false},
      {R"({"type":"run_failed"})", {{"type", "completed"}, {"status", "failed"}}, true},
      {R"({"type":"run_failed","status":"run_failed"})",
       {{"type", "completed"}, {"status", "run_failed"}},
       true},
      {R"({"type":"run_completed","status":""})",
       {{"type", "completed"}, {"status", "completed"}},
       true},
      {R"({"type":"error","message":"x"})",
       {{"type", "error"},
        {"code", "stream_error"},
        {"message", "The live update connection was interrupted."}},
       false},
      {R"({"type":"no_such_kind"})", nullptr, false},
  };
  for (const auto& c : runs) {
    // A fresh state for each case, so that no event is read in the light of an earlier one.
    auto state = new_event_stream_state();
    auto [frames, ends] = run_stream_event_from_json(state, c.event);
    EXPECT_EQ(ends, c.ends) << c.event;
    if (c.frame.is_null()) {
      EXPECT_TRUE(frames.empty()) << c.event;
      continue;
    }
    ASSERT_EQ(frames.size(), 1u) << c.event;
    EXPECT_EQ(ports::run_stream_frame_json(frames[0]), c.frame) << c.event;
  }

  // Returns a null Json when the text gives no event, which sets a dropped event apart from a
  // frame whose fields are null.
  const auto event_frame = [](const char* text) {
    auto ev = schedule_event_from_json(text);
    return ev ? ports::schedule_event_frame_json(ports::ScheduleEventFrame(*ev)) : Json();
  };
  EXPECT_EQ(event_frame(R"({"type":"schedule_deleted","schedule_id":"s1"})"),
            (Json{{"type", "event"},
                  {"kind", "schedule_deleted"},
                  {"schedule_id", "s1"},
                  {"schedule", nullptr},
                  {"run", nullptr}}));
  // A schedule that does not read as one is sent as null; the frame still goes.
  EXPECT_EQ(event_frame(R"({"type":"schedule_updated","schedule_id":"s2","schedule":{"id":7}})"),
            (Json{{"type", "event"},
                  {"kind", "schedule_updated"},
                  {"schedule_id", "s2"},
                  {"schedule", nullptr},
                  {"run", nullptr}}));
  // Without a type there is no kind to report, so the event is dropped although it names a
  // schedule.
  EXPECT_TRUE(event_frame(R"({"schedule_id":"s1"})").is_null());
}

// Checks line ends, joining, the flush at the end and the size limit on the reader itself, with
// exact bytes.
TEST(AuditorSchedules, LineReader) {
  using K = SchedStreamItem::Kind;
  SchedStreamReader r;
  // The carriage return after "a" is dropped, and just one space is taken off after "data:", so
  // the second line is " b" and the joined text "a\n b". The event line gives no item. ":c\r" has
  // no line feed yet, so it stays in the buffer until sched_stream_finish turns it into the
  // comment "c".
  auto items = sched_stream_feed(r, "data:a\r\ndata:  b\n\nevent: x\n:c\r");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0], (SchedStreamItem{K::Data, "a\n b"}));
  auto rest = sched_stream_finish(r);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0], (SchedStreamItem{K::Comment, "c"}));

  SchedStreamReader big;
  // "data: x" is a complete line and moves to data_lines, which leaves exactly kMaxSchedLine bytes
  // in the buffer. The limit itself is still allowed.
  EXPECT_TRUE(sched_stream_feed(big, "data: x\n" + std::string(kMaxSchedLine, 'y')).empty());
  EXPECT_EQ(big.buffer.size(), kMaxSchedLine);
  // One byte more passes the limit. The reader then drops the unfinished line together with the
  // data lines gathered before it, so no half of an event is handed on.
  EXPECT_TRUE(sched_stream_feed(big, "y").empty());
  EXPECT_TRUE(big.buffer.empty());
  EXPECT_TRUE(big.data_lines.empty());
}

}  // namespace
}  // namespace qx::adapters::cloud
