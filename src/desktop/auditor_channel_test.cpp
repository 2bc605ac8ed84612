// A chat turn's frames reach the command channel of the host one by one as the auditor streams
// them: the first frame is on the channel while the service still holds the rest back.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "adapters/cloud/auditor_client.hpp"
#include "application/auditor/chat_turn.hpp"
#include "desktop/host/invocation.hpp"
#include "testing/fake_auditor.hpp"
#include "testing/memory_vault.hpp"

namespace qx::desktop {
namespace {

using qx::testing::FakeAuditor;

// The script pauses at its second step, and the pause is lifted from inside the channel's own
// callback. Frames kept back until the turn ended could not lift it, so the test ties delivery to
// streaming rather than to the final order alone.
TEST(AuditorChannel, ChatFramesReachTheChannelInOrderWhileTheTurnStreams) {
  FakeAuditor auditor;
  auto http = adapters::cloud::new_auditor_http(
      adapters::cloud::auditor_config_from_env_value(auditor.base_url().c_str()));
  http.stream_tick = std::chrono::milliseconds(5);
  auto client = std::make_shared<adapters::cloud::AuditorClient>(std::move(http));
  auto vault = std::make_shared<qx::testing::MemoryVault>();
  // Company 7 has to agree in three places: the active id, the companies list and the id passed to
  // auditor_chat_send below.
  vault->put("auth.access_token", "tok-1");
  vault->put("app.active_company_id", "7");
  vault->put("auth.companies", R"([{"id":7,"name":"Acme","company_seo":"acme"}])");
  app::AppState::Adapters a;
  a.auditor_lanes = client;
  a.auditor_page = client;
  a.vault = vault;
  auto state = app::AppState::create(std::move(a));

  auto script = FakeAuditor::every_frame_script();
  script.steps.at(1).hold = true;
  auditor.queue_chat(script);

  struct Delivered {
    std::uint64_t index;
    Json frame;
  };
  std::vector<Delivered> delivered;
  std::size_t before_release = 0;
  // The callback holds references to delivered, before_release and auditor, so these locals must
  // outlive the channel's last send.
  auto channel = std::make_shared<host::Channel>(
      42, [&](std::uint64_t id, std::uint64_t index, std::string frame) {
        EXPECT_EQ(id, 42u);
        delivered.push_back({index, Json::parse(frame)});
        // Just the first delivery releases the script; before_release stays 0 if no frame arrives.
        if (delivered.size() == 1) {
          before_release = delivered.size();
          auditor.release();
        }
      });

  auto request = app::chat_turn_request_from_json(
      {{"conversationId", "conv-1"}, {"message", "How are sales?"}, {"turnId", "turn-1"}});
  ASSERT_TRUE(request);
  boost::asio::io_context io;
  auto done = boost::asio::co_spawn(io,
                                    app::auditor_chat_send(state, 7, std::move(*request),
                                                           [channel](const Json& f) {
                                                             channel->send(f);
                                                             return true;
                                                           }),
                                    boost::asio::use_future);
  // Nothing else runs this io_context, so run() must come before done.get(), which would otherwise
  // block forever.
  io.run();
  auto r = done.get();
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(before_release, 1u);
  EXPECT_EQ(auditor.hold_timeouts(), 0);
  // A fatal check, because the lines below index into the vector: 18 frames have indexes 0 to 17,
  // with "done" at 16 and "closed" at 17.
  ASSERT_EQ(delivered.size(), 18u);
  for (std::size_t i = 0; i < delivered.size(); ++i) EXPECT_EQ(delivered[i].index, i);
  EXPECT_EQ(delivered.front().frame["type"], "thinking");
  EXPECT_EQ(delivered[16].frame["type"], "done");
  EXPECT_EQ(delivered.back().frame, (Json{{"type", "closed"}}));
}

}  // namespace
}  // namespace qx::desktop
