// Stubs and default bodies of the local ports: the push store, the Busy sync store, the vault,
// the Busy client, live events and the two carried-only ports.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <type_traits>

#include "ports/busy_client.hpp"
#include "ports/busy_sync_store.hpp"
#include "ports/credential_vault.hpp"
#include "ports/live_event_feed.hpp"
#include "ports/outbox_store.hpp"
#include "ports/port_outcome_test_util.hpp"
#include "ports/push_store.hpp"
#include "testing/block_on.hpp"

namespace qx::ports {

// Gives the text that the detect row of StubBusyClient expects. Comparing with a default-built
// value covers the whole struct, so one field that differs from its default is enough to give
// "found something".
static std::string describe(const BusyDetection& d) {
  return d == BusyDetection{} ? "found nothing, running unknown" : "found something";
}

namespace {

using qx::testing::block_on;
using test_util::outcome;

// One table row: a call on a port and the text its outcome must have. The call takes the interface
// type, so the generic lambdas in the tables are instantiated for Port and reach the stub through
// virtual dispatch, as production callers would.
template <class Port>
struct Row {
  // Printed when the row fails, since the loop over the rows shares one source line for all of
  // them.
  const char* op;
  std::function<std::string(Port&)> call;
  const char* expected;
};

// A fixed time keeps the results independent of the clock of the machine that runs the tests.
const UtcTime kNow{std::chrono::seconds{1'765'000'000}};
// The text must stay a well-formed UUID, because the parse result is dereferenced unchecked while
// the file's globals are initialised.
const Uuid kId = *Uuid::parse("0190f5d2-7c1e-7a4b-9c3d-2e1f0a9b8c7d");
// The company id is text in this scope, while BusySyncScope further down takes it as a number.
const PushScope kScope{
    .company_id = "7", .api_origin = "https://api.example", .tally_company_guid = "abcdef01-2345"};

// Runs each push store operation once against the stub and compares a short text of the outcome.
TEST(StubPushStore, KeepsNothingAndClaimsNothing) {
  using R = Row<PushStore>;
  // The expected text shows the kind of answer: "ok" for an operation without a value, "ok: 0" for
  // a count, "ok: list of 0" for an empty list and "ok: none" for an absent optional. An empty
  // answer is thus still a success, not an error.
  const std::vector<R> rows = {
      {"insert_batch", [](auto& s) { return outcome(block_on(s.insert_batch({}, "7", ""))); },
       "ok"},
      {"insert_batches",
       [](auto& s) {
         // Two default-built batches, so that the list form has more than one element to go
         // through.
         return outcome(block_on(s.insert_batches({{}, {}}, "7", "")));
       },
       "ok"},
      {"claim_due_batches",
       [](auto& s) { return outcome(block_on(s.claim_due_batches(kScope, kNow, 10))); },
       "ok: list of 0"},
      {"requeue_stale_batches",
       [](auto& s) { return outcome(block_on(s.requeue_stale_batches(kNow))); }, "ok: 0"},
      {"requeue_claims",
       [](auto& s) {
         // One claim is handed in, yet the expected count is 0: the answer tells how many batches
         // were requeued, not how many were asked for.
         return outcome(block_on(s.requeue_claims({{kId, 1}})));
       },
       "ok: 0"},
      {"record_dispatch_result",
       [](auto& s) {
         return outcome(block_on(s.record_dispatch_result(kId, "completed", {}, "[]", "[]")));
       },
       "ok"},
      {"record_counts", [](auto& s) { return outcome(block_on(s.record_counts(kId, {}))); }, "ok"},
      {"record_replay", [](auto& s) { return outcome(block_on(s.record_replay(kId, "s0", kNow))); },
       "ok"},
      {"replace_records",
       [](auto& s) { return outcome(block_on(s.replace_records(kId, "[]", 9))); }, "ok"},
      {"mark_done", [](auto& s) { return outcome(block_on(s.mark_done(kId))); }, "ok"},
      {"mark_failed",
       [](auto& s) { return outcome(block_on(s.mark_failed(kId, "network error: x", 30, false))); },
       "ok"},
      {"session_batches", [](auto& s) { return outcome(block_on(s.session_batches(kId))); },
       "ok: list of 0"},
      {"latest_session", [](auto& s) { return outcome(block_on(s.latest_session(kScope))); },
       "ok: none"},
      {"insert_session", [](auto& s) { return outcome(block_on(s.insert_session(kId, {}))); },
       "ok"},
      {"set_session_skips",
       [](auto& s) { return outcome(block_on(s.set_session_skips(kId, "{}"))); }, "ok"},
      {"finish_session", [](auto& s) { return outcome(block_on(s.finish_session(kId, kNow))); },
       "ok"},
      {"set_session_control",
       [](auto& s) { return outcome(block_on(s.set_session_control(kId, "{}"))); }, "ok"},
      {"session_history",
       [](auto& s) { return outcome(block_on(s.session_history(kScope, std::nullopt, 25))); },
       "ok: list of 0"},
      {"session_summary", [](auto& s) { return outcome(block_on(s.session_summary(kId))); },
       "ok: none"},
      {"compact_records", [](auto& s) { return outcome(block_on(s.compact_records(kScope))); },
       "ok"},
      {"discard_unsent_batches",
       [](auto& s) { return outcome(block_on(s.discard_unsent_batches("7", ""))); }, "ok"},
      {"queue_manifest", [](auto& s) { return outcome(block_on(s.queue_manifest({}))); }, "ok"},
      {"due_manifests", [](auto& s) { return outcome(block_on(s.due_manifests(kNow, 5))); },
       "ok: list of 0"},
      {"record_manifest_progress",
       [](auto& s) {
         // The last argument is an optional text, left out here; finish_manifest in the next row
         // is given one.
         return outcome(block_on(s.record_manifest_progress("run", 1, 1, kNow, std::nullopt)));
       },
       "ok"},
      {"finish_manifest",
       [](auto& s) { return outcome(block_on(s.finish_manifest("run", "too big", kNow))); }, "ok"},
      {"refusals_among", [](auto& s) { return outcome(block_on(s.refusals_among({"run"}))); },
       "ok: list of 0"},
      {"recent_refusals", [](auto& s) { return outcome(block_on(s.recent_refusals(7, 5))); },
       "ok: list of 0"},
      {"last_finished_at", [](auto& s) { return outcome(block_on(s.last_finished_at(kScope))); },
       "ok: none"},
  };
  // Catches a row lost from the table. Raise the number together with each added row; a mismatch
  // ends the test before a call is made.
  ASSERT_EQ(rows.size(), 28u);
  StubPushStore stub;
  // All rows share one stub, so the order has a meaning: insert_batch runs before
  // claim_due_batches, and insert_session(kId) before session_summary(kId), yet both reads must
  // come back empty. EXPECT lets the remaining rows run after a failure.
  for (const auto& row : rows) EXPECT_EQ(row.call(stub), row.expected) << row.op;
}

// A store that fails the n-th insert: shows the default insert_batches stores in order and
// stops at the first failure, leaving the rest unstored.
class FailsOnInsert : public StubPushStore {
 public:
  // The argument counts from zero: 0 fails the first insert and 2 the third. A number that the
  // count of stored batches never reaches means that no insert fails.
  explicit FailsOnInsert(std::size_t failing) : failing_(failing) {}
  std::vector<std::string> stored;
  std::vector<std::pair<std::string, std::string>> scopes;

  // Overrides only the single insert and leaves insert_batches inherited, so the tests below
  // exercise the inherited loop with this method as its step.
  Task<Result<void, StoreError>> insert_batch(PushBatch batch, std::string company_id,
                                              std::string api_origin) override {
    // The number of batches stored so far serves as the index of the current insert. The check
    // comes before the push, so the failing batch leaves no trace. As the size then stops growing,
    // every later insert on the same object fails too.
    if (stored.size() == failing_) co_return fail(StoreError::database("disk I/O error"));
    stored.push_back(batch.batch_key);
    // Filled in step with stored, so entry i of both lists belongs to the same batch.
    scopes.emplace_back(company_id, api_origin);
    co_return Result<void, StoreError>{};
  }

 private:
  std::size_t failing_;
};

// Covers a run without failure and a run that breaks off in the middle, both with the keys k0 to
// k3.
TEST(PushStoreDefaults, InsertBatchesStoresInOrderAndStopsAtTheFirstFailure) {
  std::vector<PushBatch> batches(4);
  for (std::size_t i = 0; i < batches.size(); ++i) batches[i].batch_key = "k" + std::to_string(i);

  // With four batches the stored count never gets to 99 before an insert, so all of them succeed.
  FailsOnInsert all_good(99);
  // The list is passed as an lvalue to a by-value parameter, so the call works on a copy and the
  // second run below still finds all four keys.
  EXPECT_EQ(outcome(block_on(all_good.insert_batches(batches, "7", "https://a"))), "ok");
  EXPECT_EQ(all_good.stored, (std::vector<std::string>{"k0", "k1", "k2", "k3"}));
  // The last batch is the telling one: a loop that moved the company id and origin into an earlier
  // insert could leave later batches without them.
  EXPECT_EQ(all_good.scopes.back(), (std::pair<std::string, std::string>{"7", "https://a"}));

  // k0 sees a stored count of 0 and k1 a count of 1, so both are kept; k2 sees 2 and fails, which
  // leaves k2 and k3 out.
  FailsOnInsert third_fails(2);
  // The error of the single insert must come back through insert_batches unchanged.
  EXPECT_EQ(outcome(block_on(third_fails.insert_batches(batches, "7", ""))),
            "error: database error: disk I/O error");
  // What was stored before the failure stays stored: the list insert is not all-or-nothing.
  EXPECT_EQ(third_fails.stored, (std::vector<std::string>{"k0", "k1"}));
}

// Pins the texts of the batch states in both directions, so that a renamed text is noticed here.
// Unlike parse_resource_type, this parser falls back to a state instead of reporting an unknown
// text.
TEST(PushStoreVocabulary, BatchStateTexts) {
  const std::vector<std::pair<BatchState, std::string>> states = {
      {BatchState::Pending, "pending"},
      {BatchState::InFlight, "in_flight"},
      {BatchState::Done, "done"},
      {BatchState::Failed, "failed"},
      {BatchState::DeadLetter, "dead_letter"},
  };
  // Checks each pair both ways: InFlight must give "in_flight", and "in_flight" must give InFlight
  // again.
  for (const auto& [state, text] : states) {
    EXPECT_EQ(to_text(state), text);
    EXPECT_EQ(parse_batch_state(text), state);
  }
  // Unknown or differently cased texts read as pending.
  for (const char* other : {"", "IN_FLIGHT", "dead", "sent"})
    EXPECT_EQ(parse_batch_state(other), BatchState::Pending) << other;
}

// Exercises the Busy sync store through its interface with the same kind of table as the push
// store.
TEST(StubBusySyncStore, RemembersNothing) {
  using R = Row<BusySyncStore>;
  // Must be declared before the rows and outlive them, since several lambdas capture it by
  // reference.
  const BusySyncScope scope{.company_id = 7,
                            .api_origin = "https://a",
                            .integration_id = 3,
                            .financial_year_from = "2025-04-01"};
  // Rows that use the scope capture it; forget_link, save_run and run_history_page take their
  // values directly and capture nothing.
  const std::vector<R> rows = {
      {"read_manifest", [&](auto& s) { return outcome(block_on(s.read_manifest(scope, ""))); },
       "ok: list of 0"},
      {"upsert_manifest",
       [&](auto& s) { return outcome(block_on(s.upsert_manifest(scope, {{}}))); }, "ok"},
      {"masters_seen", [&](auto& s) { return outcome(block_on(s.masters_seen(scope))); },
       "ok: list of 0"},
      {"record_masters_seen",
       [&](auto& s) {
         // The ids go in as a list and nothing but success comes back; the stub gives no count of
         // new ones.
         return outcome(block_on(s.record_masters_seen(scope, {1, 2})));
       },
       "ok"},
      {"forget_link", [](auto& s) { return outcome(block_on(s.forget_link(7, "https://a", 3))); },
       "ok"},
      {"save_run", [](auto& s) { return outcome(block_on(s.save_run({}, 100))); }, "ok"},
      {"run_history_page",
       [](auto& s) { return outcome(block_on(s.run_history_page(7, "", std::nullopt, 25))); },
       "ok: list of 0"},
  };
  // The same guard as for the push store table: one row per operation, counted before the loop.
  ASSERT_EQ(rows.size(), 7u);
  StubBusySyncStore stub;
  for (const auto& row : rows) EXPECT_EQ(row.call(stub), row.expected) << row.op;
}

// Shows how a missing entry looks through each operation: get reports an error, contains answers
// no with success, and remove succeeds although there is nothing to remove.
TEST(StubCredentialVault, StoresNothingAndFindsNothing) {
  using R = Row<CredentialVault>;
  // The set row stands first and uses the same key as the rows after it, so their answers also
  // show that the value was not kept.
  const std::vector<R> rows = {
      {"set",
       [](auto& v) {
         return outcome(block_on(v.set("auth.access_token", {1, 2})));
       },
       "ok"},
      {"get", [](auto& v) { return outcome(block_on(v.get("auth.access_token"))); },
       "error: vault entry not found"},
      {"delete", [](auto& v) { return outcome(block_on(v.remove("auth.access_token"))); }, "ok"},
      {"contains", [](auto& v) { return outcome(block_on(v.contains("auth.access_token"))); },
       "ok: no"},
  };
  StubCredentialVault stub;
  for (const auto& row : rows) EXPECT_EQ(row.call(stub), row.expected) << row.op;
  // Nothing set earlier is remembered.
  block_on(stub.set("app.db_key", {0x41}));
  // The table compares the text of this error; here the error value itself is compared, which is
  // what code that branches on a missing entry depends on.
  EXPECT_EQ(block_on(stub.get("app.db_key")).error(), VaultError::not_found());
}

// The stub behaves like a machine without Busy: whatever needs the program fails, while detection
// still gives an answer.
TEST(StubBusyClient, AnswersAsNoBusy) {
  using R = Row<BusyClient>;
  // Placeholder login values. The stub answers with the same error for a query and for a voucher,
  // so none of them has to match a running program.
  const BusyLogin login{.port = 981, .user = "u", .password = "p", .host = "127.0.0.1"};
  // Two rows have no "ok" or "error" prefix: host returns its text directly, without a task, and
  // detect yields a plain BusyDetection rather than a Result, so it has no error to report.
  const std::vector<R> rows = {
      {"host", [](auto& c) { return c.host(); }, "127.0.0.1"},
      {"probe", [](auto& c) { return outcome(block_on(c.probe(981))); },
       "error: Busy is not reachable"},
      {"detect", [](auto& c) { return outcome(block_on(c.detect())); },
       "found nothing, running unknown"},
      {"query", [&](auto& c) { return outcome(block_on(c.query(login, "SELECT 1"))); },
       "error: Busy is not reachable"},
      {"voucher", [&](auto& c) { return outcome(block_on(c.voucher(login, 12))); },
       "error: Busy is not reachable"},
  };
  StubBusyClient stub;
  for (const auto& row : rows) EXPECT_EQ(row.call(stub), row.expected) << row.op;
  // An absent value means unknown and must not turn into false, which would claim that the program
  // is known to be stopped.
  EXPECT_EQ(block_on(stub.detect()).program_running, std::nullopt);
}

// Checks that the stub skips the channel check which the interface describes for subscribe.
TEST(StubLiveEvents, AcceptsAnyChannelAndDoesNothing) {
  StubLiveEvents stub;
  std::ostringstream name;
  stub.write_debug_name(name);
  EXPECT_EQ(name.str(), "StubLiveEvents");
  // An unlisted name and an empty one stand beside a plausible channel, and all three must be
  // accepted.
  for (const char* channel : {"InvoicesChannel", "not-on-any-list", ""}) {
    EXPECT_EQ(outcome(block_on(stub.subscribe(channel, std::nullopt))), "ok") << channel;
    // Passes an empty object where subscribe passes no parameters, so both forms are tried.
    EXPECT_EQ(outcome(block_on(stub.unsubscribe(channel, Json::object()))), "ok") << channel;
  }
  block_on(stub.connect_as("token", 7));  // completes without a connection
}

// Calls the two stubs directly, without a table, in an order that lets the reads follow a write.
TEST(CarriedOnlyPortStubs, AnswerAtOnceAndKeepNothing) {
  StubOutboxStore outbox;
  EXPECT_EQ(outcome(block_on(outbox.enqueue({.kind = "k", .payload = "{}"}))), "ok");
  // An item was enqueued just before, yet none is due, so the stub dropped it.
  EXPECT_EQ(outcome(block_on(outbox.due_items(10))), "ok: list of 0");
  EXPECT_EQ(outcome(block_on(outbox.complete(kId))), "ok");
  EXPECT_EQ(outcome(block_on(outbox.fail(kId, "boom", 3))), "ok");
  // Still 0 after one enqueue, one complete and one fail: none of them moves a counter.
  EXPECT_EQ(outcome(block_on(outbox.pending_count())), "ok: 0");

  // These operations have no outcome to compare, so the check is that each call runs to its end.
  // The payloads differ in shape, with null among them.
  StubThreeOpPort three;
  block_on(three.operation_1(Json{{"a", 1}}));
  block_on(three.operation_2(nullptr));
  block_on(three.operation_3(Json::array()));
}

// Compile-time: every defaulted operation can be overridden.
class EveryPushStoreOperation final : public StubPushStore {
 public:
  using E = StoreError;
  using Done = Result<void, E>;
  // The override keyword is the actual check: if a signature in the base changes, this class stops
  // compiling. Nothing creates an object of it, so the bodies only have to match the return types.
  Task<Done> insert_batches(std::vector<PushBatch>, std::string, std::string) override {
    co_return Done{};
  }
  // The literal 1u is widened to the 64-bit count inside the Result.
  Task<Result<std::uint64_t, E>> requeue_stale_batches(UtcTime) override { co_return 1u; }
  Task<Result<std::uint64_t, E>> requeue_claims(std::vector<BatchClaim>) override { co_return 1u; }
  Task<Done> record_counts(Uuid, BatchCounts) override { co_return Done{}; }
  Task<Done> record_replay(Uuid, std::optional<std::string>, std::optional<UtcTime>) override {
    co_return Done{};
  }
  Task<Done> replace_records(Uuid, std::string, std::int64_t) override { co_return Done{}; }
  Task<Done> insert_session(Uuid, SessionMeta) override { co_return Done{}; }
  Task<Done> set_session_skips(Uuid, std::string) override { co_return Done{}; }
  Task<Done> finish_session(Uuid, UtcTime) override { co_return Done{}; }
  Task<Done> set_session_control(Uuid, std::string) override { co_return Done{}; }
  Task<Result<std::vector<PushHistoryRun>, E>> session_history(PushScope, std::optional<UtcTime>,
                                                               std::size_t) override {
    co_return std::vector<PushHistoryRun>{};
  }
  // Returning nullopt gives a successful Result that holds an empty optional, so "no such session"
  // stays distinct from a store error.
  Task<Result<std::optional<PushSessionFacts>, E>> session_summary(Uuid) override {
    co_return std::nullopt;
  }
  Task<Done> compact_records(PushScope) override { co_return Done{}; }
  Task<Done> discard_unsent_batches(std::string, std::string) override { co_return Done{}; }
  Task<Done> queue_manifest(QueuedManifest) override { co_return Done{}; }
  Task<Result<std::vector<QueuedManifest>, E>> due_manifests(UtcTime, std::size_t) override {
    co_return std::vector<QueuedManifest>{};
  }
  Task<Done> record_manifest_progress(std::string, std::uint32_t, std::uint32_t, UtcTime,
                                      std::optional<std::string>) override {
    co_return Done{};
  }
  Task<Done> finish_manifest(std::string, std::optional<std::string>, UtcTime) override {
    co_return Done{};
  }
  Task<Result<std::vector<ManifestRefusal>, E>> refusals_among(std::vector<std::string>) override {
    co_return std::vector<ManifestRefusal>{};
  }
  Task<Result<std::vector<ManifestRefusal>, E>> recent_refusals(std::int64_t,
                                                                std::size_t) override {
    co_return std::vector<ManifestRefusal>{};
  }
  // As with session_summary, the empty optional is a success, here for a scope without a finished
  // run.
  Task<Result<std::optional<UtcTime>, E>> last_finished_at(PushScope) override {
    co_return std::nullopt;
  }
};

// Derives from the interface itself, not from its stub, so the overrides are checked directly
// against the declarations in BusySyncStore.
class EveryBusySyncStoreOperation final : public BusySyncStore {
 public:
  using E = StoreError;
  using Done = Result<void, E>;
  Task<Result<std::vector<BusyManifestEntry>, E>> read_manifest(BusySyncScope,
                                                                std::string) override {
    co_return std::vector<BusyManifestEntry>{};
  }
  Task<Done> upsert_manifest(BusySyncScope, std::vector<BusyManifestEntry>) override {
    co_return Done{};
  }
  Task<Result<std::vector<std::int64_t>, E>> masters_seen(BusySyncScope) override {
    co_return std::vector<std::int64_t>{};
  }
  Task<Done> record_masters_seen(BusySyncScope, std::vector<std::int64_t>) override {
    co_return Done{};
  }
  Task<Done> forget_link(std::int64_t, std::string, std::int64_t) override { co_return Done{}; }
  Task<Done> save_run(BusySyncRunRecord, std::size_t) override { co_return Done{}; }
  // The optional time and the size match the nullopt and 25 that the table above passes.
  Task<Result<std::vector<BusySyncRunRecord>, E>> run_history_page(std::int64_t, std::string,
                                                                   std::optional<UtcTime>,
                                                                   std::size_t) override {
    co_return std::vector<BusySyncRunRecord>{};
  }
};

// Overrides detect alone; the remaining operations come from the stub, which keeps the class
// concrete.
class EveryBusyClientOperation final : public StubBusyClient {
 public:
  // Sets only the ports and leaves the other fields at their defaults. That already makes the
  // value differ from an empty detection.
  Task<BusyDetection> detect() override { co_return BusyDetection{.ports = {981}}; }
};

// A class stays abstract while one pure virtual operation lacks a matching override, so these
// checks fail the build instead of a test run.
static_assert(!std::is_abstract_v<EveryPushStoreOperation>);
static_assert(!std::is_abstract_v<EveryBusySyncStoreOperation>);
static_assert(!std::is_abstract_v<EveryBusyClientOperation>);
static_assert(!std::is_abstract_v<StubBusySyncStore>);  // every operation has a default
// The reverse check: these interfaces must keep at least one pure virtual operation, so that none
// can be created without an implementation. BusySyncStore is not listed, because its defaults
// cover every operation.
static_assert(std::is_abstract_v<PushStore> && std::is_abstract_v<CredentialVault> &&
              std::is_abstract_v<BusyClient> && std::is_abstract_v<LiveEventFeed>);

}  // namespace
}  // namespace qx::ports
