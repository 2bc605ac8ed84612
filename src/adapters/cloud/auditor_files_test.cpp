/*
 * Exercises the client's attachment and artifact calls against a FakeAuditor, and the two
 * attachment list readers directly. A test that talks to the service builds its own Frame, so
 * stored state, scripted replies and recorded requests aren't shared between tests. block_on runs
 * a call to its end, after which the fake's record shows what was sent. A scripted reply must be
 * set before the call that is to meet it, and a route given two replies hands them out in order.
 */
#include <gtest/gtest.h>

#include "adapters/cloud/auditor_client.hpp"
#include "adapters/cloud/auditor_readers.hpp"
#include "testing/block_on.hpp"
#include "testing/fake_auditor.hpp"

namespace qx::adapters::cloud {
namespace {

using ports::AuditorError;
using qx::testing::block_on;
using qx::testing::FakeAuditor;

// The order of the members matters: the client is built from the fake's base URL, so the fake must
// come first. It is also destroyed last, after the client that talks to it.
struct Frame {
  FakeAuditor auditor;
  AuditorClient client{new_auditor_http(auditor_config_from_env_value(auditor.base_url().c_str()))};
};

// The steps build on each other: the one attachment that gets created is the one listed and then
// removed, so reordering them breaks the counts.
TEST(AuditorFiles, AttachmentsOfABoxAgainstTheFake) {
  Frame f;
  const std::string kKey = "acme/vasp-uploads-invoices/42/3f2a-q3.pdf";
  // The service takes only a key of the upload shape: four segments.
  for (const char* bad : {"acme/vasp-uploads-invoices/42/3f2a/q3.pdf", "uploads/7/q3.pdf",
                          "acme/vasp-uploads-invoices/42/"}) {
    // The bad keys have, in turn, five segments, three segments, and an empty fourth one. The
    // client sends them unchecked, so it is the fake that refuses.
    auto refused = block_on(f.client.attachment_create("tok", 7, std::nullopt, "q3.pdf", bad,
                                                       std::nullopt, std::nullopt));
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().service().code, "invalid_file_path") << bad;
  }
  auto a = block_on(f.client.attachment_create("tok", 7, std::nullopt, "q3.pdf", kKey,
                                               std::string("application/pdf"), std::int64_t{2048}));
  ASSERT_TRUE(a) << a.error().debug();
  EXPECT_EQ(a->state, "draft");
  EXPECT_EQ(a->file_size, 2048);
  // Comparing parsed JSON leaves the order of members out of it. Comparing the whole body also
  // shows that no conversation_id is sent when none was given.
  EXPECT_EQ(Json::parse(f.auditor.requests().back().body), (Json{{"file_name", "q3.pdf"},
                                                                 {"file_path", kKey},
                                                                 {"file_type", "application/pdf"},
                                                                 {"file_size", 2048}}));
  auto box = block_on(f.client.attachment_list("tok", 7, {}));
  ASSERT_TRUE(box);
  ASSERT_EQ(box->size(), 1u);
  // A default box names no conversation, so the request asks for the scope of new chats.
  EXPECT_EQ(f.auditor.requests().back().target, "/api/v1/attachments?scope=new");
  (void)block_on(f.client.attachment_list("tok", 7, {std::string("conv-1")}));
  EXPECT_EQ(f.auditor.requests().back().target, "/api/v1/attachments?conversation_id=conv-1");

