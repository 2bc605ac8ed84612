/*
 * Checks address parsing, the process-wide setup, the envelopes sent and the repeat filter. Tests
 * that look at traffic point a CrashReporter at a loopback HTTP server and call flush before
 * reading its requests, because sending happens on another thread. The setup cases run in child
 * processes that report through their exit codes, and the filter test replaces the clock, so no
 * test waits for real time to pass.
 */
#include "telemetry/crash_reports.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "testing/loopback_http_server.hpp"

namespace qx::telemetry {
namespace {

using namespace std::chrono;

TEST(Dsn, ParsesTheBuiltInFormAndRejectsOthers) {
  auto d =
      Dsn::parse("https://0123456789abcdef0123456789abcdef@crash.example.com/1234567890123456");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->public_key, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(d->envelope_url(), "https://crash.example.com/api/1234567890123456/envelope/");
  EXPECT_FALSE(Dsn::parse("crash.example.com/1"));
  EXPECT_FALSE(Dsn::parse("https://crash.example.com/1"));  // no key
  EXPECT_EQ(builtin_sentry_dsn().size(), 85u);
}

// SENTRY_DSN blank after trimming (Unicode white space too) turns reporting off; a valid one is
// used. Each case runs in a process of its own: the client, once installed, stays.
TEST(CrashReportsDeathTest, ABlankSentryDsnTurnsReportingOff) {
  // This style starts the test binary afresh for the child instead of going on from a bare fork,
  // which matters when other threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* dsn;
    int exit_code;  // 0: no client, 2: a client
  };
  // A blank address and a malformed one both leave no client, the latter because "not a dsn" has
  // no "://". The last case shows that surrounding white space is trimmed before parsing; it sends
  // no report, so nothing has to listen on its port.
  const Case cases[] = {
      {"", 0},
      {" \t\n ", 0},
      {"\xe3\x80\x80 \xc2\xa0", 0},  // ideographic and no-break spaces
      {"not a dsn", 0},
      {"  http://pubkey@127.0.0.1:9/42\n", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          ::setenv("SENTRY_DSN", c.dsn, 1);
          init_crash_reports("0.23.1");
          std::fflush(nullptr);
          std::_Exit(crash_reporter() ? 2 : 0);
        },
        ::testing::ExitedWithCode(c.exit_code), "")
        << c.dsn;
  }
}

TEST(CrashReporter, SendsAWellFormedScrubbedEnvelope) {
  qx::testing::LoopbackHttpServer srv;
  srv.on("POST", "/api/42/envelope/", {.status = 200, .body = "{}"});
  srv.start();
  CrashReporter rep(*Dsn::parse("http://pubkey@127.0.0.1:" + std::to_string(srv.port()) + "/42"),
                    "quorvane-desktop@0.23.1");
  // The secrets sit in the crumb's message, in its data and in the report's message, so each
  // scrubbing path is checked in one envelope.
  rep.add_breadcrumb("qx_app::push", "pushed https://api/x?token=1",
                     Json{{"note", "token=abc123"}});
  rep.capture_message("warning", "login failed password=hunter2", "qx_app::auth", Json{{"n", 1}});
  rep.flush();
  ASSERT_EQ(srv.request_count(), 1u);
  auto req = srv.requests()[0];
  EXPECT_NE(req.header("x-sentry-auth").find("sentry_key=pubkey"), std::string::npos);
  EXPECT_EQ(req.header("content-type"), "application/x-sentry-envelope");

  std::istringstream lines(req.body);
  std::string header, item, payload;
  ASSERT_TRUE(std::getline(lines, header) && std::getline(lines, item) &&
              std::getline(lines, payload));
  auto h = Json::parse(header), i = Json::parse(item), e = Json::parse(payload);
  EXPECT_EQ(h["event_id"], e["event_id"]);
  EXPECT_EQ(h["event_id"].get<std::string>().size(), 32u);
  EXPECT_EQ(i["type"], "event");
  // getline has removed the closing newline, so the sizes agree only if the item header leaves it
  // out of the length and the payload holds no raw newline.
  EXPECT_EQ(i["length"], payload.size());
  EXPECT_EQ(e["release"], "quorvane-desktop@0.23.1");
  EXPECT_EQ(e["environment"], "production");
  EXPECT_EQ(e["level"], "warning");
  EXPECT_EQ(e["message"], "login failed password=[REDACTED]");
  EXPECT_EQ(e["breadcrumbs"]["values"][0]["message"], "pushed https://api/x?[REDACTED]");
  EXPECT_EQ(e["breadcrumbs"]["values"][0]["data"]["note"], "token=[REDACTED]");
  EXPECT_TRUE(e["contexts"].contains("os"));
}

