// The registration outbox: its stored form read and written, the sweep against the fake cloud
// (registered entries leave, refused ones stay with their counters, the third refusal is
// reported once), the flush's batches, and the outbox task that schedules a flush for entries
// left from an earlier run.
#include "application/uploads/registration_outbox.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <functional>
#include <thread>

#include "adapters/cloud/cloud_client.hpp"
#include "adapters/cloud/uploads_client.hpp"
#include "adapters/tally/tally_client.hpp"
#include "application/push/stored_records.hpp"
#include "application/uploads/pending_links.hpp"
#include "common/runtime.hpp"
#include "telemetry/capture.hpp"
#include "testing/block_on.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_cloud_push.hpp"
#include "testing/fake_tally.hpp"
#include "testing/memory_vault.hpp"

namespace qx::app::uploads {
namespace {

using namespace std::chrono_literals;
using qx::testing::block_on;

// Each call makes a new random entry_id, so two entries for the same record can still be told
// apart. The entry has no MasterID and no known GUID; a test that wants Tally asked sets
// last_vch_id itself.
PendingRegistration entry(std::int64_t company, std::string record, std::uint32_t refusals = 0) {
  PendingRegistration e;
  e.entry_id = Uuid::new_v4().to_string();
  e.company_id = company;
  e.resource_type = "purchase_invoice";
  e.record_id = std::move(record);
  // This reads e.record_id and not the parameter, which was moved from on the line above. Record
  // "981" gives the marker "QX-981".
  e.remote_id = "QX-" + e.record_id;
  e.tally_company = "Kaveri Traders";
  e.date = "2025-06-30";
  e.refusals = refusals;
  return e;
}

// The ids are set by hand here because the text is compared byte for byte and entry() makes random
// ones. The first entry has a MasterID and a snapshot, the second leaves all its optional members
// unset, so both written forms are covered.
TEST(RegistrationOutboxForm, EveryMemberIsWrittenInOrderAndReadBack) {
  auto e = entry(7, "981");
  e.entry_id = "0190a1b2-0000-4000-8000-000000000001";
  e.last_vch_id = 412;
  // The company GUID, MasterID and voucher number stay unset. The expected text has no key for
  // them, while the entry's own unset members, such as known_guid, are written as null.
  e.snapshot = ports::TallyPushSnapshot{.tally_company_name = "Kaveri Traders",
                                        .voucher_type = "Purchase",
                                        .voucher_date = "2025-06-30",
                                        .ledger_name = "Supplier – Pune",
                                        .device_id = "dev-1"};
  auto plain = entry(8, "12");
  plain.entry_id = "0190a1b2-0000-4000-8000-000000000002";
  const std::string text = outbox_text({e, plain});
  EXPECT_EQ(
      text,
      R"([{"entry_id":"0190a1b2-0000-4000-8000-000000000001","company_id":7,"resource_type":"purchase_invoice",)"
      R"("record_id":"981","remote_id":"QX-981","tally_company":"Kaveri Traders","date":"2025-06-30",)"
      R"("last_vch_id":412,"known_guid":null,"snapshot":{"tally_company_name":"Kaveri Traders",)"
      R"("voucher_type":"Purchase","voucher_date":"2025-06-30","ledger_name":"Supplier – Pune","device_id":"dev-1"},)"
      R"("attempts":0,"pushed_at":null,"refusals":0,"refused":null,"needs_number":false},)"
      R"({"entry_id":"0190a1b2-0000-4000-8000-000000000002","company_id":8,"resource_type":"purchase_invoice",)"
      R"("record_id":"12","remote_id":"QX-12","tally_company":"Kaveri Traders","date":"2025-06-30",)"
      R"("last_vch_id":null,"known_guid":null,"snapshot":null,"attempts":0,"pushed_at":null,"refusals":0,)"
      R"("refused":null,"needs_number":false}])");
  auto back = parse_outbox(text);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[0].snapshot->ledger_name, "Supplier – Pune");
  EXPECT_EQ((*back)[0].last_vch_id, 412);
  // Writing the parsed list again must give the same bytes, so a load followed by a save does not
  // alter entries that nobody changed.
  EXPECT_EQ(outbox_text(*back), text);
}

// Covers how far the reader is lenient. Missing counters, flags and optional members take their
// defaults and an unknown member is skipped, but a missing required member or a wrong value loses
// the whole list, including the good entries beside it.
TEST(RegistrationOutboxForm, ShortFormsReadWithDefaultsAndAnyFaultEmptiesTheWholeOutbox) {
  // The object is left open after tally_company so that each case can add its own members and the
  // closing brace. The date is the one required member still missing.
  const std::string head =
      R"({"entry_id":"a","company_id":7,"resource_type":"sales_invoice","record_id":"5",)"
      R"("remote_id":"R5","tally_company":"T")";
  auto read = parse_outbox("[" + head + R"(,"date":"2025-04-01","extra":[1,{"x":2}]}])");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ((*read)[0].attempts, 0u);
  EXPECT_EQ((*read)[0].refusals, 0u);
  EXPECT_FALSE((*read)[0].needs_number);
  EXPECT_FALSE((*read)[0].snapshot);
  EXPECT_FALSE((*read)[0].pushed_at);

  // An entry may also be an array of values in field order. Nine values reach as far as known_guid
  // and the rest take their defaults; the same array with eight values is refused in the table
  // below.
  auto nine = parse_outbox(R"([["a",7,"sales_invoice","5","R5","T","2025-04-01",null,"G-1"]])");
  ASSERT_TRUE(nine);
  EXPECT_EQ((*nine)[0].known_guid, "G-1");
  EXPECT_EQ((*nine)[0].refusals, 0u);

  // This is a complete entry that reads by itself, so when it stands beside a faulty one, the
  // failure can come only from the neighbour or from the text around it.
  const std::string good = "{" + head.substr(1) + R"(,"date":"2025-04-01"})";
  // Each text has one fault. Absent attempts read as 0, yet a null is refused. 4294967296 is 2^32,
  // one more than a 32-bit counter can hold. The case without an id cuts the first 16 characters
  // from the good entry, its brace and entry_id member, and opens the object again.
  const std::pair<const char*, std::string> unreadable[] = {
      {"a valid entry beside one without a date", "[" + good + "," + head + "}]"},
      {"an entry without its id",
       "[" + good + ",{" + good.substr(std::string(R"({"entry_id":"a",)").size()) + "]"},
      {"a member twice", "[" + head + R"(,"date":"2025-04-01","date":"2025-04-02"}])"},
      {"null attempts", "[" + head + R"(,"date":"x","attempts":null}])"},
      {"a negative count", "[" + head + R"(,"date":"x","refusals":-1}])"},
      {"a count above 32 bits", "[" + head + R"(,"date":"x","attempts":4294967296}])"},
      {"a fraction", "[" + head + R"(,"date":"x","last_vch_id":1.5}])"},
      {"a quoted number", "[" + head + R"(,"date":"x","last_vch_id":"15"}])"},
      {"a flag as a number", "[" + head + R"(,"date":"x","needs_number":1}])"},
      {"a snapshot without its device id",
       "[" + head +
           R"(,"date":"x","snapshot":{"tally_company_name":"T","voucher_type":"P","voucher_date":"d","ledger_name":"L"}}])"},
      {"an element that is a string", "[" + good + R"(,"x"])"},
      {"an array of eight values", R"([["a",7,"s","5","R5","T","2025-04-01",null]])"},
      {"text after the array", "[" + good + "] x"},
      {"an object, not an array", good},
      {"ill-formed UTF-8", "[" + head + ",\"date\":\"\xC3\x28\"}]"},
  };
  for (const auto& [name, text] : unreadable) EXPECT_FALSE(parse_outbox(text)) << name;
}

// The error for a value of the wrong kind quotes that value and names the record type expected in
// its place. Three parsers are checked, since the outbox, the pending links and the record errors
// should all word it alike.
TEST(RegistrationOutboxForm, AValueOfTheWrongTypeNamesTheRecordItStandsFor) {
  const std::string head =
      R"({"entry_id":"a","company_id":7,"resource_type":"s","record_id":"5","remote_id":"R5","tally_company":"T","date":"d")";
  auto outbox = [](const std::string& t) { return parse_outbox(t); };
  auto links = [](const std::string& t) { return parse_pending_links(t); };
  // This reader goes through json::read_text, whose error is an object, so its message is taken
  // out to match the plain string errors of the other two parsers.
  auto record_errors = [](const std::string& t) -> Result<int, std::string> {
    auto read = json::read_text<std::vector<push::RecordErr>>(t);
    if (!read) return fail(read.error().message);
    return 0;
  };
  struct Case {
    const char* name;
    std::function<Result<int, std::string>(const std::string&)> read;
    std::string text;
    std::string message;
  };
  // Wraps a parser so that its result is the number of elements. The lists have different element
  // types, and this gives them one signature that fits in the same table.
  auto count = [](auto parse) {
    return [parse](const std::string& t) -> Result<int, std::string> {
      auto read = parse(t);
      if (!read) return fail(read.error());
      return static_cast<int>(read->size());
    };
  };
  const Case cases[] = {
      {"an outbox entry that is a number", count(outbox), "[3]",
       "invalid type: integer `3`, expected struct PendingRegistration"},
      {"an outbox entry that is a string", count(outbox), R"(["x"])",
       "invalid type: string \"x\", expected struct PendingRegistration"},
      {"an outbox entry that is null", count(outbox), "[null]",
       "invalid type: null, expected struct PendingRegistration"},
      {"a snapshot that is a flag", count(outbox), "[" + head + R"(,"snapshot":true}])",
       "invalid type: boolean `true`, expected struct TallyPushSnapshot"},
      {"a snapshot that is a number", count(outbox), "[" + head + R"(,"snapshot":1.5}])",
       "invalid type: floating point `1.5`, expected struct TallyPushSnapshot"},
      {"a pending link that is a list", count(links), "[[1]]",
       "invalid type: sequence, expected struct PendingLink"},
      {"a pending link that is a negative number", count(links), "[-4]",
       "invalid type: integer `-4`, expected struct PendingLink"},
      {"a record error that is a string", record_errors, R"(["boom"])",
       "invalid type: string \"boom\", expected struct RecordErr"},
  };
  for (const auto& c : cases) {
    auto got = c.read(c.text);
    ASSERT_FALSE(got) << c.name;
    // Just the start of the message is compared, so the parser may add more after these words,
    // such as a position.
    EXPECT_TRUE(got.error().starts_with(c.message)) << c.name << ": " << got.error();
  }

  // The text kept aside is reported with those words.
  auto vault = std::make_shared<qx::testing::MemoryVault>();
  // The snapshot is a string, which makes the stored outbox unreadable although the other members
  // of its entry are fine.
  vault->put(std::string(kOutboxKey), "[" + head + R"(,"snapshot":"kept"}])");
  telemetry::LogCapture logs;
  auto loaded = block_on(load_outbox_for_update(*vault));
  // The optional must hold a value here, an empty list. An empty optional would mean that the
  // vault could not be read, and the caller would then have to write nothing.
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->empty());
  bool reported = false;
  for (const auto& r : logs.records_for("qx_push"))
    reported |= r["fields"].value("error", "") ==
                "invalid type: string \"kept\", expected struct TallyPushSnapshot";
  EXPECT_TRUE(reported);
}

