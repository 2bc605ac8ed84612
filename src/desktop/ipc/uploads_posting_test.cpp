// Posting reviewed documents and payments into Tally through the real program, against the
// fake cloud and the fake Tally with its Day Book: each voucher kind lands with the right
// ledgers and amounts; a voucher already in the Day Book is linked, not posted twice; a post
// whose slot is held is refused; Tally's refusal reaches the user in Tally's words; the money
// checks refuse figures that do not read or do not add up; posted vouchers are taken out.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

#include "adapters/cloud/cloud_config.hpp"
#include "adapters/cloud/uploads_client.hpp"
#include "adapters/tally/tally_client.hpp"
#include "application/app_state.hpp"
#include "application/tally_link/link_status.hpp"
#include "application/uploads/posting_gate.hpp"
#include "application/uploads/registration_outbox.hpp"
#include "desktop/ipc/dispatcher_test_host.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_cloud_push.hpp"
#include "testing/fake_cloud_uploads.hpp"
#include "testing/fake_day_book.hpp"
#include "testing/fake_tally.hpp"
#include "testing/manual_clock.hpp"
#include "testing/memory_vault.hpp"
#include "testing/synthetic_company.hpp"

namespace qx::desktop::ipc {
namespace {

using testing::FakeCloud;
using testing::FakeTally;

class UploadsPosting : public ::testing::Test {
 protected:
  void SetUp() override {
    books_.install(tally_);
    tally_.on("All Masters", FakeTally::import_reply(1, 0, 0));
    day_book_.install(tally_);
    // Tally holds the book's ledgers and the party of the fixture's bills, which a payment
    // settles (a bill is in Tally before its payment is).
    day_book_.hold_ledgers([this] {
      auto names = books_.ledger_names();
      names.push_back(party_);
      return names;
    });
    tally_.start();
    const auto user = cloud_.add_user({.email = "asha@acme.in", .password = "pw"});
    company_ = cloud_.add_company(user, {.name = "Acme Traders", .company_seo = "acme"}, true);
    const std::string c = std::to_string(company_);
    vault_->put("auth.access_token", cloud_.sign_in(user).first);
    vault_->put("auth.user_id", std::to_string(user));
    vault_->put("app.active_company_id", c);
    vault_->put("tally." + c + ".integration_id", "17");
    vault_->put("tally." + c + ".company_guid", books_.guid());
    vault_->put("tally." + c + ".company_name", books_.options().name);
    const adapters::cloud::CloudConfig config{.base_url = cloud_.base_url()};
    app::AppState::Adapters a;
    a.vault = vault_;
    a.uploads = std::make_shared<adapters::cloud::CloudUploadsGateway>(
        *adapters::cloud::new_cloud_client(config));
    a.tally = *adapters::tally::TallyClient::create(
        *adapters::tally::TallyHostConfig::make("127.0.0.1",
                                                static_cast<std::uint16_t>(tally_.port())),
        http::HttpClient::create());
    state_ = app::AppState::create(std::move(a));
    app_->start(state_);
  }
  void TearDown() override { app_->stop(); }

  // A booked document of the kind, dated in May 2026, for 1000 + 90 + 90 = 1180.
  Json document(const std::string& kind, std::int64_t id) {
    Json d = {{"id", id},
              {"issued_date", "2026-05-31T00:00:00Z"},
              {"status", "approved"},
              {"cgst", {{"amount", 90}}},
              {"sgst", {{"amount", 90}}},
              {"total_amount", 1180}};
    const bool sale = kind == "sales" || kind == "credit_note";
    d[sale ? "client" : "vendor"] = {{"name", party_}};
    if (kind == "purchase")
      d["sub_total"] = 1000;
    else
      d["invoice_amount"] = 1000;
    const char* number = kind == "purchase"      ? "bill_number"
                         : kind == "sales"       ? "invoice_number"
                         : kind == "credit_note" ? "credit_note_number"
                                                 : "debit_note_number";
    d[number] = "N-" + std::to_string(id);
    if (kind == "credit_note")
      d["original_document"] = {{"number", "INV-1"}, {"type", "SalesInvoice"}};
    if (kind == "debit_note")
      d["original_document"] = {{"number", "B-1"}, {"type", "PurchaseInvoice"}};
    return d;
  }
  static std::string collection(const std::string& kind) {
    return kind == "purchase" ? "purchase_invoices"
           : kind == "sales"  ? "sales_invoices"
                              : kind + "s";
  }
  void add(const std::string& kind, const Json& record) {
    testing::add_fake_record(cloud_, collection(kind), record);
  }
  Reply push(const std::string& kind, std::int64_t id, Json extra = {}) {
    Json args = {{"kind", kind}, {"id", std::to_string(id)}, {"expenseLedger", ledger_}};
    if (extra.is_object())
      for (auto it = extra.begin(); it != extra.end(); ++it) args[it.key()] = it.value();
    return app_->call("uploads_push_to_tally", args);
  }
  std::optional<testing::FakeDayBookVoucher> voucher(const std::string& remote_id) const {
    for (const auto& v : day_book_.vouchers())
      if (v.remote_id == remote_id) return v;
    return std::nullopt;
  }
  static double entry(const testing::FakeDayBookVoucher& v, std::string_view ledger_part) {
    for (const auto& [l, a] : v.entries)
      if (l.find(ledger_part) != std::string::npos) return a;
    return NAN;
  }
  // registration: the record's registration as it waits in the outbox or as the cloud holds it
  // once the flush sent it (the flush runs 1.5 s after a post): its remote id and GUID.
  std::optional<std::pair<std::string, std::string>> registration(const std::string& type,
                                                                  const std::string& id) {
    for (const auto& e : outbox())
      if (e.resource_type == type && e.record_id == id)
        return std::pair{e.remote_id, e.known_guid.value_or("")};
    const auto held = testing::fake_push_state(cloud_).registrations;
    auto it = held.find({type, id});
    if (it == held.end()) return std::nullopt;
    return std::pair{it->second.value("remote_id", std::string()),
                     it->second.value("tally_guid", std::string())};
  }
  // A payment of 1000 by transfer against the bill N-46, on 2 June 2026.
  Json payment(std::int64_t id) const {
    return {{"kind", "purchase"}, {"paymentId", id},       {"date", "2026-06-02"},
            {"amount", 1000},     {"partyLedger", party_}, {"bankLedger", books_.ledger_name(4)},
            {"billRef", "N-46"},  {"mode", "transfer"}};
  }
  // sends_of: the registrations of the marker sent to the cloud from the `from`th request on.
  std::size_t sends_of(const std::string& marker, std::size_t from = 0) const {
    std::size_t n = 0;
    const auto all = cloud_.requests();
    for (std::size_t i = from; i < all.size(); ++i)
      n += all[i].method == "POST" && all[i].path == kRegistrations &&
           all[i].body.find('"' + marker + '"') != std::string::npos;
    return n;
  }
  // eventually: waits on background work with a bound meant for a busy machine (60 s).
  static bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 3000 && !done(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return done();
  }
  // restart: a new program over the same vault; what the old run kept in memory, and the work
  // it still had on its runtime, goes with it, as with a process that ends.
  void restart_program() {
    app_->stop();
    app_ = std::make_unique<DispatcherTestHost>();
    app::AppState::Adapters a;
    a.vault = vault_;
    a.uploads = state_->uploads;
    a.tally = state_->tally;
    state_ = app::AppState::create(std::move(a));
    app_->start(state_);
  }
  std::size_t in_day_book(const std::string& remote_id) const {
    std::size_t n = 0;
    for (const auto& v : day_book_.vouchers()) n += v.remote_id == remote_id;
    return n;
  }
  std::vector<app::uploads::PendingLink> pending_links() const {
    auto text = vault_->peek(std::string(app::uploads::kPendingLinksKey));
    return text ? app::uploads::parse_pending_links(*text).value_or(
                      std::vector<app::uploads::PendingLink>{})
                : std::vector<app::uploads::PendingLink>{};
  }

  static constexpr const char* kRegistrations = "/api/v1/tally/push_registrations";
  std::vector<app::uploads::PendingRegistration> outbox() const {
    auto text = vault_->peek(std::string(app::uploads::kOutboxKey));
    return text ? app::uploads::parse_outbox(*text).value_or(
                      std::vector<app::uploads::PendingRegistration>{})
                : std::vector<app::uploads::PendingRegistration>{};
  }

  testing::SyntheticCompany books_{{.ledgers = 10, .years = 1, .first_year = 2026}};
  FakeTally tally_;
  testing::FakeDayBook day_book_;
  FakeCloud cloud_;
  std::shared_ptr<testing::MemoryVault> vault_ = std::make_shared<testing::MemoryVault>();
  std::unique_ptr<DispatcherTestHost> app_ = std::make_unique<DispatcherTestHost>();
  app::AppStatePtr state_;
  std::int64_t company_ = 0;
  const std::string party_ = "Ravi Traders";
  const std::string ledger_ = books_.ledger_name(6);
};

// A party ledger made from the review goes under the group its party word picks, whatever group
// the draft names, into the company open in Tally; the cloud is not needed for it.
TEST_F(UploadsPosting, APartyLedgerIsCreatedUnderTheGroupItsPartyPicks) {
  (void)testing::block_on(vault_->remove("auth.access_token"));
  struct Case {
    const char* name;
    Json party;  // null: left out
    const char* group;
  } cases[] = {
      {"Asha Stores", "client", "Sundry Debtors"},
      {"Bina Stores", "Client", "Sundry Creditors"},
      {"Chand Stores", "", "Sundry Creditors"},
      {"Dev Stores", nullptr, "Sundry Creditors"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json args = {
        {"draft", {{"name", std::string("  ") + c.name + " "}, {"group", "Sundry Debtors"}}}};
    if (!c.party.is_null()) args["party"] = c.party;
    const auto from = tally_.bodies().size();
    auto made = app_->call("uploads_create_vendor_ledger", args);
    ASSERT_EQ(made.status, 200) << made.body;
    EXPECT_EQ(made.body, Json(nullptr));
    const auto bodies = tally_.bodies();
    auto sent = std::find_if(bodies.begin() + static_cast<std::ptrdiff_t>(from), bodies.end(),
                             [&](const std::string& b) {
                               return b.find("<LEDGER NAME=\"" + std::string(c.name) + "\"") !=
                                      std::string::npos;
                             });
    ASSERT_NE(sent, bodies.end()) << "the ledger went to Tally under its trimmed name";
    EXPECT_NE(sent->find(std::string("<PARENT>") + c.group + "</PARENT>"), std::string::npos)
        << *sent;
  }
}

TEST_F(UploadsPosting, EachKindIsPostedWithItsLedgersAndAmountsAndRegistered) {
  struct Case {
    std::string kind;
    std::string prefix;
    std::string type;
    bool party_credited;
  };
  // Tally signs a debit negative: a bill and a credit note credit the party, a sale and a debit
  // note debit it; the expense or income leg is on the other side.
  const std::vector<Case> cases = {{"purchase", "QX-PI-", "Purchase", true},
                                   {"sales", "QX-SI-", "Sales", false},
                                   {"credit_note", "QX-CN-", "Credit Note", true},
                                   {"debit_note", "QX-DN-", "Debit Note", false}};
  std::int64_t id = 500;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    ++id;
    add(c.kind, document(c.kind, id));
    auto r = push(c.kind, id);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body["outcome"], "imported");
    EXPECT_EQ(r.body["alreadyInTally"], false);
    auto v = voucher(c.prefix + std::to_string(id));
    ASSERT_TRUE(v) << "not in the Day Book";
    EXPECT_EQ(v->voucher_type, c.type);
    EXPECT_EQ(v->date, "20260531");
    EXPECT_EQ(v->party_ledger, party_);
    const double sign = c.party_credited ? 1 : -1;
    EXPECT_DOUBLE_EQ(entry(*v, party_), sign * 1180);
    EXPECT_DOUBLE_EQ(entry(*v, ledger_), -sign * 1000);
    EXPECT_DOUBLE_EQ(entry(*v, "CGST"), -sign * 90);
    EXPECT_DOUBLE_EQ(entry(*v, "SGST"), -sign * 90);
    double sum = 0;
    for (const auto& [l, a] : v->entries) sum += a;
    EXPECT_NEAR(sum, 0, 1e-9) << "the voucher balances";
    const char* type = c.kind == "purchase" ? "purchase_invoice"
                       : c.kind == "sales"  ? "sales_invoice"
                                            : c.kind.c_str();
    auto reg = registration(type, std::to_string(id));
    ASSERT_TRUE(reg) << "its registration is queued";
    EXPECT_EQ(reg->first, v->remote_id);
  }
  EXPECT_EQ(day_book_.vouchers().size(), cases.size());
}

// A cloud record may name its party by id alone: the poster reads the party from the cloud
// (GET /vendors/<id> or /clients/<id>) and posts under its name and GSTIN.
TEST_F(UploadsPosting, APartyNamedByIdOnlyIsReadFromTheCloudAndPosted) {
  struct Case {
    std::string kind;
    std::string member;
    Json party_id;
    std::string name;
    std::string gstin;
    std::string prefix;
    double party_sign;  // Tally's sign of the party's amount: a debit is negative
  };
  const std::vector<Case> cases = {
      {"purchase", "vendor_id", 501, "Acme Traders", "27AAACA1234F1Z5", "QX-PI-", 1},
      {"sales", "client_id", 601, "Zenith Retail", "07AAACZ1111A1Z9", "QX-SI-", -1},
      {"purchase", "vendor_id", " 503 ", "Acme Logistics", "29AAACL9876K1Z2", "QX-PI-", 1},
  };
  std::int64_t id = 700;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind + " " + c.party_id.dump());
    ++id;
    Json d = document(c.kind, id);
    d.erase(c.kind == "sales" ? "client" : "vendor");
    d[c.member] = c.party_id;
    add(c.kind, d);
    const auto imports_before = day_book_.imports().size();
    auto r = push(c.kind, id);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body["outcome"], "imported");
    auto v = voucher(c.prefix + std::to_string(id));
    ASSERT_TRUE(v) << "not in the Day Book";
    EXPECT_EQ(v->party_ledger, c.name);
    EXPECT_DOUBLE_EQ(entry(*v, c.name), c.party_sign * 1180);
    EXPECT_DOUBLE_EQ(entry(*v, ledger_), -c.party_sign * 1000);
    const auto imports = day_book_.imports();
    ASSERT_GT(imports.size(), imports_before);
    const std::string& sent = imports.back();
    EXPECT_EQ(sent.find("Ravi Traders"), std::string::npos) << "no other party is named";
    if (c.gstin.empty())
      EXPECT_EQ(sent.find("<PARTYGSTIN>"), std::string::npos) << sent;
    else
      EXPECT_NE(sent.find("<PARTYGSTIN>" + c.gstin + "</PARTYGSTIN>"), std::string::npos) << sent;
  }
  EXPECT_EQ(day_book_.vouchers().size(), cases.size());
}

