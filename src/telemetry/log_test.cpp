/*
 * Checks logging from the filter's directives to the JSON record a capture receives, and that
 * spans stay attached to work that moves between threads. Records are picked out by target, so the
 * tests that log use targets of their own. The pipeline is shared by the whole process; a test
 * that changes its filter or adds a failing sink undoes that itself. The coroutine tests wait on a
 * future before they look at results.
 */
#include "telemetry/log.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <stdexcept>

#include "common/runtime.hpp"
#include "common/text/utf8.hpp"
#include "telemetry/capture.hpp"
#include "telemetry/filter.hpp"
#include "telemetry/span.hpp"

namespace qx::telemetry {
namespace {

TEST(LevelFilter, Directives) {
  struct Case {
    const char* directives;
    Level level;
    const char* target;
    bool enabled;
  };
  // With the first text, a Debug record of hyper::client fits no prefix and falls to the default
  // info: 1 < 2, refused. qx_adapter_tally::client fits qx_=debug: 1 >= 1, passed.
  const Case cases[] = {
      {"info,quorvane_desktop=debug,qx_=debug", Level::Debug, "qx_adapter_tally::client", true},
      {"info,quorvane_desktop=debug,qx_=debug", Level::Debug, "hyper::client", false},
      {"info,quorvane_desktop=debug,qx_=debug", Level::Info, "hyper::client", true},
      {"info,quorvane_desktop=debug,qx_=debug", Level::Trace, "quorvane_desktop", false},
      {"warn", Level::Info, "qx_application", false},
      {"warn", Level::Warn, "qx_application", true},
      {"info,qx_=trace,qx_adapter=error", Level::Warn, "qx_adapter_tally", false},  // longest wins
      {"info,qx_=trace,qx_adapter=error", Level::Trace, "qx_application", true},
      {"off", Level::Error, "qx_application", false},
  };
  for (const auto& c : cases) {
    auto f = LevelFilter::parse(c.directives);
    ASSERT_TRUE(f) << c.directives;
    EXPECT_EQ(f->enabled(c.level, c.target), c.enabled) << c.directives << " " << c.target;
  }
  // An unknown level refuses the whole text, although "info" before it is valid; an empty target
  // and a text with no directive are refused too.
  EXPECT_FALSE(LevelFilter::parse("info,qx_=loud"));
  EXPECT_FALSE(LevelFilter::parse("=debug"));
  EXPECT_FALSE(LevelFilter::parse(""));
}

TEST(Log, RecordHasTheFixedKeysAndSpans) {
  LogCapture cap;
  QX_INFO("qx_test::log", "outside", {"n", 3}, {"ok", true});
  {
    SpanScope outer("command", {{"cmd", "app_info"}});
    SpanScope inner("step");
    QX_INFO("qx_test::log", "inside");
  }
  auto recs = cap.records_for("qx_test::log");
  ASSERT_EQ(recs.size(), 2u);
  std::vector<std::string> keys;
  for (auto it = recs[0].begin(); it != recs[0].end(); ++it) keys.push_back(it.key());
  // The key order is part of the check; a record outside any span has no span keys at all.
  EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "level", "fields", "target"}));
  EXPECT_EQ(recs[0]["fields"].dump(), R"({"message":"outside","n":3,"ok":true})");
  EXPECT_EQ(recs[0]["timestamp"].get<std::string>().size(), 27u);  // 2026-12-14T09:05:07.123456Z
  // `span` is the innermost open span alone; `spans` lists the chain from the outermost in. A
  // span's own fields come before its name.
  EXPECT_EQ(recs[1]["span"].dump(), R"({"name":"step"})");
  EXPECT_EQ(recs[1]["spans"].dump(), R"([{"cmd":"app_info","name":"command"},{"name":"step"}])");
}

TEST(Log, IllFormedTextStillWritesAWellFormedLine) {
  // Each class a lax check lets through: overlong, surrogate, F5..FF, cut off, stray.
  const std::string bad[] = {"s3\xC0\x80", "s3\xED\xA0\x80", "s3\xF5\xFF", "s3\xF0\x9F\x98",
                             "s3\x80"};
  for (const auto& b : bad) {
    LogCapture cap;
    {
      // The bad bytes go through each place that takes text: span name, field key and field value
      // here, then message, text field and array element in the record.
      SpanScope span("span " + b, {{"dir " + b, b}});
      QX_INFO("qx_test::bad", ("loaded " + b).c_str(), {"path", b}, {"list", Json::array({b})});
    }
    const auto recs = cap.records_for("qx_test::bad");
    ASSERT_EQ(recs.size(), 1u) << b;  // the capture read the line back as JSON
    const Json& r = recs[0];
    const std::string fixed = text::utf8_lossy(b);
    EXPECT_EQ(r["fields"]["message"], "loaded " + fixed);
    EXPECT_EQ(r["fields"]["path"], fixed);
    // A list is written as one string holding its JSON text, so the repair must also reach inside
    // it.
    EXPECT_EQ(r["fields"]["list"], Json(R"([")" + fixed + R"("])"));
    EXPECT_EQ(r["span"]["name"], "span " + fixed);
    EXPECT_EQ(r["span"]["dir " + fixed], fixed);
  }
}

