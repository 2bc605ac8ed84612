// The written forms of agent drafts: every key, in order, an absent value as null; hints that
// have only a taken number to tell are written whole.
#include "ports/agent_records_json.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qx::ports {
namespace {

// EXPECT_EQ compares the whole text, so a renamed, moved or added key fails here even when all
// values are right.
TEST(AgentRecordsJson, ADraftAndItsHintsAreWrittenWithEveryKey) {
  DraftRow row{.draft_id = 7, .kind = "sales_invoice", .status = "pending"};
  // JSON has no form for infinity or NaN, so both amounts must come out as null, just like an
  // amount never set.
  row.total_amount = INFINITY;
  row.total_tax = NAN;
  row.hints = DraftHints{.document_number_taken = true};
  // Only the id is set: the object is written with null neighbours, while created_party, never
  // set, is null as a whole.
  row.created = CreatedRef{.id = 81};
  EXPECT_EQ(json::write(row),
            R"({"draft_id":7,"kind":"sales_invoice","version":null,"status":"pending",)"
            R"("number":null,"document_date":null,"currency":null,"total_amount":null,)"
            R"("total_tax":null,"line_item_count":null,"display_title":null,"party":null,)"
            R"("notice":null,"error":null,"created":{"resource_type":null,"id":81,"slug":null,)"
            R"("number":null},"created_party":null,"conversation_id":null,"vasp_upload_id":null,)"
            R"("group_key":null,"title":null,"voucher_type":null,"hints":{"new_ledgers":[],)"
            R"("new_parties":[],"document_number_taken":true,"possible_duplicate_id":null,)"
            R"("seller_state_missing":false},"changes":[]})");

  DraftDetail detail{.row = DraftRow{.draft_id = 8, .kind = "vendor", .status = "approved"}};
  const std::string written = json::write(detail);
  // A failed boolean check shows no text of its own, so the written form is added to the message.
  EXPECT_TRUE(written.starts_with(R"({"row":{"draft_id":8,"kind":"vendor",)")) << written;
  // The expected ending starts inside the row, which also proves that the row closes before
  // document begins.
  EXPECT_TRUE(written.ends_with(R"("changes":[]},"document":{},"still_needed":[],)"
                                R"("defaulted_fields":[],"user_edits":{},"error_message":null,)"
                                R"("summary":{},"message_id":null})"))
      << written;
}

}  // namespace
}  // namespace qx::ports
