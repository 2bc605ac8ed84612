/*
 * Pins down the promises callers lean on: one outcome per responder, even when dropped or raced,
 * gap-free channel numbering, strict channel references and the not-found answer. Outcomes are
 * collected through a recording sink and counted after the responder has gone, so an extra answer
 * from its destructor would show.
 */
#include "desktop/host/invocation.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace qx::desktop::host {
namespace {

struct Recorder {
  std::mutex mu;
  std::vector<Outcome> outcomes;
  // The sink captures this, so a Recorder must outlive the responders made from it; the tests
  // declare it first.
  Responder::Sink sink() {
    return [this](Outcome o) {
      std::lock_guard lock(mu);
      outcomes.push_back(std::move(o));
    };
  }
};

TEST(Responder, AnswersExactlyOnce) {
  Recorder rec;
  {
    Responder r(rec.sink());
    EXPECT_TRUE(r.resolve(Reply::json(Json{{"a", 1}})));
    EXPECT_FALSE(r.reject(Json("late")));
    EXPECT_FALSE(r.resolve(Reply::bytes("x")));
  }  // dropping an answered responder adds nothing
  ASSERT_EQ(rec.outcomes.size(), 1u);
  EXPECT_TRUE(rec.outcomes[0].ok);
  EXPECT_EQ(rec.outcomes[0].reply.body, R"({"a":1})");
}

TEST(Responder, DroppedUnansweredRejects) {
  Recorder rec;
  { Responder r(rec.sink()); }
  ASSERT_EQ(rec.outcomes.size(), 1u);
  EXPECT_FALSE(rec.outcomes[0].ok);
  EXPECT_EQ(rec.outcomes[0].error, Json(std::string(kDroppedReplyText)));
}

TEST(Responder, RacingAnswersDeliverOne) {
  Recorder rec;
  auto r = std::make_shared<Responder>(rec.sink());
  std::vector<std::thread> threads;
  std::atomic<int> winners{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      // Odd threads resolve and even ones reject, so both kinds of answer compete; the one call
      // that returns true is the winner.
      if (i % 2 ? r->resolve(Reply::json(i)) : r->reject(Json(i))) ++winners;
    });
  }
  for (auto& t : threads) t.join();
  // The threads are joined, so this drops the last reference and runs the destructor before the
  // outcomes are counted.
  r.reset();
  EXPECT_EQ(winners.load(), 1);
  EXPECT_EQ(rec.outcomes.size(), 1u);
}

TEST(Channel, FramesKeepSendOrderAcrossThreads) {
  std::mutex mu;
  std::vector<std::pair<std::uint64_t, std::string>> delivered;
  Channel ch(7, [&](std::uint64_t id, std::uint64_t index, std::string frame) {
    EXPECT_EQ(id, 7u);
    std::lock_guard lock(mu);
    delivered.emplace_back(index, std::move(frame));
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // Four threads sending 250 frames each should give the indexes 0 to 999.
      for (int i = 0; i < 250; ++i) ch.send(Json{{"n", i}});
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_EQ(delivered.size(), 1000u);
  // The index must equal the arrival position: a number taken outside the lock that covers
  // delivery could arrive out of turn.
  for (std::size_t i = 0; i < delivered.size(); ++i) EXPECT_EQ(delivered[i].first, i);
}

TEST(Channel, ParsesReferences) {
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
      {"__CHANNEL__:12", 12},           {"__CHANNEL__:0", 0},
      {"__CHANNEL__:", std::nullopt},   {"__CHANNEL__:12x", std::nullopt},
      {"__channel__:12", std::nullopt}, {"12", std::nullopt},
      {"__CHANNEL__:-1", std::nullopt},
  };
  // The prefix is matched by case and the digits must run to the end, while 0 is a valid id.
  for (const auto& [ref, want] : cases) EXPECT_EQ(parse_channel_ref(ref), want) << ref;
}

TEST(RouteInvocation, UntakenNameGetsNotFoundText) {
  Recorder rec;
  Invocation inv;
  inv.command = "App_info";
  inv.responder = std::make_shared<Responder>(rec.sink());
  // Returning false without touching the invocation leaves the responder for route_invocation to
  // reject.
  route_invocation([](Invocation&) { return false; }, std::move(inv));
  ASSERT_EQ(rec.outcomes.size(), 1u);
  EXPECT_EQ(rec.outcomes[0].error, Json("Command App_info not found"));
}

}  // namespace
}  // namespace qx::desktop::host
