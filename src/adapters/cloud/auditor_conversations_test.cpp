/*
 * Runs AuditorClient's chat methods against a fake auditor and checks both sides: the results the
 * caller gets and the targets and bodies the fake received. Each test builds its own Frame, so
 * state does not pass between tests, but within a test the steps build on each other and their
 * order matters. Some steps write the fake's state or script a reply to reach cases that its
 * normal behaviour would not give.
 */
#include <gtest/gtest.h>

#include "adapters/cloud/auditor_client.hpp"
#include "adapters/cloud/auditor_page_records.hpp"
#include "adapters/cloud/auditor_readers.hpp"
#include "testing/block_on.hpp"
#include "testing/fake_auditor.hpp"

namespace qx::adapters::cloud {
namespace {

using ports::AuditorError;
using qx::testing::block_on;
using qx::testing::FakeAuditor;

// The fake is declared before the client because the client's initialiser asks it for its address;
// members are also destroyed in reverse, so the client goes first. That address passes through the
// same checks as an environment value, and one they refused would leave the client without a base
// URL.
struct Frame {
  FakeAuditor auditor;
  AuditorClient client{new_auditor_http(auditor_config_from_env_value(auditor.base_url().c_str()))};
  // Needs at least one earlier request, since back() on an empty list is undefined.
  std::string last_target() const { return auditor.requests().back().target; }
};

TEST(AuditorLanes, FileChatsAgainstTheFake) {
  Frame f;
  auto none = block_on(f.client.lane_get("tok", 7, 55));
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->conversation_id);
  auto opened = block_on(f.client.lane_open("tok", 7, 55, false));
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->created);
  // Opening the same file's chat again returns the existing one with created false.
  auto again = block_on(f.client.lane_open("tok", 7, 55, false));
  EXPECT_EQ(again->conversation_id, opened->conversation_id);
  EXPECT_FALSE(again->created);
  EXPECT_EQ(block_on(f.client.lane_get("tok", 7, 55))->conversation_id, opened->conversation_id);

  // A blank search text keeps the plain list path and sends no q. " File " below is trimmed to
  // "File" and moves to the search path.
  auto chats = block_on(f.client.lane_conversations("tok", 7, 55, std::string("   ")));
  ASSERT_TRUE(chats);
  ASSERT_EQ(chats->size(), 1u);
  EXPECT_EQ((*chats)[0].bound_vasp_upload_id, 55);
  EXPECT_EQ(f.last_target(),
            "/api/v1/conversations/?surface=vasp_upload&vasp_upload_id=55&channel=web&archived="
            "false&limit=20");
  (void)block_on(f.client.lane_conversations("tok", 7, 55, std::string(" File ")));
  EXPECT_EQ(f.last_target(),
            "/api/v1/conversations/search?surface=vasp_upload&vasp_upload_id=55&channel=web&"
            "archived=false&limit=20&q=File");

  f.auditor.with_state([&](testing::FakeAuditorState& s) {
    // Three stored messages give two: the one without an id is dropped. The attachment event
    // stays, but its text is blanked and its missing role reads as "assistant".
    s.messages[opened->conversation_id] = {
        Json{{"id", "m1"}, {"role", "user"}, {"content", "hi"}},
        Json{{"id", "m2"}, {"kind", "attachment_event"}, {"content", "ignored"}},
        Json{{"content", "no id"}}};
    s.pending_cards[opened->conversation_id] =
        Json{{"id", "card-1"}, {"block", {{"type", "mcq"}, {"question", "Which?"}}}};
  });
  auto detail = block_on(f.client.lane_conversation("tok", 7, opened->conversation_id));
  ASSERT_TRUE(detail) << detail.error().debug();
  ASSERT_EQ(detail->messages.size(), 2u);
  EXPECT_EQ(detail->messages[1].content, "");
  EXPECT_EQ(detail->messages[1].role, "assistant");
  ASSERT_TRUE(detail->pending_card);
  EXPECT_EQ(detail->pending_card->card_id, "card-1");
  EXPECT_EQ(conversation_detail_json(*detail)["conversation"]["bound_vasp_upload_id"], 55);

