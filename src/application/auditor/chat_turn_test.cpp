/*
 * Runs the chat turn and lane commands through a real AuditorClient against a scripted fake
 * service, with the vault held in memory. Frame wires these into a state for company 7 and
 * collects the frames of each turn. Tests steer a turn from inside the frame callback, by
 * releasing a held step or by switching the active company in the vault. They then read the
 * outcome from the frames, the registry count and the requests the service received. The last test
 * uses a StreamRegistry on its own.
 */
#include "application/auditor/chat_turn.hpp"

#include <gtest/gtest.h>

#include "adapters/cloud/auditor_client.hpp"
#include "application/auditor/lane_commands.hpp"
#include "testing/block_on.hpp"
#include "testing/fake_auditor.hpp"
#include "testing/memory_vault.hpp"

namespace qx::app {
namespace {

using qx::testing::block_on;
using qx::testing::FakeAuditor;

struct Frame {
  // Declared first and so destroyed last, after `state` has let go of its client for this
  // service's address.
  FakeAuditor auditor;
  // The state holds the same vault, so a later put changes what the commands read, even in the
  // middle of a turn.
  std::shared_ptr<qx::testing::MemoryVault> vault = std::make_shared<qx::testing::MemoryVault>();
  AppStatePtr state;
  std::vector<Json> frames;
  // May be left empty. It runs after the frame was added to `frames`, so a hook sees the current
  // frame counted.
  std::function<void(const Json&)> on_frame;

  Frame() {
    auto http = adapters::cloud::new_auditor_http(
        adapters::cloud::auditor_config_from_env_value(auditor.base_url().c_str()));
    // Together with the 5 ms watch period in send, these short timings let a change of company end
    // a silent stream quickly.
    http.stream_tick = std::chrono::milliseconds(5);
    http.stream_check_interval = std::chrono::milliseconds(0);
    auto client = std::make_shared<adapters::cloud::AuditorClient>(std::move(http));
    AppState::Adapters a;
    // One client fills both roles, so turns, lanes and conversations all reach the same fake
    // service.
    a.auditor_lanes = client;
    a.auditor_page = client;
    a.vault = vault;
    state = AppState::create(std::move(a));
    // A turn needs all three entries: the token, an active company equal to the id passed in, and
    // that company's company_seo, which becomes the label sent to the service.
    vault->put("auth.access_token", "tok-1");
    vault->put("app.active_company_id", "7");
    vault->put("auth.companies", R"([{"id":7,"name":"Acme","company_seo":"acme-traders"}])");
  }

