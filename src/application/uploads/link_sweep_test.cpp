// Pending links and the link sweep: the stored form of the links, the merge and park rules, the
// month windows, the GUID scheme judged and used, and runs of the sweep against the fake Tally
// Day Book and the fake cloud (found by marker, missed until parked, a failed month read keeps
// the later months, no sign-in touches nothing).
#include "application/uploads/link_sweep.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "adapters/cloud/cloud_client.hpp"
#include "adapters/cloud/uploads_client.hpp"
#include "adapters/tally/tally_client.hpp"
#include "application/tally_link/link_status.hpp"
#include "application/uploads/registration_outbox.hpp"
#include "common/runtime.hpp"
#include "telemetry/capture.hpp"
#include "testing/block_on.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_cloud_push.hpp"
#include "testing/fake_cloud_uploads.hpp"
#include "testing/fake_day_book.hpp"
#include "testing/fake_tally.hpp"
#include "testing/memory_vault.hpp"

namespace qx::app::uploads {
namespace {

using namespace std::chrono;
using qx::testing::block_on;

// A link with the defaults most tests want. The remote id always has the QX-SI- form whatever the
// type, so a journal entry made here carries it too. `id` is copied into record_id because the
// next member still reads it.
PendingLink link(std::string id, std::string date = "2025-04-03", std::uint32_t attempts = 0,
                 std::optional<std::int64_t> vch = std::nullopt,
                 std::string type = "sales_invoice") {
  return {.company_id = 42,
          .resource_type = std::move(type),
          .record_id = id,
          .remote_id = "QX-SI-" + id,
          .tally_company = "Kaveri",
          .date = std::move(date),
          .last_vch_id = vch,
          .attempts = attempts,
          .needs_number = false};
}

// Reads the stored form, refuses each kind of fault, then checks the written form and a round trip
// through the vault.
TEST(PendingLinksForm, ReadsShortFormsAndAnyFaultMakesTheWholeListUnreadable) {
  // The opening of one link, left without its date and its closing brace, so that each case below
  // can end it in its own way.
  const std::string head =
      R"({"company_id":42,"resource_type":"purchase_invoice","record_id":"981","remote_id":"QX-PI-981","tally_company":"K")";
  // Only the required members and an unknown one: the unknown one is passed over, and the absent
  // ones take their defaults of none, 0 and false.
  auto read = parse_pending_links("[" + head + R"(,"date":"2025-04-03","other":{"x":1}}])");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 1u);
  EXPECT_FALSE((*read)[0].last_vch_id);
  EXPECT_EQ((*read)[0].attempts, 0u);
  EXPECT_FALSE((*read)[0].needs_number);
  // An empty list is a readable list, and must not be confused with the none that an unreadable
  // one gives.
  EXPECT_EQ(parse_pending_links("[]"), std::vector<PendingLink>{});

  const std::string good = head + R"(,"date":"2025-04-03"})";
  // Each text has one fault. Where a good link stands beside the bad one, it is lost too: a partly
  // read list, once saved, would drop the other links for good. 4294967296 is one more than 32
  // bits hold.
  const std::pair<const char*, std::string> unreadable[] = {
      {"a second link without a date", "[" + good + "," + head + "}]"},
      {"attempts above 32 bits", "[" + head + R"(,"date":"d","attempts":4294967296}])"},
      {"negative attempts", "[" + head + R"(,"date":"d","attempts":-1}])"},
      {"a member twice", "[" + head + R"(,"date":"d","date":"e"}])"},
      {"a quoted MasterID", "[" + head + R"(,"date":"d","last_vch_id":"7"}])"},
      {"an element that is null", "[" + good + ",null]"},
      {"text after the list", "[" + good + "]]"},
  };
  for (const auto& [name, text] : unreadable) EXPECT_FALSE(parse_pending_links(text)) << name;