  // The status is case-sensitive: "Dismissed" fails where "dismissed" works.
  EXPECT_FALSE(block_on(f.client.resolve_card("tok", 7, opened->conversation_id, "card-1",
                                              "Dismissed", std::nullopt)));
  // A JSON null answer is left out, so the body holds the status alone.
  ASSERT_TRUE(block_on(f.client.resolve_card("tok", 7, opened->conversation_id, "card-1",
                                             "dismissed", Json(nullptr))));
  EXPECT_EQ(f.auditor.requests().back().body, R"({"status":"dismissed"})");

  auto stop = block_on(f.client.chat_stop("tok", 7, "turn-9"));
  EXPECT_EQ(*stop, "stopping");
  // An empty reply body to a stop request reads as "finished".
  f.auditor.script("POST", "/api/v1/chat/turn-9/stop", {{.body = ""}});
  EXPECT_EQ(*block_on(f.client.chat_stop("tok", 7, "turn-9")), "finished");

  // An id with a slash would change the request path; it comes back as not found.
  auto bad = block_on(f.client.lane_conversation("tok", 7, "a/b"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().service().code, "not_found");
  // An empty conversation object gives no record, so the error names the part that could not be
  // read.
  f.auditor.script("GET", "/api/v1/conversations/c9", {{.body = R"({"conversation":{}})"}});
  EXPECT_EQ(block_on(f.client.lane_conversation("tok", 7, "c9")).error().text(), "conversation");
  // The scripted reply has no conversation_id, and a lane cannot be opened without one.
  f.auditor.script("POST", "/api/v1/vasp-upload-lanes", {{.body = R"({"created":"true"})"}});
  EXPECT_EQ(block_on(f.client.lane_open("tok", 7, 1, true)).error().text(), "lane conversation_id");
}

TEST(AuditorConversations, PageChatsAgainstTheFake) {
  Frame f;
  auto created = block_on(f.client.conv_create("tok", 7, std::string("  Quarter close  ")));
  ASSERT_TRUE(created) << created.error().debug();
  EXPECT_EQ(created->title, "Quarter close");
  EXPECT_EQ(f.auditor.requests().back().body, R"({"channel":"web","title":"Quarter close"})");
  // Blank title: the chat is created without one. This second chat is also why the list total
  // below is 2, and why one chat stays active after the archive.
  ASSERT_TRUE(block_on(f.client.conv_create("tok", 7, std::string("   "))));
  EXPECT_EQ(f.auditor.requests().back().body, R"({"channel":"web"})");

  ASSERT_TRUE(block_on(f.client.conv_rename("tok", 7, created->id, " Q3 close ")));
  ASSERT_TRUE(block_on(f.client.conv_pin("tok", 7, created->id, true)));
  EXPECT_EQ(f.auditor.requests().back().target,
            "/api/v1/conversations/" + created->id + "/pin?pinned=true");
  auto page = block_on(f.client.conv_list("tok", 7, ports::ConvListFilter{}));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->total, 2);
  EXPECT_EQ(f.last_target(), "/api/v1/conversations/?limit=30");

  // The limit of 0 is raised to 1, as the target below shows. The title read back is the trimmed
  // one from the rename.
  auto detail = block_on(f.client.conv_get("tok", 7, created->id, 0));
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->conversation.title, "Q3 close");
  EXPECT_TRUE(detail->conversation.is_pinned);
  EXPECT_EQ(f.last_target(), "/api/v1/conversations/" + created->id + "?limit=1");

  // One real id and one unknown: the call still succeeds and reports "gone" under not_found.
  ports::ConvBulkRequest bulk{.action = "archive", .ids = {created->id, "gone"}};
  auto result = block_on(f.client.conv_bulk("tok", 7, bulk));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->affected_ids, std::vector<std::string>{created->id});
  EXPECT_EQ(result->not_found, std::vector<std::string>{"gone"});
  auto summary = block_on(f.client.conv_summary("tok", 7));
  EXPECT_EQ(summary->web.archived, 1);
  EXPECT_EQ(summary->web.active, 1);

  auto exported = block_on(f.client.conv_export("tok", 7, created->id));
  ASSERT_TRUE(exported);
  EXPECT_EQ((*exported)["conversation"]["id"], created->id);
  // The get that follows must fail, which shows that the delete took effect in the fake.
  ASSERT_TRUE(block_on(f.client.conv_delete("tok", 7, created->id)));
  EXPECT_FALSE(block_on(f.client.conv_get("tok", 7, created->id, std::nullopt)));
}