TEST(CrashReporter, ForwardDropsLinesItCannotReadAndReportsTheRest) {
  qx::testing::LoopbackHttpServer srv;
  srv.on("POST", "/api/7/envelope/", {.status = 200, .body = R"({"id":"0"})"});
  srv.start();
  CrashReporter rep(*Dsn::parse("http://k@127.0.0.1:" + std::to_string(srv.port()) + "/7"), "r");
  // Each line fails in its own way: empty, not JSON, JSON but not an object, fields that are not
  // an object, and bytes that are not valid UTF-8. Each must add one to the count and send
  // nothing.
  for (std::string_view line : {"", "not json", R"("text")", R"({"fields":3})",
                                "{\"fields\":{\"message\":\"s3\xC0\x80\"}}"})
    EXPECT_NO_THROW(rep.forward(RecordView(Level::Warn, "qx_test", line))) << line;
  EXPECT_EQ(rep.unreadable_lines(), 5u);
  rep.flush();
  EXPECT_EQ(srv.request_count(), 0u);

  // What the pipeline writes always reads: a crumb, then a report that carries it.
  const std::string crumb =
      format_line(Level::Info, "qx_test", "loaded .env", {{"path", "/s3\xC0\x80/.env"}});
  // These three bytes encode a surrogate, which UTF-8 forbids; format_line puts one U+FFFD in
  // place of each byte, hence three in the message below.
  const std::string warn = format_line(Level::Warn, "qx_test", "bad \xED\xA0\x80", {});
  rep.forward(RecordView(Level::Info, "qx_test", crumb));
  rep.forward(RecordView(Level::Warn, "qx_test", warn));
  rep.flush();
  EXPECT_EQ(rep.unreadable_lines(), 5u);
  // One request for two records: the INFO record only adds a breadcrumb, which the WARN report
  // then carries.
  ASSERT_EQ(srv.request_count(), 1u);
  std::istringstream lines(srv.requests()[0].body);
  std::string header, item, payload;
  ASSERT_TRUE(std::getline(lines, header) && std::getline(lines, item) &&
              std::getline(lines, payload));
  const Json e = Json::parse(payload);
  EXPECT_EQ(e["message"], "bad \uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(e["breadcrumbs"]["values"][0]["data"]["path"], "/s3\uFFFD\uFFFD/.env");
}

TEST(CrashReporter, RepeatFilterHoldsMessagesForFiveMinutesButNeverPanics) {
  auto now = steady_clock::now();
  // The clock reads the local variable by reference, so changing now moves the reporter's time.
  // Nothing is sent to this address, as scrub_crash_event filters an event without queueing it.
  CrashReporter rep(*Dsn::parse("http://k@127.0.0.1:1/1"), "r", [&] { return now; });
  auto msg = [](std::string text) {
    Json e = Json::object();
    e["message"] = std::move(text);
    return e;
  };
  EXPECT_TRUE(rep.scrub_crash_event(msg("sync failed token=abc")));
  EXPECT_FALSE(rep.scrub_crash_event(msg("sync failed token=xyz")));  // same once scrubbed
  now += seconds(299);
  // Refused one second before the window ends; this refusal must not start a new window, or the
  // next check would fail.
  EXPECT_FALSE(rep.scrub_crash_event(msg("sync failed token=abc")));
  now += seconds(1);
  EXPECT_TRUE(rep.scrub_crash_event(msg("sync failed token=abc")));  // 300 s after the first
  EXPECT_TRUE(rep.scrub_crash_event(msg("another warning")));

  // The same message was let through a moment ago and would be refused, but the exception entry
  // takes the event past the filter, both times.
  Json panic = msg("sync failed token=abc");
  panic["exception"] =
      Json{{"values", Json::array({Json{{"type", "std::exception"}, {"value", "boom"}}})}};
  EXPECT_TRUE(rep.scrub_crash_event(panic));
  EXPECT_TRUE(rep.scrub_crash_event(panic));
}

}  // namespace
}  // namespace qx::telemetry