  auto l = link("5");
  // The exact text is compared: the order of the members is fixed, and an absent MasterID is
  // written as null rather than left out.
  EXPECT_EQ(
      pending_links_text({l}),
      R"([{"company_id":42,"resource_type":"sales_invoice","record_id":"5","remote_id":"QX-SI-5",)"
      R"("tally_company":"Kaveri","date":"2025-04-03","last_vch_id":null,"attempts":0,"needs_number":false}])");
  auto vault = std::make_shared<qx::testing::MemoryVault>();
  block_on(save_pending_links(*vault, {l}));
  EXPECT_EQ(block_on(load_pending_links(*vault)), std::vector<PendingLink>{l});
  block_on(save_pending_links(*vault, {}));
  // Saving an empty list leaves no entry in the vault at all.
  EXPECT_FALSE(vault->peek(std::string(kPendingLinksKey))) << "never written as []";
}

// The stored link of record 981 gives way to the new one, and then needs_push is asked about each
// side of its limits.
TEST(PendingLinksRules, AMergedRecordStartsOverAtTheEndAndParkingSparesJournals) {
  auto old = link("981", "2025-04-03", 3, 12);
  auto keep = link("7");
  auto fresh = link("981", "2025-05-01", 2);
  // Record 981 is in both lists. Its old entry goes, the new one is put after record 7, and its
  // attempts fall from 2 to 0.
  const auto merged = merge_links({old, keep}, {fresh});
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0], keep);
  EXPECT_EQ(merged[1].date, "2025-05-01");
  EXPECT_EQ(merged[1].attempts, 0u);

  struct Case {
    PendingLink l;
    bool parked;
  };
  // Three attempts park a link, two do not. A MasterID of 0 parks it at once, with no attempt
  // made. A journal entry is parked by neither.
  const Case cases[] = {
      {link("1", "d", 3, std::nullopt, "journal_entry"), false},
      {link("2", "d", 0, 0, "journal_entry"), false},
      {link("3", "d", 0, 0), true},
      {link("4", "d", 3), true},
      {link("5", "d", 2), false},
      {link("6", "d", 2, 9), false},
  };
  for (const auto& c : cases) EXPECT_EQ(needs_push(c.l), c.parked) << c.l.record_id;
}

// Five links make four windows; the checks follow the order in which the sweep would read them.
TEST(LinkWindows, OneReadPerCompanyAndMonthBetweenItsEarliestAndLatestDates) {
  // In a year and month that none of the links has, so the link with the unreadable date must get
  // a window of its own.
  const ports::Date today = 2026y / November / 20d;
  auto other = link("9", "2025-04-10");
  other.tally_company = "Abhi";
  const auto windows =
      group_links_by_month({link("1", "2025-04-28"), link("2", "2025-05-02"),
                            link("3", "2025-04-03"), other, link("4", "03/04/2025")},
                           today);
  ASSERT_EQ(windows.size(), 4u);
  EXPECT_EQ(windows[0].tally_company, "Abhi");
  EXPECT_EQ(windows[1].from, 2025y / April / 3d);
  EXPECT_EQ(windows[1].to, 2025y / April / 28d);
  // Links 1 and 3 share April though link 2 of May stands between them in the input; the window
  // runs from the 3rd to the 28th.
  EXPECT_EQ(windows[1].links.size(), 2u);
  EXPECT_EQ(windows[2].from, 2025y / May / 2d);
  EXPECT_EQ(windows[3].from, today) << "an unreadable date is read in today's month";
}

// First the judging of the scheme from resolved links, then the deriving of GUIDs with it.
TEST(GuidScheme, JudgedByTheFirstLinkWithAMasterIdAndUsedOnlyWhereItApplies) {
  auto r = [](std::optional<std::int64_t> vch, std::string guid) {
    return ResolvedLink{link("1", "d", 0, vch), std::move(guid)};
  };
  // The link without a MasterID is passed over and the second one decides. 255 is ff in hex,
  // padded to eight digits; blanks around the company GUID and the case of letters make no
  // difference.
  EXPECT_EQ(judge_guid_scheme(" 1a2b-c3 ", {r(std::nullopt, "x"), r(255, "1A2B-C3-000000FF")}),
            SchemeJudgement::Holds);
  // One digit off, fe for ff, is enough to refuse the scheme.
  EXPECT_EQ(judge_guid_scheme("1a2b-c3", {r(255, "1a2b-c3-000000fe")}),
            SchemeJudgement::DoesNotHold);
  EXPECT_EQ(judge_guid_scheme("1a2b-c3", {r(std::nullopt, "x")}), SchemeJudgement::Undecided);
  // A blank company GUID leaves it open even though the link has a MasterID.
  EXPECT_EQ(judge_guid_scheme("  ", {r(255, "x")}), SchemeJudgement::Undecided);

  auto numbered = link("2", "d", 0, 256);
  numbered.needs_number = true;
  auto elsewhere = link("3", "d", 0, 257);
  elsewhere.tally_company = "kaveri";  // another company, by letter case
  // Four links and one derived: 2 needs a number, 3 is of another company, and 4 has MasterID 0.
  // Those three make up the rest, in the order they came in.
  const auto split = derive_scheme_guids(
      {link("1", "d", 0, 255), numbered, elsewhere, link("4", "d", 0, 0)}, "Kaveri", " 1a2b-c3 ");
  ASSERT_EQ(split.derived.size(), 1u);
  EXPECT_EQ(split.derived[0].guid, "1a2b-c3-000000ff");
  ASSERT_EQ(split.rest.size(), 3u);
  EXPECT_EQ(split.rest[0].record_id, "2");
}