TEST_F(UploadsPosting, AVoucherAlreadyInTheDayBookIsLinkedNotPostedTwice) {
  add("purchase", document("purchase", 41));
  day_book_.add({.guid = "g-41",
                 .date = "20260531",
                 .voucher_type = "Purchase",
                 .voucher_number = "N-41",
                 .narration = "QX-PI-41 | posted from another computer",
                 .master_id = 900});
  auto r = push("purchase", 41);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body["outcome"], "linked");
  EXPECT_EQ(r.body["alreadyInTally"], true);
  EXPECT_EQ(r.body["importMs"], 0);
  EXPECT_TRUE(day_book_.imports().empty()) << "nothing was sent to Tally";
  auto reg = registration("purchase_invoice", "41");
  ASSERT_TRUE(reg);
  EXPECT_EQ(reg->second, "g-41");

  // Once posted here, a second push of the same document finds it too.
  add("sales", document("sales", 42));
  ASSERT_EQ(push("sales", 42).body["outcome"], "imported");
  auto again = push("sales", 42);
  EXPECT_EQ(again.body["outcome"], "linked") << again.body;
  EXPECT_EQ(day_book_.imports().size(), 1u);
}

// The pre-flight reads the Day Book of the document's financial year, April to March: a voucher
// already in Tally on the year's first or last day is found there and linked, not posted again.
TEST_F(UploadsPosting, TheDayBookOfTheDocumentsFinancialYearIsReadToItsFirstAndLastDay) {
  const struct {
    std::int64_t id;
    const char* issued;
    const char* tally_date;
  } cases[] = {{51, "2026-03-31T00:00:00Z", "20260331"},
               {52, "2026-04-01T00:00:00Z", "20260401"},
               {53, "2025-04-01T00:00:00Z", "20250401"}};
  for (const auto& c : cases) {
    Json d = document("purchase", c.id);
    d["issued_date"] = c.issued;
    add("purchase", d);
    day_book_.add({.guid = "g-" + std::to_string(c.id),
                   .date = c.tally_date,
                   .voucher_type = "Purchase",
                   .voucher_number = "N-" + std::to_string(c.id),
                   .narration = "QX-PI-" + std::to_string(c.id) + " | posted from another computer",
                   .master_id = 900 + c.id});
  }
  for (const auto& c : cases) {
    auto r = push("purchase", c.id);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body["outcome"], "linked") << c.issued << " " << r.body;
  }
  EXPECT_TRUE(day_book_.imports().empty()) << "nothing was posted twice";
}

TEST_F(UploadsPosting, APostWhoseSlotIsHeldIsRefused) {
  add("purchase", document("purchase", 43));
  state_->posting->with([](app::PostingState& p) { p.slot_wait = std::chrono::milliseconds(0); });
  ASSERT_TRUE(app::uploads::try_begin_posting(*state_->posting, "QX-PI-43"));
  auto r = push("purchase", 43);
  EXPECT_EQ(r.body["code"], "QX-UPLOAD-POSTING-HERE") << r.body;
  EXPECT_TRUE(day_book_.imports().empty());
  // Keys that differ in letter case share the slot; once it is free the post goes.
  state_->posting->with([](app::PostingState& p) { p.posting_slots.erase("QX-PI-43"); });
  ASSERT_TRUE(app::uploads::try_begin_posting(*state_->posting, "QX-PI-43"));
  EXPECT_FALSE(app::uploads::try_begin_posting(*state_->posting, "QX-PI-43"));
  state_->posting->with([](app::PostingState& p) { p.posting_slots.clear(); });
  EXPECT_EQ(push("purchase", 43).body["outcome"], "imported");
}

TEST_F(UploadsPosting, ANewPushSessionForgetsKeptAnswersButNotVerdictsOrSlots) {
  const auto now = state_->clock->now();
  app::cache_link_status(*state_, app::LinkStatus{});
  state_->link->connection.with([&](auto& k) { k = app::Kept<app::ConnectionStatus>{{}, now}; });
  state_->posting->with([&](app::PostingState& p) {
    p.gate_passed_at = now;
    p.gate_answer = {now, "Kaveri"};
    p.prefetched_invoices["purchase:4"] = Json::object();
    p.scheme_verdicts["Kaveri|g"] = true;
    p.markers_pushed_since_index.insert("QX-PI-4");
    p.scheme_questions.insert("Kaveri|g");
    p.cached_parties["vendor:7"] = app::CachedParty{"Acme", std::nullopt};
    p.voucher_indexes[{"Kaveri", 2026}] = {now, std::make_shared<app::uploads::DayBookIndex>()};
    p.ledger_names["Kaveri"] = {now, std::make_shared<const std::set<std::string>>()};
    p.voucher_numbering["Kaveri"] = std::make_shared<const std::map<std::string, std::string>>();
    p.companies_read_back.insert(1);
    p.registration_flush_pending = true;
    p.link_sweep_pending = true;
  });
  ASSERT_TRUE(app::uploads::try_begin_posting(*state_->posting, "QX-PI-9"));
  ASSERT_EQ(app_->call("uploads_push_session_reset", Json::object()).status, 200);
  ASSERT_TRUE(app::note_first_push(*state_->posting, 1)) << "a new session reads back";

  EXPECT_FALSE(app::cached_link_status(*state_));
  EXPECT_FALSE(state_->link->connection.with([](const auto& k) { return k.has_value(); }));
  EXPECT_TRUE(app::posted_recently(*state_->posting, state_->clock->now()));
  state_->posting->with([](const app::PostingState& p) {
    EXPECT_FALSE(p.gate_passed_at);
    EXPECT_FALSE(p.gate_answer);
    EXPECT_TRUE(p.prefetched_invoices.empty());
    EXPECT_TRUE(p.scheme_questions.empty());
    EXPECT_TRUE(p.cached_parties.empty());
    EXPECT_TRUE(p.voucher_indexes.empty());
    EXPECT_TRUE(p.ledger_names.empty());
    EXPECT_TRUE(p.voucher_numbering.empty());
    EXPECT_EQ(p.scheme_verdicts.size(), 1u);
    EXPECT_TRUE(p.markers_pushed_since_index.contains("QX-PI-4"));
    EXPECT_TRUE(p.posting_slots.contains("QX-PI-9"));
    EXPECT_TRUE(p.registration_flush_pending && p.link_sweep_pending) << "the sweeps' marks stay";
  });
  state_->posting->with([](app::PostingState& p) {
    p.registration_flush_pending = false;
    p.link_sweep_pending = false;
  });
}

// The link is confirmed with the server again once its last confirmation is a whole minute old.
TEST_F(UploadsPosting, TheGateConfirmsTheLinkAgainOnceItsPassIsAMinuteOld) {
  auto clock = std::make_shared<testing::ManualClock>();
  app_->stop();
  app_ = std::make_unique<DispatcherTestHost>();
  app::AppState::Adapters a;
  a.vault = vault_;
  a.uploads = state_->uploads;
  a.tally = state_->tally;
  auto made = app::AppState::create(std::move(a));
  std::const_pointer_cast<app::AppState>(made)->clock = clock;
  state_ = made;
  app_->start(state_);
  struct Case {
    std::optional<std::chrono::milliseconds> age;
    bool confirmed_again;
  } cases[] = {{std::chrono::milliseconds(59'999), false},
               {std::chrono::milliseconds(60'000), true},
               {std::nullopt, true}};
  std::int64_t id = 970;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.age ? c.age->count() : -1);
    clock->advance(std::chrono::hours(1));
    const auto now = clock->now();
    const auto passed = c.age ? std::optional(now - *c.age) : std::nullopt;
    state_->posting->with([&](app::PostingState& p) {
      p.gate_passed_at = passed;
      p.gate_answer.reset();
    });
    add("purchase", document("purchase", ++id));
    ASSERT_EQ(push("purchase", id).body["outcome"], "imported");
    const auto after =
        state_->posting->with([](const app::PostingState& p) { return p.gate_passed_at; });
    EXPECT_EQ(after == now, c.confirmed_again);
    if (!c.confirmed_again) EXPECT_EQ(after, passed);
  }
}

TEST_F(UploadsPosting, KeptGateAnswersDatedAheadOfTheClockAreReadAgainNotTrusted) {
  // A clock set back leaves the kept times ahead of it: the gate asks Tally again.
  add("purchase", document("purchase", 44));
  const auto ahead = state_->clock->now() + std::chrono::hours(1);
  state_->posting->with([&](app::PostingState& p) {
    p.gate_passed_at = ahead;
    p.gate_answer = {ahead, "Another Company"};
  });
  EXPECT_EQ(push("purchase", 44).body["outcome"], "imported");
  state_->posting->with([&](const app::PostingState& p) {
    ASSERT_TRUE(p.gate_passed_at && p.gate_answer);
    EXPECT_LT(*p.gate_passed_at, ahead) << "the link was confirmed again";
    EXPECT_EQ(p.gate_answer->second, books_.options().name);
  });
}

TEST_F(UploadsPosting, TallysRefusalIsShownInTallysWordsAndReported) {
  add("purchase", document("purchase", 44));
  day_book_.refuse_next_import({"Voucher date is out of the financial year of this company."});
  auto r = push("purchase", 44);
  EXPECT_EQ(r.body["code"], "QX-UPLOAD-TALLY-PUSH") << r.body;
  EXPECT_EQ(r.body["detail"], "Voucher date is out of the financial year of this company.");
  EXPECT_FALSE(voucher("QX-PI-44"));
  EXPECT_TRUE(outbox().empty());
  EXPECT_TRUE(pending_links().empty()) << "Tally answered it kept nothing: the note goes";
  // The failure report goes out on a task of its own.
  for (int i = 0; i < 6000 && testing::fake_push_state(cloud_).failure_reports.empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto reports = testing::fake_push_state(cloud_).failure_reports;
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["code"], "QX-UPLOAD-TALLY-PUSH");
}

TEST_F(UploadsPosting, FiguresThatDoNotReadOrDoNotAddUpAreRefusedBeforeTally) {
  struct Case {
    std::string name;
    Json change;       // members of the document replaced
    Json args;         // arguments of the push added
    std::string code;  // empty: imported
    double total = 0;  // the party's amount when imported
  };
  const std::vector<Case> cases = {
      {"grouped thousands read as the amount", {{"total_amount", "1,180.00"}}, {}, "", 1180},
      {"a paise round-off goes through", {{"total_amount", 1180.40}}, {}, "", 1180.40},
      {"a total that is not a number",
       {{"total_amount", "NaN"}},
       {},
       "QX-UPLOAD-AMOUNT-UNREADABLE"},
      {"an infinite total", {{"total_amount", "inf"}}, {}, "QX-UPLOAD-AMOUNT-UNREADABLE"},
      {"a comma that groups nothing", {{"sub_total", "1,0"}}, {}, "QX-UPLOAD-AMOUNT-UNREADABLE"},
      {"a gap of rupees is no round-off", {{"total_amount", 1500}}, {}, "QX-UPLOAD-ROUND-OFF"},
      {"reviewed figures of another invoice",
       {},
       {{"amounts", {{"taxable", 1000}, {"cgst", 90}, {"sgst", 90}, {"igst", 0}, {"total", 1190}}}},
       "QX-UPLOAD-TALLY-CROSSED"},
      {"reviewed legs that leave rupees to round off",
       {},
       {{"legs", Json::array({{{"ledger", books_.ledger_name(6)},
                               {"group", "Purchase Accounts"},
                               {"amount", 900}}})}},
       "QX-UPLOAD-ROUND-OFF"},
  };
  std::int64_t id = 700;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    Json d = document("purchase", id);
    for (auto it = c.change.begin(); it != c.change.end(); ++it) d[it.key()] = it.value();
    add("purchase", d);
    auto r = push("purchase", id, c.args);
    if (c.code.empty()) {
      ASSERT_EQ(r.status, 200) << r.body;
      auto v = voucher("QX-PI-" + std::to_string(id));
      ASSERT_TRUE(v);
      EXPECT_DOUBLE_EQ(entry(*v, party_), c.total);
    } else {
      EXPECT_EQ(r.body["code"], c.code) << r.body;
      EXPECT_FALSE(voucher("QX-PI-" + std::to_string(id))) << "nothing reached Tally";
    }
  }
}

// The reviewer's figures and lines are checked on the voucher before anything is sent: the
// reviewed total that decides is the document's own when given; a paisa apart is another
// invoice; added lines, lines and stock lines each need what Tally needs of them; only the
// revenue and expense ledgers are looked up in Tally.
TEST_F(UploadsPosting, TheReviewersFiguresAndLinesAreCheckedBeforeTheVoucherIsSent) {
  auto amounts = [](double total, std::optional<double> document_total = std::nullopt) {
    Json a = {{"taxable", 1000}, {"cgst", 90}, {"sgst", 90}, {"igst", 0}, {"total", total}};
    if (document_total) a["document_total"] = *document_total;
    return a;
  };
  auto extra = [](std::string ledger, std::string group, bool reduces, double amount) {
    return Json::array(
        {{{"ledger", ledger}, {"group", group}, {"reduces_party", reduces}, {"amount", amount}}});
  };
  auto stock = [&](std::string item, double qty) {
    return Json::array({{{"stock_item", item},
                         {"unit", "Nos"},
                         {"qty", qty},
                         {"amount", 1000},
                         {"ledger", ledger_}}});
  };
  struct Case {
    std::string name;
    Json args;
    std::string code;  // empty: imported
    double party = 0;  // the party's amount when imported
  };
  const std::vector<Case> cases = {
      {"the total, when the document's own is 0", {{"amounts", amounts(1180, 0)}}, "", 1180},
      {"the document's own total decides", {{"amounts", amounts(1180.5, 1180)}}, "", 1180.5},
      {"the document's own total of another invoice",
       {{"amounts", amounts(1180, 1190)}},
       "QX-UPLOAD-TALLY-CROSSED"},
      {"less than a paisa apart", {{"amounts", amounts(1180.004)}}, "", 1180},
      {"a paisa apart", {{"amounts", amounts(1180.01)}}, "QX-UPLOAD-TALLY-CROSSED"},
      {"an added line taking more than the total",
       {{"extraLegs", extra("TDS Payable", "Duties & Taxes", true, 2000)}},
       "QX-UPLOAD-EXTRA-EXCEEDS"},
      {"the same line adding to the total, in a group left blank and not looked up",
       {{"extraLegs", extra("TDS Payable", " ", false, 2000)}},
       "",
       3180},
      {"an added revenue or expense line is looked up",
       {{"extraLegs", extra("Freight Inward", "Indirect Expenses", false, 20)}},
       "QX-TALLY-LEDGER-MISSING"},
      {"an added line without a ledger",
       {{"extraLegs", extra("  ", "Duties & Taxes", false, 5)}},
       "QX-UPLOAD-EXTRA-LEDGER"},
      {"an added line without an amount",
       {{"extraLegs", extra(" TDS ", "Duties & Taxes", false, 0)}},
       "QX-UPLOAD-EXTRA-AMOUNT"},
      {"a line without a ledger",
       {{"legs",
         Json::array({{{"ledger", " "}, {"group", "Purchase Accounts"}, {"amount", 1000}}})}},
       "QX-UPLOAD-LEG-LEDGER"},
      {"a stock line without a quantity",
       {{"inventory", stock("Widget", 0)}},
       "QX-UPLOAD-STOCK-QTY"},
      {"a stock line without an item or a quantity",
       {{"inventory", stock(" ", 0)}},
       "QX-UPLOAD-STOCK-FIELDS"},
  };
  std::int64_t id = 800;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    add("purchase", document("purchase", id));
    auto r = push("purchase", id, c.args);
    if (c.code.empty()) {
      ASSERT_EQ(r.status, 200) << r.body;
      auto v = voucher("QX-PI-" + std::to_string(id));
      ASSERT_TRUE(v);
      EXPECT_DOUBLE_EQ(entry(*v, party_), c.party);
    } else {
      EXPECT_EQ(r.body["code"], c.code) << r.body;
      EXPECT_FALSE(voucher("QX-PI-" + std::to_string(id))) << "nothing reached Tally";
    }
  }
  add("purchase", document("purchase", 900));
  auto r = push("purchase", 900, {{"extraLegs", extra(" TDS ", "Duties & Taxes", false, 0)}});
  EXPECT_EQ(r.body["detail"], "\"TDS\" needs an amount greater than zero.");
  add("purchase", document("purchase", 901));
  r = push("purchase", 901, {{"inventory", stock("Widget", 0)}});
  EXPECT_EQ(r.body["detail"], "Stock item \"Widget\" needs a quantity.");
}