// Written snapshots keep their field order. When read, a null or unknown member is accepted, while
// a MasterID of the wrong form, a repeated member or a missing device id makes the outbox
// unreadable.
TEST(RegistrationOutboxForm, ASnapshotIsWrittenWithItsSetMembersAndReadStrictly) {
  auto e = entry(7, "981");
  e.entry_id = "id-1";
  e.snapshot = ports::TallyPushSnapshot{.tally_company_name = "K",
                                        .tally_company_guid = "cg",
                                        .master_id = 412,
                                        .voucher_type = "Sales",
                                        .voucher_date = "2025-06-30",
                                        .voucher_number = "S-1",
                                        .ledger_name = "L",
                                        .device_id = "dev"};
  const std::string full = R"({"tally_company_name":"K","tally_company_guid":"cg","master_id":412,)"
                           R"("voucher_type":"Sales","voucher_date":"2025-06-30",)"
                           R"("voucher_number":"S-1","ledger_name":"L","device_id":"dev"})";
  EXPECT_NE(outbox_text({e}).find(R"("snapshot":)" + full), std::string::npos) << outbox_text({e});

  // The text stops inside the snapshot, with the array, the entry and the snapshot all open. Each
  // case adds its members and then "}}]" closes the three.
  const std::string head =
      R"([{"entry_id":"a","company_id":7,"resource_type":"s","record_id":"5","remote_id":"R5",)"
      R"("tally_company":"T","date":"d","snapshot":{"tally_company_name":"K","voucher_type":"P",)"
      R"("voucher_date":"d","ledger_name":"L","device_id":"dev")";
  struct Case {
    const char* name;
    std::string members;  // after device_id
    bool reads;
  };
  // 12.0 is refused although its value is whole: the MasterID must be written as an integer. The
  // two cases that read leave the MasterID unset, which the loop checks as well.
  const Case cases[] = {
      {"a null MasterID", R"(,"master_id":null)", true},
      {"a member it does not know", R"(,"colour":"blue")", true},
      {"a quoted MasterID", R"(,"master_id":"12")", false},
      {"a MasterID of 12.0", R"(,"master_id":12.0)", false},
      {"a number named twice", R"(,"voucher_number":"1","voucher_number":"2")", false},
  };
  for (const auto& c : cases) {
    auto read = parse_outbox(head + c.members + "}}]");
    EXPECT_EQ(read.has_value(), c.reads) << c.name;
    if (read && c.reads) EXPECT_FALSE((*read)[0].snapshot->master_id) << c.name;
  }
  EXPECT_FALSE(parse_outbox(
      R"([{"entry_id":"a","company_id":7,"resource_type":"s","record_id":"5","remote_id":"R5",)"
      R"("tally_company":"T","date":"d","snapshot":{"tally_company_name":"K","voucher_type":"P",)"
      R"("voucher_date":"d","ledger_name":"L"}}])"))
      << "no device id";
}