  // The company is fixed at 7, so a test makes a mismatch by changing the vault, not the call. A
  // request that must fail to parse goes to chat_turn_request_from_json directly.
  Result<std::monostate, AppError> send(Json request) {
    auto parsed = chat_turn_request_from_json(request);
    EXPECT_TRUE(parsed) << parsed.error();
    return block_on(auditor_chat_send(
        state, 7, std::move(*parsed),
        [this](const Json& f) {
          frames.push_back(f);
          if (on_frame) on_frame(f);
          return true;
        },
        ChatTurnSettings{.watch_period = std::chrono::milliseconds(5)}));
  }
  std::size_t registered() const {
    return state->streams->with([](const StreamRegistry& r) { return r.chat_turn_count(); });
  }
};

Json request(std::string message = "How are sales?", std::string turn = "turn-1") {
  return Json{{"conversationId", "conv-1"}, {"message", message}, {"turnId", turn}};
}

TEST(AuditorChatTurn, FramesReachTheChannelAsTheyArriveAndADoneTurnIsForgotten) {
  Frame f;
  auto script = FakeAuditor::answer_script("conv-1", "Sales rose.");
  // The second step waits until release is called, and only the callback for the first frame calls
  // it. Had the frames been gathered up to the end, nothing would release the step and the hold
  // would time out; the zero hold_timeouts below rules that out.
  script.steps.at(1).hold = true;
  f.auditor.queue_chat(script);
  std::size_t at_release = 0;
  f.on_frame = [&](const Json&) {
    if (f.frames.size() == 1) {
      at_release = f.frames.size();
      f.auditor.release();
    }
  };
  auto r = f.send(request());
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(at_release, 1u);
  EXPECT_EQ(f.auditor.hold_timeouts(), 0);
  ASSERT_EQ(f.frames.size(), 5u);
  // "done" is the fourth of five frames, with "closed" after it. The sink therefore has to
  // remember having seen "done"; looking at the last frame would not be enough.
  EXPECT_EQ(f.frames[3]["type"], "done");
  EXPECT_EQ(f.frames[4], (Json{{"type", "closed"}}));
  EXPECT_EQ(f.registered(), 0u);
  auto sent = Json::parse(f.auditor.requests_to("POST", "/api/v1/chat/stream").at(0).body);
  // The label is the vault's company_seo, not the name "Acme".
  EXPECT_EQ(sent["company_seo"], "acme-traders");
}

TEST(AuditorChatTurn, ACompanySwitchEndsTheTurnWhichCanStillBeStopped) {
  Frame f;
  auto script = FakeAuditor::answer_script("conv-1", "Sales rose.");
  // Takes the "done" step off. With a silent end the service sends nothing more, so it is the
  // company watch that has to end this turn.
  script.steps.pop_back();
  script.end = FakeAuditor::StreamEnd::Silent;
  f.auditor.queue_chat(script);
  f.on_frame = [&](const Json& frame) {
    // The switch happens once frames are flowing, after the guard has already let company 7
    // through.
    if (frame["type"] == "thinking") f.vault->put("app.active_company_id", "8");
  };
  // A turn cut short by a switch still counts as a success; the reason travels in the frame before
  // the last one.
  ASSERT_TRUE(f.send(request()));
  ASSERT_GE(f.frames.size(), 2u);
  EXPECT_EQ(f.frames[f.frames.size() - 2]["code"], "company_changed");
  EXPECT_EQ(f.frames.back()["type"], "closed");
  // auditor_chat_stop has not been called yet, so this stop was sent as part of ending the stream.
  EXPECT_EQ(f.auditor.requests_to("POST", "/api/v1/chat/turn-1/stop").size(), 1u);
  EXPECT_EQ(f.registered(), 1u);  // no "done": the turn may still run on the service

  // The old company's turn is still stoppable; another turn id under it is not.
  auto stopped = block_on(auditor_chat_stop(f.state, 7, "turn-1"));
  ASSERT_TRUE(stopped) << stopped.error().display();
  EXPECT_EQ(*stopped, "stopping");
  // The explicit stop succeeded, and that removes the entry which the missing "done" had left.
  EXPECT_EQ(f.registered(), 0u);
  auto other = block_on(auditor_chat_stop(f.state, 7, "turn-2"));
  ASSERT_FALSE(other);
  // Company 8 is active, so 7 gets through only by a registry match. "turn-2" was never
  // registered, and the guard's error comes back.
  EXPECT_EQ(other.error().code(), "QX-AGENT-COMPANY");
}

TEST(AuditorChatTurn, AClosedWindowOrADroppedLineLeavesTheTurnRunning) {
  // The window is gone: every frame is refused, and the turn still runs to its "done".
  Frame f;
  f.auditor.queue_chat(FakeAuditor::answer_script("conv-1", "Sales rose."));
  auto parsed = chat_turn_request_from_json(request());
  ASSERT_TRUE(parsed);
  int offered = 0;
  auto gone = block_on(auditor_chat_send(
      f.state, 7, std::move(*parsed),
      [&](const Json&) {
        ++offered;
        return false;
      },
      ChatTurnSettings{.watch_period = std::chrono::milliseconds(5)}));
  ASSERT_TRUE(gone) << gone.error().display();
  // Each frame was offered although every answer was false; giving up at the first refusal would
  // leave 1 here.
  EXPECT_EQ(offered, 5);
  // "done" is noted before the window's answer, so the entry goes even though nobody took the
  // frame.
  EXPECT_EQ(f.registered(), 0u);

  // A line dropped before "done": the turn may still run there, so it stays stoppable.
  auto script = FakeAuditor::answer_script("conv-1", "Sales rose.");
  // Without its "done" step, the script breaks the connection while the turn is still open.
  script.steps.pop_back();
  script.end = FakeAuditor::StreamEnd::Drop;
  f.auditor.queue_chat(script);
  // A dropped line is reported as a frame, not as an error, so the send succeeds.
  ASSERT_TRUE(f.send(request("And costs?", "turn-2")));
  EXPECT_EQ(f.frames.at(f.frames.size() - 2)["type"], "dropped");
  EXPECT_EQ(f.registered(), 1u);
  // With 8 active the guard refuses 7, so this stop has to go by the registry entry and the token
  // in the vault.
  f.vault->put("app.active_company_id", "8");
  auto stopped = block_on(auditor_chat_stop(f.state, 7, "turn-2"));
  ASSERT_TRUE(stopped) << stopped.error().display();
  EXPECT_EQ(f.auditor.requests_to("POST", "/api/v1/chat/turn-2/stop").size(), 1u);
  EXPECT_EQ(f.registered(), 0u);
}

TEST(AuditorChatTurn, RefusalsBeforeAndAtTheStream) {
  Frame f;
  // These requests go to the reader and the check only; nothing is sent to the service.
  struct Case {
    Json request;
    std::string detail;
  } cases[] = {
      {{{"turnId", "t"}, {"message", "   "}}, "Write a message first."},
      {{{"turnId", "t"},
        {"message", ""},
        {"mentions", {{{"kind", "ledger"}, {"id", "1"}, {"label", "Sales"}}}}},
       "Write a message first."},
      {{{"turnId", "t"}, {"message", "hi"}, {"surface", "vasp_upload"}},
       "This message is not shaped like a chat turn."},
      {{{"turnId", "t"}, {"message", "hi"}, {"surface", "page"}, {"vaspUploadId", 55}},
       "This message is not shaped like a chat turn."},
      {{{"turnId", "t"},
        {"message", " \n\t"},
        {"mentions", Json::array({{{"kind", "ledger"}, {"id", "1"}, {"label", "Sales"}},
                                  {{"kind", "party"}, {"id", "acme"}, {"label", "Acme"}}})}},
       "Write a message first."},
      {{{"turnId", "t"}, {"message", "\xe2\x80\x83\n"}}, "Write a message first."},
      {{{"turnId", "t"},
        {"message", " "},
        {"conversationId", "c"},
        {"event", {{"vaspUploadIds", {1}}}}},
       "A follow-up carries no message, files or mentions."},
      {{{"turnId", "t"}, {"event", {{"vaspUploadIds", {1}}}}}, "A follow-up needs its chat."},
      {{{"turnId", "t"}, {"message", "hi"}, {"attachmentIds", {"a", "a"}}},
       "Attach at most 10 different files."},
      {{{"turnId", "t"},
        {"message", "hi"},
        {"attachmentIds", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}}},
       "Attach at most 10 different files."},
  };
  for (auto& c : cases) {
    // Each request has to parse, which shows that the refusal comes from the check and not from
    // the reader. The code is the same for all of them, so the detail is what tells the rules
    // apart.
    auto parsed = chat_turn_request_from_json(c.request);
    ASSERT_TRUE(parsed) << c.request.dump();
    auto refused = check_chat_request(*parsed);
    ASSERT_TRUE(refused) << c.request.dump();
    EXPECT_EQ(refused->code(), "QX-AUDITOR-REFUSED");
    EXPECT_EQ(refused->detail(), c.detail) << c.request.dump();
  }
  // The same mention is used again and again: unlike attachments, mentions are not checked for
  // repeats. Five copies pass and six are refused.
  Json mention = {{"kind", "ledger"}, {"id", "1"}, {"label", "Sales"}};
  auto six = chat_turn_request_from_json(
      {{"turnId", "t"},
       {"message", "hi"},
       {"mentions", Json::array({mention, mention, mention, mention, mention, mention})}});
  ASSERT_TRUE(six);
  ASSERT_TRUE(check_chat_request(*six));
  EXPECT_EQ(check_chat_request(*six)->detail(), "Mention at most 5 records.");
  // At the limits, and a file's turn that names no surface, pass.
  for (const Json& passes : {
           // No message key at all: it reads as empty, and one file is content enough.
           Json{{"turnId", "t"}, {"attachmentIds", {"a"}}},
           Json{{"turnId", "t"},
                {"message", "hi"},
                {"attachmentIds", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}}},
           Json{{"turnId", "t"},
                {"message", "hi"},
                {"mentions", Json::array({mention, mention, mention, mention, mention})}},
           Json{{"turnId", "t"}, {"message", "hi"}, {"vaspUploadId", 55}},
           Json{{"turnId", "t"},
                {"message", "hi"},
                {"surface", "vasp_upload"},
                {"vaspUploadId", 55}},
           Json{{"turnId", "t"}, {"message", "  \n \r\n "}, {"attachmentIds", {"a"}}},
       }) {
    auto parsed = chat_turn_request_from_json(passes);
    ASSERT_TRUE(parsed) << passes.dump();
    EXPECT_FALSE(check_chat_request(*parsed)) << passes.dump();
  }
  // Without turnId the reader itself fails, with plain text and no QX code.
  EXPECT_FALSE(chat_turn_request_from_json({{"message", "hi"}}));
  // A mention's id is the search's text: a JSON number is refused, the same digits as text
  // are not.
  EXPECT_FALSE(chat_turn_request_from_json(
      {{"turnId", "t"}, {"mentions", {{{"kind", "ledger"}, {"id", 1}, {"label", "Sales"}}}}}));
  // A null key reads as the key left out: the empty message, no files; the mention list left
  // out is empty, and refused as null.
  auto nulls = chat_turn_request_from_json({{"turnId", "t"},
                                            {"message", nullptr},
                                            {"attachmentIds", nullptr},
                                            {"conversationId", "c"},
                                            {"event", {{"vaspUploadIds", {1}}}}});
  ASSERT_TRUE(nulls) << nulls.error();
  // A follow-up must carry no message and no files, so this passes only because both nulls were
  // read as empty values.
  EXPECT_FALSE(check_chat_request(*nulls));
  auto null_message = chat_turn_request_from_json(
      {{"turnId", "t"}, {"message", nullptr}, {"attachmentIds", {"a"}}});
  ASSERT_TRUE(null_message) << null_message.error();
  EXPECT_EQ(null_message->turn.message, "");
  EXPECT_TRUE(null_message->turn.mentions.empty());
  // The file makes up for the empty message, the same as when the key is left out.
  EXPECT_FALSE(check_chat_request(*null_message));
  EXPECT_FALSE(
      chat_turn_request_from_json({{"turnId", "t"}, {"message", "hi"}, {"mentions", nullptr}}));
  // By position too: the request's values in their order (those after `turnId` may be left
  // off), a mention's four, an event's one.
  auto by_position = chat_turn_request_from_json(
      Json::array({"c", nullptr, nullptr, "", "t", nullptr, nullptr, Json::array(),
                   Json::array({Json::array({"ledger", "1", "Sales", nullptr})}),
                   Json::array({Json::array({4, 5})})}));
  ASSERT_TRUE(by_position) << by_position.error();
  EXPECT_EQ(by_position->turn.turnId, "t");
  EXPECT_EQ(by_position->turn.mentions.at(0).label, "Sales");
  // The tenth value is itself an event by position: its single field is the list 4, 5. It comes
  // out as an object with the key written out.
  EXPECT_EQ(by_position->turn.event, (Json{{"vaspUploadIds", {4, 5}}}));
  // turnId is the fifth value, so the array may end there; the next line stops one short of it and
  // fails.
  EXPECT_TRUE(chat_turn_request_from_json(Json::array({nullptr, nullptr, nullptr, "hi", "t"})));
  EXPECT_FALSE(chat_turn_request_from_json(Json::array({nullptr, nullptr, nullptr, "hi"})));
  // A mention needs its four positions. The one above gave null for the last and was read, while
  // three values are refused, although the request's own array may end early.
  EXPECT_FALSE(chat_turn_request_from_json(
      {{"turnId", "t"}, {"mentions", Json::array({Json::array({"ledger", "1", "Sales"})})}}));
  // An event that is present must bring its list: an empty object is not the same as no event.
  EXPECT_FALSE(chat_turn_request_from_json({{"turnId", "t"}, {"event", Json::object()}}));
  EXPECT_FALSE(
      chat_turn_request_from_json({{"turnId", "t"}, {"event", {{"vaspUploadIds", {1.5}}}}}));

