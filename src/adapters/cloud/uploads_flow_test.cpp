// The uploads gateway against the stateful fake cloud and its object store: a document stored,
// registered, read, listed by every filter and page, reviewed, corrected and undone; a bulk
// operation; journal lines; parties; masters; and a spreadsheet import with its model check,
// its rows processed a read at a time, and its cancel.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "adapters/cloud/uploads_client.hpp"
#include "testing/block_on.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_cloud_uploads.hpp"
#include "testing/fake_storage.hpp"

namespace qx::adapters::cloud {
namespace {

using ports::CloudError;
using ports::ReviewKind;
using qx::testing::block_on;
using qx::testing::FakeCloud;
using qx::testing::FakeStorage;

// Unwraps a reply that a test expects to succeed. A failure is recorded with the error's debug
// text but does not stop the test: a default-constructed T comes back, so later checks on it may
// fail as well. Calls that should be refused skip this helper and read error() themselves.
template <class T>
T ok(Result<T, CloudError> r) {
  EXPECT_TRUE(r) << (r ? "" : r.error().debug());
  return r ? std::move(*r) : T{};
}

// same: equal values whatever the order of their members (replies come in byte order).
bool same(const Json& a, const Json& b) {
  // Parsing the dumped text into nlohmann::json sorts object members by key, so only member order
  // drops out of the comparison. The order of array elements still counts.
  return nlohmann::json::parse(a.dump()) == nlohmann::json::parse(b.dump());
}

// GoogleTest builds a new fixture for each test, so uploads, batches and clock moves never carry
// over. The gateway is declared last and so destroyed first, while the fakes it talks to still
// exist.
struct Flow : ::testing::Test {
  FakeCloud cloud;
  FakeStorage storage;
  std::int64_t company = 0;
  std::string token;
  std::shared_ptr<CloudUploadsGateway> gw;

  // The order matters: the company needs the user's id, the token needs the user, and the gateway
  // needs the running cloud's base URL. The object store is attached here because store() depends
  // on it for its presigned form.
  Flow() {
    const auto user = cloud.add_user({.email = "asha@acme.in", .password = "pw"});
    company = cloud.add_company(user, {.name = "Acme Traders", .company_seo = "acme"}, true);
    token = cloud.sign_in(user).first;
    qx::testing::use_fake_storage(cloud, storage.url());
    gw = std::make_shared<CloudUploadsGateway>(
        *new_cloud_client(CloudConfig{.base_url = cloud.base_url()}));
  }