// Saving an empty list must remove the vault entry, and a reader that only looks must get an empty
// list both when the entry is absent and when its text is cut short.
TEST(RegistrationOutboxForm, AnEmptyOutboxDeletesTheEntryAndAnUnreadableOneLoadsEmpty) {
  auto vault = std::make_shared<qx::testing::MemoryVault>();
  block_on(save_registration_outbox(*vault, {entry(7, "1")}));
  EXPECT_TRUE(vault->peek(std::string(kOutboxKey)));
  block_on(save_registration_outbox(*vault, {}));
  EXPECT_FALSE(vault->peek(std::string(kOutboxKey))) << "never written as []";
  EXPECT_TRUE(block_on(load_registration_outbox(*vault)).empty());
  vault->put(std::string(kOutboxKey), "[{\"entry_id\":");
  EXPECT_TRUE(block_on(load_registration_outbox(*vault)).empty());
}

// Cloud: the fake cloud with a signed-in user of company `company`, and the state over it.
class Cloud : public ::testing::Test {
 protected:
  // Fills the vault with what the sweep needs: an access token, the active company, and the
  // integration id and GUID kept under that company's id. Tests change single entries to take one
  // of these away. Tally is started before its port is read for the client's address.
  void SetUp() override {
    user_ = cloud_.add_user({.email = "asha@acme.in", .password = "pw", .full_name = "Asha"});
    const auto user = user_;
    company_ = cloud_.add_company(user, {.name = "Acme Traders", .company_seo = "acme"}, true);
    const std::string c = std::to_string(company_);
    vault_->put("auth.access_token", cloud_.sign_in(user).first);
    vault_->put("app.active_company_id", c);
    vault_->put("tally." + c + ".integration_id", "17");
    vault_->put("tally." + c + ".company_guid", "guid-1");
    tally_.start();
    AppState::Adapters a;
    a.tally = *adapters::tally::TallyClient::create(
        *adapters::tally::TallyHostConfig::make("127.0.0.1",
                                                static_cast<std::uint16_t>(tally_.port())),
        http::HttpClient::create());
    // The state and the tests share this one vault object, so what a test stores is what the sweep
    // loads, and what the sweep writes can be read back directly.
    a.vault = vault_;
    a.uploads =
        std::make_shared<adapters::cloud::CloudUploadsGateway>(*adapters::cloud::new_cloud_client(
            adapters::cloud::CloudConfig{.base_url = cloud_.base_url()}));
    state_ = AppState::create(std::move(a));
  }