TEST(AuditorConversations, ListQueriesAndLocalRefusals) {
  Frame f;
  // Each row pairs a filter with the exact target it must give. They cover a limit below and above
  // the range, a zero offset and an empty phone number being left out, and pinned being dropped in
  // a search. In the last row q is blank, so the list path is used and pinned is sent; "+91 98" is
  // encoded as "%2B91+98".
  struct Query {
    ports::ConvListFilter filter;
    std::string target;
  } queries[] = {
      {{.limit = 0}, "/api/v1/conversations/?limit=1"},
      {{.limit = 500, .offset = 0, .phoneNumber = ""}, "/api/v1/conversations/?limit=200"},
      {{.limit = 500, .pinned = true, .q = "tax"}, "/api/v1/conversations/search?limit=100&q=tax"},
      {{.offset = 20,
        .archived = false,
        .pinned = true,
        .channel = "whatsapp",
        .phoneNumber = "+91 98",
        .sort = "-message_count",
        .q = "  ",
        .vaspUploadId = 5},
       "/api/v1/conversations/?limit=30&offset=20&archived=false&pinned=true&channel=whatsapp&"
       "phone_number=%2B91+98&sort=-message_count&vasp_upload_id=5"},
  };
  for (auto& q : queries) {
    ASSERT_TRUE(block_on(f.client.conv_list("tok", 7, q.filter)));
    EXPECT_EQ(f.last_target(), q.target);
  }
  // Compared with the count after the last refusal, to prove that none of the refused calls
  // reached the fake.
  const auto before = f.auditor.requests().size();
  // The methods return different success types; mapping them to one type lets a single loop check
  // the errors.
  std::vector<Result<std::monostate, AuditorError>> refused;
  auto list = [&](ports::ConvListFilter filter) {
    auto r = block_on(f.client.conv_list("tok", 7, filter));
    return r ? Result<std::monostate, AuditorError>{} : fail(r.error());
  };
  refused.push_back(list({.channel = "Web"}));
  refused.push_back(list({.sort = "size"}));
  refused.push_back(list({.q = std::string(501, 'q')}));
  refused.push_back(block_on(f.client.conv_rename("tok", 7, "c1", "   ")));
  auto bulk = [&](ports::ConvBulkRequest r) {
    auto out = block_on(f.client.conv_bulk("tok", 7, r));
    return out ? Result<std::monostate, AuditorError>{} : fail(out.error());
  };
  // Four ways to break the bulk rules: an unknown action, ids together with allMatching, neither
  // of the two, and 201 ids.
  refused.push_back(bulk({.action = "star", .ids = {"a"}}));
  refused.push_back(bulk({.action = "pin", .ids = {"a"}, .allMatching = true}));
  refused.push_back(bulk({.action = "pin"}));
  refused.push_back(bulk({.action = "pin", .ids = std::vector<std::string>(201, "a")}));
  // The 422 is made by the client itself, since no request was sent.
  for (auto& r : refused) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().service().code, "refused");
    EXPECT_EQ(r.error().service().status, 422);
  }
  auto long_title = block_on(f.client.conv_create("tok", 7, std::string(501, 'x')));
  EXPECT_FALSE(long_title);
  EXPECT_EQ(f.auditor.requests().size(), before);

  ports::ConvBulkRequest all{
      .action = "unpin", .allMatching = true, .filters = ports::ConvListFilter{.pinned = true}};
  ASSERT_TRUE(block_on(f.client.conv_bulk("tok", 7, all)));
  EXPECT_EQ(f.auditor.requests().back().body,
            R"({"action":"unpin","all_matching":true,"except_ids":[],"filters":{}})");
}

}  // namespace
}  // namespace qx::adapters::cloud