// Sweep: the fake Day Book and the fake cloud, a signed-in user whose company is bound.
class Sweep : public ::testing::Test {
 protected:
  // Starts both fakes and builds an application state that is signed in, has an active company and
  // is bound to Tally, which are the conditions a run needs to get past its first checks.
  void SetUp() override {
    day_book_.install(tally_);
    tally_.start();
    user_ = cloud_.add_user({.email = "asha@acme.in", .password = "pw"});
    const auto user = user_;
    company_ = cloud_.add_company(user, {.name = "Acme Traders", .company_seo = "acme"}, true);
    const std::string c = std::to_string(company_);
    vault_->put("auth.access_token", cloud_.sign_in(user).first);
    vault_->put("app.active_company_id", c);
    // The key holds the company's id, so the binding counts only while that company is the active
    // one.
    vault_->put("tally." + c + ".integration_id", "17");
    AppState::Adapters a;
    a.tally = *adapters::tally::TallyClient::create(
        *adapters::tally::TallyHostConfig::make("127.0.0.1",
                                                static_cast<std::uint16_t>(tally_.port())),
        http::HttpClient::create());
    // The test keeps its own pointer to the same vault, to plant stored texts and look at them
    // after a run.
    a.vault = vault_;
    a.uploads =
        std::make_shared<adapters::cloud::CloudUploadsGateway>(*adapters::cloud::new_cloud_client(
            adapters::cloud::CloudConfig{.base_url = cloud_.base_url()}));
    state_ = AppState::create(std::move(a));
  }
  // A link of the company the fake cloud made, whose id is known only after SetUp, in place of the
  // fixed 42.
  PendingLink mine(std::string id, std::string date, std::uint32_t attempts = 0,
                   std::optional<std::int64_t> vch = std::nullopt,
                   std::string type = "sales_invoice") {
    auto l = link(std::move(id), std::move(date), attempts, vch, std::move(type));
    l.company_id = company_;
    return l;
  }
  // Puts the text straight into the vault, so a test starts from a stored list without going
  // through the saving code.
  void store(const std::vector<PendingLink>& l) {
    vault_->put(std::string(kPendingLinksKey), pending_links_text(l));
  }
  std::vector<PendingLink> stored() { return block_on(load_pending_links(*vault_)); }
  // Counts the requests to Tally whose body contains the text, which shows how often a given
  // report was asked for.
  std::size_t tally_asked(std::string_view what) {
    std::size_t n = 0;
    for (const auto& b : tally_.bodies()) n += b.find(what) != std::string::npos;
    return n;
  }

  qx::testing::FakeCloud cloud_;
  qx::testing::FakeTally tally_;
  qx::testing::FakeDayBook day_book_;
  std::int64_t user_ = 0;
  std::int64_t company_ = 0;
  std::shared_ptr<qx::testing::MemoryVault> vault_ = std::make_shared<qx::testing::MemoryVault>();
  AppStatePtr state_;
};