  // An absent outbox and an unreadable one both come back as an empty list. Tests that must know
  // whether the vault entry itself is gone use peek instead.
  std::vector<PendingRegistration> stored() { return block_on(load_registration_outbox(*vault_)); }
  // Replaces the whole stored outbox without going through the outbox lock, so it is meant for
  // times when no flush is running.
  void store(const std::vector<PendingRegistration>& outbox) {
    vault_->put(std::string(kOutboxKey), outbox_text(outbox));
  }
  // Counts the calls the cloud received, whether it accepted them or not. The calls made by hold()
  // count too, so a test that uses both takes a starting count after hold().
  std::size_t registration_posts() const {
    std::size_t n = 0;
    for (const auto& r : cloud_.requests())
      n += r.method == "POST" && r.path == "/api/v1/tally/push_registrations";
    return n;
  }
  // hold: the cloud already records this record under another remote id, so it refuses it.
  void hold(const PendingRegistration& e) {
    // The competing registration is made by a real sweep, which overwrites the stored outbox and
    // then empties it. Call this before store(), or the entries under test are lost. A failed
    // assertion in here ends this helper, not the test that called it.
    auto other = e;
    other.remote_id = "QX-OTHER";
    other.entry_id = Uuid::new_v4().to_string();
    store({other});
    ASSERT_TRUE(block_on(run_registration_sweep(state_, {other})));
  }

  qx::testing::FakeCloud cloud_;
  qx::testing::FakeTally tally_;
  std::int64_t user_ = 0;
  std::int64_t company_ = 0;
  std::shared_ptr<qx::testing::MemoryVault> vault_ = std::make_shared<qx::testing::MemoryVault>();
  AppStatePtr state_;
};

