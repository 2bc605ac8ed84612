/*
 * Pins the JSON forms of the upload records by reading a text and writing the result back, which
 * shows both what the reader accepts and how it is normalised. Tables of inputs run through
 * read_outcome, covering object and array forms, optional keys and number limits. The last test
 * fixes the collection name of each review kind.
 */
#include "ports/uploads_records.hpp"

#include <gtest/gtest.h>

namespace qx::ports {
namespace {

// Folds reading and writing into one line that a table can compare. On success the record is
// written again, so dropped keys, nulls and key order show in the text after "ok "; on failure the
// reader's message follows "error ".
template <class T>
std::string read_outcome(const std::string& text) {
  auto r = json::read_text<T>(text);
  if (!r) return "error " + r.error().message;
  return "ok " + json::write(*r);
}

// The array form needs all eight places filled, with null for none, whereas the object form may
// leave optional keys out.
TEST(UploadsRecords, TallyPushSnapshotForms) {
  struct Case {
    std::string text;
    std::string expected;  // "ok <written>" or the start of "error <reader text>"
  };
  // The five required keys in written order, so the same text serves as input and as expected
  // output.
  const std::string five =
      R"({"tally_company_name":"Acme","voucher_type":"Purchase","voucher_date":"2026-04-01","ledger_name":"Acme Traders","device_id":"d-1"})";
  // A null master_id and the unknown key "extra" both vanish on writing. 123.0 is refused although
  // it is whole, and 9223372036854775808 is one above the largest int64. A repeated key is an
  // error, not a last-one-wins.
  const std::vector<Case> cases = {
      {five, "ok " + five},
      {R"({"tally_company_name":"Acme","master_id":null,"voucher_type":"Purchase","voucher_date":"2026-04-01","ledger_name":"Acme Traders","device_id":"d-1","extra":[1]})",
       "ok " + five},
      {R"({"tally_company_name":"Acme","voucher_type":"Purchase","voucher_date":"2026-04-01","ledger_name":"Acme Traders"})",
       "error missing field `device_id`"},
      {R"({"tally_company_name":"Acme","master_id":123.0,"voucher_type":"P","voucher_date":"d","ledger_name":"l","device_id":"x"})",
       "error invalid type"},
      {R"(["Acme",null,null,"Purchase","2026-04-01",null,"Acme Traders","d-1"])", "ok " + five},
      {R"(["Acme",null,null,"Purchase","2026-04-01",null,"Acme Traders"])",
       "error invalid length 7"},
      {R"(["Acme",null,null,"Purchase","2026-04-01",null,"Acme Traders","d-1",null])", "error "},
      {R"({"tally_company_name":"Acme","tally_company_name":"B","voucher_type":"P","voucher_date":"d","ledger_name":"l","device_id":"x"})",
       "error duplicate field `tally_company_name`"},
      {R"({"tally_company_name":"Acme","voucher_type":"P","voucher_date":"d","ledger_name":"l","device_id":null})",
       "error invalid type: null"},
      {R"({"tally_company_name":"Acme","master_id":9223372036854775808,"voucher_type":"P","voucher_date":"d","ledger_name":"l","device_id":"x"})",
       "error invalid "},
      {R"(["Acme","g",-5,"Purchase","2026-04-01","PI/1","Acme Traders","d-1"])",
       R"(ok {"tally_company_name":"Acme","tally_company_guid":"g","master_id":-5,"voucher_type":"Purchase","voucher_date":"2026-04-01","voucher_number":"PI/1","ledger_name":"Acme Traders","device_id":"d-1"})"},
  };
  for (const auto& c : cases) {
    const std::string got = read_outcome<TallyPushSnapshot>(c.text);
    // Matching the start lets a row demand a failure without fixing the rest of its wording, as
    // "error " does for nine values.
    EXPECT_TRUE(got.starts_with(c.expected)) << c.text << "\n gave " << got;
  }
  // Null is an answer of its own only when the record is optional.
  EXPECT_EQ(read_outcome<std::optional<TallyPushSnapshot>>("null"), "ok null");
}

// The array form takes three to six values, so two and seven both fail.
TEST(UploadsRecords, VaspUploadItemForms) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::string three = R"({"name":"a.pdf","file_path":"https://s/k","s3_key":"k"})";
  // page_count is unsigned 32-bit: 4294967295 is kept, 4294967296 and -1 are refused. In that
  // accepted row the keys arrive in one order and are written in another, following the record's
  // field table.
  const std::vector<Case> cases = {
      {three, "ok " + three},
      {R"({"name":"a.pdf","file_path":"https://s/k","s3_key":"k","document_intent":null})",
       "ok " + three},
      {R"(["a.pdf","https://s/k","k"])", "ok " + three},
      {R"(["a.pdf","https://s/k"])", "error invalid length 2"},
      {R"(["a.pdf","https://s/k","k",null,null,null,7])", "error "},
      {R"({"s3_key":"k"})", "error missing field `name`"},
      {R"({"name":"a","file_path":"p","s3_key":"k","page_count":4294967296})",
       "error invalid value"},
      {R"({"name":"a","file_path":"p","s3_key":"k","page_count":-1})", "error invalid value"},
      {R"({"name":"a","file_path":"p","s3_key":"k","page_count":2.0})", "error invalid type"},
      {R"({"name":"a","file_path":"p","s3_key":"k","page_count":4294967295,"expected_bank_detail_id":-5})",
       R"(ok {"name":"a","file_path":"p","s3_key":"k","expected_bank_detail_id":-5,"page_count":4294967295})"},
      {R"({"name":"a","file_path":"p","s3_key":"k","expected_bank_detail_id":12.5})",
       "error invalid type"},
  };
  for (const auto& c : cases) {
    const std::string got = read_outcome<VaspUploadItem>(c.text);
    EXPECT_TRUE(got.starts_with(c.expected)) << c.text << "\n gave " << got;
  }
  // An empty list is valid, but neither an object nor null passes for one.
  EXPECT_EQ(read_outcome<std::vector<VaspUploadItem>>("[]"), "ok []");
  EXPECT_TRUE(read_outcome<std::vector<VaspUploadItem>>("{}").starts_with("error invalid type"));
  EXPECT_TRUE(read_outcome<std::vector<VaspUploadItem>>("null").starts_with("error invalid type"));
}

// Bank maps to "bank_details", so a collection name can't be built from the enumerator's name by
// rule.
TEST(UploadsRecords, ReviewKindCollections) {
  EXPECT_EQ(review_kind_collection(ReviewKind::Purchase), "purchase_invoices");
  EXPECT_EQ(review_kind_collection(ReviewKind::Sales), "sales_invoices");
  EXPECT_EQ(review_kind_collection(ReviewKind::Bank), "bank_details");
  EXPECT_EQ(review_kind_collection(ReviewKind::CreditNote), "credit_notes");
  EXPECT_EQ(review_kind_collection(ReviewKind::DebitNote), "debit_notes");
}

}  // namespace
}  // namespace qx::ports