TEST_F(UploadsPosting, RefusalsBeforeTallyIsAsked) {
  Json returned = document("credit_note", 49);
  returned["line_items"] = Json::array({{{"inventory_id", 12}}});
  add("credit_note", returned);
  Json cancelled = document("debit_note", 50);
  cancelled["status"] = "Cancelled";
  add("debit_note", cancelled);
  Json duplicate = document("purchase", 51);
  duplicate["duplicate_bill_id"] = "7";
  add("purchase", duplicate);
  struct Case {
    Json args;
    std::string code;
  };
  const std::vector<Case> cases = {
      {{{"kind", "bank"}, {"id", "1"}, {"expenseLedger", "X"}}, "QX-UPLOAD-TALLY-KIND"},
      {{{"kind", "cheese"}, {"id", "1"}, {"expenseLedger", "X"}}, "QX-UPLOAD-KIND"},
      {{{"kind", "purchase"}, {"id", "51"}, {"expenseLedger", "  "}}, "QX-UPLOAD-NO-EXPENSE"},
      {{{"kind", "credit_note"}, {"id", "49"}, {"expenseLedger", ledger_}}, "QX-UPLOAD-NOTE-STOCK"},
      {{{"kind", "debit_note"}, {"id", "50"}, {"expenseLedger", ledger_}}, "QX-UPLOAD-NOTE-STATUS"},
      {{{"kind", "purchase"}, {"id", "51"}, {"expenseLedger", ledger_}}, "QX-UPLOAD-DUPLICATE"},
  };
  for (const auto& c : cases) {
    tally_.clear_requests();
    auto r = app_->call("uploads_push_to_tally", c.args);
    EXPECT_EQ(r.body["code"], c.code) << c.args;
    if (c.code != "QX-UPLOAD-DUPLICATE") {
      EXPECT_EQ(tally_.request_count(), 0u) << c.code << ": Tally was asked";
    }
  }
  EXPECT_TRUE(day_book_.imports().empty());
}

// The review's choices that do not read fail their argument, named, before anything is asked.
TEST_F(UploadsPosting, ChoicesThatDoNotReadFailTheirArgumentBeforeTally) {
  add("purchase", document("purchase", 52));
  const Json leg = {{"ledger", ledger_}, {"group", "Indirect Expenses"}, {"amount", 100}};
  const Json line = {{"stock_item", "Widget"},
                     {"unit", "Nos"},
                     {"qty", 1},
                     {"amount", 100},
                     {"ledger", "Purchase"}};
  auto with = [](Json record, const char* key, Json value) {
    record[key] = std::move(value);
    return record;
  };
  struct Case {
    const char* key;
    Json value;
  };
  const std::vector<Case> cases = {
      {"legs", Json::array({with(leg, "cost_centres", nullptr)})},
      {"inventory", Json::array({with(line, "cost_centres", nullptr)})},
      {"inventory", Json::array({Json::array({"Widget", "Nos"})})},
      {"extraLegs", Json::array({{{"ledger", "TDS"}, {"group", "Duties & Taxes"}, {"amount", 5}}})},
      {"extraLegs", Json::array({Json::array({"TDS", "Duties & Taxes", 1, 5})})},
      {"taxLedgers", Json::array({"a", "b", "c", "d"})},
      {"taxLedgers", "Input CGST"},
  };
  for (const auto& c : cases) {
    tally_.clear_requests();
    auto r = push("purchase", 52, {{c.key, c.value}});
    EXPECT_EQ(r.status, 400) << c.key << " " << c.value;
    EXPECT_NE(r.body.dump().find(c.key), std::string::npos) << r.body;
    EXPECT_EQ(tally_.request_count(), 0u) << c.key << ": Tally was asked";
  }
  // Absent, the lists are empty and the names keep their heads' own.
  auto posted =
      push("purchase", 52,
           {{"legs", Json::array({with(leg, "amount", 1000)})}, {"taxLedgers", Json::object()}});
  ASSERT_EQ(posted.status, 200) << posted.body;
  EXPECT_EQ(posted.body["outcome"], "imported");
}

TEST_F(UploadsPosting, TheArgumentRecordsAreReadByTheirRulesAndNameTheirKey) {
  add("purchase", document("purchase", 53));
  const std::string doc = R"("kind": "purchase", "id": "53", "expenseLedger": "Purchase")";
  const std::string pay =
      R"("kind": "purchase", "paymentId": 71, "date": "2026-06-02", "amount": 10, )"
      R"("partyLedger": "Ravi Traders", "bankLedger": "HDFC Bank")";
  struct Case {
    std::string command, args, key, words;
  };
  const std::vector<Case> refused = {
      {"uploads_push_to_tally", "{" + doc + R"(, "amounts": [1, 2, 3, 4, 5, 6, 7]})", "amounts",
       "fewer elements in array"},
      {"uploads_push_to_tally", "{" + doc + R"(, "amounts": [1, 2, 3]})", "amounts",
       "struct VoucherAmounts with 6 elements"},
      {"uploads_push_to_tally",
       "{" + doc + R"(, "amounts": {"taxable": 1, "cgst": 0, "sgst": 0, "total": 1}})", "amounts",
       "missing field `igst`"},
      {"uploads_push_to_tally",
       "{" + doc +
           R"(, "amounts": {"taxable": 1, "cgst": 0, "cgst": 0, "sgst": 0, "igst": 0, "total": 1}})",
       "amounts", "duplicate field `cgst`"},
      {"uploads_push_to_tally", "{" + doc + R"(, "legs": [{"ledger": "Rent", "amount": 1}]})",
       "legs", "missing field `group`"},
      {"uploads_push_to_tally", "{" + doc + R"(, "keepPartyGstin": "true"})", "keepPartyGstin",
       "invalid type"},
      {"uploads_push_payment",
       R"({"payment": {"kind": "purchase", "paymentId": 12.5, "date": "2026-06-02", "amount": 10,)"
       R"( "partyLedger": "Ravi Traders", "bankLedger": "HDFC Bank"}})",
       "payment", "invalid type"},
      {"uploads_push_payment", R"({"payment": {)" + pay + R"(, "billRef": null}})", "payment",
       "invalid type"},
      {"uploads_push_payment", R"({"payment": {)" + pay + R"(, "advance": null}})", "payment",
       "invalid type"},
      {"uploads_push_payment", R"({"payment": {)" + pay + R"(, "charges": null}})", "payment",
       "invalid type"},
      {"uploads_push_payment",
       R"({"payment": {"kind": "purchase", "paymentId": 73, "date": "2026-06-02", "amount": "100",)"
       R"( "partyLedger": "Ravi Traders", "bankLedger": "HDFC Bank"}})",
       "payment", "invalid type"},
      {"uploads_push_to_tally",
       "{" + doc +
           R"(, "inventory": [{"stock_item": "Bolt", "unit": "Nos", "amount": 10, "ledger": "Purchase"}]})",
       "inventory", "missing field `qty`"},
  };
  for (const auto& c : refused) {
    tally_.clear_requests();
    auto r = app_->call_text(c.command, c.args);
    EXPECT_EQ(r.status, 400) << c.args;
    ASSERT_TRUE(r.body.is_string()) << c.args << " " << r.body;
    const auto text = r.body.get<std::string>();
    EXPECT_NE(text.find("invalid args `" + c.key + "`"), std::string::npos) << text;
    EXPECT_NE(text.find(c.words), std::string::npos) << text;
    EXPECT_EQ(tally_.request_count(), 0u) << c.args;
  }
  // Taken: five amounts (no document total), legs null, a payment without a bill reference, an
  // advance or charges. Whatever the handler then says, it is not the argument reader.
  const std::vector<Case> taken = {
      {"uploads_push_to_tally", "{" + doc + R"(, "amounts": [1180, 90, 90, 0, 1180]})", "", ""},
      {"uploads_push_to_tally", "{" + doc + R"(, "legs": null})", "", ""},
      {"uploads_push_payment", R"({"payment": {)" + pay + "}}", "", ""},
      {"uploads_push_payment",
       R"({"payment": ["purchase", 72, "2026-06-02", 10, null, "Ravi Traders", "HDFC Bank"]})", "",
       ""},
      {"uploads_push_to_tally",
       "{" + doc + R"(, "legs": [["Rent", "Indirect Expenses", 1]], "taxLedgers": ["Input CGST"]})",
       "", ""},
      {"uploads_push_payment",
       R"({"payment": {"kind": "purchase", "paymentId": 74, "date": "2026-06-02", "amount": 100.0,)"
       R"( "partyLedger": "Ravi Traders", "bankLedger": "HDFC Bank", "billRef": "B-1"}})",
       "", ""},
      {"uploads_push_to_tally",
       "{" + doc +
           R"(, "inventory": [{"stock_item": "Bolt", "unit": "Nos", "qty": 2, "amount": 10, "ledger": "Purchase"}]})",
       "", ""},
  };
  for (const auto& c : taken) {
    auto r = app_->call_text(c.command, c.args);
    EXPECT_FALSE(r.body.is_string() && r.body.get<std::string>().starts_with("invalid args"))
        << c.args << " " << r.body;
  }
}