// One run with four links that end differently: found by marker, found by MasterID, missed for the
// third time, and a journal entry already at the limit.
TEST_F(Sweep, FoundVouchersAreLinkedAndMissedOnesCountedUntilTheyAreParked) {
  day_book_.add({.guid = "G-981",
                 .date = "20250403",
                 .voucher_number = " 17 ",
                 .narration = "QX-SI-981 | Sale (VaspUploads)",
                 .master_id = 5});
  // It has the marker of link 55, yet is cancelled, so that link must count as missed.
  day_book_.add({.guid = "G-CANCELLED",
                 .date = "20250403",
                 .narration = "QX-SI-55",
                 .master_id = 6,
                 .cancelled = true});
  // Its narration holds no marker, so only the MasterID 70 leads to it.
  day_book_.add({.guid = "G-BY-ID", .date = "20250403", .narration = "no marker", .master_id = 70});
  auto found = mine("981", "2025-04-03");
  found.remote_id = "qx-si-981";  // any letter case
  found.needs_number = true;
  auto by_id = mine("70", "2025-04-04", 0, 70);
  // Two attempts used: this run's miss is the one that parks it.
  auto cancelled = mine("55", "2025-04-05", 2);
  // At the limit but not parked, being a journal entry: still searched for by marker, no longer by
  // its MasterID of 12.
  auto journal = mine("8", "2025-04-06", 3, 12, "journal_entry");
  store({found, by_id, cancelled, journal});
  telemetry::LogCapture logs;
  block_on(run_link_sweep(state_));

  // All four dates lie in April, so one read serves them.
  EXPECT_EQ(tally_asked("QXVchReport"), 1u);
  EXPECT_EQ(tally_asked("QXVchByMid"), 1u) << "only the link with a MasterID and attempts left";
  const auto held = qx::testing::fake_push_state(cloud_).registrations;
  EXPECT_EQ(held.at({"sales_invoice", "981"})["tally_guid"], "G-981");
  // The Day Book has " 17 "; the number arrives trimmed.
  EXPECT_EQ(held.at({"sales_invoice", "981"})["tally_voucher_number"], "17");
  EXPECT_EQ(held.at({"sales_invoice", "70"})["tally_guid"], "G-BY-ID");
  // This link does not ask for a number, so none is sent.
  EXPECT_FALSE(held.at({"sales_invoice", "70"}).contains("tally_voucher_number"));
  const auto left = stored();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].record_id, "55");
  EXPECT_EQ(left[0].attempts, 3u);
  EXPECT_EQ(left[1].record_id, "8");
  // The count stays at 3 rather than going on to 4.
  EXPECT_EQ(left[1].attempts, 3u);
  std::size_t never_found = 0;
  for (const auto& r : logs.records_for("qx_push"))
    never_found +=
        r["fields"]["message"] == "voucher never found in Tally \u2014 it needs to be pushed again";
  EXPECT_EQ(never_found, 1u) << "once, for the link that reached three; none for the journal";
}

// The window runs from 3 to 28 April. Links 3 and 4 fall inside it by their own dates, but their
// vouchers are dated the 2nd and the 29th in Tally and must not be found.
TEST_F(Sweep, TallyIsReadFromTheMonthsEarliestLinkToItsLatestAndNoWider) {
  // Each voucher carries its link's marker; Tally lists only the vouchers of the dates asked.
  const struct {
    const char* id;
    const char* link_date;
    const char* tally_date;
    bool linked;
  } cases[] = {
      {"1", "2025-04-03", "20250403", true},   // the earliest link's day
      {"2", "2025-04-28", "20250428", true},   // the latest link's day
      {"3", "2025-04-10", "20250402", false},  // a day before the earliest
      {"4", "2025-04-11", "20250429", false},  // a day after the latest
      {"5", "2025-05-02", "20250502", true},   // the next month, read on its own
  };
  std::vector<PendingLink> links;
  for (const auto& c : cases) {
    day_book_.add({.guid = std::string("G-") + c.id,
                   .date = c.tally_date,
                   .narration = std::string("QX-SI-") + c.id + " | Sale",
                   .master_id = 0});
    // No MasterID is given, so a voucher outside the dates read cannot be found by the other way.
    links.push_back(mine(c.id, c.link_date));
  }
  store(links);
  block_on(run_link_sweep(state_));

  EXPECT_EQ(tally_asked("QXVchReport"), 2u) << "one read a month";
  const auto held = qx::testing::fake_push_state(cloud_).registrations;
  for (const auto& c : cases)
    EXPECT_EQ(held.contains({"sales_invoice", c.id}), c.linked) << "link " << c.id;
}

// One registration call of five links, two of which the cloud refuses.
TEST_F(Sweep, AGroupTheCloudPartlyRefusesIsCountedAndEveryLinkOfItLeavesTheList) {
  std::vector<PendingLink> links;
  for (int i = 1; i <= 5; ++i) {
    const std::string id = std::to_string(i);
    day_book_.add({.guid = "G-" + id,
                   .date = "20250403",
                   .narration = "QX-SI-" + id + " | Sale",
                   .master_id = 100 + i});
    // The MasterIDs 101 to 105 keep the sweep from asking first whether the cloud already holds
    // each link.
    links.push_back(mine(id, "2025-04-03", 0, 100 + i));
  }
  // The cloud holds two of them under another remote id, and refuses their links.
  cloud_.with_state([](qx::testing::FakeCloudState& st) {
    auto& held = st.area<qx::testing::FakePushState>().registrations;
    held[{"sales_invoice", "2"}] = Json{{"remote_id", "QX-OTHER-2"}};
    held[{"sales_invoice", "4"}] = Json{{"remote_id", "QX-OTHER-4"}};
  });
  store(links);
  telemetry::LogCapture logs;
  block_on(run_link_sweep(state_));

  std::vector<Json> linked;
  std::vector<std::string> refused;
  for (const auto& r : logs.records_for("qx_push")) {
    if (r["fields"]["message"] == "linked pushed vouchers to their Tally GUIDs")
      linked.push_back(r["fields"]["count"]);
    if (r["fields"]["message"] == "Quorvane refused a voucher's GUID link")
      refused.push_back(r["fields"]["invoice"]);
  }
  // A single record, so a single call: five sent less two refused is 3.
  EXPECT_EQ(linked, std::vector<Json>{Json(3)});
  EXPECT_EQ(refused, (std::vector<std::string>{"2", "4"}));
  EXPECT_TRUE(stored().empty()) << "accepted or refused, each link leaves";
  // With nothing left to keep, the entry itself is gone from the vault.
  EXPECT_FALSE(vault_->peek(std::string(kPendingLinksKey)));
}