  ASSERT_TRUE(block_on(f.client.attachment_remove("tok", 7, a->id)));
  ASSERT_TRUE(block_on(f.client.attachment_remove("tok", 7, a->id)));  // already gone: done
  f.auditor.script("DELETE", "/api/v1/attachments/att-9",
                   {{.status = 404, .body = R"({"error":{"code":"conversation_not_found"}})"},
                    {.status = 409, .body = R"({"error":{"code":"already_sent"}})"}});
  // This 404 must surface as an error although a "not_found" one is taken as done: the code
  // decides, not the status.
  auto gone_chat = block_on(f.client.attachment_remove("tok", 7, "att-9"));
  EXPECT_EQ(gone_chat.error().service().message, "This chat no longer exists.");
  auto sent = block_on(f.client.attachment_remove("tok", 7, "att-9"));
  EXPECT_EQ(sent.error().service().message,
            "This file was already sent with a message, so it can't be removed.");
}

TEST(AuditorFiles, ArtifactsAreReadStrictly) {
  Frame f;
  f.auditor.with_state([](testing::FakeAuditorState& s) {
    // The null "data" is there for the artifact_get check below, which expects it to read as
    // absent.
    s.artifacts["art-1"] = Json{{"id", "art-1"},
                                {"artifact_type", "report"},
                                {"title", "GST summary"},
                                {"conversation_id", "conv-1"},
                                {"data", nullptr}};
  });
  // Covers both query rules at once: the blank type is dropped and 5000 is cut to 1000, so the
  // target holds the limit alone.
  auto list = block_on(f.client.artifact_list("tok", 7, std::string("  "), 5000));
  ASSERT_TRUE(list) << list.error().debug();
  EXPECT_EQ(list->size(), 1u);
  EXPECT_EQ(f.auditor.requests().back().target, "/api/v1/artifacts/?limit=1000");
  auto one = block_on(f.client.artifact_get("tok", 7, "art-1"));
  ASSERT_TRUE(one);
  EXPECT_FALSE(one->data);
  EXPECT_EQ(block_on(f.client.artifact_list_for_conversation("tok", 7, "conv-1"))->size(), 1u);

  // The expected texts tell the failures apart: a list that isn't there, an absent member, which
  // is named, and a member of the wrong kind, which reads only "Data". A file size of 12.5 belongs
  // to the last group, since a size must be a whole number.
  struct Bad {
    std::string body;
    std::string want;
  } bad[] = {
      {R"({})", "artifacts: not a list"},
      {R"({"artifacts":[{"id":"a"}]})", "artifacts: missing field `artifact_type`"},
      {R"({"artifacts":[{"id":1,"artifact_type":"r"}]})", "artifacts: Data"},
      {R"({"artifacts":[{"id":"a","artifact_type":"r","file_size":12.5}]})", "artifacts: Data"}};
  for (auto& b : bad) {
    // Scripted anew in each round, because each round's call is to meet its own reply.
    f.auditor.script("GET", "/api/v1/artifacts/", {{.body = b.body}});
    auto r = block_on(f.client.artifact_list("tok", 7, std::nullopt, std::nullopt));
    ASSERT_FALSE(r) << b.body;
    EXPECT_EQ(r.error().text(), b.want) << b.body;
  }
  // The reply is valid JSON but has no "artifact", so the reader is given null and must refuse it.
  f.auditor.script("GET", "/api/v1/artifacts/art-2", {{.body = R"({"other":1})"}});
  EXPECT_EQ(block_on(f.client.artifact_get("tok", 7, "art-2")).error().kind(),
            AuditorError::Kind::Decode);
  EXPECT_EQ(block_on(f.client.artifact_get("tok", 7, "a.b")).error().service().code, "not_found");
}

// The export's reply is read as strictly as the artifact: a member of the wrong kind fails it
// with the member named, and no file is fetched.
TEST(AuditorFiles, AnExportReplyIsReadStrictly) {
  Frame f;
  f.auditor.with_state([](testing::FakeAuditorState& s) {
    s.artifacts["art-1"] = Json{{"id", "art-1"}, {"artifact_type", "report"}, {"title", "GST"}};
  });
  // The bad replies below that carry a link carry this working one, so the faulty member alone can
  // be what fails them.
  const std::string link = f.auditor.base_url() + "/files/exports/art-1.pdf";
  auto ok = block_on(f.client.artifact_export("tok", 7, "art-1", "pdf"));
  ASSERT_TRUE(ok) << ok.error().debug();
  // These bytes come from the link and not from the export reply, so they show that both requests
  // ran.
  EXPECT_EQ(ok->file.bytes, "%PDF-export art-1.pdf");
  struct Bad {
    Json body;
    std::string want;
  } bad[] = {
      {{{"artifact_id", "art-1"}, {"format", "pdf"}}, "export: missing field `download_url`"},
      {{{"artifact_id", "art-1"}, {"format", "pdf"}, {"download_url", link}, {"file_size", 12.5}},
       "export: Data"},
      {{{"artifact_id", "art-1"}, {"format", "pdf"}, {"download_url", link}, {"file_size", "12"}},
       "export: Data"},
      {{{"artifact_id", "art-1"}, {"format", "pdf"}, {"download_url", link}, {"title", 5}},
       "export: Data"},
  };
  for (const auto& b : bad) {
    f.auditor.script("POST", "/api/v1/artifacts/art-1/export", {{.body = b.body.dump()}});
    auto r = block_on(f.client.artifact_export("tok", 7, "art-1", "pdf"));
    ASSERT_FALSE(r) << b.body;
    EXPECT_EQ(r.error().kind(), AuditorError::Kind::Decode) << b.body;
    EXPECT_EQ(r.error().text(), b.want) << b.body;
  }
  // The single fetch belongs to the successful export at the top; the four malformed replies must
  // add none.
  EXPECT_EQ(f.auditor.requests_to("GET", "/files/exports/art-1.pdf").size(), 1u);
  // A refusal of status 400 is "can't be exported", whatever its code.
  f.auditor.script("POST", "/api/v1/artifacts/art-1/export",
                   {{.status = 400, .body = R"({"error":{"code":"refused"}})"}});
  // The refusal first becomes "no_file" in reword_file_error and is then replaced in
  // artifact_export, so this pins the result of both steps.
  auto refused = block_on(f.client.artifact_export("tok", 7, "art-1", "pdf"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().service().code, "not_exportable");
  EXPECT_EQ(refused.error().service().message, "This item can't be exported.");
}

// A file's content type is kept when it holds only tabs and visible ASCII, however it came.
TEST(AuditorFiles, AnArtifactFilesTypeMayHoldATab) {
  Frame f;
  // The two replies differ only in the type's last part. The tab is kept, while the 0x01 byte
  // costs the second file its type but not its bytes.
  f.auditor.script("GET", "/api/v1/artifacts/art-1/file",
                   {{.body = "a,b", .content_type = "text/csv;\tcharset=utf-8"},
                    {.body = "a,b", .content_type = "text/csv; charset=\x01"}});
  auto tab = block_on(f.client.artifact_file("tok", 7, "art-1"));
  ASSERT_TRUE(tab) << tab.error().debug();
  EXPECT_EQ(tab->content_type, "text/csv;\tcharset=utf-8");
  EXPECT_FALSE(tab->file_name);
  auto control = block_on(f.client.artifact_file("tok", 7, "art-1"));
  ASSERT_TRUE(control);
  EXPECT_FALSE(control->content_type);
  EXPECT_EQ(control->bytes, "a,b");
}

// Both readers get the same list. The lenient one repairs or skips what it can, while the strict
// one fails the whole list for one bad element.
TEST(AuditorFiles, TheLenientReaderKeepsWhatTheStrictOneRefuses) {
  Json list = Json::parse(R"([{"id":42,"file_name":"a.pdf","file_size":" 2048 "},
                              {"id":"","file_name":"skipped"},
                              {"id":"b","summary":"text","awaiting_followup":null}])");
  auto lenient = chat_attachments_from_json(list);
  // Two of three remain because the element with the empty id is skipped, so index 1 below is "b".
  // The number 42 is read as the text "42", and " 2048 " as a number despite its spaces.
  ASSERT_EQ(lenient.size(), 2u);
  EXPECT_EQ(lenient[0].id, "42");
  EXPECT_EQ(lenient[0].file_size, 2048);
  EXPECT_EQ(lenient[1].file_name, "");
  // A summary given as text is of the wrong kind, and the lenient reader treats it as absent
  // instead of refusing the element.
  EXPECT_FALSE(lenient[1].summary);
  EXPECT_FALSE(lenient[1].awaiting_followup);
  auto strict = chat_attachments_from_values(list, "attachments");
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().text(), "attachments: Data");
  auto missing = chat_attachments_from_values(Json::parse(R"([{"id":"a"}])"), "attachments");
  EXPECT_EQ(missing.error().text(), "attachments: missing field `file_name`");
}

}  // namespace
}  // namespace qx::adapters::cloud