TEST_F(UploadsPosting, APostedDocumentIsTakenOutOfTallyAndTheCloudTold) {
  add("credit_note", document("credit_note", 45));
  ASSERT_EQ(push("credit_note", 45).body["outcome"], "imported");
  ASSERT_TRUE(voucher("QX-CN-45"));
  const std::string pushed_key = "uploads.pushed." + std::to_string(company_);
  EXPECT_EQ(Json::parse(*vault_->peek(pushed_key)), Json({{"QX-CN-45", ledger_}}));

  auto r = app_->call("uploads_delete_posted", {{"kind", "credit_note"}, {"id", "45"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_FALSE(voucher("QX-CN-45"));
  EXPECT_TRUE(outbox().empty());
  const Json unlink =
      Json::parse(cloud_.last_request("POST", "/api/v1/tally/push_registrations/unlink").body);
  EXPECT_EQ(unlink["reason"], "Removed from Tally on the desktop");
  EXPECT_EQ(unlink["resource_type"], "CreditNote");
  EXPECT_EQ(unlink["record_id"], "45");
  EXPECT_EQ(testing::fake_uploads_state(cloud_).records["credit_notes"][45]["approval_status"],
            "pending");
  EXPECT_EQ(Json::parse(*vault_->peek(pushed_key)), Json::object());

  // A bank document is refused before Tally is asked.
  auto bank = app_->call("uploads_delete_posted", {{"kind", "bank"}, {"id", "1"}});
  EXPECT_EQ(bank.body["code"], "QX-UPLOAD-TALLY-KIND");
}

// What a delete asks of the cloud and Tally, case by case: a Tally-only delete reads the
// document only when Tally matched nothing and never moves its approval; a record whose date
// is blank cannot be checked and Tally is not read for it; a registration the cloud never held
// does not fail the delete; an unlink reads its id, its reason and its keys by their rules.
TEST_F(UploadsPosting, ADeleteAndAnUnlinkAskTheCloudAndTallyOnlyWhatTheyNeed) {
  auto count = [&](const std::string& method, const std::string& path, std::size_t from) {
    std::size_t n = 0;
    const auto all = cloud_.requests();
    for (std::size_t i = from; i < all.size(); ++i)
      n += all[i].method == method && all[i].path.starts_with(path);
    return n;
  };
  const std::string approval = "/change_approval_status";
  auto approvals = [&](std::size_t from) {
    std::size_t n = 0;
    const auto all = cloud_.requests();
    for (std::size_t i = from; i < all.size(); ++i)
      n += all[i].method == "PATCH" && all[i].path.ends_with(approval);
    return n;
  };
  const std::string unlink_path = "/api/v1/tally/push_registrations/unlink";

  // Tally-only: Tally deletes the voucher, so the document is never read nor moved.
  add("sales", document("sales", 49));
  ASSERT_EQ(push("sales", 49).body["outcome"], "imported");
  std::size_t from = cloud_.requests().size();
  auto only_tally = app_->call("uploads_delete_posted",
                               {{"kind", "sales"}, {"id", "49"}, {"revertCloud", false}});
  ASSERT_EQ(only_tally.status, 200) << only_tally.body;
  EXPECT_FALSE(voucher("QX-SI-49"));
  EXPECT_EQ(count("GET", "/api/v1/sales_invoices/49", from), 0u);
  EXPECT_EQ(approvals(from), 0u);
  EXPECT_EQ(count("POST", unlink_path, from), 1u);
  // Again: Tally matches nothing now, so the document is read for the check, still not moved.
  from = cloud_.requests().size();
  auto again = app_->call("uploads_delete_posted",
                          {{"kind", "sales"}, {"id", "49"}, {"revertCloud", false}});
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(count("GET", "/api/v1/sales_invoices/49", from), 1u);
  EXPECT_EQ(approvals(from), 0u);
  EXPECT_NE(testing::fake_uploads_state(cloud_).records["sales_invoices"][49]["approval_status"],
            "pending");

  // An id with blanks around it: Tally matches nothing under it as given, then deletes the
  // voucher under the trimmed id, and the kept Day Book index no longer lists it.
  add("sales", document("sales", 59));
  ASSERT_EQ(push("sales", 59).body["outcome"], "imported");
  auto spaced = app_->call("uploads_delete_posted",
                           {{"kind", "sales"}, {"id", " 59 "}, {"revertCloud", false}});
  ASSERT_EQ(spaced.status, 200) << spaced.body;
  EXPECT_FALSE(voucher("QX-SI-59"));
  ASSERT_FALSE(day_book_.deleted().empty());
  EXPECT_EQ(day_book_.deleted().back(), "QX-SI-59");
  const auto kept = app::uploads::cached_voucher_index(*state_, books_.options().name, 2026);
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->markers.contains("QX-SI-59"));
  // The cloud's record gone, the approval is left alone and the hints decide.
  from = cloud_.requests().size();
  auto gone = app_->call(
      "uploads_delete_posted",
      {{"kind", "sales"}, {"id", "88"}, {"hintNumber", "N-88"}, {"hintDate", "2026-05-31"}});
  EXPECT_EQ(gone.status, 200) << gone.body;
  EXPECT_EQ(approvals(from), 0u);

  // A record whose date is blank: the check cannot be made and Tally's vouchers are not read.
  Json undated = document("sales", 50);
  undated["issued_date"] = "";
  add("sales", undated);
  tally_.clear_requests();
  auto unchecked = app_->call("uploads_delete_posted", {{"kind", "sales"}, {"id", "50"}});
  EXPECT_EQ(unchecked.body["code"], "QX-UPLOAD-TALLY-DELETE") << unchecked.body;
  EXPECT_EQ(unchecked.body["detail"],
            "Tally reported no matching voucher, and it couldn't be verified as gone. Nothing "
            "was deleted from Quorvane \u2014 check the voucher in Tally (Day Book) and try "
            "again.");
  EXPECT_EQ(std::ranges::count(tally_.routes(), std::string("QXVchReport")), 0);

  // A voucher in Tally whose registration the cloud never held: the unlink's "not found" is
  // not a failure.
  add("sales", document("sales", 51));
  day_book_.add({.guid = "g-51",
                 .date = "20260531",
                 .voucher_type = "Sales",
                 .narration = "QX-SI-51",
                 .master_id = 951,
                 .remote_id = "QX-SI-51"});
  auto unregistered = app_->call("uploads_delete_posted", {{"kind", "sales"}, {"id", "51"}});
  EXPECT_EQ(unregistered.status, 200) << unregistered.body;
  EXPECT_FALSE(voucher("QX-SI-51"));
  EXPECT_EQ(testing::fake_uploads_state(cloud_).records["sales_invoices"][51]["approval_status"],
            "pending");

  // The unlink: digits between blanks are the id, a letter is refused after the guards, a
  // blank reason is the default, and a key equal to the id is not taken out twice.
  add("purchase", document("purchase", 52));
  ASSERT_EQ(push("purchase", 52).body["outcome"], "imported");
  const std::string pushed_key = "uploads.pushed." + std::to_string(company_);
  ASSERT_TRUE(Json::parse(*vault_->peek(pushed_key)).contains("52"));
  auto lettered = app_->call(
      "uploads_tally_unlink",
      {{"kind", "purchase"}, {"recordId", "5a"}, {"keys", Json::array()}, {"reason", ""}});
  EXPECT_EQ(lettered.body["code"], "QX-UPLOAD-RECORD-ID") << lettered.body;
  EXPECT_EQ(lettered.body["detail"],
            "This invoice's Quorvane id is not known. Reopen the list and try again.");
  auto bank =
      app_->call("uploads_tally_unlink",
                 {{"kind", "bank"}, {"recordId", "52"}, {"keys", Json::array()}, {"reason", ""}});
  EXPECT_EQ(bank.body["code"], "QX-UPLOAD-TALLY-KIND") << bank.body;
  EXPECT_EQ(bank.body["detail"],
            "Only purchase and sales invoices, credit notes and debit notes go to Tally.");
  from = cloud_.requests().size();
  auto unlinked = app_->call("uploads_tally_unlink", {{"kind", "purchase"},
                                                      {"recordId", " 52 "},
                                                      {"keys", Json::array({"52", "B-52"})},
                                                      {"reason", "  "}});
  ASSERT_EQ(unlinked.status, 200) << unlinked.body;
  EXPECT_EQ(unlinked.body, Json(nullptr));
  EXPECT_EQ(count("POST", unlink_path, from), 1u);
  const Json told = Json::parse(cloud_.last_request("POST", unlink_path).body);
  EXPECT_EQ(told["record_id"], "52");
  EXPECT_EQ(told["resource_type"], "PurchaseInvoice");
  EXPECT_EQ(told["reason"], "Left out of Tally on the desktop");
  EXPECT_TRUE(voucher("QX-PI-52")) << "Tally is not touched";
  EXPECT_FALSE(Json::parse(*vault_->peek(pushed_key)).contains("52"));
  for (const auto& e : outbox()) EXPECT_NE(e.record_id, "52");
}

TEST_F(UploadsPosting, AVoucherTallyMatchedNoneOfIsCheckedByTheHintsOnceTheDocumentIsGone) {
  add("purchase", document("purchase", 55));
  ASSERT_EQ(push("purchase", 55).body["outcome"], "imported");  // N-55 of 31 May 2026
  auto remove = [&](const std::string& id, Json hints) {
    Json args = {{"kind", "purchase"}, {"id", id}, {"revertCloud", false}};
    for (auto it = hints.begin(); it != hints.end(); ++it) args[it.key()] = it.value();
    return app_->call("uploads_delete_posted", args);
  };
  const std::string not_verified =
      "Tally reported no matching voucher, and it couldn't be verified as gone. Nothing was "
      "deleted from Quorvane \u2014 check the voucher in Tally (Day Book) and try again.";
  // No document in the cloud any more, and Tally holds no voucher under its id.
  auto gone = remove("77", {{"hintNumber", " N-77 "}, {"hintDate", "2026-06-02"}});
  EXPECT_EQ(gone.status, 200) << gone.body;
  EXPECT_EQ(gone.body, Json(nullptr));
  // A voucher of the hinted number stands within a week of the hinted date.
  auto stands = remove("77", {{"hintNumber", "N-55"}, {"hintDate", "2026-06-02"}});
  EXPECT_EQ(stands.body["code"], "QX-UPLOAD-TALLY-DELETE");
  EXPECT_EQ(stands.body["detail"],
            "Tally didn't delete the voucher \u2014 it still exists there. Check the voucher in "
            "Tally (Day Book) and try again.");
  // A date written day first cannot be checked.
  auto day_first = remove("77", {{"hintNumber", "N-77"}, {"hintDate", "02-06-2026"}});
  EXPECT_EQ(day_first.body["code"], "QX-UPLOAD-TALLY-DELETE");
  EXPECT_EQ(day_first.body["detail"], not_verified);
  // A hint left blank is no hint: the Day Book's marks decide, and none carries this id.
  auto blank = remove("77", {{"hintNumber", "N-77"}, {"hintDate", "  "}});
  EXPECT_EQ(blank.status, 200) << blank.body;
  EXPECT_TRUE(voucher("QX-PI-55"));
}

TEST_F(UploadsPosting, APushedDocumentGoneFromTallyIsForgottenOnlyOnceThatIsVerified) {
  add("purchase", document("purchase", 47));
  ASSERT_EQ(push("purchase", 47).body["outcome"], "imported");
  const std::string c = std::to_string(company_);
  // The first post of the session was read back by its number.
  EXPECT_EQ(vault_->peek("uploads.rid_ok." + c), "true");
  const Json ask = {{"kind", "purchase"}, {"id", "47"}};
  EXPECT_EQ(app_->call("uploads_reconcile_pushed", {{"kind", "purchase"}, {"id", "48"}}).body,
            false)
      << "never pushed from here";
  EXPECT_EQ(app_->call("uploads_reconcile_pushed", ask).body, true) << "still in Tally";
  day_book_.remove("QX-PI-47");
  vault_->put("uploads.rid_ok." + c, "false");
  EXPECT_EQ(app_->call("uploads_reconcile_pushed", ask).body, true)
      << "numbers not known to read back: kept";
  vault_->put("uploads.rid_ok." + c, "true");
  cloud_.refuse_next("POST", "/api/v1/tally/push_registrations/unlink", 1,
                     {.status = 500, .body = "{}"});
  EXPECT_EQ(app_->call("uploads_reconcile_pushed", ask).body, true) << "the cloud was not told";
  EXPECT_EQ(app_->call("uploads_reconcile_pushed", ask).body, false);
  EXPECT_FALSE(Json::parse(*vault_->peek("uploads.pushed." + c)).contains("47"));
  const Json unlink =
      Json::parse(cloud_.last_request("POST", "/api/v1/tally/push_registrations/unlink").body);
  EXPECT_EQ(unlink["reason"], "pushed_but_gone");
  EXPECT_EQ(unlink["record_id"], "47");
}

// Which record a document's check looks for, and what it answers before anything is asked: an
// unknown kind is refused, a document never pushed from here is false even signed out, a credit
// note is recorded under its marker with its id trimmed, and a bank statement stays posted.
TEST_F(UploadsPosting, APushedDocumentCheckFindsItsRecordByKind) {
  add("purchase", document("purchase", 47));
  ASSERT_EQ(push("purchase", 47).body["outcome"], "imported");
  const std::string c = std::to_string(company_);
  Json pushed = Json::parse(*vault_->peek("uploads.pushed." + c));
  ASSERT_TRUE(pushed.contains("47"));
  pushed["QX-CN-4"] = pushed["47"];
  pushed["9"] = pushed["47"];
  vault_->put("uploads.pushed." + c, pushed.dump());

  const auto before = cloud_.requests().size();
  auto unknown = app_->call("uploads_reconcile_pushed", {{"kind", "invoice"}, {"id", "47"}});
  EXPECT_EQ(unknown.body["code"], "QX-UPLOAD-KIND");
  EXPECT_EQ(unknown.body["detail"], "Unknown review kind 'invoice'.");
  const std::string token = *vault_->peek("auth.access_token");
  (void)testing::block_on(vault_->remove("auth.access_token"));
  EXPECT_EQ(app_->call("uploads_reconcile_pushed", {{"kind", "sales"}, {"id", "48"}}).body, false);
  EXPECT_EQ(app_->call("uploads_reconcile_pushed", {{"kind", "debit_note"}, {"id", "4"}}).body,
            false);
  EXPECT_EQ(app_->call("uploads_reconcile_pushed", {{"kind", "bank"}, {"id", "9"}}).body, true);
  EXPECT_EQ(cloud_.requests().size(), before);
  vault_->put("auth.access_token", token);
  EXPECT_EQ(app_->call("uploads_reconcile_pushed", {{"kind", "credit_note"}, {"id", " 4 "}}).body,
            true);
}

TEST_F(UploadsPosting, APostedVoucherIsShownAsTallyHoldsIt) {
  add("sales", document("sales", 48));
  ASSERT_EQ(push("sales", 48).body["outcome"], "imported");
  const auto v = voucher("QX-SI-48");
  ASSERT_TRUE(v);
  auto by_marker = app_->call("uploads_tally_voucher",
                              {{"voucherDate", " 2026-05-31 "}, {"marker", "qx-si-48"}});
  ASSERT_EQ(by_marker.status, 200) << by_marker.body;
  EXPECT_EQ(by_marker.body["guid"], "guid-QX-SI-48");
  EXPECT_EQ(by_marker.body["voucher_number"], "N-48");
  // The entries as Tally's report lists them: the party debited, income and tax credited.
  const Json entries = Json::parse(R"([
      {"ledger":"Ravi Traders","amount":"-1180.00","is_deemed_positive":true},
      {"ledger":")" + ledger_ + R"(","amount":"1000.00","is_deemed_positive":false},
      {"ledger":"Output CGST","amount":"90.00","is_deemed_positive":false},
      {"ledger":"Output SGST","amount":"90.00","is_deemed_positive":false}])");
  EXPECT_EQ(by_marker.body["entries"], entries);
  EXPECT_EQ(by_marker.body["party"], party_);
  EXPECT_FALSE(by_marker.body.contains("reference")) << "an absent text is left out, never null";
  auto by_id = app_->call("uploads_tally_voucher",
                          {{"voucherDate", "2026-05-31"}, {"masterId", v->master_id}});
  EXPECT_EQ(by_id.body["master_id"], v->master_id) << by_id.body;
  auto none = app_->call("uploads_tally_voucher", {{"voucherDate", "2026-05-31"}, {"marker", " "}});
  EXPECT_EQ(none.body, Json(nullptr));
  auto undated = app_->call("uploads_tally_voucher", {{"voucherDate", "31/05/2026"}});
  EXPECT_EQ(undated.body["code"], "QX-UPLOAD-TALLY-VOUCHER-DATE");

  // The posts name this computer by the id the posting log reads.
  auto device = app_->call("uploads_device_id");
  ASSERT_EQ(device.status, 200);
  EXPECT_EQ(device.body, *vault_->peek("app.machine_id"));
}

// A pushed document is kept as pushed whenever its voucher cannot be checked: a bank document,
// Tally closed; one never recorded as pushed is answered without asking anyone. A voucher is
// shown by its MasterID, else by its marker as the user wrote it.
TEST_F(UploadsPosting, APushedDocumentIsKeptWheneverItCannotBeCheckedAndAVoucherFoundByEitherKey) {
  add("sales", document("sales", 58));
  ASSERT_EQ(push("sales", 58).body["outcome"], "imported");
  const auto v = voucher("QX-SI-58");
  ASSERT_TRUE(v);
  auto marked = app_->call(
      "uploads_tally_voucher",
      {{"voucherDate", "2026-05-31"}, {"masterId", v->master_id + 1000}, {"marker", " qx-si-58 "}});
  EXPECT_EQ(marked.body["guid"], "guid-QX-SI-58") << marked.body;
  auto neither = app_->call("uploads_tally_voucher",
                            {{"voucherDate", "2026-05-31"}, {"masterId", v->master_id + 1000}});
  EXPECT_EQ(neither.body, Json(nullptr)) << neither.body;

  const std::string c = std::to_string(company_);
  const std::string pushed_key = "uploads.pushed." + c;
  Json map = Json::parse(*vault_->peek(pushed_key));
  map["9"] = "Bank";
  vault_->put(pushed_key, map.dump());
  vault_->put("uploads.rid_ok." + c, "true");
  const auto asked_cloud = cloud_.requests().size();
  const auto asked_tally = tally_.request_count();
  EXPECT_EQ(app_->call("uploads_reconcile_pushed", {{"kind", "sales"}, {"id", "59"}}).body, false);
  EXPECT_EQ(cloud_.requests().size(), asked_cloud) << "the cloud was asked";
  EXPECT_EQ(tally_.request_count(), asked_tally) << "Tally was asked";
  EXPECT_EQ(app_->call("uploads_reconcile_pushed", {{"kind", "bank"}, {"id", "9"}}).body, true);

  // Tally closed: the voucher cannot be looked for, so the document stays pushed.
  day_book_.remove("QX-SI-58");
  tally_.stop();
  EXPECT_EQ(app_->call("uploads_reconcile_pushed", {{"kind", "sales"}, {"id", "58"}}).body, true);
  EXPECT_EQ(Json::parse(*vault_->peek(pushed_key)), map);
  for (const auto& r : cloud_.requests())
    EXPECT_NE(r.path, "/api/v1/tally/push_registrations/unlink");
}

TEST_F(UploadsPosting, APaymentIsPostedAndRemovedAndARemovalReadsTallyBack) {
  add("purchase", document("purchase", 46));
  const std::string bank = books_.ledger_name(4);
  Json payment = {{"kind", "purchase"},
                  {"paymentId", 55},
                  {"date", "2026-06-02"},
                  {"amount", 1000},
                  {"partyLedger", party_},
                  {"bankLedger", bank},
                  {"billRef", "N-46"},
                  {"mode", "transfer"},
                  {"charges", Json::array({{{"ledger", "Bank Charges"}, {"amount", 10}}})}};
  auto r = app_->call("uploads_push_payment", {{"payment", payment}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, Json({{"outcome", "imported"}}));
  auto v = voucher("QX-PAY-55");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->voucher_type, "Payment");
  EXPECT_EQ(v->narration, "QX-PAY-55 | Paid by transfer against N-46 (VaspUploads)");
  EXPECT_DOUBLE_EQ(entry(*v, party_), -1000);
  EXPECT_DOUBLE_EQ(entry(*v, "Bank Charges"), -10);
  EXPECT_DOUBLE_EQ(entry(*v, bank), 1010);
  auto reg = registration("invoice_payment", "55");
  ASSERT_TRUE(reg);
  EXPECT_EQ(reg->first, "QX-PAY-55");

  Json removal = {{"kind", "purchase"}, {"paymentId", 55}, {"date", "2026-06-02"}};
  auto removed = app_->call("uploads_remove_payment_from_tally", removal);
  ASSERT_EQ(removed.status, 200) << removed.body;
  EXPECT_EQ(removed.body, true);
  EXPECT_FALSE(voucher("QX-PAY-55"));
  EXPECT_TRUE(outbox().empty());

  // Tally matches nothing now; the Day Book read back confirms it is gone.
  auto again = app_->call("uploads_remove_payment_from_tally", removal);
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.body, false);

  // A voucher that carries the payment's marker but was stamped with another id is not
  // taken as gone.
  day_book_.add({.guid = "g-56",
                 .date = "20260602",
                 .voucher_type = "Payment",
                 .narration = "QX-PAY-56 | Paid against N-46 (VaspUploads)",
                 .master_id = 990});
  auto kept = app_->call("uploads_remove_payment_from_tally",
                         {{"kind", "purchase"}, {"paymentId", 56}, {"date", "2026-06-02"}});
  EXPECT_EQ(kept.body["code"], "QX-UPLOAD-TALLY-DELETE") << kept.body;

  payment["amount"] = 0;
  auto refused = app_->call("uploads_push_payment", {{"payment", payment}});
  EXPECT_EQ(refused.body["code"], "QX-UPLOAD-PAYMENT-INCOMPLETE") << refused.body;
  payment["amount"] = 100;
  payment["kind"] = "credit_note";
  refused = app_->call("uploads_push_payment", {{"payment", payment}});
  EXPECT_EQ(refused.body["code"], "QX-UPLOAD-PAYMENT-KIND") << refused.body;
}