// Three outcomes in one sweep: "41" is registered and leaves, "40" is refused and goes to the end,
// and "42", stored but not in the batch, must survive the write back.
TEST_F(Cloud, TheSweepRemovesWhatTheCloudRegisteredAndKeepsTheRefusedAtTheEndWithTheirCounts) {
  auto refused = entry(company_, "40", 1);
  hold(refused);
  auto ok = entry(company_, "41");
  auto added_meanwhile = entry(company_, "42");
  // The stored list holds one entry more than the batch passed below, as if a voucher had been
  // posted while the sweep was running. A sweep that wrote back just its own batch would drop it.
  store({refused, ok, added_meanwhile});
  telemetry::LogCapture logs;
  EXPECT_FALSE(block_on(run_registration_sweep(state_, {refused, ok})));

  const auto after = stored();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].entry_id, added_meanwhile.entry_id);
  EXPECT_EQ(after[1].entry_id, refused.entry_id);
  // The entry began with one refusal and no attempts. A refusal raises both counters, giving 2 and
  // 1.
  EXPECT_EQ(after[1].refusals, 2u);
  EXPECT_EQ(after[1].attempts, 1u);
  EXPECT_EQ(after[1].refused, "already registered under another remote id");
  const auto held = qx::testing::fake_push_state(cloud_).registrations;
  EXPECT_EQ(held.at({"purchase_invoice", "41"})["remote_id"], "QX-41");
  EXPECT_TRUE(qx::testing::fake_push_state(cloud_).failure_reports.empty())
      << "the second refusal is not reported";
  bool warned = false;
  for (const auto& r : logs.records_for("qx_push"))
    warned = warned || (r["fields"]["message"] == "Quorvane refused the push registration" &&
                        r["fields"]["refusals"] == 2 && r["fields"]["invoice"] == "40");
  EXPECT_TRUE(warned);
}

// The entry starts with two refusals, so a single flush brings it to the limit of 3. It is
// reported then, and it stays in the outbox without being sent again.
TEST_F(Cloud, TheThirdRefusalIsReportedOnceAndTheEntryIsNeverSentAgain) {
  auto e = entry(company_, "77", 2);
  hold(e);
  store({e});
  block_on(schedule_registration_flush(state_, {.pause = 1ms}));  // returns once the flush ended
  const auto reports = qx::testing::fake_push_state(cloud_).failure_reports;
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["code"], "QX-TALLY-NOT-RECORDED");
  EXPECT_EQ(reports[0]["record_id"], "77");
  EXPECT_EQ(reports[0]["message"],
            "This invoice's voucher is in Tally, but Quorvane did not record it (already "
            "registered under another "
            "remote id). Remove the voucher from Tally and post it again, or ask support.");
  // The entry is kept after the report, so the outbox still shows which voucher was given up.
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored()[0].refusals, 3u);

  // Taken after the first flush, so it already includes the post from hold() and the refused one.
  // The second flush must add nothing, because 3 refusals is no longer below the limit.
  const auto posts = registration_posts();
  block_on(schedule_registration_flush(state_, {.pause = 1ms}));
  EXPECT_EQ(registration_posts(), posts);
  EXPECT_EQ(qx::testing::fake_push_state(cloud_).failure_reports.size(), 1u);
}

// 250 entries make two calls, 200 and then 50. The second goes out because the first was
// registered in full; a refusal in the first batch would have ended the flush.
TEST_F(Cloud, AFlushSendsBatchesOfTwoHundredWhileEachIsRegisteredInFull) {
  std::vector<PendingRegistration> outbox;
  for (int i = 0; i < 250; ++i) outbox.push_back(entry(company_, std::to_string(1000 + i)));
  store(outbox);
  block_on(schedule_registration_flush(state_, {.pause = 1ms}));
  EXPECT_EQ(registration_posts(), 2u);
  std::vector<std::size_t> sizes;
  for (const auto& r : cloud_.requests())
    if (r.path == "/api/v1/tally/push_registrations")
      sizes.push_back(Json::parse(r.body)["registrations"].size());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{200, 50}));
  // Peeking at the vault shows that the entry was deleted, which stored() could not tell from an
  // unreadable one.
  EXPECT_FALSE(vault_->peek(std::string(kOutboxKey)));
  EXPECT_EQ(qx::testing::fake_push_state(cloud_).registrations.size(), 250u);
}

// A call that fails counts as an attempt but not as a refusal, so a cloud that is down for long
// does not use up an entry's three refusals.
TEST_F(Cloud, WithoutASignInOrAFailingCloudNothingLeavesTheOutbox) {
  auto e = entry(company_, "5");
  store({e});
  cloud_.script("POST", "/api/v1/tally/push_registrations", {.status = 503, .body = "busy"});
  EXPECT_FALSE(block_on(run_registration_sweep(state_, {e})));
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored()[0].attempts, 1u);
  EXPECT_EQ(stored()[0].refusals, 0u);

  // With no access token nothing can be sent, and the sweep must leave the stored text as it was.
  // Attempts therefore stay at 1 instead of rising with every try made while signed out.
  ASSERT_TRUE(block_on(vault_->remove("auth.access_token")));
  const auto before = vault_->peek(std::string(kOutboxKey));
  EXPECT_FALSE(block_on(run_registration_sweep(state_, stored())));
  EXPECT_EQ(vault_->peek(std::string(kOutboxKey)), before) << "nothing written";
}