  // store: one file through a presigned form, registered as an upload; answers its id.
  std::int64_t store(const std::string& key, const std::string& name, const std::string& bytes) {
    // The same key runs through all three steps: it names the object in the form, in the stored
    // bytes and in the registration. A failed byte upload is recorded, but registration still goes
    // ahead.
    auto post = ok(block_on(gw->get_presigned_url(token, company, key)));
    EXPECT_TRUE(block_on(gw->upload_bytes(post, name, ports::FileBytes(bytes.begin(), bytes.end()),
                                          "application/pdf")));
    // The path is a plain join with no separator added, so the form's URL has to end where the key
    // begins.
    ports::VaspUploadItem item{.name = name, .file_path = post.url + key, .s3_key = key};
    Json made = ok(block_on(gw->create_uploads(token, company, {item})));
    // One item was sent, so the first entry of the reply is this upload.
    return made["data"][0]["id"].get<std::int64_t>();
  }
  // voucher_of: the id of the voucher the books filed for a booked record (by its source).
  std::string voucher_of(std::int64_t record) {
    // Reads the fake's state directly instead of going through the gateway. The result stays empty
    // when no voucher has this source, and the last match wins if several do. A voucher without a
    // source counts as source 0, so real record ids must not be 0.
    std::string out;
    cloud.with_state([&](qx::testing::FakeCloudState& st) {
      for (const auto& [id, v] : qx::testing::seeded_uploads(st).journal_vouchers)
        if (v.value("source_id", std::int64_t{0}) == record) out = std::to_string(id);
    });
    return out;
  }
  Json list(ports::QueryPairs q) { return ok(block_on(gw->list_uploads(token, company, q))); }
  // Keeps the order of the reply, so comparing the result checks the sorting of a list as well as
  // its contents.
  std::vector<std::int64_t> ids(const Json& page) {
    std::vector<std::int64_t> out;
    for (const auto& u : page["data"]) out.push_back(u["id"].get<std::int64_t>());
    return out;
  }
};

TEST_F(Flow, UploadIsListedReviewedCorrectedAndUndone) {
  const auto bill = store("acme/vasp-uploads-invoices/1/bill.pdf", "bill.pdf", "%PDF bill");
  const auto other = store("acme/vasp-uploads-invoices/1/other.pdf", "other.pdf", "%PDF other");
  const auto locked = store("acme/vasp-uploads-invoices/1/locked.pdf", "locked.pdf", "%PDF x");

  // Registered files are read a few seconds later on the cloud's clock.
  EXPECT_EQ(ids(list({{"view", "review"}})), std::vector<std::int64_t>{});
  // The clock has not moved yet, so all three files are still processing, including the one that
  // will turn out to be locked.
  EXPECT_EQ(list({{"status", "processing"}})["meta"]["total_count"], 3);
  // This moves only the fake's time, with no real waiting. Advancing by exactly the read time is
  // enough to end the reads.
  cloud.advance_clock(std::chrono::seconds(qx::testing::kFakeReadSeconds));
  EXPECT_EQ(ids(list({{"view", "review"}})), (std::vector<std::int64_t>{bill, other}));
  // A locked file has finished its read attempt, yet it stays out of the review view until it is
  // unlocked.
  EXPECT_EQ(ids(list({{"status", "locked"}})), std::vector<std::int64_t>{locked});

  // Each filter and the pages.
  struct Case {
    // One list query with the ids it must give, in that order.
    ports::QueryPairs query;
    std::vector<std::int64_t> expected;
  };
  // The term matches bill.pdf whatever its case, a comma in the status means either value, and
  // desc reverses the order of storing. All three files have the same uploader, so it is the
  // vendor filter that drops the locked one. Pending does include it: three uploads at two per
  // page give bill and other on page 1, and locked on page 2.
  const std::vector<Case> cases = {
      {{{"term", "BILL"}}, {bill}},
      {{{"status", "parsed,locked"}, {"direction", "desc"}}, {locked, other, bill}},
      {{{"upload_type", "sales_invoices"}}, {}},
      {{{"uploader", "asha@acme.in"}, {"vendor", "Acme Traders"}}, {bill, other}},
      {{{"min_amount", "1"}, {"max_amount", "100000"}}, {bill, other}},
      {{{"review_status", "pending"}, {"page", "1"}, {"per_page", "2"}}, {bill, other}},
      {{{"review_status", "pending"}, {"page", "2"}, {"per_page", "2"}}, {locked}},
      {{{"view", "booked"}}, {}},
  };
  // The query is printed on a mismatch because the loop continues through the remaining cases and
  // the failing one would otherwise be hard to tell.
  for (const auto& c : cases) EXPECT_EQ(ids(list(c.query)), c.expected) << Json(c.query).dump();
  // Three uploads at two per page round up to two pages.
  EXPECT_EQ(list({{"page", "2"}, {"per_page", "2"}})["meta"]["total_pages"], 2);

  // The protected file opens with its password and is then read.
  EXPECT_EQ(block_on(gw->unlock_document(token, company, std::to_string(locked), "nope", false))
                .error()
                .text(),
            "The password is not right.");
  // The wrong password left the file locked, so this call still has something to open.
  ok(block_on(gw->unlock_document(token, company, std::to_string(locked),
                                  qx::testing::kFakeDocumentPassword, true)));
  EXPECT_EQ(ids(list({{"view", "review"}})), (std::vector<std::int64_t>{bill, other, locked}));

  // Review: a stale version is refused; the right one books the bill.
  const std::string id = std::to_string(bill);
  // This version is taken before the edit on purpose: the edit changes the document's version,
  // which makes this one stale for the first approval.
  Json staged = ok(block_on(gw->get_staged_document(token, company, id)));
  ok(block_on(gw->update_staged_document(token, company, id, Json{{"invoice_number", "A-17"}})));
  auto stale = block_on(gw->review_staged_document(token, company, id, "approved",
                                                   staged["version"].get<std::string>()));
  // This must be an ASSERT, since the next line reads error(), which only a refused call has.
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().code(), "stale_version");
  // The refused approval booked nothing, so reading the new version is all that is needed to try
  // again.
  staged = ok(block_on(gw->get_staged_document(token, company, id)));
  Json booked = ok(block_on(gw->review_staged_document(token, company, id, "approved",
                                                       staged["version"].get<std::string>())));
  // Two ids are in play from here on: the upload's id serves lists, corrections and undo, while
  // this record id serves the invoice calls.
  const std::string record = std::to_string(booked["resource_id"].get<std::int64_t>());
  EXPECT_EQ(ids(list({{"view", "booked"}})), std::vector<std::int64_t>{bill});
  EXPECT_EQ(ids(list({{"view", "review"}})), (std::vector<std::int64_t>{other, locked}));
  Json invoice = ok(block_on(gw->get_invoice(token, company, ReviewKind::Purchase, record)));
  EXPECT_EQ(invoice["bill_number"], "A-17");  // a bill's number
  EXPECT_FALSE(invoice.contains("invoice_number"));
  // Two ids are asked for and one invoice comes back: an unknown id is left out of the result and
  // does not fail the whole call.
  EXPECT_EQ(
      ok(block_on(gw->prefetch_invoices(token, company, ReviewKind::Purchase, {record, "999"})))
          .size(),
      1u);