// A payment goes to Tally only as far as Tally's ledgers and the cloud's claim allow: a kind
// that takes no payment asks nobody anything; an advance takes Tally's spelling of its party
// ledger, or is refused before the claim when Tally has none; the cloud's answer to the claim
// decides; Tally's refusal is reported to the cloud, a reply lost on the way is not.
TEST_F(UploadsPosting, APaymentGoesToTallyOnlyAsTallysLedgersAndTheCloudsClaimAllow) {
  const std::string claim_path = "/api/v1/tally/push_registrations/claim";
  auto claims = [&] {
    std::size_t n = 0;
    for (const auto& r : cloud_.requests()) n += r.method == "POST" && r.path == claim_path;
    return n;
  };
  for (const char* kind : {"bank", "credit_note", "debit_note"}) {
    SCOPED_TRACE(kind);
    Json p = payment(60);
    p["kind"] = kind;
    const auto asked_cloud = cloud_.requests().size();
    const auto asked_tally = tally_.request_count();
    auto r = app_->call("uploads_push_payment", {{"payment", p}});
    EXPECT_EQ(r.body["code"], "QX-UPLOAD-PAYMENT-KIND") << r.body;
    EXPECT_EQ(r.body["detail"], "Only a bill or a sales invoice takes a payment here.");
    EXPECT_EQ(cloud_.requests().size(), asked_cloud);
    EXPECT_EQ(tally_.request_count(), asked_tally);
  }

  // An advance: Tally's own spelling of the party's ledger, whatever the case and blanks.
  const std::string party = books_.ledger_name(7);
  std::string shouted;
  for (char ch : party) shouted += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  Json advance = payment(61);
  advance["advance"] = true;
  advance["billRef"] = "";
  advance["partyLedger"] = "  " + shouted + " ";
  auto posted = app_->call("uploads_push_payment", {{"payment", advance}});
  ASSERT_EQ(posted.status, 200) << posted.body;
  EXPECT_EQ(posted.body, Json({{"outcome", "imported"}}));
  auto v = voucher("QX-PAY-61");
  ASSERT_TRUE(v);
  EXPECT_TRUE(std::ranges::any_of(v->entries, [&](const auto& e) { return e.first == party; }))
      << "the voucher names the ledger as Tally spells it";
  // Sent again once the cloud holds its registration: recorded, and Tally is not asked.
  ASSERT_TRUE(eventually([&] {
    return testing::fake_push_state(cloud_).registrations.contains(
        std::pair<std::string, std::string>("invoice_payment", "61"));
  }));
  const auto imports = day_book_.imports().size();
  auto recorded = app_->call("uploads_push_payment", {{"payment", advance}});
  EXPECT_EQ(recorded.body, Json({{"outcome", "already_recorded"}})) << recorded.body;
  EXPECT_EQ(day_book_.imports().size(), imports);
  EXPECT_EQ(in_day_book("QX-PAY-61"), 1u);
  const std::pair<std::string, std::string> key61{"invoice_payment", "61"};
  EXPECT_EQ(testing::fake_push_state(cloud_).times_registered[key61], 1);

  Json stranger = payment(62);
  stranger["advance"] = true;
  stranger["billRef"] = "";
  stranger["partyLedger"] = "Nobody Ltd";
  const auto claimed_before = claims();
  auto missing = app_->call("uploads_push_payment", {{"payment", stranger}});
  EXPECT_EQ(missing.body["code"], "QX-UPLOAD-PAYMENT-NO-PARTY-LEDGER") << missing.body;
  EXPECT_EQ(missing.body["detail"],
            "Tally has no ledger named \"Nobody Ltd\". Create it in Tally (the line offers it, "
            "with the party's GSTIN and address), then send this again.");
  EXPECT_EQ(claims(), claimed_before) << "refused before the claim";

  // The cloud's refusals of the claim, and nothing sent to Tally: the integration this Tally
  // company is linked by belongs to another company; another computer holds the claim.
  auto own_integration = [&](std::int64_t company) {
    cloud_.with_state([&](testing::FakeCloudState& s) {
      s.area<testing::FakePushState>().integration_companies["17"] = company;
      return 0;
    });
  };
  own_integration(company_ + 1000);
  auto elsewhere = app_->call("uploads_push_payment", {{"payment", payment(63)}});
  EXPECT_EQ(elsewhere.body["code"], "QX-GATE-OTHER-COMPANY") << elsewhere.body;
  EXPECT_EQ(elsewhere.body["detail"],
            "This Tally company is linked to another Quorvane company. Switch to that company to "
            "post to Tally, or link Tally to this company.");
  own_integration(company_);
  cloud_.refuse_next_at(
      "POST", claim_path, 1,
      {.status = 409,
       .body = Json({{"code", "QX-TALLY-CLAIMED"}, {"device_id", "other-pc"}}).dump()});
  auto claimed = app_->call("uploads_push_payment", {{"payment", payment(63)}});
  EXPECT_EQ(claimed.body["code"], "QX-UPLOAD-CLAIMED-ELSEWHERE") << claimed.body;
  EXPECT_FALSE(voucher("QX-PAY-63")) << "nothing was sent to Tally";

  // A reply lost on the way reports nothing; Tally's refusal is reported once, in its words.
  day_book_.cut_next_import_reply(0);
  auto cut = app_->call("uploads_push_payment", {{"payment", payment(64)}});
  EXPECT_EQ(cut.body["code"], "QX-UPLOAD-TALLY-PUSH") << cut.body;
  day_book_.refuse_next_import({"Voucher totals do not match!"});
  auto refused = app_->call("uploads_push_payment", {{"payment", payment(65)}});
  EXPECT_EQ(refused.body["code"], "QX-UPLOAD-TALLY-PUSH") << refused.body;
  EXPECT_EQ(refused.body["detail"], "Voucher totals do not match!");
  ASSERT_TRUE(
      eventually([&] { return !testing::fake_push_state(cloud_).failure_reports.empty(); }));
  const auto reports = testing::fake_push_state(cloud_).failure_reports;
  ASSERT_EQ(reports.size(), 1u) << Json(reports).dump();
  EXPECT_EQ(reports[0]["record_id"], "65");
}

// The presence checks read the Day Book of this financial year and the last, as the calendar
// on this computer has them, afresh each time: which ids and remote ids are still in Tally, in
// the order asked; a year that cannot be read fails the check, and the year read before it
// stays kept for the pushes that follow.
TEST_F(UploadsPosting, ThePresenceCheckReadsThisYearAndTheLastAsThisComputersCalendarHasThem) {
  const char* zone = std::getenv("TZ");
  const std::optional<std::string> was = zone ? std::optional<std::string>(zone) : std::nullopt;
  ::setenv("TZ", "IST-5:30", 1);  // India, half past five ahead of UTC
  ::tzset();
  struct ZoneBack {
    std::optional<std::string> was;
    ~ZoneBack() {
      if (was)
        ::setenv("TZ", was->c_str(), 1);
      else
        ::unsetenv("TZ");
      ::tzset();
    }
  } zone_back{was};
  auto clock = std::make_shared<testing::ManualClock>();
  app_->stop();
  app_ = std::make_unique<DispatcherTestHost>();
  app::AppState::Adapters a;
  a.vault = vault_;
  a.uploads = state_->uploads;
  a.tally = state_->tally;
  auto made = app::AppState::create(std::move(a));
  std::const_pointer_cast<app::AppState>(made)->clock = clock;
  state_ = made;
  app_->start(state_);
  auto years_read = [&](std::size_t from) {
    std::vector<std::string> out;
    const auto bodies = tally_.bodies();
    for (std::size_t i = from; i < bodies.size(); ++i) {
      const auto& b = bodies[i];
      if (testing::FakeTally::route_of(b) != "QXVchReport") continue;
      const auto at = b.find("<SVFROMDATE>");
      if (at != std::string::npos) out.push_back(b.substr(at + 12, 8));
    }
    return out;
  };
  using std::chrono::sys_days;
  using namespace std::chrono_literals;
  struct Case {
    const char* what;
    std::chrono::system_clock::time_point now;
    std::vector<std::string> years;
  } cases[] = {
      // 1 April 2026, 01:30 in India: the new year has begun here, not yet in UTC.
      {"first of April",
       sys_days{std::chrono::year{2026} / 3 / 31} + 20h,
       {"20260401", "20250401"}},
      {"mid January", sys_days{std::chrono::year{2026} / 1 / 15} + 6h, {"20250401", "20240401"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clock->set(c.now);
    const auto from = tally_.bodies().size();
    auto r = app_->call("uploads_tally_present", {{"ids", Json::array()}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, Json::array()) << "no vouchers is an empty answer, not a failure";
    EXPECT_EQ(years_read(from), c.years);
  }

  day_book_.add({.guid = "g-5",
                 .date = "20260510",
                 .voucher_type = "Sales",
                 .narration = "QX-SI-5",
                 .master_id = 905,
                 .remote_id = "QX-SI-5"});
  day_book_.add({.guid = "g-cn-9",
                 .date = "20260511",
                 .voucher_type = "Credit Note",
                 .narration = "QX-CN-9",
                 .master_id = 909,
                 .remote_id = "QX-CN-9"});
  clock->set(sys_days{std::chrono::year{2026} / 6 / 1});
  auto present = app_->call("uploads_tally_present", {{"ids", Json::array({5, 5, 9})}});
  EXPECT_EQ(present.body, Json::array({5, 5})) << present.body;
  auto remote = app_->call("uploads_tally_present_remote",
                           {{"remoteIds", Json::array({" qx-cn-9 ", "QX-DN-9", "9"})}});
  EXPECT_EQ(remote.body, Json::array({" qx-cn-9 "})) << remote.body;

  // The year the check read serves the push pre-flight for 900 s, and no longer.
  auto year_reads = [&](std::size_t from) {
    return std::ranges::count(years_read(from), std::string("20260401"));
  };
  for (auto [id, after, reads] : {std::tuple{70, 899s, 0}, std::tuple{71, 1s, 1}}) {
    SCOPED_TRACE(id);
    add("sales", document("sales", id));
    clock->advance(after);
    const auto from = tally_.bodies().size();
    ASSERT_EQ(push("sales", id).body["outcome"], "imported");
    EXPECT_EQ(year_reads(from), reads);
  }

  // This year reads, the last one does not: no answer, and this year's read stays kept.
  day_book_.install_over(
      tally_,
      [&](std::string_view from, std::string_view) {
        return from == "20250401" ? testing::FakeTally::company_refusal(books_.options().name).body
                                  : std::string("<ENVELOPE></ENVELOPE>");
      },
      5000);
  auto unread = app_->call("uploads_tally_present", {{"ids", Json::array({5})}});
  EXPECT_EQ(unread.body["code"], "QX-UPLOAD-TALLY-UNCONFIRMED") << unread.body;
  EXPECT_EQ(unread.body["detail"], "Could not read Tally's vouchers to check them.");
  const auto kept = app::uploads::cached_voucher_index(*state_, books_.options().name, 2026);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->markers.contains("QX-SI-5"));
}

// What an import leaves behind: the registration knows whether Tally numbers the voucher
// itself; Tally's refusal is worded for stock lines only when the voucher has them, and one
// Tally says it did not save is not reported; a voucher is read back by its number once per
// company and push session, and a read-back Tally cannot answer is kept as "false".
TEST_F(UploadsPosting, AnImportIsRecordedAsTallyNumberedItAndReadBackOncePerSession) {
  const std::string c = std::to_string(company_);
  auto fake_push_state_reports = [&] {
    return testing::fake_push_state(cloud_).failure_reports.size();
  };
  // The outbox keeps its entries while the cloud refuses them.
  cloud_.refuse_next_at("POST", kRegistrations, 1000, {.status = 503, .body = "{}"});
  auto types = [](const char* method) {
    return FakeTally::reply(
        std::string("<ENVELOPE><BODY><DATA><COLLECTION><VOUCHERTYPE NAME=\"Purchase\">"
                    "<GUID>vt-purchase</GUID><NUMBERINGMETHOD>") +
        method + "</NUMBERINGMETHOD></VOUCHERTYPE></COLLECTION></DATA></BODY></ENVELOPE>");
  };
  struct Numbering {
    const char* what;
    testing::ScriptedReply reply;
    bool needs_number;
  } numberings[] = {
      {"by hand", types("Manual"), false},
      {"automatic", types("Automatic"), true},
      {"not listed",
       FakeTally::reply("<ENVELOPE><LINEERROR>Could not find Report &apos;QXVchTypes&apos;"
                        "</LINEERROR></ENVELOPE>"),
       false},
  };
  std::int64_t id = 930;
  for (const auto& n : numberings) {
    SCOPED_TRACE(n.what);
    tally_.on("QXVchTypes", n.reply);
    state_->posting->with([](app::PostingState& p) { p.voucher_numbering.clear(); });
    add("purchase", document("purchase", ++id));
    auto posted = push("purchase", id);
    ASSERT_EQ(posted.body["outcome"], "imported") << posted.body;
    bool seen = false;
    for (const auto& e : outbox())
      if (e.record_id == std::to_string(id)) {
        seen = true;
        EXPECT_EQ(e.needs_number, n.needs_number);
        EXPECT_EQ(e.resource_type, "purchase_invoice");
        ASSERT_TRUE(e.snapshot);
        EXPECT_EQ(e.snapshot->voucher_type, "Purchase");
        EXPECT_EQ(e.snapshot->ledger_name, ledger_);
      }
    EXPECT_TRUE(seen);
  }
  // Only the first of the session (numbered by hand, so found by its number) was read back: a
  // later mark stays as it was written.
  EXPECT_EQ(vault_->peek("uploads.rid_ok." + c), "true");
  vault_->put("uploads.rid_ok." + c, "unchanged");
  add("purchase", document("purchase", ++id));
  ASSERT_EQ(push("purchase", id).body["outcome"], "imported");
  EXPECT_EQ(vault_->peek("uploads.rid_ok." + c), "unchanged");

  // A credit note: remembered by its marker, and no party ledger is saved for it.
  const auto asked = cloud_.requests().size();
  add("credit_note", document("credit_note", 940));
  ASSERT_EQ(push("credit_note", 940).body["outcome"], "imported");
  EXPECT_TRUE(Json::parse(*vault_->peek("uploads.pushed." + c)).contains("QX-CN-940"));
  const auto requests = cloud_.requests();
  for (std::size_t i = asked; i < requests.size(); ++i)
    EXPECT_NE(requests[i].path, "/api/v1/tally/party_ledgers");

  // Tally's refusals: the stock wording only for a voucher with stock lines.
  const std::string words = "Godown 'Back Store' does not exist";
  const Json stock = Json::array({{{"stock_item", "Widget"},
                                   {"unit", "Nos"},
                                   {"qty", 2},
                                   {"amount", 1000},
                                   {"ledger", ledger_}}});
  add("purchase", document("purchase", 950));
  day_book_.refuse_next_import({words});
  auto with_stock = push("purchase", 950, {{"inventory", stock}});
  EXPECT_EQ(with_stock.body["code"], "QX-UPLOAD-TALLY-PUSH") << with_stock.body;
  EXPECT_EQ(with_stock.body["detail"],
            "Tally refused the stock lines of this voucher. " + words +
                " If Maintain Inventory is off for this company in Tally (F11), turn it on and "
                "post again.");
  // On a voucher with stock lines, words about anything else are Tally's own.
  const std::string totals = "Voucher totals do not match";
  add("purchase", document("purchase", 954));
  day_book_.refuse_next_import({totals});
  auto unbalanced = push("purchase", 954, {{"inventory", stock}});
  EXPECT_EQ(unbalanced.body["code"], "QX-UPLOAD-TALLY-PUSH") << unbalanced.body;
  EXPECT_EQ(unbalanced.body["detail"], totals) << unbalanced.body;
  add("purchase", document("purchase", 951));
  day_book_.refuse_next_import({words});
  auto without = push("purchase", 951);
  EXPECT_EQ(without.body["detail"], words) << without.body;
  add("purchase", document("purchase", 952));
  day_book_.refuse_next_import({"Tally did not save it: the voucher date is locked"});
  auto unsaved = push("purchase", 952);
  EXPECT_EQ(unsaved.body["code"], "QX-UPLOAD-TALLY-PUSH") << unsaved.body;
  ASSERT_TRUE(eventually([&] { return fake_push_state_reports() >= 2; }));
  // The report of the last refusal would have been sent by now, after the two before it.
  add("purchase", document("purchase", 953));
  day_book_.refuse_next_import({words});
  (void)push("purchase", 953);
  ASSERT_TRUE(eventually([&] { return fake_push_state_reports() >= 3; }));
  std::vector<std::string> reported;
  for (const auto& r : testing::fake_push_state(cloud_).failure_reports)
    reported.push_back(r.value("record_id", ""));
  EXPECT_EQ(std::ranges::count(reported, std::string("952")), 0) << Json(reported);

  // A new session reads the next voucher back; a read-back Tally cannot answer is "false".
  ASSERT_EQ(app_->call("uploads_push_session_reset").status, 200);
  day_book_.install_over(
      tally_,
      [&](std::string_view from, std::string_view) {
        return from == "20260524" ? FakeTally::company_refusal(books_.options().name).body
                                  : std::string("<ENVELOPE></ENVELOPE>");
      },
      5000);
  add("purchase", document("purchase", 960));
  ASSERT_EQ(push("purchase", 960).body["outcome"], "imported");
  EXPECT_EQ(vault_->peek("uploads.rid_ok." + c), "false");
}

// A payment's own number goes to Tally only where Tally's Payment vouchers are numbered by
// hand (or Tally does not say how), and only when it is not blank.
TEST_F(UploadsPosting, APaymentsNumberGoesToTallyOnlyWhereTallyTakesNumbersByHand) {
  auto types = [](const char* method) {
    return FakeTally::reply(
        std::string("<ENVELOPE><BODY><DATA><COLLECTION><VOUCHERTYPE NAME=\"Payment\">"
                    "<GUID>vt-payment</GUID><NUMBERINGMETHOD>") +
        method + "</NUMBERINGMETHOD></VOUCHERTYPE></COLLECTION></DATA></BODY></ENVELOPE>");
  };
  struct Case {
    const char* what;
    testing::ScriptedReply types;
    std::string number;
    bool sent;
  } cases[] = {
      {"by hand", types("Manual"), "PV-7", true},
      {"automatic", types("Automatic"), "PV-8", false},
      {"not listed",
       FakeTally::reply("<ENVELOPE><LINEERROR>Could not find Report &apos;QXVchTypes&apos;"
                        "</LINEERROR></ENVELOPE>"),
       "PV-9", true},
      {"a blank number", types("Manual"), "  ", false},
  };
  std::int64_t id = 70;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tally_.on("QXVchTypes", c.types);
    state_->posting->with([](app::PostingState& p) { p.voucher_numbering.clear(); });
    Json p = payment(++id);
    p["paymentNumber"] = c.number;
    auto r = app_->call("uploads_push_payment", {{"payment", p}});
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string sent = day_book_.imports().back();
    ASSERT_NE(sent.find("QX-PAY-" + std::to_string(id)), std::string::npos);
    EXPECT_EQ(sent.find("<VOUCHERNUMBER>") != std::string::npos, c.sent) << sent;
    if (c.sent)
      EXPECT_NE(sent.find("<VOUCHERNUMBER>" + c.number + "</VOUCHERNUMBER>"), std::string::npos);
  }
}

// A party ledger made from the review goes into the open Tally company under its party's group
// ("client" exactly gives a customer); Tally's refusal is shown as Tally's. A voucher that Tally
// cannot read back for its day says so in Tally's words, or as Tally not answering.
TEST_F(UploadsPosting, APartyLedgerGoesUnderItsGroupAndAVoucherReadTallyRefusesSaysSo) {
  auto masters = [&] {
    std::vector<std::string> out;
    for (const auto& b : tally_.bodies())
      if (FakeTally::route_of(b) == "All Masters") out.push_back(b);
    return out;
  };
  struct Case {
    Json party;
    const char* group;
  } cases[] = {
      {"client", "Sundry Debtors"}, {"Client", "Sundry Creditors"}, {nullptr, "Sundry Creditors"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.party.dump());
    Json args = {{"draft", {{"name", "  Shah Estates "}, {"group", "Capital Account"}}}};
    if (!c.party.is_null()) args["party"] = c.party;
    const auto before = masters().size();
    auto r = app_->call("uploads_create_vendor_ledger", args);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, Json(nullptr));
    const auto sent = masters();
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_NE(sent.back().find("<LEDGER NAME=\"Shah Estates\""), std::string::npos) << sent.back();
    EXPECT_NE(sent.back().find(std::string("<PARENT>") + c.group + "</PARENT>"), std::string::npos)
        << sent.back();
  }
  tally_.on("All Masters", FakeTally::import_reply(0, 0, 1, {"Group 'Sundry Debtors' missing"}));
  auto refused = app_->call("uploads_create_vendor_ledger",
                            {{"draft", {{"name", "Shah Estates"}}}, {"party", "client"}});
  EXPECT_EQ(refused.body["code"], "QX-UPLOAD-VENDOR-TALLY") << refused.body;
  EXPECT_TRUE(
      refused.body["detail"].get<std::string>().starts_with("Tally rejected the client ledger: "))
      << refused.body;

  tally_.on("QXVchReport", FakeTally::company_refusal(books_.options().name));
  auto unread =
      app_->call("uploads_tally_voucher", {{"voucherDate", "2026-05-31"}, {"marker", "QX-SI-1"}});
  EXPECT_EQ(unread.body["code"], "QX-UPLOAD-TALLY-VOUCHER-READ") << unread.body;
  EXPECT_EQ(unread.body["type"], "tally_protocol");
  EXPECT_TRUE(unread.body["detail"].get<std::string>().starts_with(
      "Couldn't read this voucher from Tally. Try again. ("))
      << unread.body;
}