// An entry is replaced when company, resource type and record all match. The same record id in
// company 8 and record "982" in company 7 each differ in one of these, so both stay, in their
// order.
TEST_F(Cloud, ANewPostOfARecordReplacesItsEntryAndCountersAtTheEnd) {
  auto old = entry(7, "981", 2);
  old.attempts = 4;
  auto other_company = entry(8, "981");
  auto other_record = entry(7, "982");
  store({old, other_company, other_record});
  auto again = entry(7, "981");
  // With the id cleared, enqueue_registration has to make a new one. The check for 36 characters
  // is the length of a UUID text: 32 hexadecimal digits and 4 hyphens.
  again.entry_id.clear();
  ASSERT_TRUE(block_on(enqueue_registration(*state_, again)));
  const auto after = stored();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0].entry_id, other_company.entry_id);
  EXPECT_EQ(after[1].entry_id, other_record.entry_id);
  EXPECT_EQ(after[2].record_id, "981");
  EXPECT_EQ(after[2].company_id, 7);
  EXPECT_NE(after[2].entry_id, old.entry_id);
  EXPECT_EQ(after[2].entry_id.size(), 36u);
  // The counters come from the new entry and not from the old one, which had 2 refusals and 4
  // attempts. A voucher posted again thus gets its full number of tries.
  EXPECT_EQ(after[2].refusals, 0u);
  EXPECT_EQ(after[2].attempts, 0u);
}

TEST_F(Cloud, AFlushAskedForWhileOneIsFlaggedStartsNothingAndAGivenUpOutboxIsNotSent) {
  store({entry(company_, "5")});
  // Sets the flag by hand, as if another flush were already waiting, so the call below must return
  // without sending.
  ASSERT_TRUE(try_flag_registration_flush(*state_->posting));
  block_on(schedule_registration_flush(state_, {.pause = 1ms}));
  EXPECT_EQ(registration_posts(), 0u) << "a flush waits or runs already";
  EXPECT_EQ(stored().size(), 1u);
  // Without this the next flush would also return at once, and the second half would pass without
  // testing the refusal limit.
  clear_registration_flush(*state_->posting);

  store({entry(company_, "6", 3), entry(company_, "7", 4)});
  block_on(schedule_registration_flush(state_, {.pause = 1ms}));
  EXPECT_EQ(registration_posts(), 0u);
  EXPECT_EQ(stored().size(), 2u);
  // A flush that finds nothing to send must still clear its flag, or no later flush could start.
  EXPECT_FALSE(
      state_->posting->with([](const PostingState& p) { return p.registration_flush_pending; }));
}

// The batch is grouped by company before sending. One company's failed call must not hold back
// another's entries or raise their counters.
TEST_F(Cloud, EachCompanyIsSentInAscendingOrderAndAFailedCallKeepsOnlyItsOwnEntries) {
  // The order of the ids the fake cloud gives out is not assumed; the lower and higher ones are
  // worked out below.
  const auto other = cloud_.add_company(user_, {.name = "Bharat Mills", .company_seo = "bharat"});
  const auto low = std::min(company_, other);
  const auto high = std::max(company_, other);
  auto first = entry(high, "12-a");
  auto middle = entry(low, "7-a");
  auto last = entry(high, "12-b");
  // The higher company comes first and last here, with the lower one between, so the expected
  // order of calls can come only from grouping and sorting. Its two entries travel in one call and
  // keep their order.
  store({first, middle, last});
  // The first call, the lower company's, fails; the higher company's still goes out.
  cloud_.refuse_next_at("POST", "/api/v1/tally/push_registrations", 1,
                        {.status = 404, .body = R"({"message":"gone"})"});
  telemetry::LogCapture logs;
  EXPECT_FALSE(block_on(run_registration_sweep(state_, {first, middle, last})));

  std::vector<std::pair<std::string, std::vector<std::string>>> calls;
  for (const auto& r : cloud_.requests()) {
    if (r.method != "POST" || r.path != "/api/v1/tally/push_registrations") continue;
    std::vector<std::string> records;
    for (const auto& reg : Json::parse(r.body)["registrations"])
      records.push_back(reg["record_id"].get<std::string>());
    calls.emplace_back(r.header("x-company-id"), records);
  }
  using Calls = std::vector<std::pair<std::string, std::vector<std::string>>>;
  EXPECT_EQ(calls,
            (Calls{{std::to_string(low), {"7-a"}}, {std::to_string(high), {"12-a", "12-b"}}}));
  const auto after = stored();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].entry_id, middle.entry_id);
  EXPECT_EQ(after[0].attempts, 1u);
  EXPECT_EQ(after[0].refusals, 0u);
  // Stays null when the log line is missing, and the checks below then fail as ordinary
  // mismatches.
  Json failed;
  for (const auto& r : logs.records_for("qx_push"))
    if (r["fields"]["message"] == "push registration failed — kept in the outbox for the next try")
      failed = r;
  EXPECT_EQ(failed["level"], "WARN");
  EXPECT_EQ(failed["fields"]["count"], 1);
}

