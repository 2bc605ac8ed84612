/*
 * Runs whole chat turns of the client against a scripted fake service and checks the frames,
 * errors and requests that result. A test queues its scripts first, then calls send, which blocks
 * until the turn is over, and reads the kept frames afterwards. Time comes from a clock that moves
 * only when a frame callback or the fake sleeper advances it, so limits of minutes pass without
 * real waiting. The same callbacks flip the company flag or release a held script in the middle of
 * a turn. The last test calls the body builder directly and needs no service.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "adapters/cloud/auditor_client.hpp"
#include "adapters/cloud/auditor_frames.hpp"
#include "common/runtime.hpp"
#include "telemetry/capture.hpp"
#include "testing/block_on.hpp"
#include "testing/fake_auditor.hpp"

namespace qx::adapters::cloud {
namespace {

using ports::AuditorError;
using qx::testing::block_on;
using qx::testing::FakeAuditor;
using std::chrono::milliseconds;

// A steady clock that moves only when told.
struct TestClock {
  // Guards now, so one thread may read the clock while another moves it.
  std::mutex mu;
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  void advance(std::chrono::milliseconds d) {
    std::lock_guard lk(mu);
    now += d;
  }
  std::chrono::steady_clock::time_point read() {
    std::lock_guard lk(mu);
    return now;
  }
};

// One service, clock and client per test. Members are destroyed in reverse order, so the runtime,
// declared first, goes last. The client's callbacks capture this, so the object has to stay where
// it was built.
struct Frame {
  // The turns run on a runtime that outlives the client, as the program's does: the HTTP
  // client's thread may still drop its copies of a turn's executor after the turn has ended.
  Runtime runtime{1};
  FakeAuditor auditor;
  TestClock clock;
  std::shared_ptr<AuditorClient> client;
  std::vector<Json> frames;
  // The waits the client asked for, in order; the fake sleeper fills it.
  std::vector<std::chrono::seconds> waits;
  // Atomic because the stop callback reads it from the running turn while test code may set it.
  std::atomic<bool> company_changed{false};
  std::function<void(const Json&)> on_frame;  // runs after a frame is kept

  Frame() {
    AuditorHttp http = new_auditor_http(auditor_config_from_env_value(auditor.base_url().c_str()));
    // Ticks are in real time and short, so a change of the fake clock is noticed within
    // milliseconds.
    http.stream_tick = milliseconds(5);
    http.steady_now = [this] { return clock.read(); };
    // Does not sleep: it notes the wait and moves the clock by the same amount, so the client's
    // deadline sees the time as spent.
    http.sleeper = [this](std::chrono::seconds s) -> Task<void> {
      waits.push_back(s);
      clock.advance(s);
      co_return;
    };
    client = std::make_shared<AuditorClient>(std::move(http));
  }

  // Blocks until the turn has ended, so frames and waits can be read afterwards without a lock.
  Result<std::monostate, AuditorError> send(ports::ChatSendRequest req) {
    return block_on(runtime.executor(), client->chat_send(
                                            "tok", 7, "acme-traders", std::move(req),
                                            [this] { return company_changed.load(); },
                                            [this](ports::ChatFrame f) {
                                              // The frame is stored before the callback runs, so
                                              // inside on_frame the size of frames already
                                              // includes it: it is 1 during the first call.
                                              frames.push_back(f);
                                              if (on_frame) on_frame(frames.back());
                                            }));
  }
  std::vector<std::string> types() const {
    std::vector<std::string> out;
    for (const auto& f : frames) out.emplace_back(frame_type(f));
    return out;
  }
};

// A plain turn that passes every check made before sending. Its turn id is the one the tests look
// for in the path of the stop request.
ports::ChatSendRequest turn(std::string message = "How are sales?") {
  ports::ChatSendRequest r;
  r.message = std::move(message);
  r.turnId = "turn-1";
  r.conversationId = "conv-1";
  return r;
}

TEST(AuditorChat, FramesArriveAsTheyAreStreamedInOrder) {
  Frame f;
  auto script = FakeAuditor::every_frame_script();
  script.steps.at(1).hold = true;  // nothing more until the first frame has reached the sink
  f.auditor.queue_chat(script);
  std::size_t frames_at_release = 0;
  f.on_frame = [&](const Json&) {
    // Only the first frame releases the script. A client that gathered the whole reply before
    // handing it on would not get here in time, and the hold would run out, which hold_timeouts
    // would show.
    if (f.frames.size() == 1) {
      frames_at_release = f.frames.size();
      f.auditor.release();
    }
  };
  auto r = f.send(turn());
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(f.auditor.hold_timeouts(), 0);
  EXPECT_EQ(frames_at_release, 1u);
  // The final closed is added by run_chat when the stream ends, after the done frame.
  EXPECT_EQ(f.types(),
            (std::vector<std::string>{"thinking", "status", "content", "tool_start", "tool_result",
                                      "tool_data", "tool_result", "interactive", "agent_status",
                                      "tool_result", "drafts", "question", "agent_start",
                                      "agent_end", "title", "error", "done", "closed"}));
  EXPECT_EQ(f.frames.front(), (Json{{"type", "thinking"}, {"content", "Looking at the ledgers"}}));

  auto sent = f.auditor.requests_to("POST", "/api/v1/chat/stream").at(0);
  EXPECT_EQ(sent.header("accept"), "text/event-stream");
  EXPECT_EQ(sent.header("x-company-id"), "7");
  // Compares the whole object, so a field that should be left out when unset, such as surface or
  // event, would fail the test as surely as a wrong value.
  EXPECT_EQ(Json::parse(sent.body), (Json{{"channel", "web"},
                                          {"turn_id", "turn-1"},
                                          {"company_seo", "acme-traders"},
                                          {"chart_required", false},
                                          {"prediction_required", false},
                                          {"conversation_id", "conv-1"},
                                          {"message", "How are sales?"},
                                          {"attachment_ids", Json::array()},
                                          {"mentions", Json::array()}}));
}

TEST(AuditorChat, EndsOfAStreamThatBegan) {
  struct Case {
    const char* name;
    FakeAuditor::StreamEnd end;
    bool with_done;
    std::vector<std::string> want;
  } cases[] = {
      {"dropped mid-body",
       FakeAuditor::StreamEnd::Drop,
       false,
       {"thinking", "content", "content", "dropped", "closed"}},
      {"closed without done",
       FakeAuditor::StreamEnd::Close,
       false,
       {"thinking", "content", "content", "closed"}},
      {"closed after done",
       FakeAuditor::StreamEnd::Close,
       true,
       {"thinking", "content", "content", "done", "closed"}},
  };
  for (auto& c : cases) {
    Frame f;
    auto script = FakeAuditor::answer_script("conv-1", "Sales rose.");
    // The script's last step is its done frame, so removing it gives a reply that ends without
    // one.
    if (!c.with_done) script.steps.pop_back();
    script.end = c.end;
    f.auditor.queue_chat(script);
    auto r = f.send(turn());
    // Even the dropped stream counts as success, because its head had arrived; how it ended is
    // told by the frames alone.
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(f.types(), c.want) << c.name;
  }
}

TEST(AuditorChat, ASilentStreamEndsAtTheIdleLimit) {
  Frame f;
  auto script = FakeAuditor::answer_script("conv-1", "Sales rose.");
  script.steps.pop_back();
  // The service neither ends nor breaks the connection, so only the clock can finish the turn.
  script.end = FakeAuditor::StreamEnd::Silent;
  // Placed between the first two steps: it brings bytes but no frame, so the expected list of
  // types is the same as without it.
  script.steps.insert(script.steps.begin() + 1, {": keep-alive\n\n"});  // no frame
  f.auditor.queue_chat(script);
  int contents = 0;
  f.on_frame = [&](const Json& frame) {
    // 179 s of silence after the first delta is within the limit; 180 s after the last is not.
    if (frame_type(frame) == "content")
      f.clock.advance(std::chrono::seconds(++contents == 1 ? 179 : 180));
  };
  auto r = f.send(turn());
  ASSERT_TRUE(r);
  EXPECT_EQ(f.types(),
            (std::vector<std::string>{"thinking", "content", "content", "dropped", "closed"}));
  // An idle ending is told to the reader only; no stop request goes to the service.
  EXPECT_TRUE(f.auditor.requests_to("POST", "/api/v1/chat/turn-1/stop").empty());
}

TEST(AuditorChat, ACompanySwitchEndsTheTurnAndStopsItOnTheService) {
  Frame f;
  auto script = FakeAuditor::answer_script("conv-1", "Sales rose.");
  script.end = FakeAuditor::StreamEnd::Silent;
  // Without a done frame, the change can only be noticed by the interval check, which is the one
  // tested here.
  script.steps.pop_back();
  f.auditor.queue_chat(script);
  f.on_frame = [&](const Json& frame) {
    // The callback runs inside the sink, so the flag and the 3 s are in place when run_chat
    // reaches its interval check after the same chunk.
    if (frame_type(frame) == "thinking") {
      f.company_changed = true;
      f.clock.advance(std::chrono::seconds(3));  // past the re-check interval
    }
  };
  auto r = f.send(turn());
  ASSERT_TRUE(r);
  // Content that came in the same chunk as the thinking frame may still be shown, so the number of
  // frames varies and the last two are checked from the end.
  ASSERT_GE(f.frames.size(), 3u);
  EXPECT_EQ(f.frames[f.frames.size() - 2],
            (Json{{"type", "error"},
                  {"code", "company_changed"},
                  {"message", "The company changed, so VaspAuditor stopped."}}));
  EXPECT_EQ(f.types().back(), "closed");
  EXPECT_EQ(f.auditor.requests_to("POST", "/api/v1/chat/turn-1/stop").size(), 1u);
}

TEST(AuditorChat, ADoneFrameWithTheCompanyGoneDropsTheRestOfItsChunk) {
  Frame f;
  FakeAuditor::ChatScript script;
  // Both events are in one step so that they can arrive as a single chunk. The company check made
  // right after done must then keep the late content from the sink.
  script.steps.push_back({FakeAuditor::sse({{"type", "done"}, {"conversation_id", "c"}}) +
                          FakeAuditor::sse({{"type", "content"}, {"delta", "late"}})});
  f.auditor.queue_chat(script);
  f.on_frame = [&](const Json& frame) {
    if (frame_type(frame) == "done") f.company_changed = true;
  };
  ASSERT_TRUE(f.send(turn()));
  // The error is the company_changed frame; the late content is missing between it and done.
  EXPECT_EQ(f.types(), (std::vector<std::string>{"done", "error", "closed"}));
}

// A line longer than the reader keeps ends the turn: what came before it is shown, then the
// error the page shows, and the service is asked to stop the turn.
TEST(AuditorChat, ALinePastTheCapEndsTheTurnWithAnError) {
  Frame f;
  FakeAuditor::ChatScript script;
  script.steps.push_back({FakeAuditor::sse({{"type", "content"}, {"delta", "Sales "}})});
  for (int i = 0; i < 5; ++i)  // 5 MiB without a line feed, in five pieces
    script.steps.push_back({(i == 0 ? "data: " : "") + std::string(1024 * 1024, 'x')});
  // The line feed finally ends the long line and a well-formed event follows. It must not be
  // shown, as the turn ended when the cap was passed.
  script.steps.push_back({"\n" + FakeAuditor::sse({{"type", "content"}, {"delta", "late"}})});
  script.end = FakeAuditor::StreamEnd::Silent;
  f.auditor.queue_chat(script);
  auto r = f.send(turn());
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(f.types(), (std::vector<std::string>{"content", "error", "closed"}));
  ASSERT_EQ(f.frames.size(), 3u);
  EXPECT_EQ(f.frames[1], line_too_long_frame());
  EXPECT_EQ(f.frames[1]["message"],
            "VaspAuditor sent a reply too large to read, so this answer stopped. Try again, or "
            "ask for a shorter answer.");
  // Exactly one stop request: an overlong line ends the turn on the service as well, unlike an
  // idle stream.
  EXPECT_EQ(f.auditor.requests_to("POST", "/api/v1/chat/turn-1/stop").size(), 1u);
}

TEST(AuditorChat, RateLimitedTurnsWaitThenStreamOrFailWithoutFrames) {
  FakeAuditor::ChatScript busy{.status = 429, .error_body = "{}"};
  {
    Frame f;
    f.auditor.queue_chat(busy);
    // Two refusals and then a stream make three sends with two waits between them.
    f.auditor.queue_chat(busy);
    f.auditor.queue_chat(FakeAuditor::answer_script("conv-1", "Hi"));
    ASSERT_TRUE(f.send(turn()));
    EXPECT_EQ(f.waits.size(), 2u);
    EXPECT_EQ(f.types().back(), "closed");
  }
  {
    Frame f;
    // The third 429 uses up the permitted sends, so it is returned as an error with no further
    // wait and no frame.
    for (int i = 0; i < 3; ++i) f.auditor.queue_chat(busy);
    auto r = f.send(turn());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), AuditorError::Kind::Throttled);
    // The wait the last refusal asked for is passed on to the caller in the error.
    EXPECT_EQ(r.error().seconds(), 5u);
    EXPECT_TRUE(f.frames.empty());
  }
  {
    // The reply's deadline holds across the waits: a wait that would pass it ends the turn at
    // the deadline, as a dropped connection, with nothing more sent.
    Frame f;
    // The client's settings are const, so they are copied, changed and given to a new client. The
    // copy keeps the fake clock and sleeper, which still refer to this Frame.
    AuditorHttp http = f.client->http();
    http.stream_idle_limit = std::chrono::seconds(8);
    f.client = std::make_shared<AuditorClient>(std::move(http));
    // Three refusals are queued but only two are used, since the deadline comes before a third
    // send.
    for (int i = 0; i < 3; ++i) f.auditor.queue_chat(busy);
    telemetry::LogCapture cap;
    ASSERT_TRUE(f.send(turn()));
    // The limit is 8 s and each refusal asks for 5 s. The first wait fits and leaves 3 s, so the
    // second is cut to 3 s and the turn ends there.
    EXPECT_EQ(f.waits, (std::vector<std::chrono::seconds>{std::chrono::seconds(5),
                                                          std::chrono::seconds(3)}));
    // Both 429s are told, the second too, though its wait is cut short by the deadline.
    std::vector<int> attempts;
    for (const auto& rec : cap.records_for("qx_adapter_cloud"))
      if (rec["fields"]["message"] == "VaspAuditor rate-limited the request, waiting")
        attempts.push_back(rec["fields"]["attempt"].get<int>());
    EXPECT_EQ(attempts, (std::vector<int>{1, 2}));
    EXPECT_EQ(f.types(), (std::vector<std::string>{"dropped", "closed"}));
    EXPECT_EQ(f.auditor.requests_to("POST", "/api/v1/chat/stream").size(), 2u);
  }
  {
    Frame f;
    // A refusal other than 429 is not sent again. Its code is read from the body and comes back as
    // an error, without a frame.
    f.auditor.queue_chat({.status = 409, .error_body = R"({"error":{"code":"turn_id_in_use"}})"});
    auto r = f.send(turn());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().service().code, "turn_id_in_use");
    EXPECT_TRUE(f.frames.empty());
  }
}

TEST(AuditorChat, RefusedBeforeSending) {
  Frame f;
  std::string max(10'000, 'x');
  f.auditor.queue_chat(FakeAuditor::answer_script("conv-1", "ok"));
  EXPECT_TRUE(f.send(turn(max)));

  // Counted in characters: 10,000 two-byte letters are 20,000 bytes and still within.
  std::string accented;
  for (int i = 0; i < 10'000; ++i) accented += "\xc3\xa9";
  f.auditor.queue_chat(FakeAuditor::answer_script("conv-1", "ok"));
  EXPECT_TRUE(f.send(turn(accented)));

  // This makes 10,001 characters, one past the limit, although the text has far fewer bytes than
  // the accented one accepted above.
  auto too_long = f.send(turn(max + "\xc3\xa9"));
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().service().code, "message_too_long");
  EXPECT_EQ(too_long.error().service().status, 422);

  // A dot, a length of 129 and an empty id are each refused as a path segment.
  for (std::string id : {std::string("a.b"), std::string(129, 'a'), std::string("")}) {
    auto req = turn();
    req.turnId = id;
    auto r = f.send(req);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().service().code, "not_found");
  }
  // Only the two accepted messages reached the service; the four refused turns sent nothing.
  EXPECT_EQ(f.auditor.requests_to("POST", "/api/v1/chat/stream").size(), 2u);
}

TEST(AuditorChat, BodyOfFollowUpsLaneTurnsAndMentions) {
  ports::ChatSendRequest lane = turn();
  lane.vaspUploadId = 55;
  // The ids cover the cases of the number rule: 42 and +42 both become the integer 42, -7 keeps
  // its sign, while 4x2 and a lone plus stay text.
  lane.mentions = {{"ledger", "42", "Sales", std::nullopt},
                   {"ledger", "+42", "A", std::nullopt},
                   {"party", "-7", "B", "b-co"},
                   {"party", "4x2", "C", std::nullopt},
                   {"party", "+", "D", std::nullopt}};
  lane.pendingDockedCardId = "card-1";
  lane.resolvedBlock = Json{{"type", "mcq"}, {"answered", true}};
  Json body = chat_stream_body(lane, "seo");
  EXPECT_EQ(body["pending_docked_card_id"], "card-1");
  EXPECT_EQ(body["resolved_block"], (Json{{"type", "mcq"}, {"answered", true}}));
  EXPECT_EQ(body["surface"], "vasp_upload");
  EXPECT_EQ(body["vasp_upload_id"], 55);
  EXPECT_EQ(body["mentions"][0]["id"], 42);
  EXPECT_EQ(body["mentions"][1]["id"], 42);
  // Compared as a whole to show that slug appears when set.
  EXPECT_EQ(body["mentions"][2],
            (Json{{"kind", "party"}, {"id", -7}, {"label", "B"}, {"slug", "b-co"}}));
  EXPECT_EQ(body["mentions"][3]["id"], "4x2");
  EXPECT_EQ(body["mentions"][4]["id"], "+");

  // Carries an upload id as well as an event, to show that the event decides the shape of the
  // body.
  ports::ChatSendRequest follow = turn("");
  follow.vaspUploadId = 55;
  follow.event = Json{{"vaspUploadIds", {3, 4}}};
  Json f = chat_stream_body(follow, "seo");
  EXPECT_EQ(f["event"], (Json{{"type", "attachment_ready"}, {"vasp_upload_ids", {3, 4}}}));
  // Even with these optional fields set, the follow-up must leave them out; an empty object in
  // resolvedBlock still counts as set.
  follow.pendingDockedCardId = "card-1";
  follow.resolvedBlock = Json::object();
  f = chat_stream_body(follow, "seo");
  for (const char* k : {"message", "attachment_ids", "mentions", "surface", "vasp_upload_id",
                        "pending_docked_card_id", "resolved_block"})
    EXPECT_FALSE(f.contains(k)) << k;
}

}  // namespace
}  // namespace qx::adapters::cloud
