/*
 * Checks how upload queries and bulk requests are read from JSON, turned into ordered name and
 * value pairs, validated, and matched against ids and the selected company. Most tests run over a
 * table of cases and pass the JSON text or stored value along, so a failure names its case. JSON
 * is read by the program's own reader before the function under test sees it, so these tests cover
 * both together.
 */
#include "application/uploads/upload_queries.hpp"

#include <gtest/gtest.h>

#include "testing/block_on.hpp"
#include "testing/memory_vault.hpp"

namespace qx::app::uploads {
namespace {

// Joins the pairs in the order received and escapes nothing, so a test can compare order and
// blanks exactly.
std::string pairs_text(const ports::QueryPairs& pairs) {
  std::string out;
  for (const auto& [k, v] : pairs) out += (out.empty() ? "" : "&") + k + "=" + v;
  return out;
}

// One query goes through three functions: the list keeps the fields it was given, the review queue
// drops page and per_page, and the bulk filters also drop sort_by and direction.
TEST(UploadQueries, QueryPairsFollowTheFieldsAndDropEmptyTexts) {
  struct Case {
    std::string json;
    std::string list;
    std::string review;
    std::string bulk;
  };
  // The second case shows that a text of blanks is kept while an empty one is dropped. The last
  // one shows that the order of the JSON keys does not matter and that null counts as not given.
  const std::vector<Case> cases = {
      {R"({"page":2,"term":""})", "page=2", "", ""},
      {R"({"term":"   "})", "term=   ", "term=   ", "term=   "},
      {R"({"page":3,"per_page":50,"sort_by":"date","direction":"desc","status":"parsed","min_amount":"500"})",
       "page=3&per_page=50&direction=desc&sort_by=date&status=parsed&min_amount=500",
       "direction=desc&sort_by=date&status=parsed&min_amount=500", "status=parsed&min_amount=500"},
      {R"({"classification_state":"held","view":"review","doc_to":"2026-03-31","doc_from":"2026-03-01","page":null})",
       "view=review&doc_from=2026-03-01&doc_to=2026-03-31&classification_state=held",
       "view=review&doc_from=2026-03-01&doc_to=2026-03-31&classification_state=held",
       "view=review&doc_from=2026-03-01&doc_to=2026-03-31&classification_state=held"},
  };
  for (const auto& c : cases) {
    auto q = json::read_text<UploadsQuery>(c.json);
    ASSERT_TRUE(q) << c.json << ": " << q.error().message;
    EXPECT_EQ(pairs_text(uploads_query_pairs(*q)), c.list) << c.json;
    EXPECT_EQ(pairs_text(review_queue_pairs(*q)), c.review) << c.json;
    BulkOperationRequest bulk{.operation = "delete", .all_matching = true, .filters = *q};
    EXPECT_EQ(pairs_text(bulk_operation_filters(bulk)), c.bulk) << c.json;
  }
  // All nineteen given: nineteen pairs in field order.
  UploadsQuery all{1,   2,   "a", "b", "c", "d", "e", "f", "g", "h",
                   "i", "j", "k", "l", "m", "n", "o", "p", "q"};
  // The values above are matched to fields by position, so a field added or moved in UploadsQuery
  // changes what this checks.
  EXPECT_EQ(uploads_query_pairs(all).size(), 19u);
  EXPECT_EQ(uploads_query_pairs(all).back().first, "classification_state");
  // Without filters there are no pairs, even with all_matching set.
  EXPECT_TRUE(bulk_operation_filters({.operation = "delete", .all_matching = true}).empty());
}

TEST(UploadQueries, ReaderRefusals) {
  struct Case {
    std::string json;
    std::string error;
  };
  // 4294967296 is 2 to the power 32, one more than an unsigned 32-bit number can hold. An array is
  // measured against all 19 fields, so two elements are too few.
  const std::vector<Case> cases = {
      {R"({"min_amount":100})", "invalid type: integer `100`, expected a string"},
      {R"({"page":4294967296})", "invalid value"},
      {R"({"page":1.5})", "invalid type"},
      {R"({"page":1,"page":2})", "duplicate field `page`"},
      {R"([1,2])", "invalid length 2, expected struct UploadsQuery with 19 elements"},
  };
  for (const auto& c : cases) {
    auto q = json::read_text<UploadsQuery>(c.json);
    ASSERT_FALSE(q) << c.json;
    // Only the start is compared, as the message may go on after it.
    EXPECT_TRUE(q.error().message.starts_with(c.error)) << c.json << ": " << q.error().message;
  }
  auto bulk = json::read_text<BulkOperationRequest>(R"({"ids":[1]})");
  ASSERT_FALSE(bulk);
  EXPECT_TRUE(bulk.error().message.starts_with("missing field `operation`"));
  // An empty object is accepted, so no field of the query is required.
  EXPECT_TRUE(json::read_text<UploadsQuery>("{}"));
}

TEST(UploadQueries, BulkOperationChecks) {
  struct Case {
    std::string json;
    std::string code;  // empty: passes
    std::string detail;
  };
  // Operation names are case-sensitive, and the refusal quotes the name as sent. With all_matching
  // set, a delete passes without ids.
  const std::vector<Case> cases = {
      {R"({"operation":"approve","ids":[]})", "QX-UPLOAD-BULK-EMPTY",
       "Select at least one upload."},
      {R"({"operation":"archive","ids":[1]})", "QX-UPLOAD-BULK-OPERATION",
       "Unknown bulk operation 'archive'."},
      {R"({"operation":"Delete","ids":[1]})", "QX-UPLOAD-BULK-OPERATION",
       "Unknown bulk operation 'Delete'."},
      {R"({"operation":"delete","all_matching":true})", "", ""},
      {R"({"operation":"retry","ids":[4]})", "", ""},
  };
  for (const auto& c : cases) {
    auto req = json::read_text<BulkOperationRequest>(c.json);
    ASSERT_TRUE(req) << c.json;
    auto checked = check_bulk_operation(*req);
    if (c.code.empty()) {
      EXPECT_TRUE(checked) << c.json;
    } else {
      ASSERT_FALSE(checked) << c.json;
      EXPECT_EQ(checked.error().code(), c.code);
      EXPECT_EQ(checked.error().detail(), c.detail);
    }
  }
}

TEST(UploadQueries, IdFiltersAndTheSelectedCompany) {
  // No filter lets every id through, while an empty set lets none through.
  EXPECT_TRUE(in_id_filter(5, std::nullopt));
  EXPECT_FALSE(in_id_filter(5, std::set<std::string>{}));
  EXPECT_TRUE(in_id_filter(5, std::set<std::string>{"5"}));
  // The lower-case "qx-si-3" does not match, so 3 is missing from the result.
  EXPECT_EQ(present_master_ids({1, 2, 3}, {"QX-PI-2", "qx-si-3", "QX-SI-1"}),
            (std::vector<std::int64_t>{1, 2}));
  // Here case and the trailing blank are ignored in matching, but the id comes back as it was
  // given.
  EXPECT_EQ(present_remote_ids({"abc-1 ", "x"}, {"ABC-1"}), std::vector<std::string>{"abc-1 "});

  struct Case {
    std::optional<std::string> active;
    std::optional<std::string> stored;
    bool expected;
  };
  // An active id is enough whatever is stored. Otherwise the stored text must be a signed 64-bit
  // integer, blanks around it allowed: the lowest value passes and one above the highest fails.
  const std::vector<Case> cases = {
      {"7", "letters", true},
      {std::nullopt, " 42 ", true},
      {std::nullopt, "-7", true},
      {std::nullopt, "", false},
      {std::nullopt, "+", false},
      {std::nullopt, "abc", false},
      {std::nullopt, std::nullopt, false},
      {std::nullopt, "-9223372036854775808", true},
      {std::nullopt, "9223372036854775808", false},
  };
  for (const auto& c : cases) {
    qx::testing::MemoryVault vault;
    // A key is written only when the case has a value, which keeps a missing key apart from an
    // empty text.
    if (c.active) vault.put("app.active_company_id", *c.active);
    if (c.stored) vault.put("auth.company_id", *c.stored);
    EXPECT_EQ(qx::testing::block_on(has_selected_company(vault)), c.expected)
        << c.stored.value_or("-");
  }
}

}  // namespace
}  // namespace qx::app::uploads