TEST(Log, AFailingSinkNeitherThrowsNorStarvesTheOthers) {
  auto& pipeline = Pipeline::instance();
  const int failing =
      pipeline.add_capture([](const RecordView&) { throw std::runtime_error("sink down"); });
  LogCapture cap;
  // The pipeline outlives this test, so only the difference tells: one record and one failing sink
  // add one failure.
  const auto before = pipeline.failures();
  EXPECT_NO_THROW(QX_INFO("qx_test::sink", "still logged"));
  pipeline.remove_capture(failing);
  EXPECT_EQ(cap.records_for("qx_test::sink").size(), 1u);
  EXPECT_EQ(pipeline.failures(), before + 1);
}

TEST(Span, FollowsACoroutineAcrossThreads) {
  LogCapture cap;
  Runtime rt(4, 2);
  auto span = make_span("task", {{"company_id", "c1"}});
  auto fut = boost::asio::co_spawn(
      span_executor(rt.executor(), span),
      [&]() -> Task<void> {
        for (int i = 0; i < 20; ++i) {
          // Each turn resumes through the coroutine's executor, which must make the span current
          // again before the record is written.
          co_await run_blocking(rt.blocking(), [] {});  // hop off the runtime and back
          QX_INFO("qx_test::span", "step");
        }
      },
      boost::asio::use_future);
  fut.get();
  auto recs = cap.records_for("qx_test::span");
  ASSERT_EQ(recs.size(), 20u);
  for (const auto& r : recs) EXPECT_EQ(r["span"]["company_id"], "c1");
}

TEST(Span, AHandlerSpanExistsOnlyAtALevelTheFilterPassesAndFollowsTheHandler) {
  struct Case {
    const char* directives;
    Level level;
    bool opened;
  };
  // The span's own target is qx_test::cmd, so the fifth case refuses a Debug span although the
  // default is trace. The records inside use qx_test::inner at Warn, which passes in every case.
  const Case cases[] = {
      {"trace", Level::Debug, true},
      {"info", Level::Info, true},
      {"info", Level::Debug, false},
      {"info,qx_test::cmd=debug", Level::Debug, true},
      {"trace,qx_test::cmd=info", Level::Debug, false},
      {"trace,qx_test::cmd=warn", Level::Info, false},
  };
  Runtime rt(2, 2);
  for (const auto& c : cases) {
    LogCapture cap;
    Pipeline::instance().override_filter(*LevelFilter::parse(c.directives));
    auto handler = [&]() -> Task<int> {
      for (int i = 0; i < 3; ++i) {
        co_await run_blocking(rt.blocking(), [] {});  // resumed on another thread each time
        QX_WARN("qx_test::inner", "step");
      }
      co_return 7;
    };
    auto outer = make_span("ipc", {{"keys", "x"}});
    auto fut = boost::asio::co_spawn(
        span_executor(rt.executor(), outer),
        [&]() -> Task<int> {
          auto span = span_if_enabled(c.level, "qx_test::cmd", "busy_sync_start",
                                      {{"full", true}, {"company_id", 7}});
          // The span covers only the awaited handler; "after" must show the caller's span again.
          const int got = co_await in_span(span, handler());
          QX_WARN("qx_test::inner", "after");
          co_return got;
        },
        boost::asio::use_future);
    EXPECT_EQ(fut.get(), 7) << c.directives;
    // Restored before the assertions: a failed ASSERT returns from the test and would leave the
    // filter changed for later ones.
    Pipeline::instance().override_filter(*LevelFilter::parse(kDefaultDirectives));
    auto recs = cap.records_for("qx_test::inner");
    ASSERT_EQ(recs.size(), 4u) << c.directives;
    for (int i = 0; i < 3; ++i) {
      if (c.opened) {
        EXPECT_EQ(recs[i]["span"].dump(),
                  R"({"full":true,"company_id":7,"name":"busy_sync_start"})")
            << c.directives;
        EXPECT_EQ(recs[i]["spans"].size(), 2u) << c.directives;  // inside the caller's span
      } else {
        EXPECT_EQ(recs[i]["span"].dump(), R"({"keys":"x","name":"ipc"})") << c.directives;
      }
    }
    EXPECT_EQ(recs[3]["span"].dump(), R"({"keys":"x","name":"ipc"})") << c.directives;
  }
}

TEST(Span, AnExceptionOfTheHandlerPassesThroughItsSpan) {
  Runtime rt(2, 1);
  auto fut = boost::asio::co_spawn(
      rt.executor(),
      []() -> Task<void> {
        auto failing = []() -> Task<void> {
          throw std::runtime_error("boom");
          // Not reached, but it makes the lambda a coroutine; without it the throw would happen at
          // the call, before in_span had a task to await.
          co_return;
        };
        co_await in_span(make_span("cmd"), failing());
      },
      boost::asio::use_future);
  EXPECT_THROW(fut.get(), std::runtime_error);
}

}  // namespace
}  // namespace qx::telemetry