// 250 parked links, of which the cloud still has the records 101 to 240.
TEST_F(Sweep, ParkedLinksAreAskedAboutAHundredAtATimeAndAFailedQuestionKeepsItsLinks) {
  std::vector<PendingLink> parked;
  for (int i = 1; i <= 250; ++i) parked.push_back(mine(std::to_string(i), "2025-04-03", 3));
  for (int i = 101; i <= 240; ++i)
    qx::testing::add_fake_record(cloud_, "sales_invoices", {{"id", i}});
  store(parked);
  // Only the first question is refused, the one about records 1 to 100.
  cloud_.refuse_next("GET", "/api/v1/sales_invoices/bulk_show", 1,
                     {.status = 503, .body = R"({"message":"busy"})"});
  block_on(run_link_sweep(state_));

  std::vector<std::size_t> asked;
  for (const auto& r : cloud_.requests()) {
    if (r.path != "/api/v1/sales_invoices/bulk_show") continue;
    std::size_t ids = 0;
    // The query has one escaped "ids[]=" for each id, so counting them gives the size of a
    // question.
    for (auto at = r.target.find("ids%5B%5D="); at != std::string::npos;
         at = r.target.find("ids%5B%5D=", at + 1))
      ++ids;
    asked.push_back(ids);
  }
  EXPECT_EQ(asked, (std::vector<std::size_t>{100, 100, 50}));
  const auto left = stored();
  // 1 to 100 stay for want of an answer, 101 to 200 all exist, and of the last fifty 201 to 240
  // exist: 100 + 100 + 40. The ten from 241 on are dropped.
  ASSERT_EQ(left.size(), 240u) << "the unanswered hundred and the 140 the cloud still has";
  EXPECT_EQ(left.front().record_id, "1");
  EXPECT_EQ(left.back().record_id, "240");
  EXPECT_TRUE(tally_.bodies().empty()) << "parked links are not looked for in Tally";
}

// Two companies and several document kinds, stored in mixed order, to show how the questions are
// grouped and sorted.
TEST_F(Sweep, ParkedLinksAreCheckedByCompanyThenKindAndKeptByTheIdsTheCloudStillHas) {
  const auto other = cloud_.add_company(user_, {.name = "Bharat Mills", .company_seo = "bharat"});
  // The sweep asks in ascending company id, so the test sorts the two ids rather than rely on how
  // the fake gives them out.
  const auto low = std::min(company_, other);
  const auto high = std::max(company_, other);
  auto parked = [](std::int64_t company, std::string id, std::string type) {
    auto l = link(std::move(id), "2025-04-03", 3, std::nullopt, std::move(type));
    l.company_id = company;
    return l;
  };
  store({parked(high, "7", "sales_invoice"), parked(low, "1", "purchase_invoice"),
         parked(high, "8", "sales_invoice"), parked(low, "2", "credit_note"),
         parked(high, "9", "sales_invoice"), parked(high, "10", "invoice_payment")});
  // One id comes back as a JSON number, the other as a string.
  qx::testing::add_fake_record(cloud_, "sales_invoices", {{"id", 7}});
  // Written into the fake's records directly, to make the id a string where the usual way gives a
  // number.
  cloud_.with_state([](qx::testing::FakeCloudState& st) {
    st.area<qx::testing::FakeUploadsState>().records["sales_invoices"][8] = {{"id", "8"}};
  });
  telemetry::LogCapture logs;
  block_on(run_link_sweep(state_));

  std::vector<std::pair<std::string, std::string>> asked;
  for (const auto& r : cloud_.requests())
    if (r.path.ends_with("/bulk_show")) asked.emplace_back(r.header("x-company-id"), r.path);
  using Asked = std::vector<std::pair<std::string, std::string>>;
  // The lower company first, and within it credit_note before purchase, as their labels sort.
  EXPECT_EQ(asked, (Asked{{std::to_string(low), "/api/v1/credit_notes/bulk_show"},
                          {std::to_string(low), "/api/v1/purchase_invoices/bulk_show"},
                          {std::to_string(high), "/api/v1/sales_invoices/bulk_show"}}));
  // Four links make one question, with the ids in stored order.
  EXPECT_EQ(cloud_.last_request("GET", "/api/v1/sales_invoices/bulk_show").query,
            "ids%5B%5D=7&ids%5B%5D=8&ids%5B%5D=9&ids%5B%5D=10")
      << "a payment is looked up among the sales invoices";
  std::vector<std::string> left;
  for (const auto& l : stored()) left.push_back(l.record_id);
  // 9 and 10 are unknown to the cloud and dropped, as are the two links of the lower company.
  EXPECT_EQ(left, (std::vector<std::string>{"7", "8"}));
  std::vector<std::pair<std::string, int>> dropped;
  for (const auto& r : logs.records_for("qx_push"))
    if (r["fields"]["message"] == "dropped links of invoices the backend no longer has")
      dropped.emplace_back(r["fields"]["kind"], r["fields"]["dropped"]);
  EXPECT_EQ(dropped, (std::vector<std::pair<std::string, int>>{
                         {"credit_note", 1}, {"purchase", 1}, {"sales", 2}}));
}