// A registered voucher becomes a pending link when its GUID is unknown or its number is still to
// be read. Both entries here have a GUID, so needs_number alone makes the difference.
TEST_F(Cloud, OnlyAVoucherWhoseGuidOrNumberIsMissingIsLeftForTheLinkSweep) {
  auto linked = entry(company_, "1");
  linked.known_guid = "g-1";
  auto numbered_by_tally = entry(company_, "2");
  numbered_by_tally.known_guid = "g-2";
  numbered_by_tally.needs_number = true;
  store({linked, numbered_by_tally});
  ASSERT_TRUE(block_on(run_registration_sweep(state_, {linked, numbered_by_tally})));
  const auto links = block_on(load_pending_links(*vault_));
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].record_id, "2");
  EXPECT_TRUE(links[0].needs_number);
  EXPECT_EQ(links[0].attempts, 0u);

  // Nothing left for the sweep: the stored links are not touched.
  const auto before = vault_->peek(std::string(kPendingLinksKey));
  auto again = entry(company_, "3");
  again.known_guid = "g-3";
  store({again});
  telemetry::LogCapture logs;
  ASSERT_TRUE(block_on(run_registration_sweep(state_, {again})));
  EXPECT_EQ(vault_->peek(std::string(kPendingLinksKey)), before);
  for (const auto& r : logs.records_for("qx_push"))
    EXPECT_NE(r["fields"]["message"], "vouchers awaiting their Tally GUID link");
}

// Registration does not depend on Tally. Each sweep here returns true although no GUID could be
// derived; the vouchers are simply registered without one.
TEST_F(Cloud, TallyIsNotAskedWithoutAMasterIdOrCompanyGuidNorAgainAfterItDidNotAnswer) {
  auto no_master = entry(company_, "n-1");
  auto zero_master = entry(company_, "n-2");
  zero_master.last_vch_id = 0;
  store({no_master, zero_master});
  ASSERT_TRUE(block_on(run_registration_sweep(state_, {no_master, zero_master})));
  // The company GUID is trimmed before use, so blanks count as none, even though this entry has a
  // usable MasterID of 9.
  vault_->put("tally." + std::to_string(company_) + ".company_guid", "   ");
  auto blank_guid = entry(company_, "n-3");
  blank_guid.last_vch_id = 9;
  store({blank_guid});
  ASSERT_TRUE(block_on(run_registration_sweep(state_, {blank_guid})));
  EXPECT_TRUE(tally_.bodies().empty()) << "Tally is asked nothing";

  vault_->put("tally." + std::to_string(company_) + ".company_guid", "guid-1");
  // Tally now answers with an error. Both entries have a MasterID and the company GUID is back, so
  // each would be a reason to ask, but after the first failure the second must not cause another
  // request.
  tally_.on("QXVchByMid", qx::testing::FakeTally::reply_status(500, "<ENVELOPE><BODY>"));
  auto a = entry(company_, "t-1");
  a.last_vch_id = 30;
  auto b = entry(company_, "t-2");
  b.last_vch_id = 31;
  store({a, b});
  telemetry::LogCapture logs;
  ASSERT_TRUE(block_on(run_registration_sweep(state_, {a, b})));
  std::size_t asked = 0;
  for (const auto& body : tally_.bodies()) asked += body.find("QXVchByMid") != std::string::npos;
  EXPECT_EQ(asked, 1u);
  std::size_t told = 0;
  for (const auto& r : logs.records_for("qx_push"))
    told += r["fields"]["message"] ==
            "Tally did not answer the GUID check — not asking again this run; the link sweep "
            "will read them";
  EXPECT_EQ(told, 1u);
  const auto held = qx::testing::fake_push_state(cloud_).registrations;
  // The member must be absent altogether, not sent empty, so the cloud is not given a GUID that
  // nobody confirmed.
  EXPECT_FALSE(held.at({"purchase_invoice", "t-1"}).contains("tally_guid"));
  EXPECT_FALSE(held.at({"purchase_invoice", "t-2"}).contains("tally_guid"));
}

// 26 is 1a in hexadecimal and is padded to 0000001a. 4294967296 is 2^32, which needs nine digits,
// so eight is a minimum width and nothing is cut off. A zero MasterID or a blank company GUID
// gives none.
TEST(RegistrationGuid, IsTheCompanyGuidAndTheMasterIdInHexOfAtLeastEightDigits) {
  EXPECT_EQ(derived_voucher_guid(" guid-1 ", 26), "guid-1-0000001a");
  EXPECT_EQ(derived_voucher_guid("guid-1", 4294967296), "guid-1-100000000");
  EXPECT_FALSE(derived_voucher_guid("guid-1", 0));
  EXPECT_FALSE(derived_voucher_guid("  ", 26));
}