TEST_F(UploadsPosting, ThePushedMapKeepsWhatItHeld) {
  const std::string key = "uploads.pushed." + std::to_string(company_);
  auto pushed = [&] { return app_->call("uploads_pushed").body; };
  // Several posts at once each add their key: the changes of the map do not cross.
  std::vector<std::thread> posts;
  for (std::int64_t id = 61; id <= 64; ++id) {
    add("purchase", document("purchase", id));
    posts.emplace_back([this, id] { EXPECT_EQ(push("purchase", id).status, 200); });
  }
  for (auto& t : posts) t.join();
  EXPECT_EQ(pushed(), (Json{{"61", ledger_}, {"62", ledger_}, {"63", ledger_}, {"64", ledger_}}));

  // A stored map that does not read is kept aside before the next post writes a new one.
  vault_->put(key, "{\"70\": ");
  add("purchase", document("purchase", 71));
  ASSERT_EQ(push("purchase", 71).status, 200);
  EXPECT_EQ(pushed(), (Json{{"71", ledger_}}));
  std::size_t aside = 0;
  for (const auto& [name, text] : vault_->entries())
    if (name.starts_with(key + ".unreadable.")) {
      ++aside;
      EXPECT_EQ(text, "{\"70\": ");
    }
  EXPECT_EQ(aside, 1u);

  // A vault that cannot read the map leaves it as it is: the post still goes through.
  vault_->put(key, R"({"80":"Sales","81":"Sales"})");
  vault_->fail_reads_of(key);
  add("purchase", document("purchase", 82));
  ASSERT_EQ(push("purchase", 82).status, 200);
  EXPECT_EQ(vault_->peek(key), R"({"80":"Sales","81":"Sales"})");
}

// A post into Tally while the disk is full (the outbox and the pushed map cannot be written;
// the small note of the post still can) and the cloud refuses registrations: the push says the
// voucher is in Tally and why its registration waits, and the registration reaches the cloud
// once, with no second post, after a restart whose run left nothing but the note, and in the
// same run once the disk has room and the cloud answers again.
TEST_F(UploadsPosting, AVoucherPostedOnAFullDiskIsRegisteredOnceWithoutASecondPost) {
  const std::string c = std::to_string(company_);
  const std::string path = kRegistrations;
  const app::uploads::OutboxTiming soon{.start_delay = std::chrono::milliseconds(0),
                                        .interval = std::chrono::milliseconds(200)};
  const app::uploads::FlushTiming quick{.pause = std::chrono::milliseconds(50)};
  auto registered = [&](std::int64_t id) {
    return testing::fake_push_state(cloud_).registrations.contains(
        {"purchase_invoice", std::to_string(id)});
  };
  for (const bool restart : {true, false}) {
    SCOPED_TRACE(restart ? "after a restart" : "once the disk has room");
    const std::int64_t id = restart ? 92 : 91;
    const std::string marker = "QX-PI-" + std::to_string(id);
    add("purchase", document("purchase", id));
    vault_->fill_disk({std::string(app::uploads::kOutboxKey), "uploads.pushed." + c});
    cloud_.refuse_next_at("POST", path, 1000, {.status = 500, .body = "{}"});
    auto r = push("purchase", id);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body["outcome"], "imported");
    const std::string notice = r.body.value("notice", "");
    EXPECT_NE(notice.find("The voucher is in Tally, but its registration with Quorvane waits "
                          "because this computer's disk is full"),
              std::string::npos)
        << notice;
    ASSERT_TRUE(voucher(marker));
    EXPECT_FALSE(vault_->peek(std::string(app::uploads::kOutboxKey))) << "nothing was written";
    // Sent from memory, and refused.
    ASSERT_TRUE(eventually([&] { return sends_of(marker) >= 1; }));
    if (restart) restart_program();  // what the run kept in memory is gone with it
    EXPECT_FALSE(registered(id));
    vault_->free_disk();
    cloud_.stop_refusing();
    const std::size_t answered_from = cloud_.requests().size();
    if (restart)
      boost::asio::co_spawn(app_->runtime.executor(),
                            app::uploads::outbox_registration_task(state_, soon, quick),
                            boost::asio::detached);
    ASSERT_TRUE(eventually([&] { return registered(id); })) << "never registered";
    EXPECT_EQ(testing::fake_push_state(cloud_)
                  .registrations.at({"purchase_invoice", std::to_string(id)})
                  .value("remote_id", ""),
              marker);
    // Nothing waits to be registered any more, and nothing is sent again (the GUID link a
    // registration without a GUID leaves waits for its own sweep, 45 s after a post).
    ASSERT_TRUE(eventually([&] {
      const Json status = app_->call("uploads_link_status").body;
      return status["needs_push"] == 0 && status["unregistered"] == 0;
    })) << app_->call("uploads_link_status").body;
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // three more ticks
    EXPECT_EQ(sends_of(marker, answered_from), 1u) << "registered once";
    EXPECT_FALSE(vault_->peek(std::string(app::uploads::kOutboxKey)));
    if (restart)
      EXPECT_FALSE(vault_->peek(std::string(app::uploads::kPendingLinksKey)))
          << "the note went with the registration";
    EXPECT_EQ(in_day_book(marker), 1u) << "posted once";
    if (!restart)
      EXPECT_NE(
          vault_->peek("uploads.pushed." + c).value_or("").find('"' + std::to_string(id) + '"'),
          std::string::npos)
          << "the record of the post is written once the disk has room";
  }
}

// A disk already full before the post: the note of the post cannot be written, so nothing goes
// to Tally. The answer says why, the cloud's claim is let go with the failure report, and once
// the disk has room the same post goes through once and is registered once.
TEST_F(UploadsPosting, APostOnADiskAlreadyFullSendsNothingUntilThereIsRoom) {
  struct Case {
    const char* what;
    std::string registration_type;
    std::string claim_type;  // as claimed and reported
    std::int64_t id;
    std::string marker;
  };
  const Case cases[] = {
      {"a document", "purchase_invoice", "PurchaseInvoice", 96, "QX-PI-96"},
      {"a payment", "invoice_payment", "InvoicePayment", 57, "QX-PAY-57"},
  };
  add("purchase", document("purchase", 96));
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string id = std::to_string(k.id);
    auto post = [&] {
      return k.registration_type == "invoice_payment"
                 ? app_->call("uploads_push_payment", {{"payment", payment(k.id)}})
                 : push("purchase", k.id);
    };
    const auto imports = day_book_.imports().size();
    vault_->fill_disk();
    auto refused = post();
    EXPECT_EQ(refused.status, 400) << refused.body;
    EXPECT_EQ(refused.body["code"], "QX-UPLOAD-TALLY-SAVE");
    EXPECT_EQ(refused.body["detail"],
              "Nothing was sent to Tally, because this computer's disk is full and Quorvane notes "
              "every post on this computer before Tally takes it. Free some space, then send it "
              "again.");
    EXPECT_EQ(day_book_.imports().size(), imports) << "nothing went to Tally";
    EXPECT_EQ(in_day_book(k.marker), 0u);
    // The claim goes with the failure report: a later send from anywhere is not refused.
    const std::pair<std::string, std::string> claim{k.claim_type, id};
    ASSERT_TRUE(eventually([&] {
      return !testing::fake_push_state(cloud_).claims.contains(claim);
    })) << "the claim was left";
    const auto reports = testing::fake_push_state(cloud_).failure_reports;
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().value("code", ""), "QX-UPLOAD-TALLY-SAVE");
    EXPECT_EQ(reports.back().value("record_id", ""), id);
    EXPECT_FALSE(registration(k.registration_type, id));

    vault_->free_disk();
    auto sent = post();
    ASSERT_EQ(sent.status, 200) << sent.body;
    EXPECT_EQ(sent.body["outcome"], "imported");
    EXPECT_EQ(sent.body.value("notice", ""), "");
    EXPECT_EQ(in_day_book(k.marker), 1u);
    const std::pair<std::string, std::string> held{k.registration_type, id};
    ASSERT_TRUE(eventually([&] {
      return testing::fake_push_state(cloud_).registrations.contains(held);
    })) << "never registered";
    EXPECT_EQ(sends_of(k.marker), 1u) << "registered once";
  }
}