// Walks a scheduled run through its wait: held by a recent push, joined by a second request, then
// let go.
TEST_F(Sweep, AScheduledRunWaitsWhileAPushIsRecentAndARequestMeanwhileJoinsIt) {
  day_book_.add({.guid = "G-7", .date = "20250403", .narration = "QX-SI-7", .master_id = 9});
  store({mine("7", "2025-04-03", 0, 9)});
  // A push that began just now holds the run in its quiet wait.
  state_->posting->with([&](PostingState& p) { p.push_started_at = state_->clock->now(); });
  // The run needs a thread of its own, since this one goes on with the checks while the task
  // waits.
  Runtime runtime(1);
  block_on(runtime.executor(),
           schedule_link_sweep(state_, /*wait_for_quiet=*/true, {.quiet_step = 5ms}));
  EXPECT_TRUE(link_sweep_pending(*state_->posting));
  EXPECT_TRUE(tally_busy_with_uploads(*state_)) << "a sweep waits";
  EXPECT_FALSE(try_flag_link_sweep(*state_->posting)) << "a second request joins the first";

  // With the start of the push forgotten, the next 5 ms step finds nothing recent and the run
  // begins.
  state_->posting->with([](PostingState& p) { p.push_started_at.reset(); });
  // The deadline keeps a run that never ends from hanging the test; the check after the loop then
  // fails.
  const auto until = steady_clock::now() + 60s;
  while (link_sweep_pending(*state_->posting) && steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(link_sweep_pending(*state_->posting));
  EXPECT_TRUE(stored().empty());
  EXPECT_EQ(tally_asked("QXVchReport"), 1u);
  EXPECT_EQ(
      qx::testing::fake_push_state(cloud_).registrations.at({"sales_invoice", "7"})["tally_guid"],
      "G-7");
}

// The MasterID gives the GUID but not the voucher number, and the link must not be held back for
// that.
TEST_F(Sweep, AVoucherTallyNumberedFoundByItsMasterIdIsLinkedWithoutANumberAfterAWarning) {
  // The Day Book row has no marker, so the number index cannot give its number.
  day_book_.add({.guid = "G-44",
                 .date = "20250403",
                 .voucher_number = "9",
                 .narration = "typed over",
                 .master_id = 44});
  auto l = mine("44", "2025-04-03", 0, 44);
  l.needs_number = true;
  store({l});
  telemetry::LogCapture logs;
  block_on(run_link_sweep(state_));
  const auto held = qx::testing::fake_push_state(cloud_).registrations;
  EXPECT_EQ(held.at({"sales_invoice", "44"})["tally_guid"], "G-44");
  EXPECT_FALSE(held.at({"sales_invoice", "44"}).contains("tally_voucher_number"));
  // Stays null when no such record is logged, and the checks on it then fail.
  Json warned;
  for (const auto& r : logs.records_for("qx_push"))
    if (r["fields"]["message"] ==
        "Tally's number for a voucher it numbered was not in the Day Book read \u2014 linked "
        "without it")
      warned = r;
  EXPECT_EQ(warned["level"], "WARN");
  EXPECT_EQ(warned["fields"]["record_id"], "44");
  // Linked without its number, it is still done with and leaves the list.
  EXPECT_TRUE(stored().empty());
}

// Even with a full sign-in, a run with nothing pending asks neither Tally nor the cloud.
TEST_F(Sweep, AnEmptyListLogsAndWritesNothing) {
  telemetry::LogCapture logs;
  block_on(run_link_sweep(state_));
  EXPECT_TRUE(logs.records_for("qx_push").empty());
  EXPECT_FALSE(vault_->peek(std::string(kPendingLinksKey)));
  EXPECT_TRUE(tally_.bodies().empty());
  EXPECT_TRUE(cloud_.requests().empty());
}

// Three runs over the same three links. April's link 1 can prove the scheme; link 2 of May is then
// derived, while link 3 needs a number and must still be read.
TEST_F(Sweep, AVoucherOfTheBoundCompanyJudgesTheGuidSchemeWhichThenSparesItsLaterMonths) {
  const std::string c = std::to_string(company_);
  // The sweep joins company and GUID without trimming, so the verdict is stored under exactly this
  // text.
  const std::string key = "Kaveri| 1a2b-c3 ";  // the GUID as stored, spaces and all
  struct Case {
    const char* name;
    std::string company_name;            // the active company's setting
    std::optional<bool> verdict_before;  // none: not judged
    bool derived;                        // May's link 2 is derived, not read
  };
  // Only the first case may judge. In the second the setting does not equal the links' company
  // byte for byte; in the third a verdict is already stored and is not asked again.
  const Case cases[] = {
      {"judged from April", "Kaveri", std::nullopt, true},
      {"a name in another letter case", "kaveri", std::nullopt, false},
      {"a stored 'does not hold' stands", "Kaveri", false, false},
  };
  // 255 is ff in hex, so this GUID fits the scheme in spite of its capital letters.
  day_book_.add(
      {.guid = "1A2B-C3-000000FF", .date = "20250403", .narration = "QX-SI-1", .master_id = 255});
  day_book_.add({.guid = "G-3",
                 .date = "20250510",
                 .voucher_number = "N-3",
                 .narration = "QX-SI-3",
                 .master_id = 257});
  for (const auto& c_ : cases) {
    SCOPED_TRACE(c_.name);
    tally_.clear_requests();
    // Requests, registrations and verdicts are cleared for each case, since the fakes and the
    // state are shared by all three.
    cloud_.with_state([](qx::testing::FakeCloudState& st) {
      st.area<qx::testing::FakePushState>().registrations.clear();
    });
    state_->posting->with([&](PostingState& p) {
      p.scheme_verdicts.clear();
      if (c_.verdict_before) p.scheme_verdicts[key] = *c_.verdict_before;
    });
    vault_->put("tally." + c + ".company_name", c_.company_name);
    vault_->put("tally." + c + ".company_guid", " 1a2b-c3 ");
    auto april = mine("1", "2025-04-03", 0, 255);
    april.tally_company = "Kaveri";
    // Its MasterID 256 is 100 in hex, which gives the GUID ending in 00000100 expected below.
    auto may = mine("2", "2025-05-09", 0, 256);  // Tally does not show it: only derivable
    may.tally_company = "Kaveri";
    auto numbered = mine("3", "2025-05-10", 0, 257);
    numbered.tally_company = "Kaveri";
    numbered.needs_number = true;
    store({april, may, numbered});
    telemetry::LogCapture logs;
    block_on(run_link_sweep(state_));

    // The optional tells a verdict of false from no verdict at all, and the second and third cases
    // differ in just that.
    const auto verdict = state_->posting->with([&](const PostingState& p) -> std::optional<bool> {
      auto it = p.scheme_verdicts.find(key);
      return it == p.scheme_verdicts.end() ? std::nullopt : std::optional<bool>(it->second);
    });
    std::size_t judged = 0;
    Json proven;
    for (const auto& r : logs.records_for("qx_push")) {
      judged += r["fields"]["message"] ==
                "link sweep judged the company GUID + MasterID scheme from a linked voucher";
      if (r["fields"]["message"] ==
          "scheme proven \u2014 assembling the rest of the queue instead of reading it")
        proven = r["fields"];
    }
    const auto held = qx::testing::fake_push_state(cloud_).registrations;
    EXPECT_EQ(held.at({"sales_invoice", "3"})["tally_voucher_number"], "N-3")
        << "a voucher Tally numbered is read in its own month";
    if (c_.derived) {
      EXPECT_EQ(verdict, true);
      EXPECT_EQ(judged, 1u);
      // Only link 2 is derived; link 3 goes back to a window of its own.
      EXPECT_EQ(proven["count"], 1);
      EXPECT_EQ(held.at({"sales_invoice", "2"})["tally_guid"], "1a2b-c3-00000100");
      EXPECT_TRUE(stored().empty());
    } else {
      EXPECT_EQ(verdict, c_.verdict_before);
      EXPECT_EQ(judged, 0u);
      EXPECT_TRUE(proven.is_null());
      EXPECT_FALSE(held.contains({"sales_invoice", "2"}));
      ASSERT_EQ(stored().size(), 1u);
      // Read in May and found neither by marker nor by MasterID, link 2 has used its first
      // attempt.
      EXPECT_EQ(stored()[0].attempts, 1u);
    }
  }
}

// Tally's answer is an HTML page instead of vouchers, so the first month cannot be read.
TEST_F(Sweep, AMonthTallyCannotReadKeepsItAndTheLaterMonthsAsTheyWere) {
  tally_.on("QXVchReport", qx::testing::FakeTally::reply_html());
  store({mine("1", "2025-04-03", 1), mine("2", "2025-05-02", 2)});
  const auto before = vault_->peek(std::string(kPendingLinksKey));
  block_on(run_link_sweep(state_));
  EXPECT_EQ(tally_asked("QXVchReport"), 1u) << "May is not read after April failed";
  // The stored text is the same to the byte: the attempts stay at 1 and 2, and the order holds.
  EXPECT_EQ(vault_->peek(std::string(kPendingLinksKey)), before);
  EXPECT_TRUE(qx::testing::fake_push_state(cloud_).registrations.empty());
}

// The binding to Tally is still there; only the access token is taken away.
TEST_F(Sweep, WithoutASignInTheListIsNotTouched) {
  store({mine("1", "2025-04-03"), mine("2", "2025-04-04")});
  const auto before = vault_->peek(std::string(kPendingLinksKey));
  ASSERT_TRUE(block_on(vault_->remove("auth.access_token")));
  telemetry::LogCapture logs;
  block_on(run_link_sweep(state_));
  EXPECT_EQ(vault_->peek(std::string(kPendingLinksKey)), before);
  EXPECT_TRUE(tally_.bodies().empty());
  Json warned;
  for (const auto& r : logs.records_for("qx_push")) warned = r["fields"];
  // The warning gives the number of links left waiting.
  EXPECT_EQ(warned["pending"], 2);
}

// Garbled lists first, which are moved aside and replaced, then an entry whose reading itself
// fails, which must stay as it is.
TEST_F(Sweep, StoredListsThatCannotBeReadAreKeptAsideBeforeAnythingIsWrittenOverThem) {
  // The outbox, by a new entry; the links, by the registration sweep's new link.
  const std::string garbled = "[{\"entry_id\":";
  vault_->put(std::string(kOutboxKey), garbled);
  // The added "2" makes the two garbled texts differ, so the checks can tell which was kept under
  // which key.
  vault_->put(std::string(kPendingLinksKey), garbled + "2");
  PendingRegistration e{.entry_id = "",
                        .company_id = company_,
                        .resource_type = "sales_invoice",
                        .record_id = "31",
                        .remote_id = "QX-SI-31",
                        .tally_company = "Kaveri",
                        .date = "2025-04-03"};
  block_on(enqueue_registration(*state_, e));
  auto queued = block_on(load_registration_outbox(*vault_));
  ASSERT_EQ(queued.size(), 1u);
  // The entry was queued without an id and was given a version 4 UUID on the way in.
  EXPECT_EQ(Uuid::parse(queued[0].entry_id)->version(), 4);
  // This registers the queued entry and adds its link to the list, which is the write that meets
  // the garbled links.
  EXPECT_TRUE(block_on(run_registration_sweep(state_, queued)));
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored()[0].record_id, "31");

  std::map<std::string, std::string> aside;
  // The copy's key is the old key, ".unreadable." and a further part; that last part is cut off so
  // the keys can be compared.
  for (const auto& [k, v] : vault_->entries())
    if (k.find(".unreadable.") != std::string::npos) aside[k.substr(0, k.find(".unreadable."))] = v;
  EXPECT_EQ(aside,
            (std::map<std::string, std::string>{{std::string(kOutboxKey), garbled},
                                                {std::string(kPendingLinksKey), garbled + "2"}}));

  // An entry the vault cannot read is not written over at all.
  vault_->put(std::string(kOutboxKey), "kept");
  vault_->fail_reads_of(std::string(kOutboxKey));
  e.record_id = "32";
  block_on(enqueue_registration(*state_, e));
  // A failed read does not show that the entry is bad, so the new registration must not replace
  // it.
  EXPECT_EQ(vault_->peek(std::string(kOutboxKey)), "kept");
}

}  // namespace
}  // namespace qx::app::uploads