// The sweep derives the GUID for one voucher and compares it with what Tally shows. If they agree,
// derived GUIDs are sent for the others without asking again; if not, none is sent.
TEST_F(Cloud, TallyIsAskedOnceWhetherVoucherGuidsFollowTheSchemeAndItsVerdictHoldsForTheRest) {
  struct Case {
    const char* name;
    std::string tally_says;  // the GUID Tally shows for MasterID 412
    bool holds;
  };
  // 412 is 19c in hexadecimal, so the derived GUID is guid-1-0000019c. Tally's capitals must not
  // count as a difference. The second GUID does not fit the scheme at all.
  const Case cases[] = {{"holds", "GUID-1-0000019C", true}, {"does not hold", "0f3e-77aa", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tally_.on("QXVchByMid", qx::testing::FakeTally::reply(
                                "<ENVELOPE><BODY><DATA><COLLECTION><VOUCHER><GUID>" + c.tally_says +
                                "</GUID></VOUCHER></COLLECTION></DATA></BODY></ENVELOPE>"));
    tally_.clear_requests();
    // Both cases share one state, which remembers the verdict. Without clearing it, the second
    // case would reuse the first one's answer and never ask Tally.
    state_->posting->with([](PostingState& p) {
      p.scheme_verdicts.clear();
      p.scheme_questions.clear();
    });
    // The case name is part of the record id, so the second pass does not meet records that the
    // cloud already holds from the first.
    auto a = entry(company_, std::string("a-") + c.name);
    a.last_vch_id = 412;
    auto b = entry(company_, std::string("b-") + c.name);
    b.last_vch_id = 413;
    auto known = entry(company_, std::string("k-") + c.name);
    known.last_vch_id = 414;
    // A GUID that is already known is sent as it stands, whatever the verdict, and is not counted
    // as derived. That is why the log shows 3 registered but at most 2 derived.
    known.known_guid = "given";
    store({a, b, known});
    telemetry::LogCapture logs;
    EXPECT_TRUE(block_on(run_registration_sweep(state_, {a, b, known})));

    std::size_t asked = 0;
    for (const auto& body : tally_.bodies()) asked += body.find("QXVchByMid") != std::string::npos;
    EXPECT_EQ(asked, 1u);
    const auto held = qx::testing::fake_push_state(cloud_).registrations;
    const auto guid_of = [&](const PendingRegistration& e) {
      return held.at({e.resource_type, e.record_id}).value("tally_guid", "");
    };
    // When the scheme does not hold, even the voucher Tally was asked about goes out without a
    // GUID; the one Tally showed is not used in its place.
    EXPECT_EQ(guid_of(a), c.holds ? "guid-1-0000019c" : "");
    EXPECT_EQ(guid_of(b), c.holds ? "guid-1-0000019d" : "");
    EXPECT_EQ(guid_of(known), "given");
    Json registered;
    for (const auto& r : logs.records_for("qx_push"))
      if (r["fields"]["message"] == "registered pushed vouchers") registered = r["fields"];
    EXPECT_EQ(registered["count"], 3);
    EXPECT_EQ(registered["derived"], c.holds ? 2 : 0);
  }
}

// The task must find stored entries by itself, with no new post to start a flush. The given-up
// entry stays in the outbox, which is why the test waits for one entry and not for an empty list.
TEST_F(Cloud, TheOutboxTaskFlushesWhatAnEarlierRunLeftAndSkipsEntriesRefusedThreeTimes) {
  auto waiting = entry(company_, "9");
  auto given_up = entry(company_, "10", 3);
  store({given_up, waiting});
  telemetry::LogCapture logs;
  Runtime runtime(1);
  boost::asio::co_spawn(
      runtime.executor(),
      outbox_registration_task(state_, {.start_delay = 1ms, .interval = 1h}, {.pause = 1ms}),
      boost::asio::detached);
  // The task runs on another thread, so the outbox is polled. The limit of 60 s keeps a failure
  // from hanging the test, and the assertion after the loop reports it.
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (stored().size() != 1u && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored()[0].entry_id, given_up.entry_id);
  EXPECT_EQ(registration_posts(), 1u);
  Json told;
  for (const auto& r : logs.records_for("qx_push"))
    if (r["fields"]["message"] == "registering pushed vouchers left in the outbox") told = r;
  EXPECT_EQ(told["level"], "INFO");
  // The log counts the entries that can still be sent, 1 of the 2 stored.
  EXPECT_EQ(told["fields"]["waiting"], 1);
}

}  // namespace
}  // namespace qx::app::uploads