// A payment posted while the outbox cannot be written, and the program ended before its
// registration reached the cloud: the note made before the import leaves the payment's marker
// for the next start's link sweep, which registers it once, with no second voucher.
TEST_F(UploadsPosting, APaymentPostedOnAFullDiskIsRegisteredOnceAfterARestart) {
  const std::string marker = "QX-PAY-59";
  vault_->fill_disk({std::string(app::uploads::kOutboxKey)});
  cloud_.refuse_next_at("POST", kRegistrations, 1000, {.status = 500, .body = "{}"});
  auto r = app_->call("uploads_push_payment", {{"payment", payment(59)}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body["outcome"], "imported");
  EXPECT_NE(r.body.value("notice", "")
                .find("The voucher is in Tally, but its registration with "
                      "Quorvane waits because this computer's disk is full"),
            std::string::npos)
      << r.body;
  ASSERT_EQ(in_day_book(marker), 1u);
  const auto noted = pending_links();
  ASSERT_EQ(noted.size(), 1u);
  EXPECT_EQ(noted[0].resource_type, "invoice_payment");
  EXPECT_EQ(noted[0].record_id, "59");
  EXPECT_EQ(noted[0].remote_id, marker);
  EXPECT_EQ(noted[0].date, "2026-06-02");
  ASSERT_TRUE(eventually([&] { return sends_of(marker) >= 1; })) << "sent from memory";

  restart_program();
  vault_->free_disk();
  cloud_.stop_refusing();
  const std::size_t answered_from = cloud_.requests().size();
  boost::asio::co_spawn(
      app_->runtime.executor(),
      app::uploads::outbox_registration_task(
          state_,
          {.start_delay = std::chrono::milliseconds(0), .interval = std::chrono::milliseconds(200)},
          {.pause = std::chrono::milliseconds(50)}),
      boost::asio::detached);
  const std::pair<std::string, std::string> key{"invoice_payment", "59"};
  ASSERT_TRUE(eventually([&] {
    return testing::fake_push_state(cloud_).registrations.contains(key);
  })) << "never registered";
  const Json held = testing::fake_push_state(cloud_).registrations.at(key);
  EXPECT_EQ(held.value("remote_id", ""), marker);
  EXPECT_EQ(held.value("tally_guid", ""), "guid-" + marker) << "found by its marker";
  ASSERT_TRUE(eventually([&] {
    const Json status = app_->call("uploads_link_status").body;
    return status["pending"] == 0 && status["needs_push"] == 0 && status["unregistered"] == 0;
  })) << app_->call("uploads_link_status").body;
  std::this_thread::sleep_for(std::chrono::milliseconds(600));  // three more ticks
  EXPECT_EQ(sends_of(marker, answered_from), 1u) << "registered once";
  EXPECT_TRUE(pending_links().empty()) << "the note went with the registration";
  EXPECT_EQ(in_day_book(marker), 1u) << "posted once";
}

// The disk fills while Tally takes a bill or a payment, so neither its outbox entry nor the end
// of the note made before the post can be written, and its registration goes from memory (or,
// refused, waits there). In every order of link sweeps in that run, restarts while the disk is
// still full, room again and a last restart with room, the cloud takes the voucher's
// registration once, with the voucher's GUID, and nothing of it is left waiting.
TEST_F(UploadsPosting, AVoucherRegisteredFromMemoryOnAFullDiskIsRegisteredOnceInEveryOrder) {
  // The company's voucher GUIDs follow its GUID and the MasterID, so a registration carries its
  // GUID and leaves no link to register later: a second registration is a fault.
  day_book_.guids_follow(books_.guid());
  const app::uploads::OutboxTiming soon{.start_delay = std::chrono::milliseconds(0),
                                        .interval = std::chrono::milliseconds(200)};
  const app::uploads::FlushTiming quick{.pause = std::chrono::milliseconds(50)};
  // The outbox task of a run, as its timer would run it, sooner.
  bool ticking = false;
  auto start_ticking = [&] {
    if (ticking) return;
    ticking = true;
    boost::asio::co_spawn(app_->runtime.executor(),
                          app::uploads::outbox_registration_task(state_, soon, quick),
                          boost::asio::detached);
  };
  // A link sweep of this run, waited for to its end.
  auto sweep = [&] {
    auto done = std::make_shared<std::atomic<bool>>(false);
    boost::asio::co_spawn(app_->runtime.executor(), app::uploads::run_link_sweep(state_),
                          [done](std::exception_ptr) { *done = true; });
    ASSERT_TRUE(eventually([&] { return done->load(); })) << "the link sweep never ended";
  };
  enum class Step {
    Sweep,    // a link sweep in this run
    Restart,  // a new program over the same vault; its start sweeps the links
    Room,     // the disk has room again and the cloud answers
  };
  using enum Step;
  struct Order {
    const char* what;
    bool full;     // the disk fills as Tally takes the voucher
    bool refused;  // the first registration sent is refused
    std::vector<Step> steps;
  };
  const Order orders[] = {
      {"room throughout", false, false, {Sweep, Restart}},
      {"sent; restart while full; room; restart", true, false, {Restart, Room, Restart}},
      {"sent; sweep; restart while full; sweep; room; restart",
       true,
       false,
       {Sweep, Restart, Sweep, Room, Restart}},
      {"sent; room; restart", true, false, {Room, Restart}},
      {"sent; sweep; room; sweep; restart", true, false, {Sweep, Room, Sweep, Restart}},
      {"refused; restart while full; room; restart", true, true, {Restart, Room, Restart}},
      {"refused; sweep; restart while full; sweep; room; restart",
       true,
       true,
       {Sweep, Restart, Sweep, Room, Restart}},
      {"refused; room; restart", true, true, {Room, Restart}},
  };
  struct Kind {
    const char* what;
    std::string type;
    std::string prefix;
  };
  const Kind kinds[] = {{"a bill", "purchase_invoice", "QX-PI-"},
                        {"a payment", "invoice_payment", "QX-PAY-"}};
  std::int64_t id = 300;
  for (const auto& kind : kinds) {
    for (const auto& order : orders) {
      SCOPED_TRACE(std::string(kind.what) + ", " + order.what);
      ++id;
      const std::string record = std::to_string(id);
      const std::string marker = kind.prefix + record;
      const std::pair<std::string, std::string> key{kind.type, record};
      const bool fills = order.full;
      if (fills) day_book_.on_next_import([this] { vault_->fill_disk(); });
      if (order.refused)
        cloud_.refuse_next_at("POST", kRegistrations, 1, {.status = 500, .body = "{}"});
      Reply posted;
      if (kind.type == "invoice_payment") {
        posted = app_->call("uploads_push_payment", {{"payment", payment(id)}});
      } else {
        add("purchase", document("purchase", id));
        posted = push("purchase", id);
      }
      ASSERT_EQ(posted.status, 200) << posted.body;
      EXPECT_EQ(posted.body["outcome"], "imported");
      if (fills)
        EXPECT_NE(posted.body.value("notice", "").find("this computer's disk is full"),
                  std::string::npos)
            << posted.body;
      ASSERT_TRUE(eventually([&] { return sends_of(marker) >= 1; })) << "never sent";
      if (fills)
        EXPECT_FALSE(pending_links().empty()) << "the note of the post is still on the disk";
      for (const Step step : order.steps) {
        if (step == Sweep) sweep();
        if (step == Restart) {
          restart_program();
          ticking = false;
          start_ticking();
          sweep();
          ASSERT_TRUE(eventually([&] {
            return app_->call("uploads_link_status").body.value("resolving", true) == false;
          }));
        }
        if (step == Room) {
          vault_->free_disk();
          cloud_.stop_refusing();
          start_ticking();
          ASSERT_TRUE(eventually([&] {
            return testing::fake_push_state(cloud_).registrations.contains(key) &&
                   pending_links().empty() && outbox().empty();
          })) << "something still waits once the disk has room";
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(600));  // three more ticks
      const auto cloud = testing::fake_push_state(cloud_);
      ASSERT_TRUE(cloud.registrations.contains(key)) << "never registered";
      EXPECT_EQ(cloud.times_registered.at(key), 1) << "registered once";
      const auto in_tally = voucher(marker);
      ASSERT_TRUE(in_tally);
      EXPECT_EQ(cloud.registrations.at(key).value("tally_guid", ""), in_tally->guid);
      EXPECT_EQ(in_day_book(marker), 1u) << "posted once";
      EXPECT_TRUE(pending_links().empty());
      EXPECT_TRUE(outbox().empty());
      const Json status = app_->call("uploads_link_status").body;
      EXPECT_EQ(status["pending"], 0) << status;
      EXPECT_EQ(status["unregistered"], 0) << status;
    }
  }
}

TEST_F(UploadsPosting, AnInvoiceWithoutADateIsRefusedBeforeTally) {
  for (const std::string kind : {"purchase", "sales"}) {
    SCOPED_TRACE(kind);
    const std::int64_t id = kind == "purchase" ? 91 : 92;
    Json d = document(kind, id);
    d.erase("issued_date");
    add(kind, d);
    const auto imports = day_book_.imports().size();
    auto r = push(kind, id);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(r.body["code"], "QX-UPLOAD-NO-DATE");
    EXPECT_NE(r.body["detail"].get<std::string>().find("has no issue date"), std::string::npos);
    EXPECT_EQ(day_book_.imports().size(), imports) << "nothing went to Tally";
    EXPECT_FALSE(registration(kind == "purchase" ? "purchase_invoice" : "sales_invoice",
                              std::to_string(id)));
  }
}

TEST_F(UploadsPosting, ASavedDocumentIsPostedAsSaved) {
  Json d = document("purchase", 93);
  d.erase("issued_date");
  add("purchase", d);
  auto fetched = app_->call("uploads_prefetch_invoices", {{"kind", "purchase"}, {"ids", {"93"}}});
  ASSERT_EQ(fetched.body, 1) << fetched.body;
  auto saved = app_->call(
      "uploads_save_invoice",
      {{"kind", "purchase_invoices"}, {"id", "93"}, {"body", {{"issued_date", "2026-06-02"}}}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  auto r = push("purchase", 93);
  ASSERT_EQ(r.status, 200) << r.body;
  auto v = voucher("QX-PI-93");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->date, "20260602");
}

// The reviewer's lines reach Tally as picked: a line to its own ledger with its cost centre, and
// a line of goods as a stock line of its item, into its godown, with its quantity and its own
// cost centre, its value allocated to its ledger.
TEST_F(UploadsPosting, EachLinesLedgerCostCentreAndStockReachTheVoucher) {
  add("purchase", document("purchase", 120));
  const std::string freight = books_.ledger_name(7);
  const std::string item = books_.stock_item_name(0);
  auto r = push(
      "purchase", 120,
      {{"legs",
        Json::array({{{"ledger", freight},
                      {"group", "Purchase Accounts"},
                      {"amount", 400},
                      {"cost_centres", Json::array({{{"name", "Warehouse"}, {"amount", 400}}})}}})},
       {"inventory",
        Json::array(
            {{{"stock_item", item},
              {"unit", "Nos"},
              {"qty", 6},
              {"amount", 600},
              {"ledger", ledger_},
              {"godown", "Stores"},
              {"cost_centres", Json::array({{{"name", "Head Office"}, {"amount", 600}}})}}})}});
  ASSERT_EQ(r.status, 200) << r.body;
  auto v = voucher("QX-PI-120");
  ASSERT_TRUE(v) << "not in the Day Book";
  EXPECT_DOUBLE_EQ(entry(*v, party_), 1180);
  EXPECT_DOUBLE_EQ(entry(*v, freight), -400);
  EXPECT_DOUBLE_EQ(entry(*v, ledger_), -600);
  ASSERT_EQ(v->items.size(), 1u);
  EXPECT_EQ(v->items[0].stock_item, item);
  EXPECT_EQ(v->items[0].godown, "Stores");
  EXPECT_EQ(v->items[0].quantity, "6 Nos");
  EXPECT_EQ(v->items[0].ledger, ledger_);
  ASSERT_EQ(v->cost_centres.size(), 2u);
  EXPECT_EQ(v->cost_centres[0].ledger, freight);
  EXPECT_EQ(v->cost_centres[0].name, "Warehouse");
  EXPECT_DOUBLE_EQ(std::abs(v->cost_centres[0].amount), 400);
  EXPECT_EQ(v->cost_centres[1].ledger, ledger_);
  EXPECT_EQ(v->cost_centres[1].name, "Head Office");
  EXPECT_DOUBLE_EQ(std::abs(v->cost_centres[1].amount), 600);
}

TEST_F(UploadsPosting, WithTallyNotAnsweringTheErrorSaysSo) {
  add("purchase", document("purchase", 94));
  tally_.on("Vouchers", FakeTally::reply_html());  // another web server on Tally's port
  auto r = push("purchase", 94);
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(r.body["code"], "QX-UPLOAD-TALLY-PUSH");
  EXPECT_EQ(r.body["detail"], "Tally is not answering on " + tally_.endpoint() +
                                  ". Check that Tally is running with the company open, then "
                                  "try again.");
}

// An answer that does not say whether the voucher was saved (cut off before its end, or without
// its voucher id) is no refusal: the note of the post stays and the next post reads the Day Book
// first, so a voucher Tally saved after all is linked, not posted twice.
TEST_F(UploadsPosting, AnAnswerThatDoesNotSayTheVoucherWasSavedIsNotTakenAsARefusal) {
  add("purchase", document("purchase", 97));
  const std::string saved = FakeTally::import_reply(1, 0, 0, {}, 1).body;
  day_book_.cut_next_import_reply(saved.find("<LASTVCHID>"));
  auto r = push("purchase", 97);
  EXPECT_EQ(r.body["code"], "QX-UPLOAD-TALLY-PUSH") << r.body;
  EXPECT_EQ(r.body["detail"],
            "Tally's reply was cut off before it said whether it saved the voucher. Tally may have "
            "saved it; check before posting again.");
  ASSERT_EQ(in_day_book("QX-PI-97"), 1u) << "Tally saved it";
  EXPECT_TRUE(std::ranges::any_of(pending_links(), [](const auto& l) {
    return l.remote_id == "QX-PI-97";
  })) << "the note of the post stays";
  auto again = push("purchase", 97);
  EXPECT_EQ(again.body["outcome"], "linked") << again.body;
  EXPECT_EQ(day_book_.imports().size(), 1u) << "not sent to Tally again";
  EXPECT_EQ(in_day_book("QX-PI-97"), 1u);
}

// The ledger list is kept between posts; a ledger missing from it is looked for in Tally once
// more before the post is refused, so one made in Tally since then is found.
TEST_F(UploadsPosting, ALedgerMadeInTallyAfterTheListWasKeptIsFoundBeforeARefusal) {
  auto reads = [&] {
    std::size_t n = 0;
    for (const auto& r : tally_.routes()) n += r == "QXLedgerNames";
    return n;
  };
  auto missing = [](const std::string& name) {
    return "Ledger " + name +
           " is not in Tally. Choose a ledger that is, or create it in Tally, then post again.";
  };
  struct Case {
    std::string ledger;
    bool made_in_tally_first;
    bool posted;
    std::size_t more_reads;  // of Tally's ledger list by the check before the post
  };
  const std::vector<Case> cases = {
      {"Office Rent", false, false, 1},    // the first read: refused on it, not read twice
      {ledger_, false, true, 0},           // in the kept list
      {"Office Rent", false, false, 1},    // not in the kept list, nor in Tally read again
      {"Office Rent", true, true, 1},      // not in the kept list, found in Tally read again
      {"Office Rent", false, true, 0},     // in the list that read kept
      {"Water Charges", false, false, 1},  // still refused as before
  };
  std::int64_t id = 800;
  for (const auto& c : cases) {
    if (c.made_in_tally_first) books_.add_ledger(c.ledger, "Indirect Expenses");
    SCOPED_TRACE(c.ledger + " #" + std::to_string(id + 1));
    add("purchase", document("purchase", ++id));
    const std::size_t before = reads();
    auto r = push("purchase", id, {{"expenseLedger", c.ledger}});
    if (c.posted) {
      EXPECT_EQ(r.status, 200) << r.body;
      EXPECT_TRUE(voucher("QX-PI-" + std::to_string(id)));
    } else {
      EXPECT_EQ(r.body["code"], "QX-TALLY-LEDGER-MISSING") << r.body;
      EXPECT_EQ(r.body["detail"], missing(c.ledger));
      EXPECT_FALSE(voucher("QX-PI-" + std::to_string(id)));
    }
    // The import reads the list once of its own, to make the ledgers Tally lacks.
    EXPECT_EQ(reads() - before, c.more_reads + (c.posted ? 1 : 0));
  }
}

TEST_F(UploadsPosting, AnImportCreatesOnlyTheLedgersTallyLacks) {
  // The expense ledger is in Tally; the party and the tax ledgers are not.
  add("purchase", document("purchase", 95));
  ASSERT_EQ(push("purchase", 95).status, 200);
  const std::string sent = day_book_.imports().back();
  auto creates = [&](const std::string& name) {
    return sent.find("<LEDGER NAME=\"" + name + "\"") != std::string::npos;
  };
  EXPECT_TRUE(creates(party_)) << sent;
  EXPECT_TRUE(creates("Input CGST")) << sent;
  EXPECT_FALSE(creates(ledger_)) << sent;
}

// The review's records read alike as objects (keys they do not know skipped) and as arrays of
// their values in key order, stopping early where only optional keys remain; what the records
// leave out takes the head's own ledger, Tally's main godown and its primary cost category.
TEST_F(UploadsPosting, TheReviewsRecordsReadAlikeAsObjectsAndAsArrays) {
  const std::string freight = books_.ledger_name(7);
  const std::string item = books_.stock_item_name(0);
  struct Form {
    std::int64_t id;
    Json legs, inventory, tax_ledgers;
    std::string cgst_ledger;
  };
  const std::vector<Form> forms = {
      {130,
       Json::array({{{"ledger", freight},
                     {"group", "Purchase Accounts"},
                     {"amount", 400},
                     {"note", "kept by the page"},
                     {"cost_centres",
                      Json::array({{{"name", "Warehouse"}, {"amount", 400}, {"colour", 1}}})}}}),
       Json::array({{{"stock_item", item},
                     {"unit", "Nos"},
                     {"qty", 3},
                     {"amount", 600},
                     {"ledger", ledger_},
                     {"batch", "B-1"}}}),
       Json::array({" Central Tax "}), "Central Tax"},
      {131,
       Json::array({Json::array(
           {freight, "Purchase Accounts", 400, nullptr, Json::array({{"Warehouse", 400}})})}),
       Json::array({Json::array({item, "Nos", "8471", 3.0, 600, ledger_})}),
       {{"cgst", "  "}, {"unknown", 1}},
       "Input CGST"},
  };
  for (const auto& f : forms) {
    add("purchase", document("purchase", f.id));
    const std::string marker = "QX-PI-" + std::to_string(f.id);
    auto r = push("purchase", f.id,
                  {{"legs", f.legs}, {"inventory", f.inventory}, {"taxLedgers", f.tax_ledgers}});
    ASSERT_EQ(r.status, 200) << marker << " " << r.body;
    auto v = voucher(marker);
    ASSERT_TRUE(v) << marker << " not in the Day Book";
    EXPECT_DOUBLE_EQ(entry(*v, freight), -400) << marker;
    EXPECT_DOUBLE_EQ(entry(*v, ledger_), -600) << marker;
    auto named = [&](const std::string& ledger) {
      for (const auto& [l, a] : v->entries)
        if (l == ledger) return a;
      return double(NAN);
    };
    EXPECT_DOUBLE_EQ(named(f.cgst_ledger), -90) << marker;
    EXPECT_DOUBLE_EQ(entry(*v, "Input SGST"), -90) << marker;
    ASSERT_EQ(v->items.size(), 1u) << marker;
    EXPECT_EQ(v->items[0].quantity, "3 Nos") << marker;
    EXPECT_EQ(v->items[0].godown, "Main Location") << marker;
    ASSERT_EQ(v->cost_centres.size(), 1u) << marker;
    EXPECT_EQ(v->cost_centres[0].name, "Warehouse") << marker;
    std::string sent;
    for (const auto& body : day_book_.imports())
      if (body.find(marker) != std::string::npos) sent = body;
    EXPECT_NE(sent.find("<CATEGORY>Primary Cost Category</CATEGORY>"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("<HSNCODE>8471</HSNCODE>") != std::string::npos, f.id == 131) << sent;
  }

  // A payment's charges in either form, in the order given, each debited to its own ledger.
  add("purchase", document("purchase", 46));
  Json pay = payment(57);
  pay["charges"] =
      Json::array({Json::array({"Bank Charges", nullptr, 10}),
                   {{"ledger", "GST on Charges"}, {"amount", 1.8}, {"note", "kept by the page"}}});
  auto r = app_->call("uploads_push_payment", {{"payment", pay}});
  ASSERT_EQ(r.status, 200) << r.body;
  auto v = voucher("QX-PAY-57");
  ASSERT_TRUE(v);
  EXPECT_DOUBLE_EQ(entry(*v, "Bank Charges"), -10);
  EXPECT_DOUBLE_EQ(entry(*v, "GST on Charges"), -1.8);
  EXPECT_DOUBLE_EQ(entry(*v, books_.ledger_name(4)), 1011.8);
  std::vector<std::string> order;
  for (const auto& [ledger, amount] : v->entries)
    if (ledger == "Bank Charges" || ledger == "GST on Charges") order.push_back(ledger);
  EXPECT_EQ(order, (std::vector<std::string>{"Bank Charges", "GST on Charges"}));
}

// Each record refuses what does not read with the reader's own words, under the argument that
// holds it, before Tally is asked.
TEST_F(UploadsPosting, ARecordThatDoesNotReadIsRefusedInTheReadersWords) {
  add("purchase", document("purchase", 132));
  const Json line = {
      {"stock_item", "Widget"}, {"unit", "Nos"}, {"qty", 3}, {"amount", 600}, {"ledger", ledger_}};
  const Json leg = {{"ledger", ledger_}, {"group", "Purchase Accounts"}, {"amount", 1000}};
  auto with = [](Json record, const char* key, Json value) {
    record[key] = std::move(value);
    return record;
  };
  struct Case {
    const char* key;
    Json value;
    std::string words;
  };
  const std::vector<Case> cases = {
      {"inventory", Json::array({Json::array({"Widget", "Nos"})}),
       "invalid length 3, expected struct InventoryLine with 9 elements"},
      {"inventory", Json::array({with(line, "qty", "3")}), "expected f64"},
      {"inventory", Json::array({with(line, "hsn", 8471)}), "expected a string"},
      {"legs", Json::array({with(leg, "cost_centres", Json::array({{{"name", "Warehouse"}}}))}),
       "missing field `amount`"},
      {"legs",
       Json::array({Json::array({ledger_, "Purchase Accounts", 1000, nullptr, Json::array(), 1})}),
       "fewer elements in array"},
      {"legs", leg, "expected a sequence"},
      {"extraLegs", Json::array({Json::array({"TDS", "Duties & Taxes", true})}),
       "invalid length 3, expected struct VoucherExtraLeg with 4 elements"},
      {"taxLedgers", 5, "expected struct TaxLedgerNames"},
  };
  for (const auto& c : cases) {
    tally_.clear_requests();
    auto r = push("purchase", 132, {{c.key, c.value}});
    EXPECT_EQ(r.status, 400) << c.key << " " << c.value;
    ASSERT_TRUE(r.body.is_string()) << r.body;
    const auto text = r.body.get<std::string>();
    EXPECT_TRUE(text.starts_with("invalid args `" + std::string(c.key) +
                                 "` for command `uploads_push_to_tally`: "))
        << text;
    EXPECT_NE(text.find(c.words), std::string::npos) << text;
    EXPECT_EQ(tally_.request_count(), 0u) << c.key << ": Tally was asked";
  }
  Json pay = payment(58);
  pay["charges"] = Json::array({{{"group", "Indirect Expenses"}, {"amount", 5}}});
  auto r = app_->call("uploads_push_payment", {{"payment", pay}});
  EXPECT_EQ(r.body,
            "invalid args `payment` for command `uploads_push_payment`: missing field "
            "`ledger`");
  EXPECT_TRUE(day_book_.imports().empty());
}

// The side panel's voucher is written key by key in its fixed order, in compact JSON: absent
// texts and empty allocation lists left out (never null), the entry lists always there (a batch
// line Tally left empty is not read at all); a date with no matching voucher answers null.
TEST_F(UploadsPosting, AVoucherAsTallyHoldsItIsWrittenInItsOrderLeavingOutWhatItLacks) {
  day_book_.install_over(
      tally_,
      [](std::string_view from, std::string_view) -> std::string {
        if (from != "20260531") return "<ENVELOPE></ENVELOPE>";
        return "<ENVELOPE>"
               "<VOUCHER><GUID>g-full</GUID><ALTERID>41</ALTERID><DATE>31-May-26</DATE>"
               "<VOUCHERTYPENAME>Sales</VOUCHERTYPENAME><VOUCHERNUMBER>S/12</VOUCHERNUMBER>"
               "<PARTYLEDGERNAME>Acme</PARTYLEDGERNAME><NARRATION>Say \"hi\"</NARRATION>"
               "<AMOUNT>-1180.00</AMOUNT><ISCANCELLED>No</ISCANCELLED>"
               "<ISOPTIONAL>No</ISOPTIONAL><ISPOSTDATED>No</ISPOSTDATED>"
               "<MASTERID>900</MASTERID><ISINVOICE>Yes</ISINVOICE>"
               "<ENTRY><LEDGERNAME>Acme</LEDGERNAME><ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE>"
               "<AMOUNT>-1180.00</AMOUNT>"
               "<BILLALLOC><BILLREF>S/12</BILLREF><BILLTYPE>New Ref</BILLTYPE>"
               "<BILLAMOUNT>-1180.00</BILLAMOUNT></BILLALLOC></ENTRY>"
               "<ENTRY><LEDGERNAME>Freight</LEDGERNAME><ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE>"
               "<AMOUNT>180.00</AMOUNT><CATALLOC><CCALLOC><CCNAME>North</CCNAME>"
               "<CCAMOUNT>180.00</CCAMOUNT></CCALLOC></CATALLOC></ENTRY>"
               "<ITEM><STOCKITEMNAME>Widget</STOCKITEMNAME><BILLEDQTY>10 Nos</BILLEDQTY>"
               "<RATE>100.00/Nos</RATE><AMOUNT>1000.00</AMOUNT>"
               "<ITEMDEEMEDPOSITIVE>No</ITEMDEEMEDPOSITIVE>"
               "<ACCALLOC><ACCLEDGERNAME>Sales</ACCLEDGERNAME>"
               "<ACCDEEMEDPOSITIVE>No</ACCDEEMEDPOSITIVE><ACCAMOUNT>1000.00</ACCAMOUNT>"
               "<CATALLOC><CCCATEGORY>Regions</CCCATEGORY><CCALLOC><CCNAME>West</CCNAME>"
               "<CCAMOUNT>1000.00</CCAMOUNT></CCALLOC></CATALLOC></ACCALLOC>"
               "<BATCHALLOC><GODOWNNAME>Main Location</GODOWNNAME>"
               "<BATCHQTY>10 Nos</BATCHQTY></BATCHALLOC></ITEM></VOUCHER>"
               "<VOUCHER><GUID>g-bare</GUID><ALTERID>42</ALTERID><DATE>31-May-26</DATE>"
               "<VOUCHERTYPENAME>Sales</VOUCHERTYPENAME><NARRATION>QX-SI-77</NARRATION>"
               "<ITEM><STOCKITEMNAME>Gadget</STOCKITEMNAME><BATCHALLOC></BATCHALLOC></ITEM>"
               "</VOUCHER>"
               "<VOUCHER><GUID>g-empty</GUID><ALTERID>43</ALTERID><DATE>31-May-26</DATE>"
               "<VOUCHERTYPENAME>Journal</VOUCHERTYPENAME><MASTERID>901</MASTERID></VOUCHER>"
               "</ENVELOPE>";
      },
      1000);
  auto shown = [&](Json args) {
    args["voucherDate"] = "2026-05-31";
    auto [status, body] = app_->call_bytes("uploads_tally_voucher", args);
    EXPECT_EQ(status, 200) << body;
    return body;
  };
  EXPECT_EQ(
      shown({{"masterId", 900}}),
      R"({"guid":"g-full","alterid":41,"date":"31-May-26","voucher_type":"Sales",)"
      R"("voucher_number":"S/12","party":"Acme","narration":"Say \"hi\"","amount":"-1180.00",)"
      R"("is_cancelled":false,"is_optional":false,"is_post_dated":false,"entries":[)"
      R"({"ledger":"Acme","amount":"-1180.00","is_deemed_positive":true,"bill_allocations":[)"
      R"({"name":"S/12","bill_type":"New Ref","amount":"-1180.00"}]},)"
      R"({"ledger":"Freight","amount":"180.00","is_deemed_positive":false,"cost_allocations":[)"
      R"({"cost_centre":"North","amount":"180.00"}]}],"inventory_entries":[)"
      R"({"stock_item":"Widget","billed_qty":"10 Nos","rate":"100.00/Nos","amount":"1000.00",)"
      R"("is_deemed_positive":false,"accounting_allocations":[{"ledger_name":"Sales",)"
      R"("is_deemed_positive":false,"amount":"1000.00","cost_allocations":[{"category":)"
      R"("Regions","cost_centre":"West","amount":"1000.00"}]}],"batch_allocations":[)"
      R"({"godown_name":"Main Location","actual_qty":"10 Nos"}]}],"master_id":900,)"
      R"("is_invoice":true})");
  EXPECT_EQ(shown({{"marker", "QX-SI-77"}}),
            R"({"guid":"g-bare","alterid":42,"date":"31-May-26","voucher_type":"Sales",)"
            R"("narration":"QX-SI-77","is_cancelled":false,"is_optional":false,)"
            R"("is_post_dated":false,"entries":[],"inventory_entries":[{"stock_item":"Gadget"}],)"
            R"("is_invoice":false})");
  EXPECT_EQ(shown({{"masterId", 901}}),
            R"({"guid":"g-empty","alterid":43,"date":"31-May-26","voucher_type":"Journal",)"
            R"("is_cancelled":false,"is_optional":false,"is_post_dated":false,"entries":[],)"
            R"("inventory_entries":[],"master_id":901,"is_invoice":false})");
  EXPECT_EQ(shown({{"masterId", 902}, {"marker", "QX-SI-78"}}), "null");
}

}  // namespace
}  // namespace qx::desktop::ipc