  // Correction: refused without a reason, then applied.
  EXPECT_TRUE(ok(block_on(gw->correction_eligibility(token, company, id)))["allowed"]);
  // The amount is the same as in the next call, so the missing reason is the only thing that can
  // cause the refusal.
  EXPECT_EQ(
      block_on(gw->correct_booking(token, company, id, Json{{"total_amount", 999}})).error().text(),
      "A reason is required.");
  ok(block_on(gw->correct_booking(token, company, id,
                                  Json{{"reason", "wrong total"}, {"total_amount", 999}})));
  // The invoice is read by the same record id as before, which shows that the correction keeps the
  // record and changes its amount.
  invoice = ok(block_on(gw->get_invoice(token, company, ReviewKind::Purchase, record)));
  EXPECT_EQ(invoice["total_amount"], 999);

  // Undo: the preview names what goes, then the booking is taken back.
  Json preview = ok(block_on(gw->undo_preview(token, company, id)));
  // The preview alone takes nothing back; the undo after it still finds the booking.
  EXPECT_EQ(preview["data"]["record"]["id"].get<std::int64_t>(), std::stoll(record));
  EXPECT_EQ(preview["data"]["kind"], "booking");
  EXPECT_EQ(preview["data"]["ledger"], "remove");
  // Undo removes the booked record but keeps the upload, which returns to pending. That is why the
  // invoice is no longer found below while the upload can still be looked up.
  Json undone = ok(block_on(gw->undo_review(token, company, id, "booked twice")));
  EXPECT_EQ(undone["vasp_upload"]["review_status"], "pending");
  EXPECT_EQ(ids(list({{"view", "booked"}})), std::vector<std::int64_t>{});
  EXPECT_EQ(block_on(gw->get_invoice(token, company, ReviewKind::Purchase, record)).error().kind(),
            CloudError::Kind::NotFound);
  // The function needs no namespace here because argument-dependent lookup finds it through
  // FakeCloud. The reason given for the undo is kept as the upload's note.
  EXPECT_EQ(fake_uploads_state(cloud).uploads.at(bill).note, "booked twice");
}

TEST_F(Flow, EachEndedReadSendsOneFrameOnTheUploadsChannel) {
  const auto bill = store("acme/vasp-uploads-invoices/1/bill.pdf", "bill.pdf", "%PDF bill");
  const auto blank = store("acme/vasp-uploads-invoices/1/blank.pdf", "blank.pdf", "%PDF");
  const auto locked = store("acme/vasp-uploads-invoices/1/locked.pdf", "locked.pdf", "%PDF x");
  // Builds the expected frame. Its member order need not match the one sent, because frames are
  // compared with same().
  auto frame = [](const char* event, std::int64_t id, const char* name, const char* status) {
    return Json{
        {"event", event}, {"vasp_upload_id", id}, {"name", name}, {"parser_status", status}};
  };

  // Nothing is sent while the files are still being read.
  EXPECT_TRUE(qx::testing::take_upload_live_events(cloud).empty());
  // One move of the clock ends all three reads, and the frames come out in the order the files
  // were stored.
  cloud.advance_clock(std::chrono::seconds(qx::testing::kFakeReadSeconds));
  const auto ended = qx::testing::take_upload_live_events(cloud);
  // Stops the test on a wrong count, since the lines below index three frames.
  ASSERT_EQ(ended.size(), 3u);
  EXPECT_TRUE(same(ended[0], frame("parsing_completed", bill, "bill.pdf", "parsed")));
  EXPECT_TRUE(same(ended[1], frame("parsing_failed", blank, "blank.pdf", "failed")));
  EXPECT_TRUE(same(ended[2], frame("parsing_locked", locked, "locked.pdf", "locked")));
  // Each frame is taken once, and reading the list again sends none.
  EXPECT_EQ(list({{"status", "parsed"}})["meta"]["total_count"], 1);
  EXPECT_TRUE(qx::testing::take_upload_live_events(cloud).empty());

  // The unlocked file is read again, and its read ends with a frame of its own.
  ok(block_on(gw->unlock_document(token, company, std::to_string(locked),
                                  qx::testing::kFakeDocumentPassword, false)));
  // With this unlock the file needs another full read time before its frame appears. The frame
  // carries the same upload id as the earlier locked one.
  cloud.advance_clock(std::chrono::seconds(qx::testing::kFakeReadSeconds));
  const auto reread = qx::testing::take_upload_live_events(cloud);
  ASSERT_EQ(reread.size(), 1u);
  EXPECT_TRUE(same(reread[0], frame("parsing_completed", locked, "locked.pdf", "parsed")));
}

// The four uploads are split on purpose: 0 and 1 get booked, 2 gets rejected, and 3 is held back
// from the rejection so that an unbooked upload remains to be deleted.
TEST_F(Flow, BulkOperationsOverTickedAndMatchingUploads) {
  std::vector<std::int64_t> all;
  for (int i = 0; i < 4; ++i)
    all.push_back(store("acme/vasp-uploads-invoices/1/k" + std::to_string(i),
                        "doc" + std::to_string(i) + ".pdf", "%PDF"));
  cloud.advance_clock(std::chrono::seconds(qx::testing::kFakeReadSeconds));

  Json done = ok(block_on(gw->bulk_operation(token, company, "approve", {all[0], all[1]})));
  EXPECT_EQ(done["processed_ids"], Json({all[0], all[1]}));
  // Every matching upload but the one left out is rejected.
  done = ok(block_on(
      gw->bulk_operation_matching(token, company, "reject", {{"view", "review"}}, {all[3]})));
  // After the approvals the review view matches 2 and 3. Upload 3 is excluded, so only 2 is
  // processed.
  EXPECT_EQ(done["processed_ids"], Json({all[2]}));
  EXPECT_EQ(ids(list({{"view", "rejected"}})), std::vector<std::int64_t>{all[2]});
  // A booked upload fails a delete and the others go; an id of no upload is skipped.
  done = ok(block_on(gw->bulk_operation(token, company, "delete", {all[0], all[3], 999999})));
  EXPECT_EQ(done["processed_ids"], Json({all[3]}));
  EXPECT_EQ(done["failed_count"], 1);
  // One failed id makes the whole reply unsuccessful even though upload 3 was deleted, so a caller
  // has to read the id lists to learn what was done.
  EXPECT_EQ(done["success"], false);
  EXPECT_EQ(done["skipped_ids"], Json({999999}));
  // Without a filter the list still includes booked and rejected uploads; only the deleted one is
  // gone.
  EXPECT_EQ(ids(list({})), (std::vector<std::int64_t>{all[0], all[1], all[2]}));
  // The operations above have all ended, so none is active and the data is null, not an error.
  EXPECT_EQ(ok(block_on(gw->active_bulk_operation(token, company))),
            Json({{"data", nullptr}, {"success", true}}));
}

// A booked sales invoice's entry carries its GST as a trader's does: the party owes the total,
// the sale is its taxable value, and each tax goes to its output head; a bill's tax is input.
TEST_F(Flow, ABookedInvoicesEntryPutsItsGstToItsOwnHeads) {
  // Puts an already parsed upload straight into the fake's state, so no storing or clock move is
  // needed and the tax figures are known. It then approves the upload and follows the links from
  // record to invoice to voucher, returning each line as account, debit and credit.
  const auto entry_of = [&](std::int64_t id, const char* type, ReviewKind kind) {
    cloud.with_state([&](qx::testing::FakeCloudState& st) {
      auto& s = qx::testing::seeded_uploads(st);
      qx::testing::FakeUpload u;
      u.id = id;
      u.item = {{"name", "doc.pdf"}};
      u.status = "parsed";
      u.upload_type = type;
      u.vendor = "Zenith Retail";
      u.amount = 59000;
      // The figures must add up for the entry to balance: 50000 + 4500 + 4500 = 59000.
      u.document = {{"invoice_number", "DT-1"},
                    {"sub_total", 50000},
                    {"cgst", {{"amount", 4500}}},
                    {"sgst", {{"amount", 4500}}},
                    {"total_amount", 59000}};
      s.uploads[id] = u;
    });
    // No version is given, and the approval is accepted without one.
    Json booked = ok(
        block_on(gw->review_staged_document(token, company, std::to_string(id), "approved", {})));
    Json invoice = ok(block_on(gw->get_invoice(
        token, company, kind, std::to_string(booked["resource_id"].get<std::int64_t>()))));
    // The voucher is found through the invoice's id as its source; the approval's reply is used
    // only for the invoice's own id.
    Json lines = ok(block_on(gw->journal_voucher(
        token, company, voucher_of(invoice["id"].get<std::int64_t>()))))["data"]["lines"];
    std::vector<std::tuple<std::string, double, double>> out;
    // The voucher gives its amounts as text, so they are turned into numbers before comparing.
    for (const auto& l : lines)
      out.emplace_back(l["account_name"], std::stod(l["debit"].get<std::string>()),
                       std::stod(l["credit"].get<std::string>()));
    return out;
  };
  using Line = std::tuple<std::string, double, double>;
  // The upload type and the review kind must agree, because the type decides what is booked and
  // the kind decides where the invoice is looked up.
  const auto sale = entry_of(9901, "sales_invoices", ReviewKind::Sales);
  ASSERT_EQ(sale.size(), 4u);
  EXPECT_EQ(sale[0], Line("Zenith Retail", 59000, 0));
  // Only the amount is checked, not the account's name. The sides balance: 59000 debit against
  // credits of 50000, 4500 and 4500.
  EXPECT_EQ(std::get<2>(sale[1]), 50000);
  EXPECT_EQ(sale[2], Line("Output CGST", 0, 4500));
  EXPECT_EQ(sale[3], Line("Output SGST", 0, 4500));
  // A bill mirrors the sale: the taxable value and the taxes are debits and come first, and the
  // party's credit of 59000 comes last.
  const auto bill = entry_of(9902, "purchase_invoices", ReviewKind::Purchase);
  ASSERT_EQ(bill.size(), 4u);
  EXPECT_EQ(std::get<1>(bill[0]), 50000);
  EXPECT_EQ(bill[1], Line("Input CGST", 4500, 0));
  EXPECT_EQ(bill[2], Line("Input SGST", 4500, 0));
  EXPECT_EQ(bill[3], Line("Zenith Retail", 0, 59000));
}

TEST_F(Flow, JournalLinesPartiesAndMasters) {
  const auto up = store("acme/vasp-uploads-invoices/1/j", "journal.pdf", "%PDF");
  cloud.advance_clock(std::chrono::seconds(qx::testing::kFakeReadSeconds));
  const std::string id = std::to_string(up);

  Json preview = ok(block_on(gw->journal_preview(token, company, {up})));
  // The next line takes the first entry's version, so exactly one has to be there.
  ASSERT_EQ(preview["data"].size(), 1u);
  const std::string version = preview["data"][0]["version"];
  // The two lines balance at 100 each. The party line names no account, only its role.
  Json lines = Json::array({{{"role", "expense"}, {"account_id", "3"}, {"debit", 100}},
                            {{"role", "party"}, {"credit", 100}}});
  ok(block_on(gw->replace_journal_lines(token, company, id, lines, version)));
  EXPECT_TRUE(same(ok(block_on(gw->journal_lines(token, company, id)))["data"]["lines"], lines));
  // The call would have emptied the lines, but it is refused and changes nothing, so the booking
  // below still has both lines.
  auto stale = block_on(gw->replace_journal_lines(token, company, id, Json::array(), version));
  EXPECT_EQ(stale.error().code(), "stale_version");  // the lines changed since that version
  // The override names the same account as the expense line, so the booked line is expected to
  // stay on account 3 either way.
  ok(block_on(gw->set_account_override(token, company, id, "expense", "3")));
  Json booked = ok(block_on(gw->review_staged_document(token, company, id, "approved", {})));
  Json invoice =
      ok(block_on(gw->get_invoice(token, company, ReviewKind::Purchase,
                                  std::to_string(booked["resource_id"].get<std::int64_t>()))));
  Json voucher = ok(
      block_on(gw->journal_voucher(token, company, voucher_of(invoice["id"].get<std::int64_t>()))));
  // The booked entry carries the lines as they were set, in the voucher's own form.
  const Json& booked_lines = voucher["data"]["lines"];
  ASSERT_EQ(booked_lines.size(), 2u);
  EXPECT_EQ(booked_lines[0]["account_id"], "3");
  // The line was set with the number 100 and comes back as text with two decimals.
  EXPECT_EQ(booked_lines[0]["debit"], "100.00");
  EXPECT_EQ(booked_lines[1]["credit"], "100.00");
  EXPECT_EQ(voucher["data"]["balanced"], true);
  EXPECT_FALSE(booked_lines[0].contains("role"));
  EXPECT_EQ(ok(block_on(gw->settlement_accounts(token, company)))["data"].size(), 2u);
  EXPECT_EQ(ok(block_on(gw->set_book_prefix(token, company, "1", "PU/")))["data"]["number_prefix"],
            "PU/");

  // Parties and the upload setting.
  EXPECT_EQ(ok(block_on(gw->get_vendor(token, company, "501")))["name"], "Acme Traders");
  EXPECT_EQ(ok(block_on(gw->get_client(token, company, "601")))["client_name"], "Zenith Retail");
  EXPECT_EQ(block_on(gw->get_vendor(token, company, "9")).error().kind(),
            CloudError::Kind::NotFound);
  EXPECT_EQ(ok(block_on(gw->search_vendors(token, company, "acme")))["data"].size(), 2u);
  // The ampersand and spaces have to be encoded in the query. Sent raw, the ampersand would end
  // the value early and the search would run on "bharat" alone.
  EXPECT_EQ(ok(block_on(gw->search_vendors(token, company, "bharat & sons")))["data"].size(), 1u);
  // The number is written to party 502 itself, which reading the vendor back confirms.
  ok(block_on(gw->adopt_party_gstin(token, company, id, "502", "24AAACB2222B1Z1", false, true)));
  EXPECT_EQ(ok(block_on(gw->get_vendor(token, company, "502")))["gst_number"], "24AAACB2222B1Z1");
  EXPECT_EQ(ok(block_on(gw->set_stock_from_bills(token, company, "never")))["data"],
            Json({{"stock_from_bills", "never"}}));

  // Masters.
  Json aliases = Json{{"aliases", Json::array({{{"party_type", "vendor"},
                                                {"alias_name", "ACME TRADERS PVT"},
                                                {"canonical_name", "Acme Traders"},
                                                {"party_id", 501},
                                                {"decision", "merge"}}})}};
  ok(block_on(gw->upsert_party_aliases(token, company, aliases)));
  ok(block_on(gw->upsert_party_aliases(token, company, aliases)));  // the same alias, updated
  EXPECT_EQ(ok(block_on(gw->list_party_aliases(token, company)))["data"].size(), 1u);
  // Page 2 at two per page holds the last one of three accounts. This runs before the account
  // below is created, which would raise the total to 4.
  Json page = ok(block_on(gw->list_accounts(token, company, 2, 2)));
  EXPECT_EQ(page["total_count"], 3);
  EXPECT_EQ(page["data"].size(), 1u);
  Json made = ok(block_on(gw->create_account(
      token, company,
      Json{{"name", "Freight Inward"}, {"account_group", "expense"}, {"account_type", "direct"}})));
  EXPECT_EQ(made["data"]["name"], "Freight Inward");
  // An account named Cash already exists, so the name is refused as a duplicate.
  EXPECT_EQ(block_on(gw->create_account(token, company,
                                        Json{{"name", "Cash"}, {"account_group", "asset"}}))
                .error()
                .text(),
            "Name has already been taken");
  Json centre = ok(block_on(gw->add_cost_centre(token, company, Json{{"name", "North"}})));
  // A cost centre's fields sit under attributes, whereas the account created above has them
  // directly under data.
  EXPECT_EQ(centre["data"]["attributes"]["name"], "North");
  EXPECT_EQ(ok(block_on(gw->list_inventories(token, company, 1, 50)))["total_count"], 2);
}

TEST_F(Flow, BulkImportChecksItsModelProcessesAndCancels) {
  // The second row has no amount on purpose. It is the one that fails, and the row counts further
  // down depend on it.
  auto [batch, sheet] =
      qx::testing::add_fake_import_batch(cloud, {"Invoice No", "Date", "Vendor", "Amount"},
                                         {{"A-1", "2026-04-01", "Acme", "100"},
                                          {"A-2", "2026-04-02", "Acme", ""},
                                          {"A-3", "2026-04-03", "Bharat", "300"},
                                          {"A-4", "2026-04-04", "Bharat", "400"}});

  // The model check names what the mapping leaves out; preview waits for a good model.
  Json bad = ok(block_on(gw->evaluate_sheet_model(
      token, company, sheet, Json{{"mapping", {{"Invoice No", "invoice_number"}}}})));
  // An incomplete mapping is no error for the call itself: it succeeds and lists the missing
  // fields. Only the preview is refused.
  EXPECT_EQ(bad["data"]["missing"], Json({"date", "party", "amount"}));
  EXPECT_EQ(
      block_on(gw->preview_import_batch(token, company, batch, Json::object())).error().text(),
      "Check the sheet's columns first.");
  // The guessed match is passed on unchanged as the model to evaluate, so the two calls must share
  // one form.
  Json guess = ok(block_on(gw->ai_match_sheet(token, company, sheet, Json::object())));
  Json good = ok(block_on(gw->evaluate_sheet_model(token, company, sheet, guess["data"])));
  EXPECT_TRUE(good["data"]["ok"]);
  ok(block_on(gw->preview_import_batch(token, company, batch, Json::object())));
  ok(block_on(gw->process_import_batch(token, company, batch, Json::object())));

  // A row per read; pause holds it, cancel ends it part-way.
  EXPECT_EQ(ok(block_on(gw->get_import_batch(token, company, batch)))["data"]["processed_rows"], 1);
  // In the fake, reading a running batch is what processes its next row. An extra read added here
  // would shift each count below.
  EXPECT_EQ(ok(block_on(gw->get_import_batch(token, company, batch)))["data"]["processed_rows"], 2);
  ok(block_on(gw->pause_import_batch(token, company, batch)));
  // While paused, a read leaves the count at 2, which is what separates this from the reads above.
  EXPECT_EQ(ok(block_on(gw->get_import_batch(token, company, batch)))["data"]["processed_rows"], 2);
  ok(block_on(gw->resume_import_batch(token, company, batch)));
  // No read comes between the resume and this cancel, so the count stays at 2 of 4 rows.
  Json cancelled = ok(block_on(gw->cancel_import_batch(token, company, batch)));
  EXPECT_EQ(cancelled["data"]["status"], "cancelled");
  EXPECT_EQ(block_on(gw->cancel_import_batch(token, company, batch)).error().text(),
            "This import has already finished.");
  // A cancelled batch can still be read, but reading it no longer processes rows.
  EXPECT_EQ(ok(block_on(gw->get_import_batch(token, company, batch)))["data"]["processed_rows"], 2);

  // Two rows were processed but only A-1 became an invoice, since A-2 has no amount.
  Json created = ok(block_on(
      gw->list_created_invoices(token, company, batch, 1, 10, std::nullopt, std::nullopt)));
  ASSERT_EQ(created["data"].size(), 1u);
  // Row numbers count the header as row 1, so A-1 is row 2 and the failing A-2 is row 3.
  EXPECT_EQ(ok(block_on(gw->failed_rows_csv(token, company, sheet))),
            "row,error\n3,amount is missing\n");
  const std::int64_t invoice = created["data"][0]["id"];
  Json undone = ok(block_on(
      gw->undo_import_batch(token, company, batch, std::vector<std::int64_t>{invoice}, true)));
  // The report counts what it deleted by kind; the ids and the Tally choice went in the body.
  const Json report = undone["data"];
  ASSERT_TRUE(report["deleted"].is_object()) << report;
  std::size_t deleted = 0;
  // The counts are summed over the kinds, so the check holds whatever kind the invoice was counted
  // under.
  for (const auto& [kind, n] : report["deleted"].items()) deleted += n.get<std::size_t>();
  EXPECT_EQ(deleted, 1u);
  EXPECT_EQ(report["skipped"], Json::array());
  EXPECT_EQ(
      Json::parse(cloud.last_request("POST", "/api/v1/invoice_imports/" + batch + "/undo").body),
      (Json{{"invoice_ids", {invoice}}, {"remove_tally_copies", true}}));
  ok(block_on(gw->reopen_import_batch(token, company, batch)));
  // A delete has no content to give back, so success is a null value; the read that follows
  // confirms the batch is gone.
  EXPECT_EQ(ok(block_on(gw->delete_import_batch(token, company, batch))), Json(nullptr));
  EXPECT_EQ(block_on(gw->get_import_batch(token, company, batch)).error().kind(),
            CloudError::Kind::NotFound);
}

// The type of a sheet of invoices: read from its rows (to the company's clients, one of them
// spelt another way, are its sales) until the user confirms one, which then holds; the sheet's
// invoices are projected and created as that type, and what a partial undo removed is counted
// under it. A type that is neither sales nor purchase is refused.
TEST_F(Flow, AnImportSheetIsOfTheTypeItsRowsReadAsUntilTheUserConfirmsOne) {
  // This goes through the same batch read that processes a row once a batch is running, so it is
  // called only on batches not being processed at that point.
  const auto type_of_sheet = [&](const std::string& batch) {
    return ok(block_on(gw->get_import_batch(
        token, company, batch)))["data"]["invoice_import_sheets"][0]["confirmed_type"];
  };
  // Maps each column header to its field. Both batches use the same headers, so they share it.
  const Json mapping = {
      {"Invoice No", "invoice_number"}, {"Date", "date"}, {"Party", "party"}, {"Amount", "amount"}};
  // The second party name differs in case and has a trailing full stop, yet both rows count as the
  // same client.
  auto [sales, sheet] =
      qx::testing::add_fake_import_batch(cloud, {"Invoice No", "Date", "Party", "Amount"},
                                         {{"Z-1", "2026-04-01", "Zenith Retail", "100"},
                                          {"Z-2", "2026-04-02", "ZENITH RETAIL.", "200"}});
  EXPECT_EQ(type_of_sheet(sales), "sales");
  EXPECT_EQ(
      block_on(gw->update_import_sheet(token, company, sheet, Json{{"confirmed_type", "invoice"}}))
          .error()
          .text(),
      "confirmed_type must be sales or purchase");
  // Setting the column mapping here also readies the sheet: the preview below succeeds without a
  // separate model check.
  ok(block_on(gw->update_import_sheet(
      token, company, sheet,
      Json{{"column_mapping", mapping}, {"confirmed_type", "sales"}, {"skipped", false}})));
  Json preview = ok(block_on(gw->preview_import_batch(token, company, sales, Json::object())));
  EXPECT_EQ(preview["data"]["invoices"][0]["invoice_type"], "sales");
  ok(block_on(gw->process_import_batch(token, company, sales, Json::object())));
  // Each read processes one row, so two reads finish the two rows and the third finds nothing left
  // to do.
  for (int read = 0; read < 3; ++read) ok(block_on(gw->get_import_batch(token, company, sales)));
  Json created = ok(block_on(
      gw->list_created_invoices(token, company, sales, 1, 10, std::nullopt, std::nullopt)));
  ASSERT_EQ(created["data"].size(), 2u);
  EXPECT_EQ(created["data"][0]["invoice_type"], "sales");
  EXPECT_EQ(created["counts"], Json({{"sales", 2}}));
  const std::int64_t first = created["data"][0]["id"];
  // This is a copy taken before the undo, so it keeps showing the invoice. The check after the
  // undo has to fetch the state afresh.
  const auto held = qx::testing::fake_uploads_state(cloud).records;
  ASSERT_TRUE(held.contains("sales_invoices") && held.at("sales_invoices").contains(first));
  EXPECT_EQ(held.at("sales_invoices").at(first)["client"]["name"], "Zenith Retail");
  // Only one of the two created invoices is named, so the report counts 1 and not 2.
  Json undone = ok(block_on(
      gw->undo_import_batch(token, company, sales, std::vector<std::int64_t>{first}, false)));
  EXPECT_EQ(undone["data"]["deleted"], Json({{"sales", 1}}));
  EXPECT_FALSE(qx::testing::fake_uploads_state(cloud).records["sales_invoices"].contains(first));

  // Rows to its vendors are its purchases; the user's choice wins over the reading.
  auto [bills, bill_sheet] = qx::testing::add_fake_import_batch(
      cloud, {"Invoice No", "Date", "Party", "Amount"},
      {{"B-1", "2026-04-01", "Bharat & Sons", "100"}, {"B-2", "2026-04-02", "Zenith Retail", "5"}});
  // One row names a vendor and the other a client, and this mixed sheet still reads as purchase.
  EXPECT_EQ(type_of_sheet(bills), "purchase");
  // Sales goes against what the rows read as, so the changed answer can only come from the user's
  // choice.
  ok(block_on(gw->update_import_sheet(
      token, company, bill_sheet, Json{{"column_mapping", mapping}, {"confirmed_type", "sales"}})));
  EXPECT_EQ(type_of_sheet(bills), "sales");
}

TEST_F(Flow, SignedOutOrOtherCompanyIsRefused) {
  EXPECT_EQ(block_on(gw->list_uploads("stale-token", company, {})).error().kind(),
            CloudError::Kind::Unauthenticated);
  // The token is valid here and only the company is not the user's. The error kind is the same as
  // for a bad token, so a caller cannot tell the two apart by kind.
  EXPECT_EQ(block_on(gw->list_uploads(token, company + 1000, {})).error().kind(),
            CloudError::Kind::Unauthenticated);
}

}  // namespace
}  // namespace qx::adapters::cloud