  // Refused by the stream: no frame, and the turn stays registered.
  auto long_one = f.send(request(std::string(10'001, 'x')));
  // check_chat_request has no rule on length, so 10,001 characters get past it and are refused by
  // chat_send, after the turn was registered.
  ASSERT_FALSE(long_one);
  EXPECT_EQ(long_one.error().code(), "QX-AUDITOR-REFUSED");
  EXPECT_EQ(long_one.error().detail(),
            "That message is too long. Keep it under 10,000 characters.");
  // The shape of a turn id is not checked locally either, so "a.b" is also registered before the
  // client turns it down.
  auto bad_id = f.send(request("hi", "a.b"));
  ASSERT_FALSE(bad_id);
  EXPECT_EQ(bad_id.error().code(), "QX-AUDITOR-NOT-FOUND");
  EXPECT_TRUE(f.frames.empty());
  // "turn-1" and "a.b": neither saw a "done" frame, so both entries remain.
  EXPECT_EQ(f.registered(), 2u);

  // Another company, or one without a label: refused before anything is sent.
  f.vault->put("auth.companies", R"([{"id":7,"name":"Acme","company_seo":"  "}])");
  // Company 7 is still active and passes the guard; its blank company_seo then fails in
  // require_company_label.
  auto no_label = f.send(request());
  ASSERT_FALSE(no_label);
  EXPECT_EQ(no_label.error().code(), "QX-AGENT-COMPANY");
  f.vault->put("app.active_company_id", "9");
  auto other = f.send(request());
  // With 9 active the guard refuses 7 before the label is looked at.
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().detail(), "The company changed. Open this file again.");
  // Counted over the whole test, so the long message and the bad turn id were refused without a
  // request to the stream as well.
  EXPECT_EQ(f.auditor.requests_to("POST", "/api/v1/chat/stream").size(), 0u);
}

TEST(AuditorLaneCommands, OnlyTheFilesOwnChatsAreShown) {
  Frame f;
  // Opening the lane gives file 55 its one conversation, which the checks below compare against.
  auto opened = block_on(auditor_lane_open(f.state, 7, 55, false));
  ASSERT_TRUE(opened) << opened.error().display();
  f.auditor.with_state([](testing::FakeAuditorState& s) {
    // Two chats that must stay hidden from file 55: one belongs to file 56, the other to no file
    // at all.
    s.add_conversation("other-file", 56);
    s.add_conversation("page-chat", std::nullopt);
  });
  auto chats = block_on(auditor_conversations(f.state, 7, 55, std::nullopt));
  ASSERT_TRUE(chats);
  // One of the three conversations is listed, the one opened for file 55.
  ASSERT_EQ(chats->size(), 1u);
  EXPECT_EQ((*chats)[0].id, opened->conversation_id);
  EXPECT_TRUE(block_on(auditor_conversation(f.state, 7, 55, opened->conversation_id)));
  for (const char* id : {"other-file", "page-chat"}) {
    auto r = block_on(auditor_conversation(f.state, 7, 55, id));
    ASSERT_FALSE(r) << id;
    // A chat without a file is refused with the same code as one of another file, so knowing an id
    // is not enough to read it through this lane.
    EXPECT_EQ(r.error().code(), "QX-AUDITOR-LANE-OTHER-FILE");
  }
  // Taken before the call, so that an equal count afterwards shows company 8 was refused without
  // asking the service.
  const auto sent = f.auditor.requests().size();
  auto other = block_on(auditor_lane_get(f.state, 8, 55));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().code(), "QX-AGENT-COMPANY");
  EXPECT_EQ(f.auditor.requests().size(), sent);
}

TEST(AuditorChatTurn, TheRegistryKeepsTheNewest256Turns) {
  StreamRegistry r;
  // Made-up times one second apart give each turn a clear age without reading a real clock.
  const auto t0 = std::chrono::steady_clock::time_point{};
  for (int i = 0; i < 256; ++i)
    r.add_chat_turn({"t" + std::to_string(i), 7, t0 + std::chrono::seconds(i)});
  // The 257th turn pushes out the oldest, t0, and the count stays at 256; t1 is now the oldest and
  // still there.
  r.add_chat_turn({"new", 7, t0 + std::chrono::seconds(999)});
  EXPECT_EQ(r.chat_turn_count(), 256u);
  EXPECT_FALSE(r.find_chat_turn("t0"));
  EXPECT_EQ(r.find_chat_turn("t1"), 7);
  r.add_chat_turn({"t1", 8, t0 + std::chrono::seconds(1000)});  // same id: replaced
  // Replacing t1 adds no entry, so no other turn is pushed out. Its company changes from 7 to 8.
  EXPECT_EQ(r.chat_turn_count(), 256u);
  EXPECT_EQ(r.find_chat_turn("t1"), 8);
}

}  // namespace
}  // namespace qx::app
